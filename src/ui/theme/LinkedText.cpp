/*
 * Turns plain text into HTML-escaped rich text, wrapping each http or https address in a coloured,
 * underlined link; text between addresses is copied escaped.
 */
#include "ui/theme/LinkedText.hpp"

#include <algorithm>

namespace ostrel::ui {

namespace {

// Where the next address starts at or after from, or -1.
qsizetype nextAddress(const QString& text, qsizetype from) {
    const qsizetype secure = text.indexOf(QStringLiteral("https://"), from);
    const qsizetype plain = text.indexOf(QStringLiteral("http://"), from);
    if (secure < 0) return plain;
    if (plain < 0) return secure;
    return std::min(secure, plain);
}

} // namespace

QString linkedText(const QString& plain, const QColor& colour) {
    QString rich;
    qsizetype done = 0;
    // done marks the end of the last copied span, so each search resumes just past the previous
    // link.
    for (qsizetype start = nextAddress(plain, 0); start >= 0; start = nextAddress(plain, done)) {
        qsizetype end = start;
        while (end < plain.size() && !plain[end].isSpace()) ++end;
        // A sentence's closing mark is not part of the address.
        while (end > start && QStringLiteral(".,;:!?)").contains(plain[end - 1])) --end;
        rich += plain.mid(done, start - done).toHtmlEscaped();
        const QString link = plain.mid(start, end - start).toHtmlEscaped();
        rich += QStringLiteral("<a href=\"%1\" style=\"color: %2; text-decoration: underline\">%1</a>")
                    .arg(link, colour.name());
        done = end;
    }
    rich += plain.mid(done).toHtmlEscaped();
    return rich;
}

} // namespace ostrel::ui
