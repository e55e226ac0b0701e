/*
 * Draws the home window, on its routines or time tab, as a still picture from a JSON state.
 * readHomeState decodes the keys and checks their ranges. home then builds a calendar, a virtual
 * clock at the asked moment, a simulated machine, settings and an optional store opened for
 * reading, and hands them to a HomeView inside a cloud window. Loads run to their end as time
 * settles. Then the page is scrolled, the routines page is reloaded as often as asked, focus
 * moves, the icons settle and the window is rendered.
 */
#include "app/home/TabSelection.hpp"
#include "core/store/Store.hpp"
#include "platform/Settings.hpp"
#include "platform/sim/SimulatedMachine.hpp"
#include "platform/sim/VirtualRuntime.hpp"
#include "platform/sim/VirtualTime.hpp"
#include "ui/theme/ItemIconKeeper.hpp"
#include "ui/cloud/CloudPanel.hpp"
#include "ui/cloud/CloudWindow.hpp"
#include "ui/home/HomeView.hpp"
#include "ui/home/TimePage.hpp"
#include "ui/shots/Shot.hpp"
#include "ui/shots/Shots.hpp"
#include "ui/theme/SkyTabs.hpp"

#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>

#include <memory>

namespace ostrel::ui::shots {

namespace {

struct HomeState {
    std::optional<std::string> db;
    std::string tz = "UTC";
    // In milliseconds: home divides the value by 1000 for the clock.
    std::optional<std::int64_t> at;
    std::string tab = "routines";
    std::string span = "today";
    std::optional<std::string> config;
    std::optional<int> focus;
    int scroll = 0;
    int reloads = 0;
    std::optional<std::string> machine;
};

HomeState readHomeState(const json::Value& value) {
    HomeState state;
    try {
        const json::ObjectReader reader(value);
        state.db = reader.optional<std::string>("db");
        state.tz = reader.value<std::string>("tz", "UTC");
        state.at = reader.optional<std::int64_t>("at");
        state.tab = reader.value<std::string>("tab", "routines");
        state.span = reader.value<std::string>("span", "today");
        state.config = reader.optional<std::string>("config");
        state.focus = reader.optional<int>("focus");
        state.scroll = reader.value<int>("scroll", 0);
        state.reloads = reader.value<int>("reloads", 0);
        state.machine = reader.optional<std::string>("machine");
    } catch (const json::DecodingError& e) {
        throw ShotError(e.what());
    }
    // The checks run after decoding, so each message names the key and the value it got.
    if (state.tab != "routines" && state.tab != "time") {
        throw ShotError("\"tab\": routines or time, not \"" + state.tab + "\"");
    }
    if (state.scroll < 0) {
        throw ShotError("\"scroll\": a number of points from 0, not " + std::to_string(state.scroll));
    }
    if (state.reloads < 0 || state.reloads > 100) {
        throw ShotError("\"reloads\": 0 to 100, not " + std::to_string(state.reloads));
    }
    if (state.span != "today" && state.span != "week") {
        throw ShotError("\"span\": today or week, not \"" + state.span + "\"");
    }
    return state;
}

} // namespace

QImage home(const json::Value& value) {
    const HomeState state = readHomeState(value);
    std::unique_ptr<Calendar> calendar;
    try {
        calendar = std::make_unique<Calendar>(state.tz, "en_US");
    } catch (const std::exception& e) {
        throw ShotError("\"tz\": " + std::string(e.what()));
    }
    // The clock stands at the moment asked; the database is read where it is, never written.
    VirtualTime time(state.at ? static_cast<Date>(*state.at) / 1000 : 1'757'916'000.0);
    VirtualRuntime runtime(time);
    SimulatedMachine machine(state.machine ? machineStateFile(*state.machine) : MachineState::withOwnApp(), &time);
    const Platform platform = machine.platform();
    std::unique_ptr<Settings> settings;
    try {
        // A config path gives settings from that file. Otherwise the settings live only in memory.
        settings = state.config ? std::make_unique<Settings>(*state.config) : std::make_unique<Settings>(Settings::inMemory);
    } catch (const std::exception& e) {
        throw ShotError("\"config\": " + std::string(e.what()));
    }
    std::unique_ptr<Store> store;
    if (state.db) {
        try {
            store = std::make_unique<Store>(*state.db, Store::Access::reader);
        } catch (const std::exception& e) {
            throw ShotError("couldn't read " + *state.db + ": " + e.what());
        }
    }
    // The routines page's reloads, as a save elsewhere in the application would start them.
    std::function<void()> routinesChanged;
    const HomeContext context{store.get(), nullptr, nullptr, nullptr, *settings, runtime, platform, *calendar,
                              [](std::unique_ptr<RoutineDraft>, bool) {},
                              [&routinesChanged](std::function<void()> changed) {
                                  routinesChanged = std::move(changed);
                                  return Subscription([&routinesChanged] { routinesChanged = nullptr; });
                              },
                              [] {}};
    TabSelection selection;
    selection.setTab(state.tab == "time" ? HomeTab::time : HomeTab::routines);

    auto* view = new HomeView(context, selection, false);
    const std::unique_ptr<CloudPanel> window(CloudWindow::make(HomeView::size, CloudWindow::lightsAt, view));
    window->setAttribute(Qt::WA_DontShowOnScreen);
    window->show();
    // The week span applies only to the time tab, whose page is then a TimePage.
    if (state.tab == "time" && state.span == "week") {
        static_cast<TimePage*>(view->page())->setSpan(TimePage::Span::week);
    }
    // Every load runs to its end before the picture is taken.
    time.settle();
    QApplication::processEvents();
    time.settle();
    QApplication::processEvents();
    if (state.scroll > 0) {
        view->pageArea()->verticalScrollBar()->setValue(state.scroll);
    }
    // Each reload runs to its end before the next. The loop stops early if no callback is
    // registered.
    for (int n = 0; n < state.reloads && routinesChanged; ++n) {
        routinesChanged();
        time.settle();
        QApplication::processEvents();
    }
    if (state.focus) {
        // Tab presses start from the first tab button.
        pressTab(*window, *view->tabs()->tabs().front(), *state.focus);
    }
    // The icons as a student sees them a moment later, not their placeholders.
    ItemIconKeeper::instance().settle(std::chrono::seconds(10));
    QApplication::processEvents();

    QImage image(window->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    window->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

} // namespace ostrel::ui::shots
