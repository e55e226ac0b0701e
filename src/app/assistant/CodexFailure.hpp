#pragma once

#include <stdexcept>
#include <string>

namespace ostrel {

// Why the agent gave no answer (Codex::Failure). what() is the sentence shown to the user as it
// is: "Codex isn't installed on this computer.", "Codex is signed out of ChatGPT.", "Codex took
// too long to answer.", or the text of a `failed` one. Two failures are equal when their kinds are
// and, for `failed`, their texts are.
class CodexFailure : public std::runtime_error {
public:
    enum class Kind { failed, missing, signedOut, timedOut };

    static CodexFailure failed(const std::string& text) { return CodexFailure(Kind::failed, text); }
    static CodexFailure missing();
    static CodexFailure signedOut();
    static CodexFailure timedOut();

    Kind kind() const { return kind_; }

    friend bool operator==(const CodexFailure& a, const CodexFailure& b) {
        return a.kind_ == b.kind_ && std::string(a.what()) == b.what();
    }

private:
    CodexFailure(Kind kind, const std::string& text) : std::runtime_error(text), kind_(kind) {}

    Kind kind_;
};

} // namespace ostrel
