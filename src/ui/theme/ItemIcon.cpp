/*
 * Routes item icon requests either to ItemPicture, drawing now on the calling thread, or to the
 * process-wide ItemIconKeeper, which answers at once and delivers the found picture later.
 * follow() joins the two halves of the keeper: the current picture, then every later arrival for
 * the same key.
 */
#include "ui/theme/ItemIcon.hpp"

#include "ui/theme/ItemIconKeeper.hpp"
#include "ui/theme/ItemPicture.hpp"

#include <QDir>
#include <QStandardPaths>

namespace ostrel::ui::ItemIcon {

QStringList themeSearchPaths() {
    // The home folder's .icons comes first, then each generic data folder's icons, in the order
    // QStandardPaths lists them.
    QStringList paths{QDir::homePath() + "/.icons"};
    for (const QString& data : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation)) {
        paths << data + "/icons";
    }
    return paths;
}

QImage icon(const Item& item, const Workspace& workspace, QSize size, qreal dpr) {
    const ItemPicture::Request request = ItemPicture::request(item, workspace, size, dpr);
    // Any read that yields nothing falls back to the symbol of the item's kind, so an image always
    // comes back.
    return ItemPicture::draw(request).value_or(ItemPicture::fallback(request));
}

QImage kept(const Item& item, const Workspace& workspace, QSize size, qreal dpr) {
    return ItemIconKeeper::instance().icon(item, workspace, size, dpr);
}

void follow(QObject* context, const Item& item, const Workspace& workspace, QSize size, qreal dpr,
            std::function<void(const QImage&)> show) {
    ItemIconKeeper& keeper = ItemIconKeeper::instance();
    // show runs once right away with what is kept or the placeholder, before any arrival can reach
    // it.
    show(keeper.icon(item, workspace, size, dpr));
    // With context as the receiver, the connection ends when context is destroyed, so show is
    // never called after that.
    QObject::connect(&keeper, &ItemIconKeeper::arrived, context,
                     [key = ItemIconKeeper::keyOf(item, size, dpr), show = std::move(show)](
                         const QString& arrivedKey, const QImage& image) {
                         if (arrivedKey == key)
                             show(image);
                     });
}

QString description(const Item& item) {
    return item.kind() == Item::Kind::page ? "Web page" : QString();
}

} // namespace ostrel::ui::ItemIcon
