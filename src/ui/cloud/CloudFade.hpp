#pragma once

#include <QGraphicsEffect>
#include <QImage>

class QScrollArea;
class QWidget;

namespace ostrel::ui {

// Fades a widget out towards its top and bottom edges, as scrolling text in the cloud windows
// does: the widget is drawn offscreen and its alpha multiplied by a mask of three bands, the
// "fade-top" art stretched over the top `height` pixels, full opacity in between, and the
// "fade-bottom" art stretched over the bottom `height` pixels. Only the art's alpha counts.
//
// Meant for a widget inside a window (Qt draws no graphics effect on a top-level widget). An edge
// whose art is missing is not faded. A widget shorter than twice the height gives each
// fade half of it.
//
// Threading: the GUI thread only.
class CloudFade : public QGraphicsEffect {
    Q_OBJECT
public:
    CloudFade(int height, QImage top, QImage bottom, QObject* parent = nullptr);

    int height() const { return height_; }

    // Sets aside the memory fades draw their pages into, for pages up to pixels (device pixels),
    // so that no window's first paint maps it (the application's start does this).
    static void reserve(QSize pixels);

protected:
    void draw(QPainter* painter) override;

private:
    int height_;
    QImage top_;
    QImage bottom_;
};

// Installs a CloudFade of height on content with the application's fade art (CloudArt::shared()),
// replacing any graphics effect it had; content owns the effect.
CloudFade* cloudFade(QWidget* content, int height);

// The scrolling page of a cloud window at frame in parent: no frame, no scroll bars, see-through,
// its content as wide as it, faded at top and bottom by fadeHeight, and scrolled so the focused
// control stays in view. A still one (live false, a picture) does not scroll.
QScrollArea* cloudPageArea(QWidget* parent, const QRect& frame, int fadeHeight, bool live);

} // namespace ostrel::ui
