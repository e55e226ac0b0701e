#pragma once

#ifndef Q_MOC_RUN
#include "app/editor/Wording.hpp"
#include "app/home/RoutineRowText.hpp"
#include "app/home/RoutinesLoader.hpp"
#include "core/episodes/Item.hpp"
#endif

#include <QString>
#include <QWidget>
#include <functional>
#include <map>
#include <string>
#include <vector>

class QAbstractButton;
class QLabel;

namespace ostrel {
class Calendar;
class Workspace;
} // namespace ostrel

namespace ostrel::ui {

class Pill;
class TrustBadge;

// One routine of the routines page, a column of four parts 9 apart: the name (semibold 17 ink, up
// to two lines, cut with "…" after that) with the trust badge at the right; the moments in a
// wrapping row 14 apart (a Sky::button symbol and, 5 to its right, the sentence in medium 13
// inkSoft, one line of at most 360, cut with "…"); the items it opens as pills in a wrapping row 7
// apart, or a line saying it opens nothing yet; and the footer: how often it was seen (regular 12
// inkSoft), then "Change" and "Set up now" at the right.
//
// Everything a row says is worded first into a Look, a value; the row draws one Look for its whole
// life, apart from its name, which a smart name may change in place. The page keeps a row across
// reloads while the row's Look stays the same (shows()), and makes a new row for a new Look.
//
// Threading: the GUI thread only.
class RoutineRow : public QWidget {
    Q_OBJECT
public:
    struct Wording {
        const Calendar& calendar;
        const Workspace& workspace;
        ostrel::Wording::NetworkName networkName;
    };

    // What a row says, worded: the routine's key id and name, its badge, its moments, the items it
    // opens with their names, and how often it was seen.
    struct Look {
        struct Opens {
            Item item;
            std::string name;
            friend bool operator==(const Opens&, const Opens&) = default;
        };
        std::string id;
        std::string name;
        RoutineRowText::Badge badge;
        std::vector<RoutineRowText::Moment> moments;
        std::vector<Opens> items;
        std::string seen;
        friend bool operator==(const Look&, const Look&) = default;
    };

    // The row of `routine` worded with the series and schedules of its list. The main executor
    // only (the moments and the items' names read the workspace).
    static Look look(const LearnedRoutine& routine, const std::vector<CalendarSeries>& series,
                     const std::map<std::string, SeriesSchedule>& schedules, const Wording& wording);

    // wording.workspace gives the items' icons.
    RoutineRow(const Look& look, const Wording& wording, std::function<void()> edit, std::function<void()> setUp,
               QWidget* parent = nullptr);

    // Whether this row draws `look`, its name aside (a new name is a rename, not a new row).
    bool shows(const Look& look) const;

    const std::string& id() const { return look_.id; }
    QString name() const { return name_; }
    void setName(const QString& name);

    QLabel* nameLabel() const { return nameLabel_; }
    TrustBadge* badge() const { return badge_; }
    const std::vector<RoutineRowText::Moment>& moments() const { return look_.moments; }
    // The moments' chips, in order.
    const std::vector<QWidget*>& momentChips() const { return momentChips_; }
    // The item pills in the routine's item order; none when it opens nothing.
    const std::vector<Pill*>& pills() const { return pills_; }
    // The line shown in place of the pills; null when there are pills.
    QLabel* noItemsLabel() const { return noItems_; }
    QLabel* seenLabel() const { return seen_; }
    QAbstractButton* changeButton() const { return change_; }
    QAbstractButton* setUpButton() const { return setUp_; }

    // The width the page gives a row.
    static constexpr int rowWidth = 680;
    static constexpr int spacing = 9;
    static constexpr int headerSpacing = 12;
    static constexpr int nameSize = 17;
    static constexpr int nameLines = 2;
    static constexpr int momentSpacing = 14;
    static constexpr int momentSymbolSize = 11;
    static constexpr int momentSymbolGap = 5;
    static constexpr int momentTextSize = 13;
    static constexpr int momentTextWidth = 360;
    static constexpr int pillSpacing = 7;
    static constexpr int noItemsSize = 13;
    static constexpr int seenSize = 12;
    static constexpr int footerSpacing = 14;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void showName();

    Look look_;
    QString name_;
    // The name and the width the name label was last worded for.
    QString shownName_;
    int shownWidth_ = -1;
    QLabel* nameLabel_ = nullptr;
    TrustBadge* badge_ = nullptr;
    std::vector<QWidget*> momentChips_;
    std::vector<Pill*> pills_;
    QLabel* noItems_ = nullptr;
    QLabel* seen_ = nullptr;
    QAbstractButton* change_ = nullptr;
    QAbstractButton* setUp_ = nullptr;
};

} // namespace ostrel::ui
