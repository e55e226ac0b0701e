#pragma once

#include <QLabel>

namespace ostrel::ui {

// The sentence that opens the Calendar, Permissions and Your data pages: soft ink, wrapping, with
// 6 px below it before the first row.
//
// Threading: the GUI thread only.
class SectionIntro : public QLabel {
    Q_OBJECT
public:
    explicit SectionIntro(const QString& text, QWidget* parent = nullptr);
};

} // namespace ostrel::ui
