#pragma once

#include "app/settings/SettingsSection.hpp"
#include "platform/Executor.hpp"
#include "platform/Subscription.hpp"
#include "ui/settings/SettingsPage.hpp"

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

#include <array>

class QScrollArea;

namespace ostrel {
class SettingsPages;
class SettingsSelection;
} // namespace ostrel

namespace ostrel::ui {

class CloudScene;

// One section's button in the Settings rail: its symbol and title, a blue capsule while selected,
// and for Permissions a sun-coloured dot at its end while set-up steps remain.
class RailButton : public QAbstractButton {
    Q_OBJECT
public:
    RailButton(SettingsSection section, QWidget* parent = nullptr);

    SettingsSection section() const { return section_; }
    bool selected() const { return selected_; }
    void setSelected(bool selected);
    bool dot() const { return dot_; }
    void setDot(bool dot);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    SettingsSection section_;
    bool selected_ = false;
    bool dot_ = false;
};

// The Settings window's content: a fixed 760 x 620 scene over the settings sky with the title
// "Settings", the rail of the five sections at the left and the selected section's page in a
// column at the right, faded at its top and bottom and scrolling when it is taller.
//
// While shown (and live) it asks the app model to read everything again at once and then every
// 2 s on the runtime's main executor, and redraws the page and the rail's dot; hidden, it asks
// nothing. Changes the model reports in between (a sign-in that finished, the agent's answer) are
// drawn on the next turn of the main executor. A still view (live false) neither refreshes nor
// scrolls and its sky stands still: a picture.
//
// Threading: the GUI thread only. pages and selection must outlive the view.
class SettingsView : public QWidget {
    Q_OBJECT
public:
    static constexpr QSize size{760, 620};
    static constexpr QRect pageFrame{288, 226, 384, 344};
    static constexpr double refreshInterval = 2;

    SettingsView(SettingsPages& pages, SettingsSelection& selection, bool live, QWidget* parent = nullptr);
    ~SettingsView() override;

    SettingsPage* page() const { return page_; }
    QScrollArea* pageArea() const { return scroll_; }
    RailButton* railButton(SettingsSection section) const;
    // Whether the 2 s refresh is waiting for its next turn.
    bool refreshing() const { return refresh_.isScheduled(); }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void showSection();
    void tick();
    void redraw();
    void redrawSoon();
    // Sizes the page to its content again, so all of it can be scrolled to.
    void fitPage();

    SettingsPages& pages_;
    SettingsSelection& selection_;
    bool live_;
    CloudScene* sky_;
    std::array<RailButton*, 5> rail_{};
    QScrollArea* scroll_;
    QPointer<SettingsPage> page_;
    TaskHandle refresh_;
    bool redrawPosted_ = false;
    Subscription watchingSelection_;
    Subscription watchingModel_;
    Subscription watchingTalk_;
    Subscription watchingLogin_;
    LifetimeGuard guard_; // last: posted redraws do nothing once the view is gone
};

} // namespace ostrel::ui
