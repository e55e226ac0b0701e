#pragma once

// The contract between the assistant and the outside agent that answers for it: the prompt of a
// request, the JSON schema its answer must match, the message of a request the user did not type,
// and the prompt of a hand-off. All texts are English and go to the agent exactly as written here;
// turning an answer into a plan is in NuvoPlan.hpp. Pure; any thread may call these.

#include "core/assistant/NuvoContext.hpp"
#include "core/learning/ContextKey.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace ostrel::NuvoAsk {

// One earlier turn of the conversation, which the engine keeps and hands back with each request.
struct Exchange {
    std::string said;     // what the user wrote
    std::string answered; // the assistant's reply to it

    // The developer tool reads earlier turns from a file: {"said", "answered"}, both required.
    static Exchange fromJSON(const json::Value& value);

    // Both texts equal as Unicode text.
    friend bool operator==(const Exchange& a, const Exchange& b);
};

// The key of the one-off set-up routine a plan carries: a made key with the text "nuvo", whose id
// is "made:nuvo".
const ContextKey& setupKey();

// How many earlier exchanges a prompt repeats at most, the newest ones.
inline constexpr std::size_t earlierKept = 4;

// The prompt of one request: the fixed head and rules (mentioning the screenshot when the context
// says one is attached), the context as pretty JSON, then the last four earlier exchanges at most,
// oldest first, and the message as the final "User: " line. The user's texts and the earlier
// replies go in unchanged. Never fails.
std::string prompt(std::string_view message, const NuvoContext& context, const std::vector<Exchange>& earlier);

// The JSON schema of an answer: a reply, actions, a hand-off and up to three suggestions, every
// property required and no others allowed, the action object the same in both places. Built once
// per process.
const std::string& schema();

// The message of a request made when the user opened the chat without typing.
inline constexpr std::string_view suggestOnly =
    "(The user just opened your chat and hasn't typed anything. Don't act: no actions and no "
    "handoff. Reply with one short, friendly line, and suggest up to 3 things Ostrel could do for "
    "them right now.)";

// The prompt of a hand-off run: what the user said, the task the answer wrote for the agent, and
// the limits it works within. Both texts go in unchanged. Never fails.
std::string handoffPrompt(std::string_view task, std::string_view said);

} // namespace ostrel::NuvoAsk
