#pragma once

#include "platform/Subscription.hpp"

#include <QWidget>

#include <vector>

class QAbstractButton;
class QLabel;

namespace ostrel {
class HowChoice;
class RoutineDraft;
} // namespace ostrel

namespace ostrel::ui {

class SectionTitle;

// The editor's How section: whether the routine sets the machine up by itself, asks first, or
// never runs, as three capsule choices under a title whose line says what the chosen one means.
// It shows the routine's trust as it is now (HowChoice: a routine demoted by an undo asks first),
// hands clicks to the choice and redraws from the draft on every change.
//
// Threading: the GUI thread only.
class HowSection : public QWidget {
    Q_OBJECT
public:
    // Both must outlive the section; the choice is over the same draft.
    HowSection(RoutineDraft& draft, HowChoice& choice, QWidget* parent = nullptr);

    // The choice buttons in order: "Set up by itself", "Ask me first", "Off".
    const std::vector<QAbstractButton*>& choices() const { return choices_; }
    SectionTitle* title() const { return title_; }

    // Shows the choice again: after it changed where the draft did not (a kept draft's choice).
    void refresh();

private:
    HowChoice& choice_;
    SectionTitle* title_;
    std::vector<QAbstractButton*> choices_;
    Subscription watching_;
};

} // namespace ostrel::ui
