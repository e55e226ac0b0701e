#pragma once

#ifndef Q_MOC_RUN
#include "app/home/RoutinesLoader.hpp"
#include "ui/home/RoutineRow.hpp"
#endif

#include "platform/Subscription.hpp"
#include "ui/home/HomeContext.hpp"

#include <QPointer>
#include <QWidget>
#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

class QLabel;
class QVBoxLayout;

namespace ostrel::ui {

class StackColumn;

// The Home window's Routines tab: every routine the system knows, each as a RoutineRow, with a
// Sky::horizon divider between rows (none above the first). Until the first load ends it says
// "Learning…"; a load that found nothing, or could not read the store, gives "Nothing learned yet"
// and a line on how routines come about. A column 688 wide, padded 4 at the sides, 26 at the top
// and 48 at the bottom, its children 26 apart.
//
// It loads once when first shown (when made live) and again on every "quevRoutinesChanged"; the
// loader does the work off the main executor and keeps the list. "Change" opens the editor on a
// draft of the row's routine with the page's series; "Set up now" asks the autopilot to set the
// routine up under the row's name (nothing without an autopilot).
//
// A reload costs the main thread little: the rows are stacked in a StackColumn, and a row whose
// look did not change is kept as it is (renamed when only its name changed); only new or changed
// rows are made, and those gone are dropped. So the scroll position and the keyboard's place stay
// across reloads; a focused row that a changed one replaces hands the keyboard to the same button.
//
// Making a row costs a few milliseconds, so a long list is not made in one go: a load makes at
// once the rows in sight (the part of the page its scroll area shows), and the rest rowsPerSlice at
// a time in tasks of the main executor, top to bottom, each placed as it comes, the scroll range
// growing with them; a row made out of sight rests (below) until a later task shows it. Meanwhile
// a changed routine's old row stands in for its new one. A load that arrives while rows are still
// to be made starts over from its own list, keeping every row already made that shows it, so no
// row is lost, doubled or out of order. Rows made later take their place in the keyboard's order.
//
// Showing a window again shows every widget in it, one by one: with a long list that alone is far
// more than a frame. So when the window is put away, the rows out of sight rest (hidden, kept as
// they are), and so do rows made out of sight; showing it again shows the part in sight at once
// and, once the window has painted, the resting rows restPerSlice a turn, in tasks of the main
// executor. While it shows, rows made out of sight are shown the same way.
// No row is made again, none moves.
//
// Threading: the GUI thread only. The context must outlive the page; the page may go while a load
// runs (its result is then dropped).
class RoutinesPage : public QWidget {
    Q_OBJECT
public:
    RoutinesPage(const HomeContext& context, bool live, QWidget* parent = nullptr);
    ~RoutinesPage() override;

    RoutinesLoader& loader() { return *loader_; }

    // What is shown now: "Learning…" (null once loaded); the empty state's title and explanation
    // (null unless the list is empty); the rows and the dividers between them, top to bottom: every
    // routine's row once rowsToMake() is 0, rows standing in for changed routines included.
    QLabel* learningLabel() const { return learning_; }
    QLabel* emptyTitle() const { return emptyTitle_; }
    QLabel* emptyText() const { return emptyText_; }
    const std::vector<RoutineRow*>& rows() const { return rows_; }
    const std::vector<QWidget*>& dividers() const { return dividers_; }
    // The routines of the list shown whose rows are still to be made (missing or standing in).
    std::size_t rowsToMake() const;

    static constexpr int pageWidth = 688;
    static constexpr int spacing = 26;
    static constexpr QMargins padding{4, 26, 4, 48};
    static constexpr int emptySpacing = 6;
    // Rows made per task once those in sight are: a row costs two to five milliseconds on a busy
    // machine (its texts shaped, its pills made), and the turn must leave room in its frame for
    // what the task makes Qt do. Two a task held turns of 10 to 15 ms.
    static constexpr std::size_t rowsPerSlice = 1;
    // Resting rows shown per task: showing a row costs a fraction of making one, but each showing
    // lays the column out, and with the pointer over the window asks the X server where it is (12
    // at once held the loop 20 to 35 ms, 4 about 16 on a loaded machine).
    static constexpr std::size_t restPerSlice = 2;
    // The rows resting now (hidden while the window was away or made out of sight, not yet shown).
    std::size_t rowsResting() const;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // A routine of the list shown, worded, and its row: made for this look (current), an older row
    // of the same routine standing in until the new one is made, or none yet.
    struct Place {
        RoutineRow::Look look;
        RoutineRow* row = nullptr;
        bool current = false;
    };

    void showList();
    void showEmpty();
    void showNames();
    void clear();
    // Makes the rows in sight that are still to be made, then up to `more` others, top to bottom.
    void makeRows(std::size_t more);
    // seen: the row is in sight, so it shows at once.
    void makeRow(std::size_t index, bool seen);
    void placeRows();
    void orderKeyboard(std::size_t index);
    void makeLater();
    void rest();
    // Adds a hidden row to those resting, in its place top to bottom.
    void restInOrder(RoutineRow* row);
    void wakeLater();
    // The part of the list in sight, top and bottom in the list's own coordinates.
    std::pair<int, int> inSight() const;
    RoutineRow::Wording wording() const;
    void keepFocus(const RoutineRow& going, const RoutineRow& next);
    static void retire(QWidget* widget);
    void edit(const std::string& id);
    void setUp(const std::string& id);
    const LearnedRoutine* find(const std::string& id) const;

    const HomeContext& context_;
    bool live_;
    bool shownOnce_ = false;
    std::unique_ptr<RoutinesLoader> loader_;
    QVBoxLayout* column_;
    QLabel* learning_ = nullptr;
    QLabel* emptyTitle_ = nullptr;
    QLabel* emptyText_ = nullptr;
    StackColumn* list_ = nullptr; // the rows and dividers, once a load found any
    std::vector<Place> places_; // the list shown, in order
    std::vector<RoutineRow*> rows_;
    std::vector<QWidget*> dividers_;
    bool makingLater_ = false; // a task to make more rows is posted
    std::vector<QPointer<RoutineRow>> resting_; // top to bottom
    bool wakingLater_ = false; // a task to show resting rows is posted
    bool wakeAfterPaint_ = false; // shown again: the resting rows wait for the first paint
    Subscription watching_;
    Subscription changes_;
};

} // namespace ostrel::ui
