/*
 * Wraps another StudentComputer and forwards every call to it. Before each action from boot to
 * toggleMute, when a trace function is set, it first advances the inner computer to the action's
 * time and emits one JSON line for it. Reads, advance and the three record calls pass straight
 * through with neither advance nor line. Without a trace function, actions run on their own.
 */
#pragma once

#include "core/foundation/Json.hpp"
#include "semester/StudentComputer.hpp"

#include <functional>

namespace ostrel::semester {

// The student's hands with every action told, as {"effect": "student", "action": NAME, "at": ms,
// ...} with what it concerns: time first passes up to the action, so the application's effects
// before it are told before it. Reads and the passing of time are not told.
class TracedComputer final : public StudentComputer {
public:
    using Trace = std::function<void(const json::Value& line)>;

    // inner must outlive this.
    TracedComputer(StudentComputer& inner, Trace trace) : inner_(inner), trace_(std::move(trace)) {}

    // Reads simply pass through; they neither advance time nor emit a line.
    std::int64_t now() const override { return inner_.now(); }
    bool asleep() const override { return inner_.asleep(); }
    bool locked() const override { return inner_.locked(); }
    const std::string& front() const override { return inner_.front(); }
    const std::vector<std::string>& running() const override { return inner_.running(); }
    bool isHidden(const std::string& appID) const override { return inner_.isHidden(appID); }
    const std::vector<Window>& windows() const override { return inner_.windows(); }
    std::optional<std::int64_t> lastTrigger() const override { return inner_.lastTrigger(); }
    bool externalDisplay() const override { return inner_.externalDisplay(); }
    bool headphones() const override { return inner_.headphones(); }
    void advance(std::int64_t t) override { inner_.advance(t); }

    // The place is traced by name through placeName.
    void boot(std::int64_t t, Place place) override { act(t, "boot", {{"place", placeName(place)}}, [&] { inner_.boot(t, place); }); }
    void wake(std::int64_t t, Place place) override { act(t, "wake", {{"place", placeName(place)}}, [&] { inner_.wake(t, place); }); }
    void sleep(std::int64_t t) override { act(t, "sleep", {}, [&] { inner_.sleep(t); }); }
    void lock(std::int64_t t) override { act(t, "lock", {}, [&] { inner_.lock(t); }); }
    void unlock(std::int64_t t) override { act(t, "unlock", {}, [&] { inner_.unlock(t); }); }
    void connectExternalDisplay(std::int64_t t, bool connected) override {
        // Some action names differ from the method names: "externalDisplay", "headphones",
        // "charger", and "quit" below.
        act(t, "externalDisplay", {{"connected", connected}}, [&] { inner_.connectExternalDisplay(t, connected); });
    }
    void connectHeadphones(std::int64_t t, bool connected) override {
        act(t, "headphones", {{"connected", connected}}, [&] { inner_.connectHeadphones(t, connected); });
    }
    void plugCharger(std::int64_t t, bool plugged) override {
        act(t, "charger", {{"plugged", plugged}}, [&] { inner_.plugCharger(t, plugged); });
    }
    void activate(std::int64_t t, std::string appID) override {
        // appID lives in this frame, and both the details and the by-reference action use it
        // before this call returns.
        act(t, "activate", {{"app", appID}}, [&] { inner_.activate(t, appID); });
    }
    void openDocument(std::int64_t t, const std::string& path) override {
        act(t, "openDocument", {{"path", path}}, [&] { inner_.openDocument(t, path); });
    }
    void showNote(std::int64_t t, const std::string& title) override {
        act(t, "showNote", {{"title", title}}, [&] { inner_.showNote(t, title); });
    }
    void showPage(std::int64_t t, const std::string& url) override {
        act(t, "showPage", {{"url", url}}, [&] { inner_.showPage(t, url); });
    }
    void showPrivatePage(std::int64_t t, const std::string& url) override {
        act(t, "showPrivatePage", {{"url", url}}, [&] { inner_.showPrivatePage(t, url); });
    }
    void focusOtherWindow(std::int64_t t) override { act(t, "focusOtherWindow", {}, [&] { inner_.focusOtherWindow(t); }); }
    void moveWindow(std::int64_t t) override { act(t, "moveWindow", {}, [&] { inner_.moveWindow(t); }); }
    void closeWindow(std::int64_t t) override { act(t, "closeWindow", {}, [&] { inner_.closeWindow(t); }); }
    void minimizeWindow(std::int64_t t) override { act(t, "minimizeWindow", {}, [&] { inner_.minimizeWindow(t); }); }
    void unminimizeWindow(std::int64_t t) override { act(t, "unminimizeWindow", {}, [&] { inner_.unminimizeWindow(t); }); }
    void hideFrontApp(std::int64_t t) override { act(t, "hideFrontApp", {}, [&] { inner_.hideFrontApp(t); }); }
    void quitApp(std::int64_t t, std::string appID) override {
        act(t, "quit", {{"app", appID}}, [&] { inner_.quitApp(t, appID); });
    }
    void changeVolume(std::int64_t t) override { act(t, "changeVolume", {}, [&] { inner_.changeVolume(t); }); }
    void toggleMute(std::int64_t t) override { act(t, "toggleMute", {}, [&] { inner_.toggleMute(t); }); }

    // The record calls emit no line and do no advance, so whatever the inner computer does,
    // including throwing, reaches the caller directly.
    void recordAnswer(std::int64_t t, const std::string& routine, AnswerPayload::Answer answer) override {
        inner_.recordAnswer(t, routine, answer);
    }
    void recordRun(std::int64_t t, const std::string& run, const std::string& routine,
                   const std::vector<std::string>& items, bool automatic) override {
        inner_.recordRun(t, run, routine, items, automatic);
    }
    void recordUndo(std::int64_t t, const std::string& run, bool tidy) override { inner_.recordUndo(t, run, tidy); }

private:
    static const char* placeName(Place place) {
        switch (place) {
        case Place::home:
            return "home";
        case Place::campus:
            return "campus";
        case Place::library:
            return "library";
        case Place::elsewhere:
            return "elsewhere";
        }
        // Reached only for a Place value outside the enumerators.
        return "elsewhere";
    }

    template <class Action>
    void act(std::int64_t t, const char* name, json::Value details, Action&& action) {
        if (trace_) {
            // Settles the inner clock before now() is read for the timestamp.
            inner_.advance(t);
            // An action asked for a time the inner computer has already passed is stamped with the
            // inner's time: t = 1000 while now() = 1500 gives "at": 1500.
            json::Value line{{"effect", "student"}, {"action", name}, {"at", std::max(t, inner_.now())}};
            for (auto& [key, value] : details.items()) {
                // Details come after the fixed keys, so a detail named "effect", "action" or "at"
                // would replace it.
                line[key] = value;
            }
            trace_(line);
        }
        // Runs after the line is emitted, so a throwing action has already been traced.
        action();
    }

    StudentComputer& inner_;
    Trace trace_;
};

} // namespace ostrel::semester
