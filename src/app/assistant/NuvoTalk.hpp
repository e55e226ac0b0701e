#pragma once

#include "app/ai/InstalledApps.hpp"
#include "app/assistant/Codex.hpp"
#include "app/assistant/NuvoGather.hpp"
#include "app/home/RoutinesLoader.hpp"
#include "app/shell/ChangeNotifier.hpp"
#include "app/shell/UpcomingEvent.hpp"
#include "core/assistant/NuvoAsk.hpp"
#include "core/assistant/NuvoPlan.hpp"
#include "core/foundation/Calendar.hpp"
#include "core/foundation/Date.hpp"
#include "core/observations/ExclusionList.hpp"
#include "core/routines/RoutineEdits.hpp"
#include "platform/Executor.hpp"
#include "platform/Platform.hpp"
#include "platform/Subscription.hpp"

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace ostrel {

class AutopilotController;
class PlanningCache;
class Runtime;
class SecureRandom;
class Settings;
class Store;

// The mascot's conversation engine: the lines of the chat, the suggestion chips under it, the
// hand-off of a task to the agent, and the agent's state. A typed message is answered through the
// agent (Codex) when talking is on and the agent is signed in: what is known and on screen goes
// into the prompt, one request is made, its answer is checked against the routines and apps the
// computer really has at the moment it arrives, and the plan is carried out through the autopilot.
// Otherwise a routine named in the message is set up, with no model involved. Every failure
// becomes a reply line with a fixed sentence; nothing is ever shown as an error dialog.
//
// Privacy: what the agent sees is gathered by NuvoGather: no window title of an app on the
// exclusion list, and a screenshot (only with the user's consent) that paints their windows out
// and is not taken at all with one in front. The screenshot lives in a private folder of its
// request and is deleted with it, however the request ends.
//
// One message is answered at a time (a second one while thinking is dropped) and one hand-off
// runs at a time. Store reads and the screenshot run on the runtime's worker and come back to the
// main executor; the routines known are learned from episodes taken through the autopilot's
// planning cache, which lives on that worker; answers that come back after the engine is gone are dropped, and destroying it
// stops the agent's children.
//
// Threading: main executor only; callbacks and notifications come on it. The services given must
// outlive every request started, the worker's part of it included, as for RoutinesLoader.
class NuvoTalk {
public:
    struct Line {
        enum class Who { user, nuvo };
        struct Handoff {
            std::string task;
            std::string said;
            friend bool operator==(const Handoff&, const Handoff&) = default;
        };
        std::string id; // a new UUID text per line
        Who who = Who::nuvo;
        std::string text;
        std::optional<RoutineEdits> draft; // a routine the reply proposes
        bool saved = false;
        std::optional<Handoff> handoff; // a task for the agent, with the words that led to it
    };
    struct Running {
        std::string task;
        std::string step;
        std::shared_ptr<Codex::Handoff> handle;
    };
    struct Chip {
        struct Undo {
            friend bool operator==(const Undo&, const Undo&) = default;
        };
        std::string id; // a new UUID text per chip
        std::string label;
        std::variant<NuvoAsk::Plan, LearnedRoutine, Undo> action;
    };
    using Known = NuvoKnown;

    enum class Property {
        lines,
        chips,
        confirming,
        running,
        thinking,
        codex,
        signingIn,
        installing,
        installProblem,
        enabled,
        depth
    };

    struct Services {
        Store* store = nullptr;                   // none: nothing known, no events
        AutopilotController* autopilot = nullptr; // none: set-ups and undo are skipped
        Runtime& runtime;                         // clock, main executor, worker
        Platform& platform;                       // workspace, accessibility, screenCapture, displays
        Settings& settings;                       // "nuvoTalkEnabled", "nuvoDepth", "smartNames"
        const Calendar& calendar;                 // zone and locale of the "now" text and names
        SecureRandom& random;                     // UUIDs
        Codex::Setup codex = {};                  // where the agent is
        ExclusionList exclusions = ExclusionList::defaultList();
        std::function<std::vector<InstalledApps::App>()> installedApps = {}; // empty: InstalledApps::all
        std::function<void()> beep = {};                                     // a save that failed
        std::function<void()> routinesChanged = {}; // after a drafted routine was saved
    };

    // The silence after which a message or an opening starts a new conversation (s, strictly more).
    static constexpr double silence = 900;
    // How long chips the agent suggested at an opening are reused for the same front app (s).
    static constexpr double suggestionsKept = 300;
    // A one-off set-up keeps the user's words as its name up to this many characters.
    static constexpr std::size_t setupNameLength = 32;
    // Where the agent can be downloaded by hand; named when an install fails, never fetched.
    static constexpr std::string_view downloadPage = "https://developers.openai.com/codex/cli";

    // The sentence under the install button for how an install ended; none when it worked.
    static std::optional<std::string> installProblemText(Codex::Installation::Problem problem);

    explicit NuvoTalk(Services services);
    ~NuvoTalk(); // drops every answer still on its way

    NuvoTalk(const NuvoTalk&) = delete;
    NuvoTalk& operator=(const NuvoTalk&) = delete;

    // Operations (each returns at once; answers arrive later on the main executor). `screen` is a
    // Screen id of the Displays role (the chat's screen), or none.
    void send(const std::string& text, std::optional<std::uint32_t> screen);
    void opened(std::optional<std::uint32_t> screen);
    void tap(const Chip& chip);
    void save(const Line& line);
    void startHandoff(const Line& line);
    void stopHandoff();
    void install();
    void signIn();
    void refreshCodex();

    // State.
    const std::vector<Line>& lines() const { return lines_; }
    const std::vector<Chip>& chips() const { return chips_; } // at most 4
    const std::optional<std::string>& confirming() const { return confirming_; }
    void setConfirming(std::optional<std::string> lineID);
    const std::optional<Running>& running() const { return running_; }
    bool thinking() const { return thinking_; }
    std::optional<Codex::Status> codex() const { return codex_; }
    bool signingIn() const { return signingIn_; }
    bool installing() const { return installing_; }
    const std::optional<std::string>& installProblem() const { return installProblem_; }
    bool enabled() const;
    // on: asks for the screen consent when not given and the platform can take pictures of the
    // screen at all, through ask when given (the window the switch is in), else through the
    // installed asker, else the platform.
    void setEnabled(bool on, const std::function<void(std::function<void(bool allowed)>)>& ask = {});
    Codex::Depth depth() const;
    void setDepth(Codex::Depth depth);
    // The history sent with each prompt, one exchange per finished turn.
    const std::vector<NuvoAsk::Exchange>& earlier() const { return earlier_; }
    AutopilotController* autopilot() const { return services_.autopilot; }
    // What the chat names a draft's items with: the workspace's app names in the calendar's locale.
    const Workspace& workspace() const { return services_.platform.workspace; }
    const Calendar& calendar() const { return services_.calendar; }

    // The mascot's hooks; each replaces the one before.
    void setOnThinking(std::function<void(bool)> callback) { onThinking_ = std::move(callback); }
    void setOnAnswered(std::function<void()> callback) { onAnswered_ = std::move(callback); }
    void setOnHandoff(std::function<void(bool)> callback) { onHandoff_ = std::move(callback); }
    // Who asks the student for the screen consent when talking is turned on without it (the chat,
    // with its own question); only answer(true) grants it. Without one, the platform is asked.
    using ConsentAsker = std::function<void(std::function<void(bool allowed)> answer)>;
    void setScreenConsentAsker(ConsentAsker ask) { askScreen_ = std::move(ask); }

    [[nodiscard]] Subscription observe(ChangeNotifier<Property>::Observer observer) {
        return notifier_.observe(std::move(observer));
    }

    // ---- The rules, apart from any state (the developer tool shows them too) --------------------
    // The name of a one-off set-up from the user's words: the words when they have at most 32
    // user-perceived characters, else their first 30 and "…".
    static std::string setupName(std::string_view words);
    // The chips made without any model, at most 3: "Undo " + the last run's name; "Set up for " +
    // the routine of the first event starting within the hour (or under way); then "Set up " + the
    // routines by support, highest first, skipping one a chip's label already ends with.
    static std::vector<Chip> localChips(const std::optional<std::string>& lastRun,
                                        const std::vector<UpcomingEvent>& events,
                                        const std::vector<LearnedRoutine>& routines, std::int64_t now,
                                        SecureRandom& random);
    // current followed by the given chips whose label is not one of current's (letter case aside),
    // at most 4 in all.
    static std::vector<Chip> merged(std::vector<Chip> current, const std::vector<Chip>& given);
    // The reply line of a failed request.
    static std::string failureText(const std::exception_ptr& error);

private:
    struct Planned {
        NuvoAsk::Plan plan;
        // Shared so that the last of it (every routine with its items) is let go on the worker.
        std::shared_ptr<const Known> known;
    };
    struct Suggested {
        Date at = 0;
        std::string context;
        std::vector<Chip> chips;
    };
    using PlanDone = std::function<void(std::optional<Planned>, std::exception_ptr)>;
    // Frees what is known on the worker once the main thread is done with it.
    void letGo(std::shared_ptr<const Known> asked, std::shared_ptr<const Known> now);

    Date now() const;
    std::string uuid();
    Line line(Line::Who who, std::string text);
    void append(Line line);
    void setChips(std::vector<Chip> chips);
    void setThinking(bool thinking);
    void setCodex(Codex::Status status);
    void answered(std::string said, std::string reply);
    // Resets the conversation after more than `silence` seconds since the user last said anything.
    bool silent() const;
    void forget(bool chipsToo);
    // The autopilot's planning cache, which the worker's reads of what is known go through; none
    // without an autopilot.
    std::shared_ptr<PlanningCache> planning() const;
    // Loads what is known on the worker, then runs done on the main executor with it.
    void loadKnown(std::function<void(Known)> done);
    // One request to the agent, its answer checked into a plan: what is known, the screenshot and
    // what is stored are gathered on the worker, the context made on main and the prompt encoded
    // on the worker (planGathered), the prompt handed to the agent (askCodex), its answer checked
    // on the worker (codexAnswered), and the plan handed to done on main (planChecked).
    void plan(std::string message, std::vector<NuvoAsk::Exchange> earlier,
              std::optional<std::uint32_t> screen, Codex::Depth depth, PlanDone done);
    struct PlanRun;
    struct Gathered;
    struct Checked;
    void planGathered(const std::shared_ptr<PlanRun>& run, Gathered gathered);
    void askCodex(const std::shared_ptr<PlanRun>& run, std::string prompt);
    void codexAnswered(const std::shared_ptr<PlanRun>& run, const Codex::Reply& reply);
    void planChecked(const std::shared_ptr<PlanRun>& run, Checked result);
    void ask(const std::string& text, std::optional<std::uint32_t> screen);
    void answerWithoutCodex(const std::string& text);
    void carryOut(const NuvoAsk::Plan& plan, const std::string& words, const Known& known);
    void suggest(std::optional<std::uint32_t> screen, const std::vector<Chip>& local);
    void merge(const std::vector<Chip>& given);
    // The app the student was working in when the chat opened, which the context, the screenshot's
    // exclusion and the suggestions' key name. Not simply the front app: on a desktop where the
    // chat takes the keyboard, this process is the front app from then on. Before any opening,
    // the front app, or the last other app in front when this process is.
    std::optional<RunningApp> studentsFront() const;

    Services services_;
    std::vector<Line> lines_;
    std::vector<Chip> chips_;
    std::optional<std::string> confirming_;
    std::optional<Running> running_;
    bool thinking_ = false;
    std::optional<Codex::Status> codex_;
    bool signingIn_ = false;
    bool installing_ = false;
    std::optional<std::string> installProblem_;
    std::vector<NuvoAsk::Exchange> earlier_;
    std::optional<Date> lastSaid_; // none: the distant past
    std::optional<Suggested> suggested_;
    // What studentsFront() gave at the latest opening (its optional: none at that moment).
    std::optional<std::optional<RunningApp>> openedFront_;
    std::optional<RunningApp> lastOtherFront_; // the latest app other than this one in front
    Subscription frontWatch_;
    std::function<void(bool)> onThinking_;
    std::function<void()> onAnswered_;
    std::function<void(bool)> onHandoff_;
    ConsentAsker askScreen_;
    ChangeNotifier<Property> notifier_;
    std::unique_ptr<Codex> bridge_;
    // The worker's part of a load: going, the engine waits for one still reading, so the store it
    // reads outlives the read.
    LifetimeGuard reads_;
    LifetimeGuard guard_; // last: invalidated first
};

} // namespace ostrel
