/*
 * Casts a blurred shadow of a line edit. A hidden, frameless, unfocusable twin copies the field's
 * look and is rendered into an image with a blur-radius margin on every side. That image is
 * reduced to its alpha, blurred with repeated box blurs and filled with the shadow colour. refresh
 * runs on the field's text and cursor signals and on its focus, geometry, font, style and palette
 * events. It moves this widget on each call, but redraws the picture only when a key of what the
 * field shows has changed.
 */
#include "ui/editor/NameShadow.hpp"

#include <QEvent>
#include <QLineEdit>
#include <QPainter>

#include <algorithm>
#include <vector>

namespace ostrel::ui {

namespace {

// One box blur of radius r along a line of n values, every stride apart.
void boxLine(uchar* line, int n, int stride, int r, std::vector<int>& scratch) {
    // Results go to scratch first, because the running sum still reads original values behind and
    // ahead of the current one.
    scratch.assign(std::size_t(n), 0);
    int sum = 0;
    const int width = 2 * r + 1;
    for (int i = -r; i <= r; ++i) {
        // Values beyond either end count as zero, so the line fades toward transparent at its
        // edges.
        sum += (i >= 0 && i < n) ? line[i * stride] : 0;
    }
    for (int i = 0; i < n; ++i) {
        // Integer mean of the window: with r = 1 and values 0, 90, 0, the first position gets (0 +
        // 0 + 90) / 3 = 30.
        scratch[std::size_t(i)] = sum / width;
        const int leaving = i - r;
        const int coming = i + r + 1;
        sum -= (leaving >= 0) ? line[leaving * stride] : 0;
        sum += (coming < n) ? line[coming * stride] : 0;
    }
    for (int i = 0; i < n; ++i) {
        line[i * stride] = uchar(scratch[std::size_t(i)]);
    }
}

// Three box blurs each way: close to a Gaussian blur of about radius's reach.
void blur(QImage& alpha, int radius) {
    // Three passes of radius/3 reach about radius overall, and r stays at least 1: blurRadius 12
    // at ratio 2 gives 24, so r = 8.
    const int r = std::max(1, radius / 3);
    std::vector<int> scratch;
    for (int pass = 0; pass < 3; ++pass) {
        for (int y = 0; y < alpha.height(); ++y) {
            boxLine(alpha.scanLine(y), alpha.width(), 1, r, scratch);
        }
        for (int x = 0; x < alpha.width(); ++x) {
            // Columns are walked from bits() with bytesPerLine as the stride, since scanlines may
            // be padded.
            boxLine(alpha.bits() + x, alpha.height(), int(alpha.bytesPerLine()), r, scratch);
        }
    }
}

} // namespace

NameShadow::NameShadow(QLineEdit& field, QColor color, QWidget* parent)
    : QWidget(parent), field_(field), color_(color), twin_(new QLineEdit(this)) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    twin_->setFocusPolicy(Qt::NoFocus);
    twin_->setFrame(false);
    twin_->hide();
    field_.installEventFilter(this);
    connect(&field_, &QLineEdit::textChanged, this, &NameShadow::refresh);
    connect(&field_, &QLineEdit::cursorPositionChanged, this, &NameShadow::refresh);
    refresh();
}

NameShadow::~NameShadow() {
    // Stops the field from sending events to a filter that is going away.
    field_.removeEventFilter(this);
}

bool NameShadow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == &field_) {
        switch (event->type()) {
        case QEvent::FocusIn:
        case QEvent::FocusOut:
        case QEvent::Resize:
        case QEvent::Move:
        case QEvent::FontChange:
        case QEvent::StyleChange:
        case QEvent::PaletteChange:
            refresh();
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void NameShadow::refresh() {
    const bool focused = field_.hasFocus();
    // Everything that changes the field's drawing, joined with a NUL so neighbouring parts cannot
    // run together into the same key.
    const QString key = QStringList{field_.text(), field_.placeholderText(), field_.font().toString(),
                                    QString::number(field_.width()), QString::number(field_.height()),
                                    QString::number(field_.cursorPosition()), focused ? "f" : "", field_.styleSheet()}
                            .join(QChar(0));
    // Placed on every call, before the key check, so a moved field takes its shadow along even
    // when the picture is kept.
    setGeometry(field_.geometry().adjusted(-blurRadius, -blurRadius, blurRadius, blurRadius).translated(offset));
    if (key == drawnKey_) {
        return;
    }
    drawnKey_ = key;

    // The field as drawn, but never focused (so without a cursor): its focus line is put back by
    // taking the focused look's rules as its own.
    QString style = field_.styleSheet();
    if (focused) {
        style.replace(QStringLiteral(":focus"), QString());
    }
    if (twin_->styleSheet() != style) {
        twin_->setStyleSheet(style);
    }
    twin_->setPalette(field_.palette());
    twin_->setFont(field_.font());
    twin_->resize(field_.size());
    twin_->setPlaceholderText(field_.placeholderText());
    twin_->setText(field_.text());
    // The cursor position decides how far a long text is scrolled, so the twin shows the same part
    // of it.
    twin_->setCursorPosition(field_.cursorPosition());

    const qreal ratio = devicePixelRatioF();
    const QSize area = field_.size() + QSize(2 * blurRadius, 2 * blurRadius);
    // Sized in device pixels with the ratio set, so the shadow is as sharp as the screen.
    QImage cast(area * ratio, QImage::Format_ARGB32_Premultiplied);
    cast.setDevicePixelRatio(ratio);
    cast.fill(Qt::transparent);
    twin_->render(&cast, QPoint(blurRadius, blurRadius), QRegion(), QWidget::DrawChildren);
    // Only the alpha is kept; the blur works on these single bytes.
    QImage alpha = cast.convertToFormat(QImage::Format_Alpha8);
    blur(alpha, int(blurRadius * ratio));

    picture_ = QImage(area * ratio, QImage::Format_ARGB32_Premultiplied);
    picture_.setDevicePixelRatio(ratio);
    picture_.fill(Qt::transparent);
    QPainter painter(&picture_);
    painter.drawImage(QPoint(0, 0), alpha);
    // SourceIn keeps the colour only where the blurred alpha lies, which gives the shadow both its
    // colour and its softness.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(QRect(QPoint(0, 0), area), color_);
    painter.end();
    ++drawings_;
    update();
}

void NameShadow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.drawImage(QPoint(0, 0), picture_);
}

} // namespace ostrel::ui
