/*
 * Paints the set-up window's step pictures by hand with QPainter. paintAt, the Diagram override,
 * receives a time in seconds and picks one painter per Kind, and only the move painter uses that
 * time. Every picture is centred horizontally on the widget's width and vertically on
 * Diagram::size's height. Each is built from the constants below and from measured font heights,
 * so a change of text size moves a stack rather than overlapping it. thatsOstrel and tagHeight are
 * shared by the tray and launcher pictures, so both tags match and both stacks reserve the tag's
 * height.
 */
#include "ui/onboarding/StepPictures.hpp"

#include "ui/cloud/CloudArt.hpp"
#include "ui/onboarding/MockControls.hpp"
#include "ui/shell/MenuIcon.hpp"
#include "ui/theme/Fonts.hpp"
#include "ui/theme/Sky.hpp"
#include "ui/theme/Sun.hpp"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace ostrel::ui {

namespace {

// One loop of the move animation, in seconds; moveOffset and moveOpacity both wrap time by it, so
// at 2.1 s the icon stands where it stood at 0.7 s.
constexpr double moveSeconds = 1.4;
// Half the icon's path: it runs from 70 left of the arrow's centre to 70 right of it.
constexpr double moveTravel = 70;
constexpr double folderSide = 64;
// The move row is folder, gap, the arrow's space of moveWidth, gap, folder: 2 × 64 + 2 × 28 + 80 =
// 264 wide.
constexpr double moveSpacing = 28;
constexpr double moveWidth = 80;
constexpr double movingIcon = 40;
// The calendars picture is two 150 cards with 26 between them, 326 in all; each card has a 76 icon
// slot holding a leaf inset by 6.
constexpr double calendarCard = 150;
constexpr double calendarGap = 26;
constexpr double calendarIcon = 76;
// The tray's bar and the launcher's card share this width.
constexpr double trayWidth = 320;

// Gives the accessible name for each kind; sunrise and symbol get an empty string.
QString spoken(StepPicture::Kind kind) {
    switch (kind) {
    case StepPicture::Kind::move:
        return QStringLiteral("Ostrel moves from Downloads into Applications.");
    case StepPicture::Kind::calendars:
        return QStringLiteral("The desktop calendar or Google Calendar");
    case StepPicture::Kind::tray:
        return QStringLiteral("Ostrel lives in the tray, as a cloud with a sun cutout.");
    case StepPicture::Kind::launcher:
        return QStringLiteral("Ostrel is in your applications list, as a cloud with a sun cutout.");
    case StepPicture::Kind::sunrise:
    case StepPicture::Kind::symbol:
        return {};
    }
    return {};
}

// A folder in our blue, with a glyph on its front: an arrow down for Downloads, a grid of four
// squares for Applications.
void folder(QPainter& painter, const QRectF& rect, bool downloads) {
    // The save and restore keep this function's pen, brush and antialiasing from reaching the
    // caller's later painting.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const QColor back = Sky::button().lighter(125);
    const QColor front = QColor::fromRgbF(0.45f, 0.66f, 0.95f);
    // The tab, the back panel and the front body are layered in that order. The body starts 7
    // lower than the back panel, but both end 8 above the rect's bottom, so the lighter back shows
    // only as a strip under the tab.
    const QRectF tab(rect.left() + 4, rect.top() + 8, rect.width() * 0.4, 12);
    painter.setBrush(back);
    painter.drawRoundedRect(tab, 3, 3);
    painter.drawRoundedRect(QRectF(rect.left() + 2, rect.top() + 12, rect.width() - 4, rect.height() - 20), 5, 5);
    const QRectF body(rect.left() + 2, rect.top() + 19, rect.width() - 4, rect.height() - 27);
    painter.setBrush(front);
    painter.drawRoundedRect(body, 5, 5);
    painter.setBrush(QColor::fromRgbF(1, 1, 1, 0.85f));
    const QPointF c = body.center();
    if (downloads) {
        // The arrow is a 6-wide shaft from 11 above the centre to 1 below it, overlapping a
        // 20-wide triangle that points down from the centre to 10 below.
        painter.drawRect(QRectF(c.x() - 3, c.y() - 11, 6, 12));
        QPainterPath head;
        head.moveTo(c.x() - 10, c.y());
        head.lineTo(c.x() + 10, c.y());
        head.lineTo(c.x(), c.y() + 10);
        head.closeSubpath();
        painter.drawPath(head);
    } else {
        for (int row = 0; row < 2; ++row) {
            for (int column = 0; column < 2; ++column) {
                // Four 9-pixel squares on an 11-pixel pitch, spanning 10 either side of the body's
                // centre.
                painter.drawRoundedRect(QRectF(c.x() - 10 + column * 11, c.y() - 10 + row * 11, 9, 9), 2, 2);
            }
        }
    }
    painter.restore();
}

// The leaf of a calendar: a white square with a coloured band and a day on it.
void calendarLeaf(QPainter& painter, const QRectF& rect, const QColor& band, const QString& day) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor::fromRgbF(0.88f, 0.88f, 0.88f), 1));
    painter.setBrush(Qt::white);
    painter.drawRoundedRect(rect, 12, 12);
    QPainterPath top;
    // The band is the union of a 36-tall rounded rectangle and a square-cornered strip from 12 to
    // 36, cut to the top 18. Its top corners follow the leaf's radius of 12 while its lower edge
    // stays straight.
    top.addRoundedRect(QRectF(rect.left(), rect.top(), rect.width(), 36), 12, 12);
    QPainterPath square;
    square.addRect(QRectF(rect.left(), rect.top() + 12, rect.width(), 24));
    painter.setPen(Qt::NoPen);
    painter.setBrush(band);
    painter.drawPath(top.united(square).intersected([&] {
        QPainterPath clip;
        clip.addRect(QRectF(rect.left(), rect.top(), rect.width(), 18));
        return clip;
    }()));
    painter.setPen(band);
    painter.setFont(Fonts::font(30, Fonts::Weight::bold));
    // The day's text starts 20 below the top, 2 under the band.
    painter.drawText(QRectF(rect.left(), rect.top() + 20, rect.width(), rect.height() - 20), Qt::AlignHCenter | Qt::AlignTop,
                     day);
    painter.restore();
}

} // namespace

StepPicture::StepPicture(Kind kind, bool live, QWidget* parent, QString symbol)
    : Diagram(live, parent), kind_(kind), symbol_(std::move(symbol)) {
    // The accessible name is fixed at construction from the kind alone; the symbol name plays no
    // part in it.
    setAccessibleName(spoken(kind_));
}

QPointF StepPicture::moveOffset(double seconds) {
    // Negative times clamp to 0, and fmod maps the time into one loop before it is divided into a
    // 0-to-1 fraction for the easing. The result is scaled onto -70 to +70, so a fraction whose
    // eased value is 0 puts the icon 70 left of the arrow.
    const double along = MockControls::easeInOut(std::fmod(std::max(seconds, 0.0), moveSeconds) / moveSeconds);
    return {-moveTravel + 2 * moveTravel * along, 0};
}

double StepPicture::moveOpacity(double seconds) {
    // Opacity is one minus the same eased fraction that moves the icon, so position and fade stay
    // in step and the icon fades as it travels right.
    return 1 - MockControls::easeInOut(std::fmod(std::max(seconds, 0.0), moveSeconds) / moveSeconds);
}

void StepPicture::paintAt(QPainter& painter, double seconds) {
    // Only paintMove takes the time; every other kind draws the same picture on each frame.
    switch (kind_) {
    case Kind::move:
        paintMove(painter, seconds);
        return;
    case Kind::sunrise:
        paintSunrise(painter);
        return;
    case Kind::calendars:
        paintCalendars(painter);
        return;
    case Kind::symbol:
        paintSymbol(painter);
        return;
    case Kind::tray:
        paintTray(painter);
        return;
    case Kind::launcher:
        paintLauncher(painter);
        return;
    }
}

void StepPicture::paintMove(QPainter& painter, double seconds) const {
    const QFont caption = Fonts::font(12, Fonts::Weight::medium);
    const double captionHeight = QFontMetricsF(caption).height();
    const double columnHeight = folderSide + 6 + captionHeight;
    const double rowWidth = 2 * folderSide + 2 * moveSpacing + moveWidth;
    // Centred horizontally on the widget's width, but vertically on Diagram::size's height, as
    // every picture here is.
    const double left = (width() - rowWidth) / 2;
    const double top = (Diagram::size.height() - columnHeight) / 2;
    const QRectF from(left, top, folderSide, folderSide);
    // The right folder starts 64 + 56 + 80 = 200 past the left folder's left edge.
    const QRectF to(left + folderSide + 2 * moveSpacing + moveWidth, top, folderSide, folderSide);
    folder(painter, from, true);
    folder(painter, to, false);
    painter.setFont(caption);
    painter.setPen(Qt::white);
    // Captions get 20 extra on each side, so a name wider than the folder is centred without being
    // clipped.
    painter.drawText(QRectF(from.left() - 20, from.bottom() + 6, folderSide + 40, captionHeight), Qt::AlignHCenter,
                     QStringLiteral("Downloads"));
    painter.drawText(QRectF(to.left() - 20, to.bottom() + 6, folderSide + 40, captionHeight), Qt::AlignHCenter,
                     QStringLiteral("Applications"));
    // Half the width is the centre of the gap between the folders, left + 132 in a row of 264.
    // With the offset of -70 to +70 the icon's centre runs from left + 62 to left + 202, from the
    // first folder's right edge at 64 to just past the second's left edge at 200.
    const QPointF middle(width() / 2.0, from.center().y());
    MockControls::symbol(painter, QRectF(middle.x() - 17, middle.y() - 17, 34, 34), QStringLiteral("arrow.right"),
                         Qt::white);
    // Saved so the fading opacity applies to the moving icon alone, not to the folders or the
    // arrow drawn before it.
    painter.save();
    painter.setOpacity(moveOpacity(seconds));
    const QPointF at = middle + moveOffset(seconds);
    MockControls::appIcon(painter, QRectF(at.x() - movingIcon / 2, at.y() - movingIcon / 2, movingIcon, movingIcon));
    painter.restore();
}

void StepPicture::paintSunrise(QPainter& painter) const {
    const QPointF centre(width() / 2.0, Diagram::size.height() / 2.0);
    // The sun is drawn before the cloud, so the cloud covers its lower part; the sun's centre sits
    // 46 right of and 34 above the picture's centre.
    Sun::paint(painter, centre + QPointF(46, -34), 120);
    const QImage cloud = CloudArt::shared().image(QStringLiteral("nuvo-1"));
    // When CloudArt gives a null image, the sun stands alone in the picture.
    if (!cloud.isNull()) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // The 320 by 175 cloud is centred on the point 30 below the picture's centre.
        painter.drawImage(QRectF(centre.x() - 160, centre.y() - 87.5 + 30, 320, 175), cloud);
    }
}

void StepPicture::paintCalendars(QPainter& painter) const {
    // Both cards and the gap between them, 2 × 150 + 26 = 326 wide, are centred as one row.
    const double left = (width() - 2 * calendarCard - calendarGap) / 2;
    const double top = (Diagram::size.height() - calendarCard) / 2;
    const QFont label = Fonts::font(13, Fonts::Weight::semibold);
    const double labelHeight = QFontMetricsF(label).height();
    struct Card {
        QString label;
        QColor band;
        QString day;
    };
    const Card cards[] = {{QStringLiteral("Desktop Calendar"), QColor::fromRgbF(0.93f, 0.33f, 0.3f), QStringLiteral("9")},
                          {QStringLiteral("Google Calendar"), QColor::fromRgbF(0.26f, 0.52f, 0.96f), QStringLiteral("31")}};
    for (int index = 0; index < 2; ++index) {
        const QRectF card(left + index * (calendarCard + calendarGap), top, calendarCard, calendarCard);
        MockControls::card(painter, card, 26, QColor::fromRgbF(1, 1, 1, 0.92f), 0.14);
        // The icon, the 10 gap and the label are measured as one stack and centred in the card.
        const double contentTop = card.center().y() - (calendarIcon + 10 + labelHeight) / 2;
        const QRectF icon(card.center().x() - calendarIcon / 2, contentTop, calendarIcon, calendarIcon);
        // The leaf fills the 76 slot less 6 on each side, so it is 64 square.
        calendarLeaf(painter, icon.adjusted(6, 6, -6, -6), cards[index].band, cards[index].day);
        painter.setFont(label);
        painter.setPen(Sky::ink());
        painter.drawText(QRectF(card.left(), icon.bottom() + 10, card.width(), labelHeight), Qt::AlignHCenter,
                         cards[index].label);
    }
}

void StepPicture::paintSymbol(QPainter& painter) const {
    const QPointF centre(width() / 2.0, Diagram::size.height() / 2.0);
    const QImage cloud = CloudArt::shared().image(QStringLiteral("nuvo-1"));
    if (!cloud.isNull()) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRectF(centre.x() - 150, centre.y() - 82, 300, 164), cloud);
    }
    // The 50-square symbol sits 16 below the centre and is drawn whether or not the cloud image
    // loaded.
    MockControls::symbol(painter, QRectF(centre.x() - 25, centre.y() - 25 + 16, 50, 50), symbol_, Sky::button());
}

void StepPicture::paintTray(QPainter& painter) const {
    const QFont clock = Fonts::font(12, Fonts::Weight::medium);
    const double barHeight = 16 + 5 * 2 + 6 * 2; // the icon with its capsule, and the bar's padding
    // The 38-tall bar, a 14 gap and the tag are centred as one stack, so the tag under the bar
    // stays inside the picture.
    const double total = barHeight + 14 + tagHeight();
    const QRectF bar((width() - trayWidth) / 2, (Diagram::size.height() - total) / 2, trayWidth, barHeight);
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgbF(1, 1, 1, 0.96f));
    painter.drawRoundedRect(bar, 10, 10);
    // From the right: the clock, our icon, the battery, the network.
    const double clockWidth = QFontMetricsF(clock).horizontalAdvance(QStringLiteral("Wed 9:41"));
    // Laid out right to left, with x as the running left edge. The clock stands 14 from the bar's
    // right end; for each item after it, its gap plus its width is subtracted before it is drawn.
    double x = bar.right() - 14 - clockWidth;
    painter.setFont(clock);
    painter.setPen(Sky::ink());
    painter.drawText(QRectF(x, bar.top(), clockWidth + 2, bar.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     QStringLiteral("Wed 9:41"));
    x -= 10 + 26;
    // The 26 capsule with radius 13 is a circle. The ring 3 outside it, with radius 16, stays
    // concentric. The icon inset by 5 is 16 square, which is the 16 counted in barHeight.
    const QRectF capsule(x, bar.center().y() - 13, 26, 26);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Sky::faded(Sky::sun(), 0.35));
    painter.drawRoundedRect(capsule, 13, 13);
    painter.setPen(QPen(Sky::sun(), 2.5));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(capsule.adjusted(-3, -3, 3, 3), 16, 16);
    painter.drawImage(capsule.adjusted(5, 5, -5, -5), MenuIcon::image(2));
    x -= 12 + 18;
    MockControls::symbol(painter, QRectF(x, bar.center().y() - 9, 18, 18), QStringLiteral("battery.75percent"),
                         Sky::ink());
    x -= 8 + 18;
    MockControls::symbol(painter, QRectF(x, bar.center().y() - 9, 18, 18), QStringLiteral("wifi"), Sky::ink());

    // The tag is centred under our icon rather than under the bar, so its arrow points at the
    // icon.
    thatsOstrel(painter, capsule.center().x(), bar.bottom() + 14);
    painter.restore();
}

double StepPicture::tagHeight() {
    // The tag's height is its bold 14 font's line height plus 10. paintTray and paintLauncher call
    // this to reserve the room that thatsOstrel then draws in.
    return QFontMetricsF(Fonts::font(14, Fonts::Weight::bold)).height() + 10;
}

void StepPicture::thatsOstrel(QPainter& painter, double centreX, double top) {
    const QFont tagFont = Fonts::font(14, Fonts::Weight::bold);
    const double tagHeight = StepPicture::tagHeight();
    painter.save();
    const QString tag = QStringLiteral("That's Ostrel");
    // The width is 12 of padding on each side, the 14 arrow, a 4 gap and the text's advance.
    const double tagWidth = 12 * 2 + 14 + 4 + QFontMetricsF(tagFont).horizontalAdvance(tag);
    const QRectF tagRect(centreX - tagWidth / 2, top, tagWidth, tagHeight);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Sky::sun());
    // A radius of half the height makes both ends fully round.
    painter.drawRoundedRect(tagRect, tagHeight / 2, tagHeight / 2);
    MockControls::symbol(painter, QRectF(tagRect.left() + 12, tagRect.center().y() - 7, 14, 14),
                         QStringLiteral("arrow.up"), Sky::ink());
    painter.setFont(tagFont);
    painter.setPen(Sky::ink());
    // The text starts after the padding, the arrow and the gap.
    painter.drawText(QRectF(tagRect.left() + 12 + 14 + 4, tagRect.top(), tagWidth, tagHeight),
                     Qt::AlignLeft | Qt::AlignVCenter, tag);
    painter.restore();
}

void StepPicture::paintLauncher(QPainter& painter) const {
    const QFont typed = Fonts::font(14, Fonts::Weight::medium);
    const QFont caption = Fonts::font(12, Fonts::Weight::medium);
    constexpr double padding = 14;
    constexpr double field = 30;
    constexpr double icon = 44;
    const double captionHeight = QFontMetricsF(caption).height();
    constexpr double captionGap = 10; // clear of the sun ring, 5 around the icon
    // The card is 14 + 30 + 14 + 44 + 10 + caption + 14 tall, that is 126 plus the caption's line
    // height.
    const double cardHeight = padding + field + 14 + icon + captionGap + captionHeight + padding;
    const double total = cardHeight + 14 + tagHeight();
    const QRectF card((width() - trayWidth) / 2, (Diagram::size.height() - total) / 2, trayWidth, cardHeight);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgbF(1, 1, 1, 0.96f));
    painter.drawRoundedRect(card, 12, 12);
    // The applications list's search, with our name typed into it.
    const QRectF search(card.left() + padding, card.top() + padding, card.width() - 2 * padding, field);
    painter.setBrush(Sky::faded(Sky::ink(), 0.08));
    painter.drawRoundedRect(search, field / 2, field / 2);
    const QString name = QStringLiteral("Ostrel");
    painter.setFont(typed);
    painter.setPen(Sky::ink());
    // The typed name is measured so the caret can stand 3 past its end; the text rect gets 2 extra
    // so rounding cannot clip the last letter.
    const double typedWidth = QFontMetricsF(typed).horizontalAdvance(name);
    painter.drawText(QRectF(search.left() + 16, search.top(), typedWidth + 2, field), Qt::AlignLeft | Qt::AlignVCenter,
                     name);
    painter.setPen(QPen(Sky::button(), 1.5));
    const double caretX = search.left() + 16 + typedWidth + 3;
    // The caret is inset 8 from the top and the bottom of the 30-tall field.
    painter.drawLine(QPointF(caretX, search.top() + 8), QPointF(caretX, search.bottom() - 8));
    // The one result: our icon and name, ringed in sun as the tray icon is.
    const QRectF result(card.center().x() - icon / 2, search.bottom() + 14, icon, icon);
    painter.setPen(QPen(Sky::sun(), 2.5));
    painter.setBrush(Sky::faded(Sky::sun(), 0.35));
    // The sun ring sits 5 outside the icon on every side.
    painter.drawRoundedRect(result.adjusted(-5, -5, 5, 5), 12, 12);
    MockControls::appIcon(painter, result);
    painter.setFont(caption);
    painter.setPen(Sky::ink());
    painter.drawText(QRectF(card.left(), result.bottom() + captionGap, card.width(), captionHeight),
                     Qt::AlignHCenter | Qt::AlignTop,
                     name);
    // The tag is centred under the card's centre, which is also the result icon's centre.
    thatsOstrel(painter, card.center().x(), card.bottom() + 14);
    painter.restore();
}

} // namespace ostrel::ui
