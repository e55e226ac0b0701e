#include "ui/theme/FocusScroll.hpp"

#include <QApplication>
#include <QScrollArea>

namespace ostrel::ui {
namespace {

// Room kept around the control, so the fade at the page's ends does not hide it.
constexpr int margin = 40;

} // namespace

void keepFocusInView(QScrollArea& area) {
    area.setFocusPolicy(Qt::NoFocus);
    QObject::connect(qApp, &QApplication::focusChanged, &area, [&area](QWidget*, QWidget* now) {
        // Focus leaving for nowhere is what a window being taken apart sends, when the area may be
        // half destroyed already: it is not touched then.
        if (now == nullptr) {
            return;
        }
        QWidget* page = area.widget();
        if (page != nullptr && page->isAncestorOf(now)) {
            area.ensureWidgetVisible(now, 0, margin);
        }
    });
}

} // namespace ostrel::ui
