#pragma once

#include <QHash>
#include <QImage>
#include <QSize>
#include <QString>
#include <QStringList>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace ostrel::ui {

// The cloud art of the windows (frames, drifting clouds, grain, fades), read once per name and
// kept for the life of the process. Art is our own SVG drawn at its natural size; a name with no
// file, or a file that will not render, gives an empty image, and that too is kept, so a missing
// file is looked for only once.
//
// Drawing SVG is slow (a window's frame takes milliseconds), so the application has a worker draw
// what its windows use as it starts (prepare), and no window's opening draws it on the GUI thread.
// A name asked for before the worker came to it is drawn at once by the caller; one the worker is
// drawing at that moment is waited for, which never takes longer than drawing it.
//
// Threading: any thread; the images are shared copies. The worker, once started, waits for more
// to draw until the art is stopped or destroyed.
class CloudArt {
public:
    // Art looked up as folder/NAME.svg; the application's art is under ":/Clouds".
    explicit CloudArt(QString folder);
    // Waits for the worker to finish the name in hand; it draws no more.
    ~CloudArt();
    // The same, before the process's end: the worker draws with the GUI's painting engine, so the
    // application stops it before the QApplication goes (the shared art outlives it). A name asked
    // for later is still drawn by the caller.
    void stop();

    CloudArt(const CloudArt&) = delete;
    CloudArt& operator=(const CloudArt&) = delete;

    // The art called name, rendered at twice its natural size (device pixel ratio 2, so it stays
    // sharp on dense screens and when stretched a little); null when missing.
    QImage image(const QString& name);

    // The art called name drawn straight to pixels, stretched (a window's frame at its size on its
    // screen: sharper than a scaled copy, and nothing to scale when painting), device pixel ratio
    // 1 (the caller sets its own); null when missing or pixels is empty. Kept per name and size.
    QImage image(const QString& name, QSize pixels);

    // One piece of art, at twice its natural size or at a size of its own.
    struct Piece {
        QString name;
        QSize pixels; // empty: twice the natural size
    };

    // Draws pieces on a worker thread, in order, and keeps them; pieces already kept are skipped.
    // A later call's pieces are drawn after the earlier ones.
    void prepare(const std::vector<Piece>& pieces);

    // Whether every piece asked for has been drawn, waiting up to wait for it (tests, benchmarks).
    bool prepared(std::chrono::milliseconds wait = {});

    // What the application's windows draw at start and on opening: their frames at their size on a
    // screen of device pixel ratio ratio, the grain, the fades and the drifting clouds.
    static std::vector<Piece> windowArt(qreal ratio);

    // The process-wide art of the application.
    static CloudArt& shared();

private:
    using Key = std::pair<QString, QSize>;
    struct KeyLess {
        bool operator()(const Key& a, const Key& b) const;
    };

    QImage kept(const Piece& piece);
    QImage draw(const Piece& piece) const;
    void work();

    QString folder_;
    std::mutex mutex_;
    std::condition_variable drawn_;   // a piece was kept
    std::condition_variable waiting_; // pieces to draw, or stopping
    std::map<Key, QImage, KeyLess> cache_;
    std::set<Key, KeyLess> drawing_;
    std::vector<Piece> queue_;
    bool working_ = false; // the worker has taken a piece and not kept it yet
    bool stopping_ = false;
    std::thread worker_;
};

} // namespace ostrel::ui
