/*
 * A modal dialog for choosing one installed app. The apps are sorted by name once, and each edit
 * of the search field rebuilds the list from AppSearch::filter() and makes its first row current.
 * AppRow paints each row with an icon that iconOf() loads once per app and then caches. The arrow
 * and page keys move the list while the keyboard stays in the field. Enter, activating a row, or
 * the Choose button stores the current row's bundle ID in chosen_ and accepts. The Choose button
 * is disabled and faded whenever no row is current.
 */
#include "ui/editor/AppChooser.hpp"

#include "app/editor/AppSearch.hpp"
#include "ui/editor/EditorStyle.hpp"
#include "ui/theme/FocusRing.hpp"
#include "ui/theme/Fonts.hpp"
#include "ui/theme/KeptShadow.hpp"
#include "ui/theme/PaperCard.hpp"
#include "ui/theme/PlainLabel.hpp"
#include "ui/theme/Sky.hpp"
#include "ui/theme/SkyLink.hpp"
#include "ui/theme/SunButton.hpp"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace ostrel::ui {
namespace {

// Each item keeps its bundle ID under this role and its name under the display role.
constexpr int idRole = Qt::UserRole;
constexpr QPoint titleAt{32, 26};
// Fixed positions within the dialog's fixed windowSize; nothing here is laid out by a layout.
constexpr QRect chooserCardRect{16, 76, 408, 388};
constexpr int cardPadding = 16;
constexpr int footerTop = 478;
constexpr int sidePadding = 28;
constexpr int appNameSize = 14;
constexpr qreal chooserDisabledOpacity = 0.45;

QFont appNameFont() { return Fonts::font(appNameSize, Fonts::Weight::medium); }

// One app of the list: its icon and name, on a horizon capsule while it is the current one (with
// the focus ring while the list itself has the keyboard).
class AppRow : public QStyledItemDelegate {
public:
    // Parented to the chooser, so the delegate goes with the dialog. It asks the chooser for icons
    // so they come from its cache.
    explicit AppRow(AppChooser& chooser) : QStyledItemDelegate(&chooser), chooser_(chooser) {}

    // A width of 0 lets the list stretch every row across its viewport. The same height for every
    // row matches setUniformItemSizes.
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
        return {0, AppChooser::rowHeight};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        // Inset by a pixel at the top and bottom so the capsules of neighbouring rows never touch.
        const QRectF row = QRectF(option.rect).adjusted(0, 1, 0, -1);
        const bool current = option.state.testFlag(QStyle::State_Selected);
        // The current row gets a solid horizon capsule, and a row under the mouse gets one at half
        // strength.
        if (current || option.state.testFlag(QStyle::State_MouseOver)) {
            painter->setPen(Qt::NoPen);
            painter->setBrush(current ? Sky::horizon() : Sky::faded(Sky::horizon(), 0.5));
            painter->drawRoundedRect(row, row.height() / 2, row.height() / 2);
        }
        if (current && option.state.testFlag(QStyle::State_HasFocus)) {
            FocusRing::paint(*painter, row, row.height() / 2, FocusRing::Ground::pale);
        }
        const std::string id = index.data(idRole).toString().toStdString();
        const QImage icon = chooser_.iconOf(id);
        // The icon sits 12 px in from the row's left edge, centred on the row and nudged down a
        // pixel.
        const QRect iconRect(option.rect.left() + 12, option.rect.center().y() - AppChooser::iconSide / 2 + 1,
                             AppChooser::iconSide, AppChooser::iconSide);
        if (!icon.isNull()) {
            painter->setRenderHint(QPainter::SmoothPixmapTransform);
            painter->drawImage(iconRect, icon);
        }
        // The text runs from 12 px past the icon to 12 px before the row's right edge. A longer
        // name is cut with an ellipsis to fit, and its tooltip holds it in full.
        const QRect text(iconRect.right() + 12, option.rect.top(), option.rect.right() - iconRect.right() - 24,
                         option.rect.height());
        painter->setFont(appNameFont());
        painter->setPen(Sky::ink());
        painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                          QFontMetrics(appNameFont()).elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight,
                                                              text.width()));
        painter->restore();
    }

private:
    AppChooser& chooser_;
};

} // namespace

AppChooser::AppChooser(const std::vector<InstalledApps::App>& apps, Icon icon, QWidget* parent)
    : QDialog(parent), apps_(AppSearch::byName(apps)), icon_(std::move(icon)) {
    setWindowTitle(title);
    setFixedSize(windowSize);
    setModal(true);
    QPalette light = palette();
    light.setColor(QPalette::WindowText, Sky::ink());
    light.setColor(QPalette::Text, Sky::ink());
    light.setColor(QPalette::Base, Qt::white);
    setPalette(light);

    QLabel* heading = plainLabel(Fonts::font(24, Fonts::Weight::bold), Qt::white, this);
    heading->setText(title);
    heading->move(titleAt);
    heading->adjustSize();
    KeptShadow::under(heading, {Sky::faded(Sky::ink(), 0.25), 10, {0, 2}});

    auto* card = new PaperCard(this);
    card->setGeometry(chooserCardRect);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(cardPadding, cardPadding + 2, cardPadding, cardPadding);
    column->setSpacing(12);

    search_ = new QLineEdit(card);
    search_->setPlaceholderText("Search");
    search_->setClearButtonEnabled(true);
    styleTextField(search_);
    search_->setAccessibleName("Search apps");
    // The filter takes the search field's Enter and navigation keys before the field does.
    search_->installEventFilter(this);
    column->addWidget(search_);

    list_ = new QListWidget(card);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setItemDelegate(new AppRow(*this));
    list_->setMouseTracking(true);
    list_->setUniformItemSizes(true);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list_->setAttribute(Qt::WA_TranslucentBackground);
    // Both the list and its viewport draw nothing of their own, so the paper card shows behind the
    // rows.
    list_->viewport()->setAutoFillBackground(false);
    // A thin ink thumb with no arrows, as the pale card wants; the desktop's scroll bar would be
    // grey and boxy beside the rounded rows.
    list_->setStyleSheet(
        "QListWidget { background: transparent; border: none; outline: none; }"
        "QScrollBar:vertical { background: transparent; width: 8px; margin: 2px 0 2px 2px; }"
        "QScrollBar::handle:vertical { background: rgba(28, 59, 94, 60); border-radius: 3px; min-height: 30px; }"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
        "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }");
    list_->setAccessibleName("Apps");
    column->addWidget(list_, 1);

    empty_ = plainLabel(Fonts::font(13, Fonts::Weight::regular), Sky::inkSoft(), card);
    empty_->setWordWrap(true);
    empty_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    column->addWidget(empty_);

    auto* footer = new QWidget(this);
    auto* row = new QHBoxLayout(footer);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(14);
    row->addStretch();
    cancel_ = new SkyLink("Cancel", footer);
    choose_ = new SunButton(acceptText, false, footer);
    row->addWidget(cancel_);
    row->addWidget(choose_);
    // Placed by hand at footerTop, spanning the width between the side paddings, at the height its
    // buttons ask for.
    footer->setGeometry(sidePadding, footerTop, windowSize.width() - 2 * sidePadding, footer->sizeHint().height());

    connect(cancel_, &QAbstractButton::clicked, this, &QDialog::reject);
    connect(choose_, &QAbstractButton::clicked, this, &AppChooser::chooseCurrent);
    connect(list_, &QListWidget::itemActivated, this, [this] { chooseCurrent(); });
    // The row is -1 when the list is cleared or emptied, and that disables Choose.
    connect(list_, &QListWidget::currentRowChanged, this, [this](int row) { setChoosable(row >= 0); });
    connect(search_, &QLineEdit::textChanged, this, &AppChooser::showMatches);

    setTabOrder(search_, list_);
    setTabOrder(list_, cancel_);
    setTabOrder(cancel_, choose_);
    // An empty query shows every app. The focus goes to the field so typing filters at once.
    showMatches({});
    search_->setFocus();
}

// Without a loader every icon is null. Otherwise each ID is loaded once, at iconSide and the
// dialog's current pixel ratio, and kept; a null result is kept too, so a missing icon is not
// asked for again on every paint.
QImage AppChooser::iconOf(const std::string& appID) {
    if (!icon_) {
        return {};
    }
    const QString key = QString::fromStdString(appID);
    const auto found = icons_.constFind(key);
    if (found != icons_.cend()) {
        return *found;
    }
    const QImage image = icon_(appID, QSize(iconSide, iconSide), devicePixelRatioF());
    icons_.insert(key, image);
    return image;
}

// Drops every cached icon and repaints, so each visible row loads its icon again at the ratio in
// force now.
void AppChooser::refreshIcons() {
    icons_.clear();
    list_->viewport()->update();
}

QStringList AppChooser::shownNames() const {
    QStringList names;
    for (int row = 0; row < list_->count(); ++row) {
        names << list_->item(row)->text();
    }
    return names;
}

void AppChooser::showMatches(const QString& query) {
    list_->clear();
    for (const InstalledApps::App& app : AppSearch::filter(apps_, query.toStdString())) {
        auto* item = new QListWidgetItem(QString::fromStdString(app.name), list_);
        item->setData(idRole, QString::fromStdString(app.bundleID));
        item->setToolTip(QString::fromStdString(app.name));
    }
    const bool none = list_->count() == 0;
    // An empty list with no apps at all says so. Otherwise the message names the trimmed query
    // that matched nothing.
    if (none) {
        empty_->setText(apps_.empty() ? QString("No apps are installed.")
                                      : QString("No app called \u201C%1\u201D.").arg(query.trimmed()));
    }
    empty_->setVisible(none);
    list_->setVisible(!none);
    // The top match is made current, so Enter in the field chooses it straight away.
    list_->setCurrentRow(none ? -1 : 0);
    setChoosable(!none);
}

void AppChooser::setChoosable(bool choosable) {
    choose_->setEnabled(choosable);
    // The sun button has no disabled look of its own: it fades, as the describe card's does.
    auto* faded = qobject_cast<QGraphicsOpacityEffect*>(choose_->graphicsEffect());
    if (faded == nullptr) {
        faded = new QGraphicsOpacityEffect(choose_);
        choose_->setGraphicsEffect(faded);
    }
    // The opacity is always set, and only the effect's enabling follows choosable.
    faded->setOpacity(chooserDisabledOpacity);
    // Off rather than at full opacity: an effect at 1.0 draws nothing when the window is rendered
    // into an image, and costs an offscreen pass on screen for no change.
    faded->setEnabled(!choosable);
}

void AppChooser::chooseCurrent() {
    const QListWidgetItem* item = list_->currentItem();
    // The list is hidden exactly when it is empty. With no current item there is nothing to
    // choose, and the dialog stays open.
    if (item == nullptr || list_->isHidden()) {
        return;
    }
    chosen_ = item->data(idRole).toString().toStdString();
    accept();
}

bool AppChooser::eventFilter(QObject* watched, QEvent* event) {
    // Only key presses in the search field are taken. Every other key and every other widget goes
    // on to QDialog as usual.
    if (watched == search_ && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        switch (key->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            chooseCurrent();
            return true;
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown: {
            // The list moves while the keyboard stays in the field, so typing can go on.
            const int step = key->key() == Qt::Key_Up ? -1 : key->key() == Qt::Key_Down ? 1
                             : key->key() == Qt::Key_PageUp ? -8 : 8;
            // With an empty list the key is still consumed, so the field's own handling of it
            // never runs.
            if (list_->count() > 0) {
                list_->setCurrentRow(std::clamp(list_->currentRow() + step, 0, list_->count() - 1));
            }
            return true;
        }
        default:
            break;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// Drawn under the card and the footer, with no frame or border of its own.
void AppChooser::paintEvent(QPaintEvent*) {
    // A small sky, as the editor's: deep at the top, pale where the footer sits.
    QPainter painter(this);
    QLinearGradient sky(0, 0, 0, height());
    sky.setColorAt(0, Sky::skyTop());
    sky.setColorAt(1, Sky::skyBottom());
    painter.fillRect(rect(), sky);
}

} // namespace ostrel::ui
