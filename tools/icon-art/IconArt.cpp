// Draws the application's icon at the sizes the desktop's icon theme wants, from its one SVG, while
// the application builds: `ostrel-icon-art SVG FOLDER SIZE...` writes FOLDER/NxN/apps/NAME.png for
// each size, NAME being the SVG's own file name. Exit status 1 with a line on stderr when the SVG
// does not load or a file cannot be written.

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <cstdlib>
#include <iostream>

int main(int argc, char** argv) {
    if (argc < 4) {
        std::cerr << "usage: ostrel-icon-art SVG FOLDER SIZE...\n";
        return 1;
    }
    // Drawing needs a GUI application: offscreen, never the user's display.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    int noArguments = 1;
    QGuiApplication application(noArguments, argv);
    const QString svg = QString::fromLocal8Bit(argv[1]);
    QSvgRenderer renderer(svg);
    if (!renderer.isValid()) {
        std::cerr << "ostrel-icon-art: cannot read " << argv[1] << '\n';
        return 1;
    }
    const QString name = QFileInfo(svg).completeBaseName();
    for (int index = 3; index < argc; ++index) {
        const int size = std::atoi(argv[index]);
        if (size <= 0) {
            std::cerr << "ostrel-icon-art: no size: " << argv[index] << '\n';
            return 1;
        }
        QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter);
        painter.end();
        const QString folder = QString::fromLocal8Bit(argv[2]) + QStringLiteral("/%1x%1/apps").arg(size);
        const QString file = folder + "/" + name + ".png";
        if (!QDir().mkpath(folder) || !image.save(file, "PNG")) {
            std::cerr << "ostrel-icon-art: cannot write " << file.toStdString() << '\n';
            return 1;
        }
    }
    return 0;
}
