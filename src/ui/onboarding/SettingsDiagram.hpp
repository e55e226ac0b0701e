#pragma once

#include "ui/onboarding/Diagram.hpp"

#include <QRectF>
#include <QString>

#include <optional>

namespace ostrel::ui {

// The picture of a settings page where a switch is to be turned on: the desktop's own settings
// window open at a page ("Privacy" > "Location") or the browser's extensions page at its address,
// with a dimmed row of some other app whose switch is on, and under it the row to act on, its
// switch off, ringed by the pulse, with "Turn this on" beside the card pointing at it. 290 wide.
//
// Threading: the GUI thread only.
class SettingsDiagram : public Diagram {
public:
    static constexpr double cardWidth = 290;

    struct Page {
        enum class Frame { desktop, browser };
        Frame frame = Frame::desktop;
        QString place;   // the page's group ("Privacy"), or the browser's address
        QString pane;    // the page's name, in the breadcrumb
        QString rowName; // the row whose switch is to be turned on
        QString rowSymbol; // the row's icon: a symbol of the theme's set; empty: our app icon
        std::optional<QString> subrow;
        QString otherApp = QStringLiteral("Some other app");
    };

    SettingsDiagram(Page page, bool live, QWidget* parent = nullptr);

    QRectF cardRect() const { return card_; }
    QRectF otherRowRect() const { return otherRow_; }
    QRectF rowRect() const { return row_; }
    QRectF toggleRect() const { return toggle_; }
    QRectF pointerRect() const;

    static QString spokenText(const Page& page);

protected:
    void paintAt(QPainter& painter, double seconds) override;

private:
    Page page_;
    QRectF card_;
    QRectF titleBar_;
    QRectF crumbs_;
    QRectF list_;
    QRectF otherRow_;
    QRectF row_;
    QRectF toggle_;
};

} // namespace ostrel::ui
