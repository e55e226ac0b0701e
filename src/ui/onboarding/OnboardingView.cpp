/*
 * Builds the set-up window: a cloud sky, the step dots, and a page holding the step's picture,
 * texts, waiting line and buttons, all taken from OnboardingScreen::of(onboarding). Any change to
 * the onboarding model or the app model calls reload(). reload() rebuilds the page only when the
 * screen's key string differs from the one shown. replacePage() then either animates between pages
 * on a new step or swaps them in place. While the view is shown and live, a self-reposting task
 * calls refresh() every refreshSeconds. askConsent() lays a ConsentBox over the view, placed on
 * the box picture when the screen shows the same question.
 */
#include "ui/onboarding/OnboardingView.hpp"

#include "app/shell/AppModel.hpp"
#include "ui/cloud/CloudScene.hpp"
#include "ui/onboarding/AlertDiagram.hpp"
#include "ui/onboarding/ConsentBox.hpp"
#include "ui/onboarding/SettingsDiagram.hpp"
#include "ui/onboarding/StepDots.hpp"
#include "ui/onboarding/StepPictures.hpp"
#include "ui/theme/Fonts.hpp"
#include "ui/theme/PlainLabel.hpp"
#include "ui/theme/ReducedMotion.hpp"
#include "ui/theme/Sky.hpp"
#include "ui/theme/SkyButton.hpp"
#include "ui/theme/SkyLink.hpp"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

namespace ostrel::ui {

namespace {

constexpr std::pair<double, double> cloudBand{120, 340};
constexpr int skyInset = 42;
constexpr int columnTop = 22;    // under the picture
constexpr int columnBottom = 52; // above the window's foot
constexpr int columnSide = 96;
constexpr int columnSpacing = 12;
constexpr int screenTextWidth = 440;
constexpr int screenButtonGap = 14;

QString qt(const std::string& text) {
    return QString::fromStdString(text);
}

// The small turning arc of the waiting line; still in a still view.
class Spinner : public QWidget {
public:
    Spinner(bool live, QWidget* parent) : QWidget(parent) {
        setFixedSize(14, 14);
        if (live) {
            connect(&timer_, &QTimer::timeout, this, [this] {
                // The spinner turns 30 degrees every 80 ms, a full turn in 960 ms. A still spinner
                // stays at 90 degrees.
                angle_ = (angle_ + 30) % 360;
                QWidget::update();
            });
            timer_.start(80);
        }
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(Sky::inkSoft(), 2, Qt::SolidLine, Qt::RoundCap));
        // Qt arc angles are in sixteenths of a degree, and positive angles run counter-clockwise.
        // The negated start angle therefore makes the 270-degree arc turn clockwise.
        painter.drawArc(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5), -angle_ * 16, 270 * 16);
    }

private:
    QTimer timer_;
    int angle_ = 90;
};

Diagram* makePicture(const OnboardingScreen::Picture& picture, bool live, QWidget* parent) {
    using Kind = OnboardingScreen::Picture::Kind;
    switch (picture.kind) {
    case Kind::move:
        return new StepPicture(StepPicture::Kind::move, live, parent);
    case Kind::sunrise:
        return new StepPicture(StepPicture::Kind::sunrise, live, parent);
    case Kind::calendars:
        return new StepPicture(StepPicture::Kind::calendars, live, parent);
    case Kind::symbol:
        return new StepPicture(StepPicture::Kind::symbol, live, parent, qt(picture.symbol));
    case Kind::tray:
        return new StepPicture(StepPicture::Kind::tray, live, parent);
    case Kind::launcher:
        return new StepPicture(StepPicture::Kind::launcher, live, parent);
    case Kind::box: {
        QStringList buttons;
        for (const std::string& button : picture.box.buttons) buttons << qt(button);
        // Highlight index 0: the picture rings and points at the first button, the one ConsentBox
        // treats as allowing.
        return new AlertDiagram(qt(picture.box.title),
                                picture.box.message ? std::optional(qt(*picture.box.message)) : std::nullopt, buttons,
                                0, live, parent);
    }
    case Kind::settingsPage: {
        SettingsDiagram::Page page;
        page.frame = picture.browserPage ? SettingsDiagram::Page::Frame::browser : SettingsDiagram::Page::Frame::desktop;
        page.place = qt(picture.place);
        page.pane = qt(picture.pane);
        page.rowName = qt(picture.rowName);
        page.rowSymbol = qt(picture.rowSymbol);
        if (picture.subrow) page.subrow = qt(*picture.subrow);
        page.otherApp = qt(picture.otherApp);
        return new SettingsDiagram(page, live, parent);
    }
    }
    // Reached only for a kind value outside the cases above, which falls back to a sunrise
    // picture.
    return new StepPicture(StepPicture::Kind::sunrise, live, parent);
}

} // namespace

OnboardingView::OnboardingView(Onboarding& onboarding, const Clock& clock, Appearance& appearance, Executor& main,
                               bool live, QWidget* parent)
    : QWidget(parent), onboarding_(onboarding), clock_(clock), appearance_(appearance), main_executor_(main),
      live_(live), transition_(*this, main, skyInset) {
    setFixedSize(size);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_StyledBackground, false);
    sky_ = new CloudScene(clock_, appearance_, this);
    sky_->setArt(QStringLiteral("onboarding"));
    sky_->setBand(cloudBand);
    sky_->setLive(live_);
    sky_->setSkyInset(skyInset);
    sky_->setGeometry(rect());
    dots_ = new StepDots(this);
    const QSize dots = dots_->sizeHint();
    // The clouds' row stands at progressTop; the sun of the current step rises above it.
    dots_->setGeometry((width() - dots.width()) / 2, progressTop - StepDots::markRise, dots.width(), dots.height());

    // Both observers ignore which property changed and simply reload. The key comparison in
    // reload() decides whether anything is rebuilt.
    modelChanges_ = onboarding_.observe([this](Onboarding::Property) { reload(); });
    appChanges_ = onboarding_.app().observe([this](AppModel::Property) { reload(); });
    reload();
}

OnboardingView::~OnboardingView() = default;

std::string OnboardingView::key(const OnboardingScreen& screen) const {
    const OnboardingScreen::Picture& p = screen.picture;
    // The key joins the step name and each listed field with the 0x1F separator, so neighbouring
    // fields cannot run together into a string that a different split would also give. Flags
    // become 0 or 1 digits, and absent options become "-".
    std::string key = std::string(toString(onboarding_.step()));
    for (const std::string* part : {&screen.title, &screen.text, &screen.button, &screen.waitingText, &p.symbol,
                                    &p.box.title, &p.place, &p.pane, &p.rowName, &p.rowSymbol, &p.otherApp}) {
        key += '\x1f' + *part;
    }
    key += '\x1f' + std::to_string(static_cast<int>(p.kind)) + std::to_string(screen.buttonEnabled) +
           std::to_string(screen.skippable) + std::to_string(screen.waiting) + std::to_string(p.browserPage);
    key += '\x1f' + (screen.second ? screen.second->label : std::string("-"));
    key += '\x1f' + (screen.alternative ? screen.alternative->label : std::string("-"));
    key += '\x1f' + p.subrow.value_or("-");
    return key;
}

void OnboardingView::reload() {
    screen_ = OnboardingScreen::of(onboarding_);
    // Read before showState(), so that reload can tell the dots have just appeared (hidden before,
    // shown now) and let the transition bring them in.
    const bool dotsBefore = dots_->shown();
    dots_->showState(onboarding_);
    const std::string now = key(screen_);
    if (now != shownKey_) {
        shownKey_ = now;
        rebuild(!dotsBefore && dots_->shown());
    }
}

bool OnboardingView::stillPictures() const {
    return !live_ || reducedMotion(onboarding_.app().settings(), appearance_);
}

void OnboardingView::rebuild(bool dotsAppeared) {
    QWidget* old = page_;
    page_ = new QWidget(this);
    // From the dots' foot, less the pictures' bleed above their frame.
    const int top = dots_->geometry().bottom() + 1 - Diagram::bleed;
    page_->setGeometry(0, top, width(), height() - top);

    // The pictures move only live and when the user has not asked for less motion.
    picture_ = makePicture(screen_.picture, !stillPictures(), page_);
    picture_->move(0, 0);

    auto* column = new QWidget(page_);
    // The column's top in page coordinates is 40 + 252 + 22 = 314, just below the picture's frame.
    const int columnY = Diagram::bleed + Diagram::size.height() + columnTop;
    column->setGeometry(columnSide, columnY, width() - 2 * columnSide, page_->height() - columnY - columnBottom);
    auto* stack = new QVBoxLayout(column);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(columnSpacing);

    addTexts(*stack);
    addWaitingRow(*stack);
    addButtons(*stack);
    stack->addStretch(1);

    page_->show();
    replacePage(old, dotsAppeared);
    // A consent box opened before this rebuild is raised again, since the new page was added after
    // it and would otherwise cover it.
    if (box_) {
        box_->raise();
    }
}

void OnboardingView::addTexts(QVBoxLayout& stack) {
    QWidget* column = stack.parentWidget();
    title_ = plainLabel(Fonts::font(26, Fonts::Weight::semibold), Sky::ink(), column);
    title_->setText(qt(screen_.title));
    title_->setWordWrap(true);
    title_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    title_->setFixedWidth(column->width());
    stack.addWidget(title_);

    text_ = plainLabel(Fonts::font(15, Fonts::Weight::regular), Sky::inkSoft(), column);
    text_->setText(qt(screen_.text));
    text_->setWordWrap(true);
    text_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    text_->setFixedWidth(screenTextWidth);
    // As tall as its lines at that width: an aligned item in a layout gets its size hint, which
    // Qt works out for a narrower width, and the last line would be cut.
    text_->setFixedHeight(text_->heightForWidth(screenTextWidth));
    stack.addWidget(text_, 0, Qt::AlignHCenter);
}

void OnboardingView::addWaitingRow(QVBoxLayout& stack) {
    QWidget* column = stack.parentWidget();
    // The waiting line's place is kept on every screen, so that the buttons and "Skip this step"
    // stay where they are when it comes and goes.
    waitingRow_ = new QWidget(column);
    auto* waitingLine = new QHBoxLayout(waitingRow_);
    waitingLine->setContentsMargins(0, 0, 0, 0);
    waitingLine->setSpacing(8);
    // The spinner turns only when the view is live and the screen is waiting.
    waitingLine->addWidget(new Spinner(live_ && screen_.waiting, waitingRow_));
    QLabel* line = plainLabel(Fonts::font(13, Fonts::Weight::regular), Sky::inkSoft(), waitingRow_);
    line->setText(QString::fromStdString(screen_.waitingText));
    waitingLine->addWidget(line);
    QSizePolicy keepWaiting = waitingRow_->sizePolicy();
    // The row keeps its size when hidden, so an absent waiting line still reserves its height and
    // the buttons do not shift.
    keepWaiting.setRetainSizeWhenHidden(true);
    waitingRow_->setSizePolicy(keepWaiting);
    waitingRow_->setVisible(screen_.waiting);
    stack.addWidget(waitingRow_, 0, Qt::AlignHCenter);
}

void OnboardingView::addButtons(QVBoxLayout& stack) {
    QWidget* column = stack.parentWidget();
    auto* buttons = new QWidget(column);
    auto* row = new QHBoxLayout(buttons);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(screenButtonGap);
    auto* mainButton = new SkyButton(qt(screen_.button), buttons);
    mainButton->setEnabled(screen_.buttonEnabled);
    // The main button reads onboarding_ at click time rather than capturing anything from this
    // screen.
    connect(mainButton, &QAbstractButton::clicked, this, [this] { onboarding_.perform(); });
    row->addWidget(mainButton);
    main_ = mainButton;
    second_ = nullptr;
    if (screen_.second) {
        auto* secondButton = new SkyButton(qt(screen_.second->label), buttons);
        // The action is copied into the lambda, so the button still works after a later reload
        // replaces screen_.
        connect(secondButton, &QAbstractButton::clicked, this, [action = screen_.second->action] { action(); });
        row->addWidget(secondButton);
        second_ = secondButton;
    }
    stack.addWidget(buttons, 0, Qt::AlignHCenter);

    alternative_ = nullptr;
    if (screen_.alternative) {
        auto* link = new SkyLink(qt(screen_.alternative->label), column);
        connect(link, &QAbstractButton::clicked, this, [action = screen_.alternative->action] { action(); });
        stack.addWidget(link, 0, Qt::AlignHCenter);
        alternative_ = link;
    }

    auto* skip = new SkyLink(QStringLiteral("Skip this step"), column);
    connect(skip, &QAbstractButton::clicked, this, [this] { onboarding_.skip(); });
    // Kept in its place on every screen so the buttons never jump; only shown where it works.
    skip->setEnabled(screen_.skippable);
    // The link is both disabled and hidden when the step cannot be skipped. The retained size
    // keeps its slot open.
    if (!screen_.skippable) {
        QSizePolicy keep = skip->sizePolicy();
        keep.setRetainSizeWhenHidden(true);
        skip->setSizePolicy(keep);
        skip->hide();
    }
    stack.addWidget(skip, 0, Qt::AlignHCenter);
    skip_ = skip;
}

void OnboardingView::replacePage(QWidget* old, bool dotsAppeared) {
    const Onboarding::Step step = onboarding_.step();
    const bool stepChanged = shownStep_ != step;
    shownStep_ = step;
    // On the first build there is no old page, so nothing is replaced or animated.
    if (old != nullptr) {
        // There are three cases. A new step with moving pictures animates the old page out and the
        // new one in, taking the dots along when they have just appeared. The same step rebuilt
        // while a transition runs swaps in only the incoming page. Anything else ends any
        // transition and removes the old page at once.
        if (stepChanged && !stillPictures()) {
            transition_.start(old, page_, dotsAppeared ? dots_ : nullptr);
        } else if (!stepChanged && transition_.running()) {
            // The same step drawn again (a refresh found it changed) while it comes in: the change
            // goes on from where it is, never from its start.
            transition_.replaceEntering(page_);
        } else {
            transition_.finish();
            // Later: the press that changed the screen may come from a button on the old one.
            old->hide();
            old->deleteLater();
        }
    }
}

void OnboardingView::askConsent(SettingsPane pane, std::function<void(bool)> answer) {
    if (box_) {
        // An open box is answered first, with an index past its last button, which refuses. Each
        // question therefore gets at most one answer.
        box_->choose(static_cast<int>(box_->buttons().size())); // an older question is refused
    }
    // On the picture of the same box when the screen shows it.
    std::optional<QPoint> at;
    // When the shown picture is this very question's box, the real box is placed at the picture's
    // top-left in this view. That point suits ConsentBox, which fills this view and so shares its
    // coordinates.
    if (picture_ != nullptr && screen_.picture.kind == OnboardingScreen::Picture::Kind::box &&
        screen_.picture.box.title == OnboardingScreen::question(pane).title) {
        at = picture_->mapTo(this, QPoint());
    }
    box_ = new ConsentBox(OnboardingScreen::question(pane), std::move(answer), this, at);
    box_->show();
    box_->raise();
    // Focus goes to the box so that Return and Escape reach it.
    box_->setFocus(Qt::OtherFocusReason);
}

void OnboardingView::scheduleRefresh() {
    // Each run refreshes and then posts the next run, so refreshes repeat every refreshSeconds
    // until tick_ is cancelled. The callback is passed through guard_.wrap.
    tick_ = main_executor_.postAfter(refreshSeconds, guard_.wrap([this] {
        onboarding_.refresh();
        scheduleRefresh();
    }));
}

void OnboardingView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!live_) {
        return;
    }
    // The view refreshes at once when shown, rather than waiting a full interval.
    onboarding_.refresh();
    scheduleRefresh();
}

void OnboardingView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Cancelling the pending post ends the chain, since only a run posts the next one.
    tick_.cancel();
}

void OnboardingView::keyPressEvent(QKeyEvent* event) {
    // Return performs the main action only when the screen allows it and the button is enabled.
    // Otherwise the key goes on to the base class.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && screen_.returnPresses &&
        screen_.buttonEnabled) {
        onboarding_.perform();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace ostrel::ui
