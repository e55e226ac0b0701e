#include "ui/editor/RoutineEditor.hpp"

#include "app/signals/PlaceSignal.hpp"
#include "platform/Platform.hpp"
#include "platform/Runtime.hpp"
#include "ui/cloud/CloudFade.hpp"
#include "ui/cloud/CloudScene.hpp"
#include "ui/editor/AlsoSection.hpp"
#include "ui/editor/CloseQuestion.hpp"
#include "ui/editor/DescribeCard.hpp"
#include "ui/editor/HowSection.hpp"
#include "ui/editor/NameShadow.hpp"
#include "ui/editor/OpensSection.hpp"
#include "ui/editor/PutsAwaySection.hpp"
#include "ui/editor/WhenSection.hpp"
#include "ui/theme/FocusScroll.hpp"
#include "ui/theme/Fonts.hpp"
#include "ui/theme/PaperCard.hpp"
#include "ui/theme/PlainLabel.hpp"
#include "ui/theme/Sky.hpp"
#include "ui/theme/SkyLink.hpp"
#include "ui/theme/SunButton.hpp"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <vector>

namespace ostrel::ui {

namespace {

constexpr QRect headerArea{108, 112, 470, 120};
constexpr QRect formRect{100, 250, 480, 470};
constexpr QPoint footerAt{100, 726};
constexpr int footerWidth = 480;
constexpr int routineNameSize = 28;
constexpr int editorFadeHeight = 40;
const QString editorArt = QStringLiteral("editor");
// The pale card the form lies on, a little wider than the form.
constexpr QRect editorCardRect{84, 236, 512, 490};
// The capsule saying a routine was kept when the application ended.
constexpr int keptLineHeight = 24;
constexpr int keptLinePadding = 12;
// The form's sections in turns: the wait between two (a turn ends, and input comes through), and the
// longest wait for the window's first paint before the first.
constexpr int sectionGap = 4;
constexpr int firstSectionWait = 100;

} // namespace

RoutineEditor::RoutineEditor(std::unique_ptr<RoutineDraft> draft, const EditorContext& context,
                             std::function<void()> close, bool live, bool describing, Building building,
                             QWidget* parent)
    : QWidget(parent),
      draft_(std::move(draft)),
      context_(context),
      close_(std::move(close)),
      controller_(*draft_, EditorController::Services{context.store, context.autopilot, context.runtime.clock(),
                                                      context.routinesChanged, context.beep,
                                                      [this] { closed(); },
                                                      context.demoted}) {
    setFixedSize(size);
    QPalette light = palette();
    light.setColor(QPalette::WindowText, Sky::ink());
    light.setColor(QPalette::Text, Sky::ink());
    setPalette(light);

    makeSky(live);
    makeHeader();
    makeForm(live, describing, building);
    makeFooter();
    makeCloseQuestion();
    watching_ = draft_->observe([this](RoutineDraft::Property) { refreshName(); });
    refreshName();
    if (!formComplete()) {
        // Made after the footer, the sections' controls are moved to follow the name in Tab order.
        lastFormStop_ = nameField_;
        // Started by the editor's first paint, so that the window shows before any section is made;
        // a picture never painted on screen still gets its form.
        QTimer::singleShot(firstSectionWait, this, [this] { makeLater(); });
    }
    // Sees Escape on its way to the editor's own pop-ups before any shortcut does.
    qApp->installEventFilter(this);
}

void RoutineEditor::makeSky(bool live) {
    sky_ = new CloudScene(context_.runtime.clock(), context_.platform.appearance, this);
    sky_->setArt(editorArt);
    sky_->setBand(std::nullopt);
    sky_->setLive(live);
    sky_->setSkyInset(skyInset);
    sky_->setGeometry(rect());
}

void RoutineEditor::makeHeader() {
    // The header: the name typed straight over the sky, and what kind of routine it is.
    nameField_ = new QLineEdit(this);
    nameField_->setFrame(false);
    nameField_->setPlaceholderText("Name it, like Calc lecture");
    nameField_->setFont(Fonts::font(routineNameSize, Fonts::Weight::bold));
    // The focus ring over the sky: a white line under the name while it is being typed.
    nameField_->setStyleSheet(
        "QLineEdit { background: transparent; color: white; border: none; padding: 0;"
        " border-bottom: 2px solid transparent; }"
        "QLineEdit:focus { border-bottom: 2px solid rgba(255, 255, 255, 200); }");
    QPalette namePalette = nameField_->palette();
    namePalette.setColor(QPalette::PlaceholderText, QColor(255, 255, 255, 150));
    nameField_->setPalette(namePalette);
    nameField_->setGeometry(headerArea.x(), headerArea.y(), headerArea.width(), 44);
    // Its soft shadow on the sky, kept as a picture below it.
    nameShadow_ = new NameShadow(*nameField_, Sky::faded(Sky::ink(), 0.25), this);
    nameShadow_->stackUnder(nameField_);
    connect(nameField_, &QLineEdit::textEdited, this, &RoutineEditor::nameEdited);

    subtitle_ = plainLabel(Fonts::font(14, Fonts::Weight::medium), QColor(255, 255, 255, 235), this);
    subtitle_->setText(QString::fromStdString(controller_.subtitle()));
    subtitle_->setGeometry(headerArea.x(), headerArea.y() + 44 + 4, headerArea.width(), 22);

    // A sun capsule under the subtitle, as the tray's badges are: it stands out on the sky.
    keptLine_ = plainLabel(Fonts::font(12, Fonts::Weight::bold), Sky::ink(), this);
    keptLine_->setText(KeptDraft::offeredLine);
    keptLine_->setStyleSheet(
        QStringLiteral("QLabel { color: %1; background: %2; border-radius: %3px; padding: 0 %4px; }")
            .arg(Sky::ink().name(), Sky::sun().name())
            .arg(keptLineHeight / 2)
            .arg(keptLinePadding));
    keptLine_->setAlignment(Qt::AlignCenter);
    keptLine_->setGeometry(headerArea.x(), headerArea.y() + 44 + 4 + 22 + 8,
                           std::min(keptLine_->sizeHint().width(), headerArea.width()), keptLineHeight);
    keptLine_->hide();
}

void RoutineEditor::makeForm(bool live, bool describing, Building building) {
    auto* card = new PaperCard(this);
    card->setGeometry(editorCardRect);

    // The form: every section, scrolling within its area and fading out at both ends.
    form_ = new QWidget;
    form_->setAttribute(Qt::WA_TranslucentBackground);
    auto* column = new QVBoxLayout(form_);
    column->setContentsMargins(4, 30, 4, 50);
    column->setSpacing(26);
    if (describing) {
        DescribeFill::Sources sources{context_.runtime.main(), context_.runtime.worker(), context_.model,
                                      context_.installedApps, {}, &context_.platform.displays,
                                      &context_.platform.audio};
        if (PlaceSignal* place = context_.place) {
            sources.network = [place] { return place->currentNetwork(); };
        }
        describeFill_ = std::make_unique<DescribeFill>(*draft_, std::move(sources));
    }
    if (building == Building::whole) {
        finishForm();
    }
    column->addStretch();

    formArea_ = new QScrollArea(this);
    formArea_->setFrameShape(QFrame::NoFrame);
    formArea_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    formArea_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    formArea_->setWidgetResizable(true);
    formArea_->setStyleSheet("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }");
    formArea_->viewport()->setAutoFillBackground(false);
    formArea_->setWidget(form_);
    formArea_->setGeometry(formRect);
    if (!live) {
        // A picture: the form from its top, never scrolled by the wheel.
        formArea_->verticalScrollBar()->setEnabled(false);
    }
    cloudFade(formArea_, editorFadeHeight);
    keepFocusInView(*formArea_);
}

void RoutineEditor::makeFooter() {
    // The footer.
    auto* footer = new QWidget(this);
    auto* row = new QHBoxLayout(footer);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(14);
    if (controller_.canDelete()) {
        delete_ = new SkyLink(QString::fromStdString(controller_.deleteTitle()), footer);
        connect(delete_, &QAbstractButton::clicked, this, [this] {
            controller_.deleteClicked();
            if (delete_ != nullptr) {
                delete_->setText(QString::fromStdString(controller_.deleteTitle()));
            }
        });
        row->addWidget(delete_);
    }
    row->addStretch();
    try_ = new SunButton("Try it now", false, footer);
    connect(try_, &QAbstractButton::clicked, this, [this] { controller_.tryIt(); });
    row->addWidget(try_);
    save_ = new SunButton(QString::fromStdString(controller_.saveTitle()), false, footer);
    connect(save_, &QAbstractButton::clicked, this, [this] { controller_.save(); });
    row->addWidget(save_);
    footer->setGeometry(footerAt.x(), footerAt.y(), footerWidth, footer->sizeHint().height());
}

void RoutineEditor::makeCloseQuestion() {
    question_ = new CloseQuestion(this);
    connect(question_, &CloseQuestion::saveChosen, this, [this] {
        question_->hide();
        save_->setFocus(Qt::OtherFocusReason);
        // A save that fails beeps and leaves the window open with the changes, as the footer's does;
        // what waited for the window then waits no more.
        controller_.save();
        afterClose_ = nullptr;
    });
    connect(question_, &CloseQuestion::discardChosen, this, &RoutineEditor::discard);
    connect(question_, &CloseQuestion::cancelChosen, this, &RoutineEditor::stopAsking);
}

CloudBackdrop::Shape RoutineEditor::backdrop(qreal ratio) {
    return {size, ratio, skyInset, editorArt + QStringLiteral("-frame")};
}

RoutineEditor::~RoutineEditor() {
    qApp->removeEventFilter(this);
}

void RoutineEditor::keyPressEvent(QKeyEvent* event) {
    // Return reaches here only when no field took it for itself: it is the save button's.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        controller_.save();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void RoutineEditor::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Every way of closing the window (Escape, its close light, the window manager) sends it a close
    // request; the editor sees each one first.
    if (QWidget* host = window(); host != this && host != watchedWindow_) {
        if (watchedWindow_ != nullptr) {
            watchedWindow_->removeEventFilter(this);
        }
        host->installEventFilter(this);
        watchedWindow_ = host;
    }
}

bool RoutineEditor::eventFilter(QObject* watched, QEvent* event) {
    if (watched == sky_ && event->type() == QEvent::Paint && !formComplete()) {
        makeLater();
    }
    if (event->type() == QEvent::ShortcutOverride && escapeForOwnPopUp(static_cast<QKeyEvent*>(event))) {
        // The pop-up takes Escape as a key and closes; no shortcut of the window hears of it (a
        // list that closes while the shortcut is looked up would otherwise let the window's own
        // Escape close the editor).
        event->accept();
        return true;
    }
    if (watched == watchedWindow_ && event->type() == QEvent::Close && !mayClose()) {
        event->ignore();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

bool RoutineEditor::escapeForOwnPopUp(const QKeyEvent* key) const {
    if (!key->matches(QKeySequence::Cancel)) {
        return false;
    }
    const QWidget* popUp = QApplication::activePopupWidget();
    for (const QObject* up = popUp; up != nullptr; up = up->parent()) {
        if (up == this) {
            return true;
        }
    }
    return false;
}

bool RoutineEditor::mayClose() {
    // An Escape meant for an open pop-up (a list, a menu, the time picker) can reach the window as
    // a close request (on X11 it does): it closes the pop-up alone.
    if (QWidget* popUp = QApplication::activePopupWidget()) {
        popUp->close();
        return false;
    }
    if (question_->isVisible()) {
        stopAsking();
        return false;
    }
    if (leaving_ || !controller_.hasUnsavedChanges()) {
        return true;
    }
    const EditorController::CloseQuestion words = controller_.closeQuestion();
    const auto q = [](const std::string& text) { return QString::fromStdString(text); };
    question_->ask(q(words.title), q(words.detail), q(words.save), q(words.discard), q(words.cancel));
    return false;
}

bool RoutineEditor::askBeforeGivingWay(std::function<void()> then) {
    if (!controller_.hasUnsavedChanges()) {
        return false;
    }
    afterClose_ = std::move(then);
    if (!question_->isVisible()) {
        // A pop-up left open (a menu, a list, the time picker) gives way to the question: the
        // window's own close would stop at closing it, and nothing would then be asked.
        if (QWidget* popUp = QApplication::activePopupWidget()) {
            popUp->close();
        }
        mayClose();
    }
    return true;
}

void RoutineEditor::takeKept(const KeptDraft& kept) {
    if (kept.promotes) {
        controller_.how().markChosen();
    }
    draft_->setEdits(kept.edits);
    how()->refresh();
    keptLine_->show();
}

QWidget* RoutineEditor::form() {
    finishForm();
    return form_;
}

DescribeCard* RoutineEditor::describeCard() {
    finishForm();
    return describeCard_;
}

WhenSection* RoutineEditor::when() {
    finishForm();
    return when_;
}

OpensSection* RoutineEditor::opens() {
    finishForm();
    return opens_;
}

PutsAwaySection* RoutineEditor::putsAway() {
    finishForm();
    return putsAway_;
}

AlsoSection* RoutineEditor::also() {
    finishForm();
    return also_;
}

HowSection* RoutineEditor::how() {
    finishForm();
    return how_;
}

void RoutineEditor::makeLater() {
    if (makingLater_ || formComplete()) {
        return;
    }
    makingLater_ = true;
    QTimer::singleShot(sectionGap, this, [this] {
        makingLater_ = false;
        // A closed window waiting to be deleted makes nothing more; shown again, its paint resumes.
        if (!formComplete() && isVisible()) {
            makeNextSection();
            makeLater();
        }
    });
}

void RoutineEditor::finishForm() {
    while (!formComplete()) {
        makeNextSection();
    }
}

void RoutineEditor::makeNextSection() {
    const int index = describeFill_ ? sectionsMade_ : sectionsMade_ + 1;
    QWidget* section = nullptr;
    switch (index) {
    case 0:
        section = describeCard_ = new DescribeCard(*describeFill_, context_.openModelSettings, form_);
        break;
    case 1:
        section = when_ = new WhenSection(*draft_, context_, form_);
        break;
    case 2:
        section = opens_ = new OpensSection(*draft_, context_, form_);
        break;
    case 3:
        section = putsAway_ = new PutsAwaySection(*draft_, context_, form_);
        break;
    case 4:
        section = also_ = new AlsoSection(*draft_, context_.runtime, context_.commands, form_);
        break;
    default:
        section = how_ = new HowSection(*draft_, controller_.how(), form_);
        break;
    }
    ++sectionsMade_;
    auto* column = static_cast<QVBoxLayout*>(form_->layout());
    // Above the stretch that keeps the sections at the top.
    column->insertWidget(lastFormStop_ != nullptr ? column->count() - 1 : column->count(), section);
    if (lastFormStop_ == nullptr) {
        return; // the constructor's: made before the footer, in reading order already
    }
    section->show();
    // Tab order moves only what takes focus.
    std::vector<QWidget*> made;
    for (QWidget* next = section->nextInFocusChain(); next != section; next = next->nextInFocusChain()) {
        if (section->isAncestorOf(next) && next->focusPolicy() != Qt::NoFocus) {
            made.push_back(next);
        }
    }
    for (QWidget* widget : made) {
        QWidget::setTabOrder(lastFormStop_, widget);
        lastFormStop_ = widget;
    }
}

void RoutineEditor::stopAsking() {
    question_->hide();
    afterClose_ = nullptr; // Cancel: whatever waited for this window does not happen
    save_->setFocus(Qt::OtherFocusReason);
}

void RoutineEditor::discard() {
    question_->hide();
    closed();
}

void RoutineEditor::closed() {
    leaving_ = true; // saved or discarded: nothing is left to ask about
    std::function<void()> then = std::move(afterClose_);
    afterClose_ = nullptr;
    if (close_) {
        close_();
    } else if (QWidget* host = window(); host != this) {
        host->close();
    }
    if (then) {
        // After this window's own closing has run its course, never inside it.
        QTimer::singleShot(0, qApp, std::move(then));
    }
}

void RoutineEditor::nameEdited(const QString& text) {
    naming_ = true;
    draft_->setName(text.toStdString());
    naming_ = false;
    fitName();
}

void RoutineEditor::refreshName() {
    if (naming_) {
        return;
    }
    const QString name = QString::fromStdString(draft_->name());
    if (nameField_->text() != name) {
        nameField_->setText(name);
        nameField_->setCursorPosition(0);
    }
    fitName();
}

void RoutineEditor::fitName() {
    // Shrinks a long name down to 60 % of the size before it is cut.
    const QString text = nameField_->text().isEmpty() ? nameField_->placeholderText() : nameField_->text();
    int size = routineNameSize;
    const int smallest = routineNameSize * 6 / 10;
    while (size > smallest &&
           QFontMetrics(Fonts::font(size, Fonts::Weight::bold)).horizontalAdvance(text) > nameField_->width() - 4) {
        --size;
    }
    if (nameField_->font().pixelSize() != size) {
        nameField_->setFont(Fonts::font(size, Fonts::Weight::bold));
    }
}

} // namespace ostrel::ui
