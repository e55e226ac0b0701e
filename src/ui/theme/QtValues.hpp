#pragma once

// Our values as Qt's and back, where the widgets hand them over: UTF-8 text as a QString, a Qt
// rectangle as the platform's Rect.

#include "core/foundation/Rect.hpp"

#include <QRect>
#include <QString>

#include <string_view>

namespace ostrel::ui {

inline QString qtext(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

inline Rect rectOf(const QRect& rect) {
    return {static_cast<double>(rect.x()), static_cast<double>(rect.y()), static_cast<double>(rect.width()),
            static_cast<double>(rect.height())};
}

} // namespace ostrel::ui
