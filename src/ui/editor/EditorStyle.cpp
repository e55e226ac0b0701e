#include "ui/editor/EditorStyle.hpp"

#include "ui/theme/FocusRing.hpp"
#include "ui/theme/Fonts.hpp"

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QLineEdit>
#include <QStyledItemDelegate>

namespace ostrel::ui {

void styleChoiceBox(QComboBox* box) {
    box->setFont(Fonts::font(13, Fonts::Weight::medium));
    box->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    box->setCursor(Qt::PointingHandCursor);
    box->setFocusPolicy(Qt::TabFocus);
    // The focus ring takes the border's place, a pixel wider, so the padding gives up that pixel.
    // The list opens under the box as a white rounded card like the box itself, its entries padded
    // and the one under the pointer or the keys in the sky's blue.
    box->setStyleSheet(
        "QComboBox { color: rgb(28, 59, 94); background: white; border: 1px solid rgba(46, 107, 217, 70);"
        " border-radius: 8px; padding: 3px 10px; combobox-popup: 0; }"
        "QComboBox:focus { border: " + FocusRing::fieldBorder() + "; padding: 2px 9px; }"
        "QComboBox::drop-down { border: none; width: 16px; }"
        "QComboBox QFrame { background: transparent; border: none; }"
        "QComboBox QAbstractItemView { color: rgb(28, 59, 94); background: white; outline: 0;"
        " border: 1px solid rgba(46, 107, 217, 70); border-radius: 10px; padding: 4px; }"
        "QComboBox QAbstractItemView::item { padding: 4px 10px; border-radius: 6px; min-height: 20px; }"
        "QComboBox QAbstractItemView::item:selected, QComboBox QAbstractItemView::item:hover {"
        " background: rgb(46, 107, 217); color: white; }");
    // Entries drawn by the style sheet, not as the desktop's menu items.
    box->setItemDelegate(new QStyledItemDelegate(box));
    // The pop-up window is transparent around the rounded list, with no frame or shadow of the
    // desktop's.
    QWidget* popup = box->view()->window();
    popup->setWindowFlags(popup->windowFlags() | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint);
    popup->setAttribute(Qt::WA_TranslucentBackground);
}

namespace {

// A white rounded box with a faint blue edge, which the focus ring replaces (a pixel wider, so the
// padding gives up that pixel and the text stays put).
QString fieldSheet(const QString& type) {
    return type + " { color: rgb(28, 59, 94); background: white;"
                  " border: 1px solid rgba(46, 107, 217, 90); border-radius: 7px; padding: 4px 8px; }" +
           type + ":focus { border: " + FocusRing::fieldBorder() + "; padding: 3px 7px; }";
}

} // namespace

void styleTextField(QLineEdit* field) {
    field->setFont(Fonts::font(13, Fonts::Weight::regular));
    field->setStyleSheet(fieldSheet("QLineEdit"));
}

void styleTimeField(QAbstractSpinBox* field, int fontSize) {
    field->setFont(Fonts::font(fontSize, Fonts::Weight::regular));
    // Typed, or stepped with the arrow keys and the wheel: no arrows of the desktop's own look.
    field->setButtonSymbols(QAbstractSpinBox::NoButtons);
    field->setStyleSheet(fieldSheet("QAbstractSpinBox"));
}

} // namespace ostrel::ui
