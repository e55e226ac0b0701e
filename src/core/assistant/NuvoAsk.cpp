#include "core/assistant/NuvoAsk.hpp"

#include "core/foundation/UnicodeText.hpp"

#include <algorithm>

namespace ostrel::NuvoAsk {

namespace {

// The prompt's head, up to the rule that says where the agent's knowledge ends; the screenshot is
// mentioned inside that sentence.
constexpr std::string_view promptHead =
    "You are Nuvo, the small cloud that lives on the user's screen in Ostrel, a Linux app that learns "
    "their routines and gets their computer ready for what they're about to do. The user clicked you "
    "and typed a message.\n"
    "\n"
    "Answer with JSON matching the schema: a short, warm reply (one to three sentences, plain text, no "
    "markdown) and the actions Ostrel should take. Ostrel carries the actions out, and the user can "
    "undo them.\n"
    "\n"
    "Rules:\n"
    "- Do not run commands, read files or browse. Everything you know is below";

constexpr std::string_view withScreenshot = ", plus the attached screenshot of their screen";

constexpr std::string_view promptRules =
    ". Answer straight away.\n"
    "- Only act when the user asks you to do something. For a question, reply with no actions.\n"
    "- Apps are named by bundle id, taken from installedApps or openApps. Never invent one.\n"
    "- open_app: app. open_page: url (http or https). open_document: path (absolute). place_window: "
    "app and placement (left, right or full), which also opens the app. hide_app: app (hides it, never "
    "quits). mute: nothing. run_routine: routine (an id from routines). make_routine: name and items "
    "(item ids like app:<bundle id> or page:<url>), only when the user asks for a new routine; Ostrel "
    "shows it to them before saving.\n"
    "- \"Physics time\" or \"set up for X\": if a routine fits, run_routine. If none does, set it up "
    "yourself from their calendar, apps and pages, and say what you did.\n"
    "- handoff: only when the user asks for something your actions can't do, such as clicking or "
    "typing inside an app, filling in a form, or several steps in a website. Write it as a clear, "
    "self-contained task for another agent that can see and use their computer, and in the reply ask "
    "whether they want Codex to do it. Never hand off sending, submitting, posting, deleting or "
    "buying unless the user asked for exactly that.\n"
    "- suggestions: up to 3 things they'd likely want next, each a short label (2 to 6 words, like "
    "\"Put Notes beside Helium\") with the actions or handoff that does it. Only suggest what fits "
    "their screen, calendar and routines right now. None is fine.\n"
    "- Leave unused fields as empty strings or an empty list.\n"
    "\n"
    "What's on their computer right now:\n"
    "\n";

// The schema is written out by hand so that the agent reads its properties in a sensible order.
// The action object is one text put in twice, as it stands: its lines keep their own indentation.
constexpr std::string_view schemaHead = R"({
  "type": "object",
  "additionalProperties": false,
  "required": ["reply", "actions", "handoff", "suggestions"],
  "properties": {
    "reply": {"type": "string"},
    "actions": {
      "type": "array",
      "items": )";

constexpr std::string_view actionObject = R"({
  "type": "object",
  "additionalProperties": false,
  "required": ["kind", "app", "url", "path", "placement", "routine", "name", "items"],
  "properties": {
    "kind": {
      "type": "string",
      "enum": ["open_app", "open_page", "open_document", "place_window", "hide_app", "mute", "run_routine", "make_routine"]
    },
    "app": {"type": "string"},
    "url": {"type": "string"},
    "path": {"type": "string"},
    "placement": {"type": "string", "enum": ["", "left", "right", "full"]},
    "routine": {"type": "string"},
    "name": {"type": "string"},
    "items": {"type": "array", "items": {"type": "string"}}
  }
})";

constexpr std::string_view schemaSuggestions = R"(
    },
    "handoff": {"type": "string"},
    "suggestions": {
      "type": "array",
      "items": {
        "type": "object",
        "additionalProperties": false,
        "required": ["label", "actions", "handoff"],
        "properties": {
          "label": {"type": "string"},
          "actions": {
            "type": "array",
            "items": )";

constexpr std::string_view schemaTail = R"(
          },
          "handoff": {"type": "string"}
        }
      }
    }
  }
}
)";

} // namespace

Exchange Exchange::fromJSON(const json::Value& value) {
    const json::ObjectReader reader(value);
    return {reader.required<std::string>("said"), reader.required<std::string>("answered")};
}

bool operator==(const Exchange& a, const Exchange& b) {
    return canonicallyEqual(a.said, b.said) && canonicallyEqual(a.answered, b.answered);
}

const ContextKey& setupKey() {
    static const ContextKey key = ContextKey::made("nuvo");
    return key;
}

std::string prompt(std::string_view message, const NuvoContext& context, const std::vector<Exchange>& earlier) {
    std::string text;
    text.append(promptHead);
    if (context.screenshotAttached) {
        text.append(withScreenshot);
    }
    text.append(promptRules);
    text.append(context.promptText());
    text.push_back('\n');
    if (!earlier.empty()) {
        text.append("\nEarlier in this conversation:\n");
        const std::size_t skipped = earlier.size() - std::min(earlier.size(), earlierKept);
        for (auto exchange = earlier.begin() + static_cast<std::ptrdiff_t>(skipped); exchange != earlier.end();
             ++exchange) {
            text.append("User: ").append(exchange->said).append("\n");
            text.append("Nuvo: ").append(exchange->answered).append("\n");
        }
    }
    text.append("\nUser: ").append(message);
    return text;
}

const std::string& schema() {
    static const std::string text = [] {
        std::string built;
        built.append(schemaHead).append(actionObject).append(schemaSuggestions).append(actionObject);
        built.append(schemaTail);
        return built;
    }();
    return text;
}

std::string handoffPrompt(std::string_view task, std::string_view said) {
    std::string text = "The user asked Nuvo, the cloud assistant in the Ostrel Linux app: \"";
    text.append(said);
    text.append("\". Nuvo couldn't do it with its own actions, so it's handing the task to you, and the user "
                "confirmed.\n\nTask: ");
    text.append(task);
    text.append("\n\nDo it on their Linux computer. Use computer use for anything inside apps or websites. Keep "
                "to the task: don't send, submit, post, delete or buy anything the task doesn't ask for, and "
                "don't change settings or files it doesn't mention. If something is unclear or looks risky, "
                "stop and say what you need instead of guessing. When you're done, say in one or two plain "
                "sentences what you did.");
    return text;
}

} // namespace ostrel::NuvoAsk
