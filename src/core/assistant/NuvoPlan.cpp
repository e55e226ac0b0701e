#include "core/assistant/NuvoPlan.hpp"

#include "core/assistant/NuvoAsk.hpp"
#include "core/browsing/WebPage.hpp"
#include "core/foundation/FileDescriptor.hpp"
#include "core/foundation/Graphemes.hpp"
#include "core/foundation/Json.hpp"
#include "core/foundation/UnicodeText.hpp"
#include "core/foundation/Url.hpp"
#include "core/routines/PlacementSide.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <filesystem>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ostrel::NuvoAsk {

namespace {

namespace fs = std::filesystem;

// ---- The answer as the agent writes it --------------------------------------------------------

// Only the fields a plan cannot do without are required; the schema makes the agent write all of
// them, but an answer that leaves the others out still counts.
struct Action {
    std::string kind;
    std::optional<std::string> app;
    std::optional<std::string> url;
    std::optional<std::string> path;
    std::optional<std::string> placement;
    std::optional<std::string> routine;
    std::optional<std::string> name;
    std::optional<std::vector<std::string>> items;

    static Action fromJSON(const json::Value& value) {
        const json::ObjectReader reader(value);
        return {reader.required<std::string>("kind"),
                reader.optional<std::string>("app"),
                reader.optional<std::string>("url"),
                reader.optional<std::string>("path"),
                reader.optional<std::string>("placement"),
                reader.optional<std::string>("routine"),
                reader.optional<std::string>("name"),
                reader.optional<std::vector<std::string>>("items")};
    }
};

struct Suggested {
    std::string label;
    std::vector<Action> actions;
    std::optional<std::string> handoff;

    static Suggested fromJSON(const json::Value& value) {
        const json::ObjectReader reader(value);
        return {reader.required<std::string>("label"), reader.value<std::vector<Action>>("actions", {}),
                reader.optional<std::string>("handoff")};
    }
};

struct Answer {
    std::string reply;
    std::vector<Action> actions;
    std::optional<std::string> handoff;
    std::vector<Suggested> suggestions;

    static Answer fromJSON(const json::Value& value) {
        const json::ObjectReader reader(value);
        return {reader.required<std::string>("reply"), reader.required<std::vector<Action>>("actions"),
                reader.optional<std::string>("handoff"), reader.value<std::vector<Suggested>>("suggestions", {})};
    }
};

// How many of the answer's suggestions are looked at; later ones never are.
constexpr std::size_t suggestionsKept = 3;

// ---- Checks -------------------------------------------------------------------------------------

// An address the browser opens as a web page: http or https (in any case) with a host.
bool isWebAddress(const std::string& text) {
    const auto url = Url::parse(text);
    if (!url) {
        return false;
    }
    const auto scheme = url->scheme();
    const auto host = url->host();
    if (!scheme || !host || host->empty()) {
        return false;
    }
    const std::string lower = text::lowercased(*scheme);
    return lower == "http" || lower == "https";
}

// File names the desktop's opener hands to something that runs them or installs from them:
// desktop entries, shell scripts, programs and installers of this and other systems, Java archives.
bool launchesByName(const fs::path& name) {
    static constexpr std::array<std::string_view, 25> extensions = {
        ".desktop", ".sh",  ".bash", ".zsh", ".ksh", ".csh",      ".tcsh",        ".fish", ".command",
        ".run",     ".bin", ".appimage", ".exe", ".msi", ".com",  ".bat",         ".cmd",  ".scr",
        ".ps1",     ".vbs", ".jar", ".jnlp", ".deb", ".rpm",      ".flatpakref"};
    const std::string extension = text::lowercased(name.extension().string());
    return std::find(extensions.begin(), extensions.end(), extension) != extensions.end();
}

// First bytes that make a file a script (an interpreter line), a program (ELF, or the MZ of a
// Windows one) or a desktop entry whatever its name.
bool launchesByContent(std::string_view head) {
    if (head.starts_with("\xEF\xBB\xBF")) {
        head.remove_prefix(3);
    }
    constexpr std::string_view elf = "\x7F"
                                     "ELF";
    if (head.starts_with("#!") || head.starts_with(elf) || head.starts_with("MZ")) {
        return true;
    }
    for (const std::string_view group : {"[Desktop Entry]", "[KDE Desktop Entry]", "[Desktop Action"}) {
        const auto at = head.find(group);
        if (at != std::string_view::npos && (at == 0 || head[at - 1] == '\n')) {
            return true;
        }
    }
    return false;
}

// How much of a document is read to see what it is.
constexpr std::size_t headBytes = 4096;

} // namespace

bool isOpenableDocument(const std::string& path) {
    if (path.empty() || path.front() != '/' || path.find('\0') != std::string::npos) {
        return false;
    }
    // Only a regular file is opened at all: opening a device can set it going.
    std::error_code error;
    if (!fs::is_regular_file(fs::status(path, error)) || error) {
        return false;
    }
    // From here on everything is judged on the one opened file, so what is checked is what is read,
    // even if the path changes meanwhile; a pipe put in its place does not keep the open waiting.
    const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat facts {};
    if (file.get() < 0 || ::fstat(file.get(), &facts) != 0 || !S_ISREG(facts.st_mode) ||
        (facts.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0) {
        return false;
    }
    // A link is judged by its own name and by its target's.
    const fs::path target = fs::canonical(path, error);
    if (error || launchesByName(fs::path(path).filename()) || launchesByName(target.filename())) {
        return false;
    }
    std::string head(headBytes, '\0');
    std::size_t filled = 0;
    while (filled < head.size()) {
        const ssize_t got = ::read(file.get(), head.data() + filled, head.size() - filled);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return false;
        }
        if (got == 0) {
            break;
        }
        filled += static_cast<std::size_t>(got);
    }
    head.resize(filled);
    return !launchesByContent(head);
}

namespace {

// ---- One list of actions ------------------------------------------------------------------------

bool contains(const std::vector<Item>& items, const Item& item) {
    return std::find(items.begin(), items.end(), item) != items.end();
}

void addOnce(std::vector<Item>& items, std::optional<Item> item) {
    if (item && !contains(items, *item)) {
        items.push_back(std::move(*item));
    }
}

class ActionsPlan {
public:
    ActionsPlan(const Names& installed, const Names& routines) : installed_(installed), routines_(routines) {}

    void take(const Action& action) {
        const std::string app = action.app.value_or("");
        const bool knownApp = action.app && installed_.contains(app);
        if (action.kind == "open_app") {
            if (!knownApp) {
                return drop("open_app: unknown app " + app);
            }
            addOnce(items_, Item::app(app));
        } else if (action.kind == "open_page") {
            if (!action.url || !isWebAddress(*action.url)) {
                return drop("open_page: " + action.url.value_or(""));
            }
            addOnce(items_, Item::page(*WebPage::withoutCredentials(*action.url)));
        } else if (action.kind == "open_document") {
            if (!action.path || !isOpenableDocument(*action.path)) {
                return drop("open_document: " + action.path.value_or(""));
            }
            addOnce(items_, Item::document(*action.path));
        } else if (action.kind == "place_window") {
            if (!knownApp) {
                return drop("place_window: unknown app " + app);
            }
            const auto placement = placementSide(action.placement.value_or(""));
            if (!placement) {
                return drop("place_window: " + action.placement.value_or(""));
            }
            addOnce(items_, Item::app(app));
            layout_.insert_or_assign(app, *placement);
        } else if (action.kind == "hide_app") {
            if (!knownApp) {
                return drop("hide_app: unknown app " + app);
            }
            if (std::none_of(hidden_.begin(), hidden_.end(),
                             [&](const std::string& other) { return text::equal(other, app); })) {
                hidden_.push_back(app);
            }
        } else if (action.kind == "mute") {
            mute_ = true;
        } else if (action.kind == "run_routine") {
            if (!action.routine || !routines_.contains(*action.routine)) {
                return drop("run_routine: " + action.routine.value_or(""));
            }
            // The first routine named wins; a second one is no mistake worth a note.
            if (!plan_.routine) {
                plan_.routine = *action.routine;
            }
        } else if (action.kind == "make_routine") {
            makeRoutine(action);
        } else {
            drop(action.kind);
        }
    }

    Plan finish(std::string_view reply, const std::optional<std::string>& handoff) && {
        plan_.reply = text::trimmed(reply);
        if (handoff) {
            if (std::string trimmed = text::trimmed(*handoff); !trimmed.empty()) {
                plan_.handoff = std::move(trimmed);
            }
        }
        // Hiding an app wins over opening it.
        std::erase_if(items_, [&](const Item& item) {
            const auto* app = std::get_if<Item::App>(&item.value());
            return app != nullptr && std::any_of(hidden_.begin(), hidden_.end(), [&](const std::string& hidden) {
                       return text::equal(hidden, app->bundleID);
                   });
        });
        if (!items_.empty() || !hidden_.empty() || !layout_.empty() || mute_) {
            RoutineEdits edits;
            edits.putAway = std::move(hidden_);
            edits.layout = std::move(layout_);
            edits.mute = mute_;
            edits.pickUp = false;
            plan_.setup = Routine{setupKey(), std::move(items_), 0, 1.0, TrustLevel::suggest, std::move(edits)};
        }
        return std::move(plan_);
    }

    // Notes the actions an answer gave beyond those read.
    void dropUnread(std::size_t count) {
        if (count > 0) {
            drop(std::to_string(count) + " more actions than " + std::to_string(actionsKept));
        }
    }

private:
    void drop(std::string note) { plan_.dropped.push_back(std::move(note)); }

    void makeRoutine(const Action& action) {
        std::vector<Item> added;
        for (const std::string& id : action.items.value_or(std::vector<std::string>{})) {
            auto item = Item::fromId(id);
            if (item) {
                if (const auto* page = std::get_if<Item::Page>(&item->value())) {
                    const auto bare = WebPage::withoutCredentials(page->url);
                    item = bare ? Item::page(*bare) : std::nullopt;
                }
            }
            if (added.size() >= itemsKept) {
                drop("make_routine: more items than " + std::to_string(itemsKept));
                break;
            }
            if (item && usable(*item)) {
                added.push_back(*item);
            }
        }
        if (added.empty()) {
            return drop("make_routine: no usable items");
        }
        RoutineEdits edits;
        const std::string name = text::trimmedOfBlanks(action.name.value_or(""));
        edits.name = name.empty() ? std::string(defaultRoutineName) : name;
        edits.added = std::move(added);
        plan_.newRoutine = std::move(edits);
    }

    // Whether an item of a new routine is one the computer has; a refused document is noted as an
    // opened one would be, since the routine would open it.
    bool usable(const Item& item) {
        return std::visit(
            [&](const auto& value) {
                using T = std::decay_t<decltype(value)>;
                if constexpr (std::is_same_v<T, Item::App>) {
                    return installed_.contains(value.bundleID);
                } else if constexpr (std::is_same_v<T, Item::Document>) {
                    if (!isOpenableDocument(value.path)) {
                        drop("open_document: " + value.path);
                        return false;
                    }
                    return true;
                } else if constexpr (std::is_same_v<T, Item::Page>) {
                    return isWebAddress(value.url);
                } else {
                    return false; // notes belong to learned routines only
                }
            },
            item.value());
    }

    const Names& installed_;
    const Names& routines_;
    Plan plan_;
    std::vector<Item> items_;
    std::vector<std::string> hidden_;
    RoutineEdits::Layout layout_;
    bool mute_ = false;
};

Plan planOf(std::string_view reply, const std::vector<Action>& actions, const std::optional<std::string>& handoff,
            const Names& installed, const Names& routines) {
    ActionsPlan plan(installed, routines);
    const std::size_t read = std::min(actions.size(), actionsKept);
    for (std::size_t i = 0; i < read; ++i) {
        plan.take(actions[i]);
    }
    plan.dropUnread(actions.size() - read);
    return std::move(plan).finish(reply, handoff);
}

bool sameSuggestions(const std::vector<Suggestion>& a, const std::vector<Suggestion>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

bool sameTexts(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const std::string& x, const std::string& y) { return canonicallyEqual(x, y); });
}

} // namespace

bool Plan::doesSomething() const {
    return setup || routine || newRoutine || handoff;
}

bool operator==(const Plan& a, const Plan& b) {
    return canonicallyEqual(a.reply, b.reply) && a.setup == b.setup && canonicallyEqual(a.routine, b.routine) &&
           a.newRoutine == b.newRoutine && canonicallyEqual(a.handoff, b.handoff) &&
           sameSuggestions(a.suggestions, b.suggestions) && sameTexts(a.dropped, b.dropped);
}

bool operator==(const Suggestion& a, const Suggestion& b) {
    return canonicallyEqual(a.label, b.label) && a.plan == b.plan;
}

Plan plan(std::string_view answer, const Names& installed, const Names& routines) {
    const Answer decoded = json::decodeRecord<Answer>(answer);
    Plan result = planOf(decoded.reply, decoded.actions, decoded.handoff, installed, routines);
    const std::size_t considered = std::min(decoded.suggestions.size(), suggestionsKept);
    for (std::size_t i = 0; i < considered; ++i) {
        const Suggested& suggested = decoded.suggestions[i];
        std::string label = text::trimmed(suggested.label);
        Plan own = planOf("", suggested.actions, suggested.handoff, installed, routines);
        result.dropped.insert(result.dropped.end(), own.dropped.begin(), own.dropped.end());
        if (!label.empty() && own.doesSomething()) {
            result.suggestions.push_back({std::move(label), std::move(own)});
        }
    }
    return result;
}

std::optional<std::string> routine(std::string_view text, const std::vector<NamedRoutine>& among) {
    const auto wordsOf = [](std::string_view some) {
        const std::vector<std::string> runs = letterAndNumberRuns(text::lowercased(some));
        return Names(runs.begin(), runs.end());
    };
    const Names typed = wordsOf(text);
    const NamedRoutine* best = nullptr;
    std::size_t bestWords = 0;
    for (const NamedRoutine& candidate : among) {
        const Names words = wordsOf(candidate.name);
        const bool named = !words.empty() && std::all_of(words.begin(), words.end(), [&](const std::string& word) {
                               return typed.contains(word);
                           });
        if (named && words.size() > bestWords) {
            best = &candidate;
            bestWords = words.size();
        }
    }
    return best ? std::optional<std::string>(best->id) : std::nullopt;
}

} // namespace ostrel::NuvoAsk
