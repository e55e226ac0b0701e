/*
 * Builds the score export panel: a cloud sky over the whole view, a heading whose wording depends
 * on `reminder`, and a paper card holding a privacy note, an export area and a row of actions. The
 * area shows "Scoring…" until `setText` swaps in the read-only fixed-width text and reveals the
 * buttons. The Copy, Save and optional email buttons only emit `copyChosen`, `saveChosen` and
 * `emailChosen`; the view's owner acts on them. Return or Enter clicks the email button once the
 * buttons are showing.
 */
#include "ui/shell/ScoreExportView.hpp"

#include "ui/cloud/CloudFade.hpp"
#include "ui/cloud/CloudScene.hpp"
#include "ui/theme/Fonts.hpp"
#include "ui/theme/KeptShadow.hpp"
#include "ui/theme/PaperCard.hpp"
#include "ui/theme/PlainLabel.hpp"
#include "ui/theme/Sky.hpp"
#include "ui/theme/SkyButton.hpp"
#include "ui/theme/SkyLink.hpp"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QTextEdit>
#include <QTextFrame>
#include <QScrollBar>

namespace ostrel::ui {

namespace {

constexpr QPoint headingAt{108, 100};
constexpr int headingWidth = 400;
// The pale card under the body, 14 wider on each side and 12 taller above and below.
constexpr QRect exportCardRect{82, 224, 436, 444};
constexpr int privacyTop = 26;
constexpr int bodySpacing = 14;
constexpr int exportFadeHeight = 36;
constexpr int textMargin = 30;
constexpr int buttonsSpacing = 18;
constexpr int buttonsTop = 8;

constexpr const char* privacyText =
    "Nothing here says what you opened, where you were or what's in your calendar. Ostrel doesn't send "
    "anything by itself.";

} // namespace

// `live` turns on the sky's animation and text selection. `withRecipient` adds the email button;
// without it `email_` stays null, and `keyPressEvent` then skips it.
ScoreExportView::ScoreExportView(const Clock& clock, Appearance& appearance, bool reminder, bool live,
                                 bool withRecipient, QWidget* parent)
    : QWidget(parent) {
    setFixedSize(size);
    // Strong focus lets the view take the keyboard, so Return reaches `keyPressEvent`.
    setFocusPolicy(Qt::StrongFocus);
    sky_ = new CloudScene(clock, appearance, this);
    sky_->setArt("export");
    sky_->setBand(std::nullopt);
    sky_->setLive(live);
    sky_->setSkyInset(42);
    // The sky is made first and covers the whole view, so every later sibling is stacked above it.
    sky_->setGeometry(rect());

    title_ = plainLabel(Fonts::font(30, Fonts::Weight::bold), Qt::white, this);
    title_->setText(reminder ? "It's been 3 weeks!" : "Your scores");
    KeptShadow::under(title_, {Sky::faded(Sky::ink(), 0.25), 12, {0, 2}}); // a radius of 6
    // The width is fixed at `headingWidth` and the height is one line at the font's size hint.
    title_->setGeometry(headingAt.x(), headingAt.y(), headingWidth, title_->sizeHint().height());
    subtitle_ = plainLabel(Fonts::font(15, Fonts::Weight::medium), QColor::fromRgbF(1, 1, 1, 0.92f), this);
    subtitle_->setText(reminder ? "Thank you. Please send your scores." : "Just numbers, and you can read all of them.");
    // `QRect::bottom()` is the last row inside the title, so +1 is the first row below it and +4
    // is the gap. For example, a title at y 100 with height 40 has bottom 139, so the subtitle
    // starts at 144.
    subtitle_->setGeometry(headingAt.x(), title_->geometry().bottom() + 1 + 4, headingWidth,
                           subtitle_->sizeHint().height());

    // The card is created before the body, so it lies beneath it.
    auto* card = new PaperCard(this);
    card->setGeometry(exportCardRect);

    auto* body = new QWidget(this);
    body->setGeometry(bodyFrame);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, privacyTop, 0, 0);
    column->setSpacing(bodySpacing);

    privacy_ = plainLabel(Fonts::font(14, Fonts::Weight::regular), Sky::inkSoft(), body);
    privacy_->setText(privacyText);
    privacy_->setWordWrap(true);
    column->addWidget(privacy_);

    // The export area: "Scoring…" until the text comes, then the text between fades.
    auto* area = new QWidget(body);
    // The label and the text edit share this stack, but only one is visible at a time: the edit
    // starts hidden and `setText` swaps them.
    auto* stack = new QVBoxLayout(area);
    stack->setContentsMargins(0, 0, 0, 0);
    scoring_ = plainLabel(Fonts::font(14, Fonts::Weight::regular), Sky::inkSoft(), area);
    scoring_->setText("Scoring…");
    scoring_->setAlignment(Qt::AlignCenter);
    stack->addWidget(scoring_);
    textArea_ = new QTextEdit(area);
    textArea_->setReadOnly(true);
    textArea_->setAcceptRichText(false);
    // A non-live view takes no mouse or keyboard interaction with the text.
    textArea_->setTextInteractionFlags(live ? Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard
                                            : Qt::NoTextInteraction);
    textArea_->setFrameShape(QFrame::NoFrame);
    textArea_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    textArea_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    if (!live) {
        // In a non-live view, the hidden vertical bar, which holds the scroll position, is also
        // disabled.
        textArea_->verticalScrollBar()->setEnabled(false);
    }
    // A system fixed-width font at 12 px keeps the columns of the plain text aligned.
    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    fixed.setPixelSize(12);
    textArea_->setFont(fixed);
    QPalette palette = textArea_->palette();
    // The transparent base and the viewport's disabled background fill let the card show through
    // the text.
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::Text, Sky::ink());
    textArea_->setPalette(palette);
    textArea_->viewport()->setAutoFillBackground(false);
    textArea_->hide();
    stack->addWidget(textArea_);
    // Stretch 1 gives the area all the column height left between the privacy note and the
    // buttons.
    column->addWidget(area, 1);
    cloudFade(area, exportFadeHeight);

    buttons_ = new QWidget(body);
    auto* row = new QHBoxLayout(buttons_);
    row->setContentsMargins(0, buttonsTop, 0, 0);
    row->setSpacing(buttonsSpacing);
    copy_ = new SkyLink("Copy", buttons_);
    save_ = new SkyLink("Save…", buttons_);
    row->addWidget(copy_);
    row->addWidget(save_);
    // The stretch sits before the optional email button, so the links stay at the left and the
    // button goes to the right end.
    row->addStretch();
    connect(copy_, &QAbstractButton::clicked, this, &ScoreExportView::copyChosen);
    connect(save_, &QAbstractButton::clicked, this, &ScoreExportView::saveChosen);
    if (withRecipient) {
        email_ = new SkyButton("Email my scores", buttons_);
        row->addWidget(email_);
        connect(email_, &QAbstractButton::clicked, this, &ScoreExportView::emailChosen);
    }
    // The buttons stay hidden until `setText`, so nothing can be copied or saved before there is
    // text.
    buttons_->hide();
    column->addWidget(buttons_);
}

// Keeps the text in `text_`, puts it in the edit, and gives the document's root frame 30 px above
// and below with none at the sides. Because the margins are in the document, they scroll with the
// text. Calling it again replaces the text; the label and buttons are already in their final
// state.
void ScoreExportView::setText(const QString& text) {
    text_ = text;
    textArea_->setPlainText(text);
    // 30 above and below the text, inside what scrolls.
    QTextFrameFormat margins = textArea_->document()->rootFrame()->frameFormat();
    margins.setTopMargin(textMargin);
    margins.setBottomMargin(textMargin);
    // Zero side margins keep the text flush with the body column's edges.
    margins.setLeftMargin(0);
    margins.setRightMargin(0);
    textArea_->document()->rootFrame()->setFrameFormat(margins);
    scoring_->hide();
    textArea_->show();
    buttons_->show();
}

void ScoreExportView::keyPressEvent(QKeyEvent* event) {
    // Return is the mail button's once it shows.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && email_ != nullptr &&
        email_->isVisibleTo(this)) {
        email_->click();
        event->accept();
        return;
    }
    // Other keys go to the base handler, which leaves them for the parent.
    QWidget::keyPressEvent(event);
}

} // namespace ostrel::ui
