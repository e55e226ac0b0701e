#pragma once

#include <QColor>
#include <QString>

namespace ostrel::ui {

// Plain text as rich text for a label, escaped, with every web address in it (from "https://" or
// "http://" up to the next space, less a closing full stop or comma) made a link in colour,
// underlined, whose target is the address itself.
QString linkedText(const QString& plain, const QColor& colour);

} // namespace ostrel::ui
