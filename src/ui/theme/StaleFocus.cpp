/*
 * Installs one application-wide event filter. On each mouse press on a widget, it clears the focus
 * from a keyboard-only control elsewhere in the same window. The filter only observes: it always
 * returns false, so every press still reaches its target.
 */
#include "ui/theme/StaleFocus.hpp"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QWidget>

namespace ostrel::ui::StaleFocus {
namespace {

class Watcher final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::MouseButtonPress || !watched->isWidgetType()) return false;
        // Qt has already given the focus to a pressed control that takes it on a click.
        auto* pressed = static_cast<QWidget*>(watched);
        QWidget* focus = QApplication::focusWidget();
        if (focus == nullptr || focus == pressed || focus->isAncestorOf(pressed)) return false;
        // A focus in another window is left alone, as is one on a control that takes focus by
        // click, whose focus Qt has already settled.
        if (focus->window() != pressed->window() || (focus->focusPolicy() & Qt::ClickFocus) != 0) return false;
        focus->clearFocus();
        return false;
    }
};

} // namespace

void watch() {
    static QPointer<Watcher> watcher;
    if (watcher || qApp == nullptr) return;
    watcher = new Watcher(qApp);
    qApp->installEventFilter(watcher);
}

} // namespace ostrel::ui::StaleFocus
