#pragma once

#include <QColor>
#include <QImage>
#include <QPoint>
#include <QWidget>

class QLineEdit;

namespace ostrel::ui {

// The soft shadow under a name typed over the sky, drawn behind its field from a picture kept until
// what the field shows changes (its text or placeholder, font, size, focus line or scroll). As a
// graphics effect on the field, the shadow was blurred again at every paint of the field, each
// blink of its text cursor included; the cursor itself casts none here.
//
// It stands over the field's place, a blur's width larger on every side, below the field and
// transparent to the mouse.
//
// Threading: the GUI thread only.
class NameShadow : public QWidget {
    Q_OBJECT
public:
    static constexpr int blurRadius = 12;
    static constexpr QPoint offset{0, 2};

    // field: a sibling, shown above this; it must outlive this.
    NameShadow(QLineEdit& field, QColor color, QWidget* parent);
    ~NameShadow() override;

    // Draws the picture again if what the field shows has changed.
    void refresh();
    // The picture drawn (premultiplied, the field's top-left at blurRadius, blurRadius).
    const QImage& picture() const { return picture_; }
    // How many times the picture was drawn.
    int drawings() const { return drawings_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLineEdit& field_;
    QColor color_;
    QLineEdit* twin_; // the field as it looks, without a cursor: what the shadow is cast from
    QImage picture_;
    QString drawnKey_;
    int drawings_ = 0;
};

} // namespace ostrel::ui
