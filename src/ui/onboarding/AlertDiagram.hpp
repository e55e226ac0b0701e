#pragma once

#include "ui/onboarding/Diagram.hpp"

#include <QRectF>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace ostrel::ui {

// The picture of our own consent box: our icon, the question in bold, an optional smaller
// explanation and the buttons top to bottom, on a pale card 230 wide; the button to click is the
// default one, ringed by the pulse, with "Click this" beside the card pointing at it. A highlighted
// index outside the buttons highlights nothing: every button plain, no ring, no label.
//
// Threading: the GUI thread only.
class AlertDiagram : public Diagram {
public:
    static constexpr double cardWidth = 230;

    AlertDiagram(QString title, std::optional<QString> message, QStringList buttons, int highlighted, bool live,
                 QWidget* parent = nullptr);

    // The card and each button's rectangle, in the widget.
    QRectF cardRect() const { return card_; }
    const std::vector<QRectF>& buttonRects() const { return buttonRects_; }
    // The highlighted button, when the index names one.
    std::optional<int> highlighted() const;
    // Where the pointer stands at rest; none when nothing is highlighted.
    std::optional<QRectF> pointerRect() const;

    // What the picture says to assistive technologies.
    static QString spokenText(const QString& title, const QStringList& buttons, int highlighted);

protected:
    void paintAt(QPainter& painter, double seconds) override;
    bool moves() const override { return highlighted().has_value(); }

private:
    void layOut();

    QString title_;
    std::optional<QString> message_;
    QStringList buttons_;
    int highlighted_;
    QRectF card_;
    QRectF icon_;
    QRectF titleRect_;
    QRectF messageRect_;
    std::vector<QRectF> buttonRects_;
};

} // namespace ostrel::ui
