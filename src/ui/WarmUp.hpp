#pragma once

#include <QObject>
#include <QTimer>

#include <cstddef>
#include <deque>
#include <functional>
#include <vector>

class QWidget;

namespace ostrel::ui {

// Work the first opening of a window would otherwise pay while the student waits (a font's face
// loaded and its glyphs drawn for the first time, the style's first polish, a symbol's first
// drawing), done ahead on the main loop's idle turns instead: one step a turn, each a few
// milliseconds at most, with a short wait between steps so that every turn stays well under a frame
// and input still comes through at once, however slow the machine. A window that opens before its
// steps ran simply pays for what is left, as it would without them.
//
// Steps only warm caches that the windows fill on their own anyway: skipping one changes nothing
// but the time an opening takes.
//
// Threading: the GUI thread only, after the QApplication exists.
class WarmUp final : public QObject {
    Q_OBJECT
public:
    using Step = std::function<void()>;

    // How long the loop waits between two steps, in milliseconds: long enough that it really waits
    // (a turn ends there, and what came in meanwhile is handled first).
    static constexpr int gapMilliseconds = 4;

    explicit WarmUp(QObject* parent = nullptr);

    // The application's queue, owned by the application object.
    static WarmUp& shared();

    // Queues step after those already queued; it runs on a later turn, never within this call.
    void add(Step step);

    // Draws each of parts, as they stand, into an image of its own that is then dropped: a step
    // that lays out texts and draws their glyphs, symbols and cards for the first time, as a
    // window's first paint would. Hidden or empty parts are passed over.
    static void drawAhead(const std::vector<QWidget*>& parts);

    // Whether every step queued so far has run.
    bool done() const { return steps_.empty(); }
    std::size_t pending() const { return steps_.size(); }

Q_SIGNALS:
    // Every step queued so far has run.
    void finished();

private:
    void runNext();

    std::deque<Step> steps_;
    QTimer timer_;
};

} // namespace ostrel::ui
