/*
 * Each factory builds a failure of its kind, whose what() is the fixed sentence shown to the user.
 */
#include "app/assistant/CodexFailure.hpp"

namespace ostrel {

CodexFailure CodexFailure::missing() {
    return CodexFailure(Kind::missing, "Codex isn't installed on this computer.");
}

CodexFailure CodexFailure::signedOut() {
    return CodexFailure(Kind::signedOut, "Codex is signed out of ChatGPT.");
}

CodexFailure CodexFailure::timedOut() {
    return CodexFailure(Kind::timedOut, "Codex took too long to answer.");
}

} // namespace ostrel
