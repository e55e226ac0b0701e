/*
 * Keeps one picture per key (item id, size and dpr) in kept_. icon() returns the entry at once and
 * starts look() when the entry is new or stale. look() runs ItemPicture on a one-thread pool, then
 * queues found() back onto the GUI thread, which stores the result and emits arrived() when it
 * changed. pending_ counts looks whose found() has not yet run; queued_ counts looks the worker
 * has not yet finished.
 */
#include "ui/theme/ItemIconKeeper.hpp"

#include "platform/linux/xdg/IconThemeFiles.hpp"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>

namespace ostrel::ui {
namespace {

ItemIconKeeper* theKeeper = nullptr;

QImage placeholderOf(QSize size, qreal dpr) {
    // For 18x18 at dpr 2 this is a 36x36 image with ratio 2, so it takes the same logical room as
    // the picture that replaces it.
    QImage image((QSizeF(size) * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    image.setDevicePixelRatio(dpr);
    return image;
}

} // namespace

ItemIconKeeper& ItemIconKeeper::instance() {
    if (theKeeper == nullptr)
        theKeeper = new ItemIconKeeper(QCoreApplication::instance());
    return *theKeeper;
}

void ItemIconKeeper::stop() {
    delete theKeeper;
}

ItemIconKeeper::ItemIconKeeper(QObject* parent) : QObject(parent) {
    // One worker: the pictures come in the order they were asked for (the first rows first), and
    // the GUI thread keeps the other cores.
    pool_.setMaxThreadCount(1);
    pool_.setObjectName("item icons");
}

ItemIconKeeper::~ItemIconKeeper() {
    // Set first so that tasks still waiting in the pool return at once; clear() drops the
    // unstarted ones and waitForDone() waits for the one in hand.
    stopping_ = true;
    pool_.clear();
    pool_.waitForDone();
    if (theKeeper == this)
        theKeeper = nullptr;
}

QString ItemIconKeeper::keyOf(const Item& item, QSize size, qreal dpr) {
    // For an item "a" at 18x18 and dpr 2 this gives "a@18x18*2".
    return QString::fromStdString(item.id()) + QString("@%1x%2*%3").arg(size.width()).arg(size.height()).arg(dpr);
}

QImage ItemIconKeeper::icon(const Item& item, const Workspace& workspace, QSize size, qreal dpr) {
    const ItemPicture::Request request = ItemPicture::request(item, workspace, size, dpr);
    // Entries of kind none are never stored, so they never cause a look or an arrival.
    if (request.source == ItemPicture::Request::Source::none)
        return ItemPicture::fallback(request); // a symbol of our own: nothing to look for
    const QString key = keyOf(item, size, dpr);
    auto kept = kept_.find(key);
    if (kept == kept_.end()) {
        kept = kept_.insert(key, Kept{placeholderOf(size, dpr), false, request, {}, round_, false});
        look(key, request);
        return kept->image;
    }
    // An entry is stale after recheck(), when the desktop entry path or theme folders changed, or
    // when it is more than 10 s old; it is only looked at again once its first result is in and no
    // look is running.
    const bool stale = kept->round != round_ || kept->request != request ||
                       std::chrono::steady_clock::now() - kept->foundAt > recheckAfter;
    if (stale && !kept->looking && kept->found) {
        kept->round = round_;
        look(key, request);
    }
    return kept->image;
}

void ItemIconKeeper::look(const QString& key, const ItemPicture::Request& request) {
    kept_[key].looking = true;
    ++pending_;
    ++queued_;
    // queued_ is raised on the GUI thread before the task starts, so a batch queued together keeps
    // the listing alive until its last look ends.
    pool_.start([this, key, request] {
        if (stopping_)
            return;
        // The worker is the only thread that touches listing_, and it reuses the listing for as
        // long as the theme folders and theme stay the same.
        if (!listing_ || listedFolders_ != request.themeFolders || listedTheme_ != request.theme) {
            listing_ = ItemPicture::listing(request);
            listedFolders_ = request.themeFolders;
            listedTheme_ = request.theme;
        }
        std::optional<QImage> image = ItemPicture::draw(request, listing_.get());
        // Once the last queued look has finished, the listing is dropped, so the next batch lists
        // the folders again and sees newly installed files.
        if (--queued_ == 0)
            listing_.reset();
        QMetaObject::invokeMethod(
            this, [this, key, request, image = std::move(image)] { found(key, request, image); },
            Qt::QueuedConnection);
    });
}

void ItemIconKeeper::found(const QString& key, const ItemPicture::Request& request, const std::optional<QImage>& image) {
    --pending_;
    const auto kept = kept_.find(key);
    if (kept == kept_.end())
        return; // forgotten meanwhile
    // A failed look stores the fallback and marks the entry found, so it is not looked for again
    // until it goes stale.
    const QImage picture = image ? *image : ItemPicture::fallback(request);
    const bool changed = !kept->found || kept->image != picture;
    kept->image = picture;
    kept->found = true;
    kept->request = request;
    kept->foundAt = std::chrono::steady_clock::now();
    kept->looking = false;
    if (changed)
        Q_EMIT arrived(key, picture);
}

void ItemIconKeeper::recheck() {
    // Lazy: nothing is looked for now; each entry is looked for again the next time icon() asks
    // for it.
    ++round_;
}

void ItemIconKeeper::forget() {
    pool_.waitForDone();
    // What the worker found is still queued to arrive: let it, then drop everything.
    QCoreApplication::sendPostedEvents(this);
    kept_.clear();
}

bool ItemIconKeeper::settle(std::chrono::milliseconds within) {
    const QDeadlineTimer deadline(within);
    while (pending_ > 0 && !deadline.hasExpired()) {
        QCoreApplication::sendPostedEvents(this);
        // Waits up to 10 ms for more events rather than spinning while the worker is busy.
        if (pending_ > 0)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
    }
    return pending_ == 0;
}

} // namespace ostrel::ui
