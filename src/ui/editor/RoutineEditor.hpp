#pragma once

// moc cannot read the core's headers (concepts); it needs none of their names.
#ifndef Q_MOC_RUN
#include "app/editor/DescribeFill.hpp"
#include "app/editor/EditorController.hpp"
#include "app/editor/KeptDraft.hpp"
#include "app/editor/RoutineDraft.hpp"
#endif

#include "platform/Subscription.hpp"
#include "ui/cloud/CloudBackdrop.hpp"
#include "ui/editor/EditorContext.hpp"

#include <QWidget>

#include <functional>
#include <memory>

class QKeyEvent;
class QLabel;
class QLineEdit;
class QScrollArea;

namespace ostrel::ui {

class AlsoSection;
class CloseQuestion;
class CloudScene;
class DescribeCard;
class HowSection;
class NameShadow;
class OpensSection;
class PutsAwaySection;
class SkyLink;
class SunButton;
class WhenSection;

// The routine editor: the one place a student changes a learned routine or makes one. A fixed
// 680 x 820 scene over the editor's sky: the name (typed over the sky) with a line saying what kind
// of routine it is, a scrolling form of sections that only change the draft (the describe card
// first while describing, then When, Opens, Puts away, Also and How), and a footer with Delete,
// "Try it now" and Save ("Make it" for a routine being made). Return anywhere saves, except where a
// field takes it for itself (the web-page field adds its page, the describe text starts a line).
//
// The editor owns its draft for the window's life; the controller stores it. Closing its window any
// other way (Escape, the close light, the window manager) while something is unsaved asks first,
// over the form: "Save changes to this routine?" with Save, Discard and Cancel, so a draft is never
// lost without the student saying so. Escape closes an open pop-up (a menu, a list, the time
// picker) before it reaches the window; with the question up it is Cancel.
//
// Threading: the GUI thread only.
class RoutineEditor : public QWidget {
    Q_OBJECT
public:
    static constexpr QSize size{680, 820};
    static constexpr double skyInset = 42;

    // The backdrop its sky draws on a screen of device pixel ratio ratio (to draw it ahead).
    static CloudBackdrop::Shape backdrop(qreal ratio);

    // When the form's sections are made: all within the constructor, or one a turn of the main loop
    // once the editor stands, so that a window opens at once with its sky, name and footer and no
    // turn holds the loop for the whole form. Asking for a section (or the form) makes what is
    // still missing at once.
    enum class Building { whole, inTurns };

    // live: the window's (the sky moves and the form scrolls); a picture passes false and the form
    // is laid out whole, clipped to its area. close is what Save and Delete run when done.
    RoutineEditor(std::unique_ptr<RoutineDraft> draft, const EditorContext& context, std::function<void()> close,
                  bool live, bool describing, Building building = Building::whole, QWidget* parent = nullptr);
    ~RoutineEditor() override;

    RoutineDraft& draft() { return *draft_; }
    EditorController& controller() { return controller_; }
    QLineEdit* nameField() const { return nameField_; }
    NameShadow* nameShadow() const { return nameShadow_; }
    QLabel* subtitle() const { return subtitle_; }
    // The line under the subtitle over a routine kept when the application ended; hidden otherwise.
    QLabel* keptLine() const { return keptLine_; }
    QScrollArea* formArea() const { return formArea_; }
    // The form and its sections, made now if they were still to come.
    QWidget* form();
    DescribeCard* describeCard();
    // The describe card's state; none unless describing.
    DescribeFill* describeFill() const { return describeFill_.get(); }
    WhenSection* when();
    OpensSection* opens();
    PutsAwaySection* putsAway();
    AlsoSection* also();
    HowSection* how();
    // Whether every section of the form has been made.
    bool formComplete() const { return sectionsMade_ == sectionCount(); }
    SkyLink* deleteButton() const { return delete_; }
    SunButton* tryButton() const { return try_; }
    SunButton* saveButton() const { return save_; }
    // The question asked before closing with unsaved changes; hidden when not asking.
    CloseQuestion* closeQuestion() const { return question_; }

    // The window is asked to close: true when it may (nothing unsaved). Otherwise the question goes
    // up, or, when it is up already, comes down as Cancel would; either way the window stays.
    bool mayClose();
    // Asks before the window gives way to another editor or to the application's end (a pop-up
    // left open closes first): then runs once this window has closed, after Save stored the
    // routine or after Discard; never after Cancel. False when nothing is unsaved (nothing is asked
    // and then is not kept).
    bool askBeforeGivingWay(std::function<void()> then);

    // Puts back what the student left unsaved in a routine kept when the application ended (the
    // draft being the kept one as first opened: KeptDraft::reopen), so that it counts as unsaved,
    // and says so under the subtitle.
    void takeKept(const KeptDraft& kept);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The window's parts, made in this order by the constructor.
    void makeSky(bool live);
    void makeHeader();
    void makeForm(bool live, bool describing, Building building);
    void makeFooter();
    void makeCloseQuestion();
    void nameEdited(const QString& text);
    bool escapeForOwnPopUp(const QKeyEvent* key) const;
    void discard();
    void stopAsking();
    void closed();
    void refreshName();
    void fitName();
    int sectionCount() const { return describeFill_ ? 6 : 5; }
    // Makes the next section in reading order and gives its controls their Tab place in the form.
    void makeNextSection();
    void finishForm();
    void makeLater();

    std::unique_ptr<RoutineDraft> draft_;
    EditorContext context_; // the sections keep references to it
    std::function<void()> close_;
    EditorController controller_;
    std::unique_ptr<DescribeFill> describeFill_; // after the draft it writes: goes first
    CloudScene* sky_;
    QLineEdit* nameField_;
    NameShadow* nameShadow_;
    QLabel* subtitle_;
    QLabel* keptLine_;
    QScrollArea* formArea_;
    QWidget* form_;
    DescribeCard* describeCard_ = nullptr;
    WhenSection* when_ = nullptr;
    OpensSection* opens_ = nullptr;
    PutsAwaySection* putsAway_ = nullptr;
    AlsoSection* also_ = nullptr;
    HowSection* how_ = nullptr;
    int sectionsMade_ = 0;
    bool makingLater_ = false; // the next section's turn is queued
    QWidget* lastFormStop_ = nullptr; // the last control before the footer in Tab order
    SkyLink* delete_ = nullptr;
    SunButton* try_;
    SunButton* save_;
    CloseQuestion* question_;
    QWidget* watchedWindow_ = nullptr; // whose close requests come here first
    bool leaving_ = false;             // saved, deleted or discarded: the window may go
    std::function<void()> afterClose_; // what waits for this window to close (another editor)
    bool naming_ = false; // the field is writing the draft's name
    Subscription watching_;
};

} // namespace ostrel::ui
