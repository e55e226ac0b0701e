#pragma once

#include <QRect>
#include <QWidget>

class QLabel;

namespace ostrel::ui {

class SkyLink;
class SunButton;

// The question the routine editor asks before a window with unsaved changes closes, in the
// editor's own look: over the whole editor, the form and footer veiled in white, and a small white
// card in the middle of the form with the question, a line under it, and "Discard" (quiet, on the
// left), "Cancel" and the save button ("Save" or "Make it", the sun). Presses on the veil do
// nothing; presses on the sky around it fall through, so the window can still be dragged.
//
// It only shows the question and says which button was pressed; the editor decides what happens.
//
// Threading: the GUI thread only.
class CloseQuestion : public QWidget {
    Q_OBJECT
public:
    // The veil over the editor's pale card and footer, and the question's card, in the editor's
    // coordinates.
    static constexpr QRect veilRect{84, 236, 512, 540};
    static constexpr QRect cardRect{130, 396, 420, 156};

    explicit CloseQuestion(QWidget* editor);

    // Shows the question over the editor with these words, the keyboard on the save button.
    void ask(const QString& title, const QString& detail, const QString& save, const QString& discard,
             const QString& cancel);

    QLabel* title() const { return title_; }
    QLabel* detail() const { return detail_; }
    SunButton* saveButton() const { return save_; }
    SkyLink* discardButton() const { return discard_; }
    SkyLink* cancelButton() const { return cancel_; }

Q_SIGNALS:
    void saveChosen();
    void discardChosen();
    void cancelChosen();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QWidget* card_;
    QLabel* title_;
    QLabel* detail_;
    SunButton* save_;
    SkyLink* discard_;
    SkyLink* cancel_;
};

} // namespace ostrel::ui
