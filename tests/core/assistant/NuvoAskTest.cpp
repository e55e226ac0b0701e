#include "core/assistant/NuvoAsk.hpp"

#include <gtest/gtest.h>

namespace ostrel {
namespace {

// The whole text before the context, as the agent reads it, with the screenshot sentence or not.
std::string expectedHead(bool screenshot) {
    return std::string(
               "You are Nuvo, the small cloud that lives on the user's screen in Ostrel, a Linux app that "
               "learns their routines and gets their computer ready for what they're about to do. The user "
               "clicked you and typed a message.\n"
               "\n"
               "Answer with JSON matching the schema: a short, warm reply (one to three sentences, plain "
               "text, no markdown) and the actions Ostrel should take. Ostrel carries the actions out, and "
               "the user can undo them.\n"
               "\n"
               "Rules:\n"
               "- Do not run commands, read files or browse. Everything you know is below") +
           (screenshot ? ", plus the attached screenshot of their screen" : "") +
           ". Answer straight away.\n"
           "- Only act when the user asks you to do something. For a question, reply with no actions.\n"
           "- Apps are named by bundle id, taken from installedApps or openApps. Never invent one.\n"
           "- open_app: app. open_page: url (http or https). open_document: path (absolute). "
           "place_window: app and placement (left, right or full), which also opens the app. hide_app: "
           "app (hides it, never quits). mute: nothing. run_routine: routine (an id from routines). "
           "make_routine: name and items (item ids like app:<bundle id> or page:<url>), only when the "
           "user asks for a new routine; Ostrel shows it to them before saving.\n"
           "- \"Physics time\" or \"set up for X\": if a routine fits, run_routine. If none does, set it "
           "up yourself from their calendar, apps and pages, and say what you did.\n"
           "- handoff: only when the user asks for something your actions can't do, such as clicking or "
           "typing inside an app, filling in a form, or several steps in a website. Write it as a clear, "
           "self-contained task for another agent that can see and use their computer, and in the reply "
           "ask whether they want Codex to do it. Never hand off sending, submitting, posting, deleting "
           "or buying unless the user asked for exactly that.\n"
           "- suggestions: up to 3 things they'd likely want next, each a short label (2 to 6 words, "
           "like \"Put Notes beside Helium\") with the actions or handoff that does it. Only suggest "
           "what fits their screen, calendar and routines right now. None is fine.\n"
           "- Leave unused fields as empty strings or an empty list.\n"
           "\n"
           "What's on their computer right now:\n"
           "\n";
}

NuvoContext smallContext(bool screenshot) {
    NuvoContext context;
    context.now = "Monday 09:55";
    context.installedApps = {"firefox-esr"};
    context.screenshotAttached = screenshot;
    return context;
}

const std::string smallContextJSON = R"({
  "events" : [],
  "installedApps" : [
    "firefox-esr"
  ],
  "now" : "Monday 09:55",
  "openApps" : [],
  "routines" : [])";

std::vector<NuvoAsk::Exchange> exchanges(int count) {
    std::vector<NuvoAsk::Exchange> result;
    for (int i = 1; i <= count; ++i) {
        result.push_back({"said " + std::to_string(i), "answered " + std::to_string(i)});
    }
    return result;
}

TEST(NuvoAskPrompt, IsHeadRulesContextAndTheMessage) {
    const struct {
        const char* name;
        bool screenshot;
        std::vector<NuvoAsk::Exchange> earlier;
        std::string message;
        std::string afterContext; // everything after the context's closing brace
    } cases[] = {
        {"first message", false, {}, "Physics time", "}\n\nUser: Physics time"},
        {"with a screenshot", true, {}, "What's this?", "}\n\nUser: What's this?"},
        {"an empty message keeps its line", false, {}, "", "}\n\nUser: "},
        {"texts go in unchanged",
         false,
         {{"  two\nlines ", "said \"so\"\n"}},
         " open {x}\n",
         "}\n\nEarlier in this conversation:\nUser:   two\nlines \nNuvo: said \"so\"\n\n\nUser:  open {x}\n"},
        {"one earlier exchange",
         false,
         exchanges(1),
         "And now?",
         "}\n\nEarlier in this conversation:\nUser: said 1\nNuvo: answered 1\n\nUser: And now?"},
        {"six earlier exchanges keep the last four, oldest first",
         false,
         exchanges(6),
         "Again",
         "}\n\nEarlier in this conversation:\n"
         "User: said 3\nNuvo: answered 3\nUser: said 4\nNuvo: answered 4\n"
         "User: said 5\nNuvo: answered 5\nUser: said 6\nNuvo: answered 6\n"
         "\nUser: Again"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string expected = expectedHead(c.screenshot) + smallContextJSON + ",\n  \"screenshotAttached\" : " +
                                     (c.screenshot ? "true" : "false") + "\n" + c.afterContext;
        EXPECT_EQ(NuvoAsk::prompt(c.message, smallContext(c.screenshot), c.earlier), expected);
    }
}

TEST(NuvoAskPrompt, SuggestOnlyIsSentAsTheMessage) {
    EXPECT_EQ(NuvoAsk::suggestOnly,
              "(The user just opened your chat and hasn't typed anything. Don't act: no actions and no handoff. "
              "Reply with one short, friendly line, and suggest up to 3 things Ostrel could do for them right "
              "now.)");
    const std::string prompt = NuvoAsk::prompt(NuvoAsk::suggestOnly, smallContext(false), {});
    EXPECT_TRUE(prompt.ends_with("}\n\nUser: " + std::string(NuvoAsk::suggestOnly))) << prompt;
}

TEST(NuvoAskHandoff, NamesTheUsersWordsTheTaskAndTheLimits) {
    EXPECT_EQ(NuvoAsk::handoffPrompt("Fill in the lab sign-up form\nwith my name.", "sign me up for \"lab 3\""),
              "The user asked Nuvo, the cloud assistant in the Ostrel Linux app: \"sign me up for \"lab 3\"\". "
              "Nuvo couldn't do it with its own actions, so it's handing the task to you, and the user "
              "confirmed.\n"
              "\n"
              "Task: Fill in the lab sign-up form\nwith my name.\n"
              "\n"
              "Do it on their Linux computer. Use computer use for anything inside apps or websites. Keep to the "
              "task: don't send, submit, post, delete or buy anything the task doesn't ask for, and don't change "
              "settings or files it doesn't mention. If something is unclear or looks risky, stop and say what "
              "you need instead of guessing. When you're done, say in one or two plain sentences what you did.");
}

TEST(NuvoAsk, SetupKeyIsTheMadeKeyNuvo) {
    EXPECT_EQ(NuvoAsk::setupKey(), ContextKey::made("nuvo"));
    EXPECT_EQ(NuvoAsk::setupKey().id(), "made:nuvo");
}

TEST(NuvoAsk, ExchangesReadFromFilesAndCompareAsText) {
    const auto exchange = NuvoAsk::Exchange::fromJSON(json::parse(R"({"said": "caf\u00e9", "answered": "ok"})"));
    EXPECT_EQ(exchange, (NuvoAsk::Exchange{"cafe\u0301", "ok"}));
    EXPECT_NE(exchange, (NuvoAsk::Exchange{"cafe", "ok"}));
    EXPECT_THROW(NuvoAsk::Exchange::fromJSON(json::parse(R"({"said": "x"})")), json::DecodingError);
}

// ---- The answer's schema -------------------------------------------------------------------------

json::Value stringType() {
    return {{"type", "string"}};
}

json::Value expectedAction() {
    return {{"type", "object"},
            {"additionalProperties", false},
            {"required", {"kind", "app", "url", "path", "placement", "routine", "name", "items"}},
            {"properties",
             {{"kind",
               {{"type", "string"},
                {"enum",
                 {"open_app", "open_page", "open_document", "place_window", "hide_app", "mute", "run_routine",
                  "make_routine"}}}},
              {"app", stringType()},
              {"url", stringType()},
              {"path", stringType()},
              {"placement", {{"type", "string"}, {"enum", {"", "left", "right", "full"}}}},
              {"routine", stringType()},
              {"name", stringType()},
              {"items", {{"type", "array"}, {"items", stringType()}}}}}};
}

TEST(NuvoAskSchema, IsTheStrictSchemaOfAnAnswer) {
    const json::Value schema = json::parse(NuvoAsk::schema());
    const json::Value actions = {{"type", "array"}, {"items", expectedAction()}};
    const json::Value expected = {
        {"type", "object"},
        {"additionalProperties", false},
        {"required", {"reply", "actions", "handoff", "suggestions"}},
        {"properties",
         {{"reply", stringType()},
          {"actions", actions},
          {"handoff", stringType()},
          {"suggestions",
           {{"type", "array"},
            {"items",
             {{"type", "object"},
              {"additionalProperties", false},
              {"required", {"label", "actions", "handoff"}},
              {"properties", {{"label", stringType()}, {"actions", actions}, {"handoff", stringType()}}}}}}}}}};
    EXPECT_EQ(schema, expected) << NuvoAsk::schema();
}

TEST(NuvoAskSchema, BothActionObjectsAreOneTextPutInTwice) {
    const std::string& text = NuvoAsk::schema();
    const json::Value schema = json::parse(text);
    EXPECT_EQ(schema["properties"]["actions"]["items"],
              schema["properties"]["suggestions"]["items"]["properties"]["actions"]["items"]);
    // The same bytes, each with the indentation of the text alone.
    const std::string start = "{\n  \"type\": \"object\",\n  \"additionalProperties\": false,\n  \"required\": [\"kind\"";
    const auto first = text.find(start);
    ASSERT_NE(first, std::string::npos) << text;
    const auto second = text.find(start, first + 1);
    ASSERT_NE(second, std::string::npos) << text;
    const auto end = text.find("\n}", first);
    ASSERT_NE(end, std::string::npos);
    const std::string object = text.substr(first, end + 2 - first);
    EXPECT_EQ(text.substr(second, object.size()), object);
    EXPECT_EQ(&NuvoAsk::schema(), &text); // built once
}

} // namespace
} // namespace ostrel
