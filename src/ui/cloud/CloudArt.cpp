/*
 * Renders named SVG art to images and caches each result per name and size, with a background
 * thread that draws a queued list ahead of use. Callers and the worker both go through kept().
 * Under one mutex, kept() returns a cached image, waits on drawn_ while another thread has the
 * same key in drawing_, or claims the key and draws it with the mutex unlocked. prepare() queues
 * pieces and starts the worker on first use, and work() pops them front first. stop() clears the
 * queue and joins the worker; later requests still draw on the calling thread.
 */
#include "ui/cloud/CloudArt.hpp"

#include "ui/cloud/CloudWindow.hpp"

#include <QFileInfo>
#include <QPainter>
#include <QSvgRenderer>

#include <tuple>

namespace ostrel::ui {
namespace {

// A piece with no pixel size is drawn at twice the SVG's default size and tagged with this ratio,
// so it still lays out at its natural size.
constexpr qreal pixelRatio = 2;

} // namespace

// Orders by name, then width, then height; QSize has no operator<, so the map and set need this.
bool CloudArt::KeyLess::operator()(const Key& a, const Key& b) const {
    return std::tuple(a.first, a.second.width(), a.second.height()) <
           std::tuple(b.first, b.second.width(), b.second.height());
}

CloudArt::CloudArt(QString folder) : folder_(std::move(folder)) {}

CloudArt::~CloudArt() { stop(); }

void CloudArt::stop() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
        // Queued pieces are dropped; the piece in hand is finished before join() returns.
        queue_.clear();
    }
    // Wakes an idle worker so that it sees stopping_.
    waiting_.notify_all();
    if (worker_.joinable()) worker_.join();
}

QImage CloudArt::draw(const Piece& piece) const {
    const QString path = folder_ + '/' + piece.name + ".svg";
    if (!QFileInfo::exists(path)) return {};
    QSvgRenderer svg(path);
    const QSize natural = svg.defaultSize();
    if (!svg.isValid() || natural.isEmpty()) return {};
    // Example: a 190×217 SVG asked for with empty pixels renders to 380×434 at ratio 2; asked for
    // with pixels 570×652, it is stretched to exactly that at ratio 1.
    const QSize pixels = piece.pixels.isEmpty() ? natural * pixelRatio : piece.pixels;
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    svg.render(&painter);
    painter.end();
    if (piece.pixels.isEmpty()) image.setDevicePixelRatio(pixelRatio);
    return image;
}

QImage CloudArt::kept(const Piece& piece) {
    // Every empty size becomes QSize(), so all empty requests share one key.
    const Key key(piece.name, piece.pixels.isEmpty() ? QSize() : piece.pixels);
    std::unique_lock lock(mutex_);
    for (;;) {
        if (auto found = cache_.find(key); found != cache_.end()) return found->second;
        if (!drawing_.contains(key)) break;
        // The worker is drawing it now: that ends sooner than drawing it again here.
        drawn_.wait(lock);
    }
    // Claimed under the mutex, so another caller with the same key waits instead of drawing it
    // twice.
    drawing_.insert(key);
    lock.unlock();
    // Drawn without the mutex, so other names can be looked up and drawn meanwhile.
    QImage image = draw(piece);
    lock.lock();
    drawing_.erase(key);
    cache_.emplace(key, image);
    // Wakes threads waiting on this key and any caller in prepared().
    drawn_.notify_all();
    return image;
}

QImage CloudArt::image(const QString& name) { return kept({name, QSize()}); }

QImage CloudArt::image(const QString& name, QSize pixels) {
    // Returned here because an empty size would otherwise mean the doubled natural size.
    if (pixels.isEmpty()) return {};
    return kept({name, pixels});
}

void CloudArt::prepare(const std::vector<Piece>& pieces) {
    const std::lock_guard lock(mutex_);
    if (stopping_) return;
    queue_.insert(queue_.end(), pieces.begin(), pieces.end());
    if (!worker_.joinable()) worker_ = std::thread([this] { work(); });
    waiting_.notify_all();
}

bool CloudArt::prepared(std::chrono::milliseconds wait) {
    std::unique_lock lock(mutex_);
    // Done means nothing queued, no key being drawn and no piece held by the worker; a zero wait
    // checks once.
    return drawn_.wait_for(lock, wait, [this] { return queue_.empty() && drawing_.empty() && !working_; });
}

void CloudArt::work() {
    for (;;) {
        Piece piece;
        {
            std::unique_lock lock(mutex_);
            waiting_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (stopping_) return;
            piece = queue_.front();
            queue_.erase(queue_.begin());
            working_ = true;
        }
        // Goes through kept(), so a piece already cached is skipped and one a caller is drawing is
        // waited for.
        kept(piece);
        const std::lock_guard lock(mutex_);
        // Cleared only after the keep, so prepared() cannot report done between the pop and the
        // keep.
        working_ = false;
        drawn_.notify_all();
    }
}

std::vector<CloudArt::Piece> CloudArt::windowArt(qreal ratio) {
    // Example: at ratio 2 a 380×435 frame becomes 760×870 pixels.
    const auto at = [ratio](QSize size) { return (QSizeF(size) * ratio).toSize(); };
    // In the order they are first shown: the tray's panel first, Home next.
    std::vector<Piece> pieces{{"menu-5-frame", at({380, 435})}, {"menu-6-frame", at({380, 470})},
                              {"menu-7-frame", at({380, 505})}, {"grain", {}},
                              {"fade-top", {}},                 {"fade-bottom", {}},
                              {"home-frame", at(CloudWindow::homeSize)}, {"banner-frame", {}},
                              {"settings-frame", at(CloudWindow::settingsSize)},
                              {"editor-frame", at(CloudWindow::editorSize)},
                              {"onboarding-frame", at(CloudWindow::onboardingSize)},
                              {"export-frame", at(CloudWindow::exportSize)},
                              {"thought-frame", {}},            {"thought-dot-big", {}},
                              {"thought-dot-small", {}},        {"nuvo-1", {}},
                              {"nuvo-2", {}},                   {"nuvo-3", {}}};
    return pieces;
}

CloudArt& CloudArt::shared() {
    static CloudArt art(QStringLiteral(":/Clouds"));
    return art;
}

} // namespace ostrel::ui
