/*
 * Shows one banner at a time on a BannerSurface and words the sentences it shows. show() runs the
 * replaced banner's unanswered action, dismisses, presents the new view and arms a timeout on the
 * main executor. An answer, an offer() button or the timeout each end in dismiss(), which cancels
 * the timer, hides the surface and tells the question hook false. names() and summary() build text
 * from items and a setup run, and joined() lists it with ICU's list formatter, throwing
 * BannerTextError when the locale or the formatting fails.
 */
#include "app/autopilot/Banner.hpp"

#include "core/browsing/WebPage.hpp"

#include <unicode/listformatter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <type_traits>
#include <utility>
#include <variant>

namespace ostrel {

namespace {

// A document as a file manager lists it: its file name.
std::string documentName(const std::string& path) {
    std::string_view text = path;
    // Trailing slashes are dropped, but never the last character, so a path of slashes only
    // shrinks to "/" and an empty path stays empty.
    while (text.size() > 1 && text.back() == '/') {
        text.remove_suffix(1);
    }
    const std::size_t slash = text.rfind('/');
    // With no slash left, or only "/" left, the whole text is the name: "/a/b/" gives "b",
    // "notes.txt" stays "notes.txt" and "/" stays "/".
    return std::string(slash == std::string_view::npos || text.size() == 1 ? text : text.substr(slash + 1));
}

// An app gives its workspace name, else its bundle ID; a document gives its file name; a note
// gives its title; any other alternative gives one of two fixed phrases, chosen by its url.
std::string itemName(const Item& item, const Workspace& workspace) {
    return std::visit(
        [&](const auto& value) -> std::string {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, Item::App>) {
                return workspace.appName(value.bundleID).value_or(value.bundleID);
            } else if constexpr (std::is_same_v<T, Item::Document>) {
                return documentName(value.path);
            } else if constexpr (std::is_same_v<T, Item::Note>) {
                return value.title;
            } else {
                return WebPage::isMeeting(value.url) ? "the video call" : "a class page";
            }
        },
        item.value());
}

// Only a count of exactly 1 is singular: 0 gives "0 apps".
std::string countOfApps(std::size_t count) {
    return std::to_string(count) + (count == 1 ? " app" : " apps");
}

} // namespace

Banner::Banner(BannerSurface& surface, Executor& main) : surface_(surface), main_(main) {}

Banner::~Banner() {
    // Its buttons would lead nowhere. The hook is not told: its owner may be gone already.
    timer_.cancel();
    // The unanswered action is dropped here without running.
    if (shown_) {
        shown_.reset();
        surface_.hide();
    }
}

void Banner::show(View view, double timeout, Action unanswered) {
    // The banner being replaced counts as not answered. Its action runs before this one is up,
    // taken out first so that it runs exactly once whatever it does; should it put up a banner of
    // its own, that one is replaced in turn.
    for (Action replaced = std::exchange(unanswered_, nullptr); replaced;
         replaced = std::exchange(unanswered_, nullptr)) {
        replaced();
    }
    // Stored before dismiss(), which leaves unanswered_ alone, so the new banner's action outlives
    // it.
    unanswered_ = std::move(unanswered);
    dismiss();

    // A view counts as a question when it has a primary button; this is read before the view is
    // moved out.
    const bool question = view.primary.has_value();
    shown_ = std::move(view);
    surface_.present(*content());
    tellQuestionShowing(question);
    // An infinite or NaN timeout arms no timer, so only an answer or a replacement ends the
    // banner; a negative one is clamped to 0.
    if (std::isfinite(timeout)) {
        timer_ = main_.postAfter(std::max(timeout, 0.0), guard_.wrap([this] { timedOut(); }));
    }
}

Banner::Action Banner::answered(Action action) {
    // Clearing unanswered_ first keeps a later replacement or timeout from running it as well.
    return guard_.wrap([this, action = std::move(action)] {
        unanswered_ = nullptr;
        dismiss();
        if (action) {
            action();
        }
    });
}

void Banner::offer(const std::string& title, const std::string& detail, const std::string& accept,
                   const std::string& decline, Action action) {
    View view;
    view.title = title;
    view.detail = detail;
    // Dismissing before the action lets the action put up a banner of its own that a later dismiss
    // would take down.
    view.primary = Button{accept, guard_.wrap([this, action = std::move(action)] {
                              dismiss();
                              if (action) {
                                  action();
                              }
                          })};
    view.secondary = Button{decline, guard_.wrap([this] { dismiss(); })};
    show(std::move(view), offerTimeout);
}

void Banner::dismiss() {
    // With nothing shown it still cancels the timer and tells the hook false; unanswered_ is left
    // as it is.
    timer_.cancel();
    if (shown_) {
        shown_.reset();
        surface_.hide();
    }
    tellQuestionShowing(false);
}

void Banner::press(Which which) {
    // Nothing happens when no banner is shown or the chosen button is absent or has no action.
    if (!shown_) {
        return;
    }
    const std::optional<Button>& button = which == Which::primary ? shown_->primary : shown_->secondary;
    if (!button || !button->action) {
        return;
    }
    // A copy: the action closes this banner, which destroys the view that holds it.
    const Action action = button->action;
    action();
}

void Banner::setQuestionShowing(std::function<void(bool)> hook) {
    questionShowing_ = std::move(hook);
}

std::optional<BannerContent> Banner::content() const {
    if (!shown_) {
        return std::nullopt;
    }
    BannerContent made;
    made.title = shown_->title;
    made.detail = shown_->detail;
    if (shown_->primary) {
        made.primary = shown_->primary->label;
    }
    if (shown_->secondary) {
        made.secondary = shown_->secondary->label;
    }
    return made;
}

void Banner::timedOut() {
    // Taken out before dismiss() and run after it, so it runs once and may show a banner of its
    // own.
    Action unanswered = std::exchange(unanswered_, nullptr);
    dismiss();
    if (unanswered) {
        unanswered();
    }
}

void Banner::tellQuestionShowing(bool showing) {
    if (questionShowing_) {
        // A copy, so that the hook may replace itself.
        const std::function<void(bool)> hook = questionShowing_;
        hook(showing);
    }
}

std::string Banner::names(const std::vector<Item>& items, const Workspace& workspace, const std::string& locale) {
    std::vector<std::string> parts;
    // At most maxNames items are named; with maxNames + 2 items the last part reads "2 more".
    for (std::size_t index = 0; index < items.size() && index < maxNames; ++index) {
        parts.push_back(itemName(items[index], workspace));
    }
    if (items.size() > maxNames) {
        parts.push_back(std::to_string(items.size() - maxNames) + " more");
    }
    return joined(parts, locale);
}

std::string Banner::summary(const SetupRunner::Run& run, const Workspace& workspace, const std::string& locale) {
    std::vector<std::string> clauses;
    // Every clause after the first starts lower-case.
    const auto add = [&clauses](const std::string& upper, const std::string& lower) {
        clauses.push_back(clauses.empty() ? upper : lower);
    };
    // Clauses go in a fixed order and are listed for the locale: a run that only opened a note
    // "Plan" and muted reads "Opened Plan and muted the computer" in English; a run with none
    // gives an empty string.
    if (!run.opened.empty()) {
        const std::string opened = names(run.opened, workspace, locale);
        add("Opened " + opened, "opened " + opened);
    }
    if (!run.byDefault.empty()) {
        // The student finds these in another app than before: say why.
        const std::string which = names(run.byDefault, workspace, locale);
        const std::string why = run.byDefault.size() == 1 ? " since its own app is gone" : " since their own apps are gone";
        add("Used the default app for " + which + why, "used the default app for " + which + why);
    }
    if (!run.routine.edits.layout.empty()) {
        add("Placed your windows", "placed your windows");
    }
    // Only whether wasMuted is set counts, not its value.
    if (run.wasMuted.has_value()) {
        add("Muted the computer", "muted the computer");
    }
    if (!run.hid.empty()) {
        std::vector<std::string> hidden;
        for (const AppInstance& app : run.hid) {
            if (std::optional<std::string> name = workspace.appName(app.appID)) {
                hidden.push_back(std::move(*name));
            }
        }
        // Apps without a name are left out of a short list; when none has one, their count stands in.
        const std::string what = hidden.empty()           ? countOfApps(run.hid.size())
                                 : hidden.size() < maxNames ? joined(hidden, locale)
                                                            : countOfApps(hidden.size());
        add("Put away " + what, "put away " + what);
    }
    return joined(clauses, locale);
}

std::string Banner::joined(const std::vector<std::string>& parts, const std::string& locale) {
    const icu::Locale icuLocale(locale.c_str());
    // Checked even when there is nothing to list; an embedded NUL would end the C string early, so
    // it is refused rather than read as a shorter locale.
    if (locale.find('\0') != std::string::npos || icuLocale.isBogus()) {
        throw BannerTextError("malformed locale: " + locale);
    }
    if (parts.empty()) {
        return {};
    }
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<icu::ListFormatter> formatter(
        icu::ListFormatter::createInstance(icuLocale, ULISTFMT_TYPE_AND, ULISTFMT_WIDTH_WIDE, status));
    if (U_FAILURE(status) || !formatter) {
        throw BannerTextError("no list format for locale: " + locale);
    }
    std::vector<icu::UnicodeString> items;
    items.reserve(parts.size());
    for (const std::string& part : parts) {
        // Parts are read as UTF-8 into ICU strings, and the listed text is written back as UTF-8.
        items.push_back(icu::UnicodeString::fromUTF8(part));
    }
    icu::UnicodeString text;
    formatter->format(items.data(), static_cast<int32_t>(items.size()), text, status);
    if (U_FAILURE(status)) {
        throw BannerTextError("cannot list for locale: " + locale);
    }
    std::string result;
    text.toUTF8String(result);
    return result;
}

} // namespace ostrel
