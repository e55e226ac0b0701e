/*
 * Draws the describe card as a still picture. describeCard reads the stage name and the words from
 * the JSON state and builds a draft with a fixed calendar, clock and seed. DescribeStage fills the
 * card to that stage, and the card is then sized to its form width and painted with a margin onto
 * a pale background.
 */
#include "ui/editor/DescribeCard.hpp"
#include "ui/shots/DescribeStage.hpp"
#include "ui/shots/Shot.hpp"
#include "ui/shots/Shots.hpp"
#include "ui/shots/Still.hpp"

#include <QLayout>
#include <QPainter>

namespace ostrel::ui::shots {
namespace {

constexpr int shotMargin = 16;
constexpr Date stillNow = 1'767'225'600.0;

} // namespace

QImage describeCard(const json::Value& state) {
    std::string name = "idle";
    std::string words = "When I get to the library, open Firefox and Photoshop and mute the sound";
    try {
        const json::ObjectReader reader(state);
        name = reader.value<std::string>("describe", name);
        words = reader.value<std::string>("words", words);
    } catch (const json::DecodingError& e) {
        throw ShotError(e.what());
    }

    const Calendar calendar{"America/New_York", "en_US"};
    const StillClock clock(stillNow);
    SecureRandom random(1);
    RoutineDraft draft({}, RoutineEdits{}, calendar, clock, random);
    DescribeStage stage(draft, name, words);

    // The application's card offers to open Settings; a picture only shows the link.
    DescribeCard card(stage.fill(), [] {});
    card.setAttribute(Qt::WA_DontShowOnScreen);
    // The layout is activated before its height is asked for the form width, and again after the
    // resize, so the children are placed at the final size before rendering.
    card.layout()->activate();
    card.resize(DescribeCard::formWidth, card.layout()->totalHeightForWidth(DescribeCard::formWidth));
    card.layout()->activate();

    // The image is the card plus a margin on every side. For example, a 400 by 300 card gives a
    // 432 by 332 image.
    QImage image(card.width() + 2 * shotMargin, card.height() + 2 * shotMargin, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor::fromRgbF(0.97f, 0.985f, 1.0f));
    QPainter painter(&image);
    card.render(&painter, QPoint(shotMargin, shotMargin), QRegion(), QWidget::DrawChildren);
    return image;
}

} // namespace ostrel::ui::shots
