#pragma once

#ifndef Q_MOC_RUN
#include "core/episodes/Item.hpp"
#include "platform/Workspace.hpp"
#include "ui/theme/ItemPicture.hpp"
#endif

#include <QHash>
#include <QImage>
#include <QObject>
#include <QString>
#include <QThreadPool>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>

// The process's item icons (ItemIcon), found once each on a worker and kept. Opening a window
// used to read every app's desktop entry and probe the icon theme's folders on the GUI thread; a
// window now gets what is kept at once, or a transparent placeholder of the same size, and the
// picture arrives a moment later (arrived()).
//
// Kept pictures are not trusted for ever: one asked for again after recheckAfter, or after
// recheck(), or whose app now has another desktop entry, is looked for again in the background
// (the kept one is shown meanwhile) and arrives again only when it changed. So a newly installed
// app shows its icon at the next opening, without any opening waiting for it.
//
// Threading: the GUI thread only; the finding runs on a worker thread of its own, and touches no
// application-wide state (ItemPicture).
namespace ostrel::ui {

class ItemIconKeeper : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::seconds recheckAfter{10};

    // The keeper of this process, made at its first use and owned by the application object.
    static ItemIconKeeper& instance();
    // Ends the keeper, waiting for the picture in hand: its worker draws with the GUI's painting
    // engine, so the application ends it before the QApplication's own teardown begins.
    static void stop();

    // What arrived() names an icon by.
    static QString keyOf(const Item& item, QSize size, qreal dpr);

    // The kept picture of item at size and dpr; else a transparent placeholder of that size, and
    // the picture asked for. A page's symbol and an uninstalled app's fallback come at once.
    QImage icon(const Item& item, const Workspace& workspace, QSize size, qreal dpr);

    // Every kept picture is looked for again the next time it is asked for.
    void recheck();
    // Forgets every kept picture (after waiting for the worker): the next opening is a first one.
    void forget();
    // Whether nothing is being looked for.
    bool settled() const { return pending_ == 0; }
    // Runs the GUI thread's events until settled, for at most within; whether it settled.
    bool settle(std::chrono::milliseconds within);

Q_SIGNALS:
    // A picture was found for key, the first time or different from the one kept before.
    void arrived(const QString& key, const QImage& image);

private:
    explicit ItemIconKeeper(QObject* parent);
    ~ItemIconKeeper() override;

    struct Kept {
        QImage image;
        bool found = false; // image is the picture (or fallback) found, not the placeholder
        ItemPicture::Request request;
        std::chrono::steady_clock::time_point foundAt;
        std::uint64_t round = 0;
        bool looking = false;
    };

    void look(const QString& key, const ItemPicture::Request& request);
    void found(const QString& key, const ItemPicture::Request& request, const std::optional<QImage>& image);

    QHash<QString, Kept> kept_;
    // The worker's: the icon theme's files listed once for the pictures asked for together (a
    // window's), dropped when the worker has nothing left, so a later look sees new files.
    std::unique_ptr<IconThemeFiles::Listing> listing_;
    QStringList listedFolders_;
    QString listedTheme_;
    std::atomic<int> queued_{0};
    QThreadPool pool_;
    std::atomic<bool> stopping_{false};
    int pending_ = 0;
    std::uint64_t round_ = 0;
};

} // namespace ostrel::ui
