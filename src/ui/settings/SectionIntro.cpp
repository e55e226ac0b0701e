/*
 * Makes a QLabel into a page's opening sentence: size 14 regular in soft ink, plain text so markup
 * shows as typed, wrapping, top-left, with a 6 px bottom margin.
 */
#include "ui/settings/SectionIntro.hpp"

#include "ui/theme/Fonts.hpp"
#include "ui/theme/Sky.hpp"

namespace ostrel::ui {

SectionIntro::SectionIntro(const QString& text, QWidget* parent) : QLabel(parent) {
    setFont(Fonts::font(14, Fonts::Weight::regular));
    QPalette colours = palette();
    colours.setColor(QPalette::WindowText, Sky::inkSoft());
    setPalette(colours);
    setTextFormat(Qt::PlainText);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setWordWrap(true);
    setContentsMargins(0, 0, 0, 6);
    setText(text);
}

} // namespace ostrel::ui
