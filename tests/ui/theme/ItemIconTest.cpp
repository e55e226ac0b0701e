#include "ui/theme/ItemIcon.hpp"

#include "platform/sim/SimulatedMachine.hpp"
#include "support/TempDir.hpp"
#include "ui/theme/Icons.hpp"
#include "ui/theme/ItemIconKeeper.hpp"
#include "ui/theme/Sky.hpp"

#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QSignalSpy>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace ostrel::ui {
namespace {

namespace fs = std::filesystem;

// Sets environment variables for one test and puts back what was there.
class ScopedEnvironment {
public:
    void set(const char* name, const std::string& value) {
        if (!saved.contains(name)) {
            const char* old = std::getenv(name);
            saved[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        setenv(name, value.c_str(), 1);
    }
    ~ScopedEnvironment() {
        for (const auto& [name, value] : saved) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
    }

private:
    std::map<std::string, std::optional<std::string>> saved;
};

void writePng(const fs::path& path, QColor color, int side = 48) {
    fs::create_directories(path.parent_path());
    QImage image(side, side, QImage::Format_ARGB32);
    image.fill(color);
    ASSERT_TRUE(image.save(QString::fromStdString(path.string()), "PNG"));
}

const std::string brokenSvg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"48\" height=\"48\"><rect";

// A big red letter, sized as drawing programs write it: on the inner span, with the outer text's
// line height at 0 %.
const std::string letteredSvg = R"(<svg xmlns="http://www.w3.org/2000/svg" width="48" height="48">
<text x="2" y="44" style="line-height:0%;font-family:'DejaVu Sans';fill:#ff0000"><tspan x="2" y="44"
style="font-size:56px;line-height:1.25">X</tspan></text></svg>)";

// Counts what Qt logs while it lives.
class QtLog {
public:
    QtLog() : previous_(qInstallMessageHandler(&QtLog::handle)) { current = this; }
    ~QtLog() {
        qInstallMessageHandler(previous_);
        current = nullptr;
    }
    std::vector<std::string> lines;

private:
    static void handle(QtMsgType, const QMessageLogContext&, const QString& message) {
        if (current)
            current->lines.push_back(message.toStdString());
    }
    static inline QtLog* current = nullptr;
    QtMessageHandler previous_;
};

// The application's font as the application sets it: in pixels, which QtSvg's text cannot size.
class PixelSizedFont {
public:
    PixelSizedFont() : saved_(QGuiApplication::font()) {
        QFont font = saved_;
        font.setPixelSize(13);
        QGuiApplication::setFont(font);
    }
    ~PixelSizedFont() { QGuiApplication::setFont(saved_); }

private:
    QFont saved_;
};

std::string desktopEntry(const std::string& iconLine) {
    return "[Desktop Entry]\nType=Application\nName=Test\nExec=test\n" + iconLine + "\n";
}

// A home and a data folder of our own, holding a tiny hicolor theme, a pixmap, a picture file and
// the desktop entries of a few apps installed on a simulated machine.
class ItemIconTest : public testing::Test {
protected:
    void SetUp() override {
        environment.set("HOME", (temp / "home").string());
        environment.set("XDG_DATA_HOME", (temp / "home/.local/share").string());
        environment.set("XDG_DATA_DIRS", (temp / "data").string());
        fs::create_directories(temp / "home/.local/share");
        const fs::path theme = temp / "data/icons/hicolor";
        fs::create_directories(theme);
        temp.write("data/icons/hicolor/index.theme",
                   "[Icon Theme]\nName=Hicolor\nDirectories=48x48/apps,48x48/mimetypes,16x16/apps,scalable/apps\n\n"
                   "[48x48/apps]\nSize=48\nContext=Applications\nType=Threshold\n\n"
                   "[16x16/apps]\nSize=16\nContext=Applications\nType=Threshold\n\n"
                   "[scalable/apps]\nSize=128\nMinSize=1\nMaxSize=256\nContext=Applications\nType=Scalable\n\n"
                   "[48x48/mimetypes]\nSize=48\nContext=MimeTypes\nType=Threshold\n");
        writePng(theme / "48x48/apps/ostrel-test-green.png", Qt::green);
        writePng(theme / "48x48/mimetypes/ostrel-test-notes.png", Qt::blue);
        writePng(theme / "48x48/mimetypes/text-x-generic.png", Qt::cyan);
        // A MIME database of our own (read from the XML when there is no compiled cache).
        fs::create_directories(temp / "data/mime/packages");
        temp.write("data/mime/packages/ostrel-test.xml", R"(<?xml version="1.0" encoding="UTF-8"?>
<mime-info xmlns="http://www.freedesktop.org/standards/shared-mime-info">
  <mime-type type="text/x-ostrel-notes">
    <comment>Notes</comment>
    <icon name="ostrel-test-notes"/>
    <generic-icon name="text-x-generic"/>
    <glob pattern="*.ostrelnotes"/>
  </mime-type>
  <mime-type type="text/x-ostrel-plan">
    <comment>Plan</comment>
    <generic-icon name="text-x-generic"/>
    <glob pattern="*.ostrelplan"/>
  </mime-type>
</mime-info>
)");
        // Pictures Qt's icon loader cannot draw: an SVG that does not parse, with PNG sizes beside
        // it and without; and one lettered as XTerm's is, its text sized in the inner element only.
        fs::create_directories(theme / "scalable/apps");
        temp.write("data/icons/hicolor/scalable/apps/ostrel-test-unreadable.svg", brokenSvg);
        writePng(theme / "16x16/apps/ostrel-test-unreadable.png", Qt::red, 16);
        writePng(theme / "48x48/apps/ostrel-test-unreadable.png", Qt::green, 48);
        temp.write("data/icons/hicolor/scalable/apps/ostrel-test-only-svg.svg", brokenSvg);
        temp.write("data/icons/hicolor/scalable/apps/ostrel-test-lettered.svg", letteredSvg);
        writePng(temp / "data/pixmaps/ostrel-test-old.png", Qt::yellow);
        writePng(temp / "pictures/red.png", Qt::red);

        install("org.test.Green", desktopEntry("Icon=ostrel-test-green"));
        install("org.test.Suffixed", desktopEntry("Icon=ostrel-test-green.png"));
        install("org.test.File", desktopEntry("Icon=" + (temp / "pictures/red.png").string()));
        install("org.test.Pixmap", desktopEntry("Icon=ostrel-test-old"));
        install("org.test.NoIcon", desktopEntry(""));
        install("org.test.Unthemed", desktopEntry("Icon=ostrel-no-such-icon"));
        install("org.test.MissingFile", desktopEntry("Icon=" + (temp / "pictures/gone.png").string()));
        install("org.test.Broken", "this is not a desktop entry\n");
        install("org.test.Unreadable", desktopEntry("Icon=ostrel-test-unreadable"));
        install("org.test.OnlySvg", desktopEntry("Icon=ostrel-test-only-svg"));
        install("org.test.Lettered", desktopEntry("Icon=ostrel-test-lettered"));
        MachineState::InstalledApp gone;
        gone.appID = "org.test.Gone";
        gone.path = (temp / "data/applications/gone.desktop").string();
        machine.installApp(gone);
    }

    void install(const std::string& id, const std::string& entry) {
        MachineState::InstalledApp app;
        app.appID = id;
        app.path = temp.write(id + ".desktop", entry);
        machine.installApp(app);
    }

    test::TempDir temp;
    ScopedEnvironment environment;
    SimulatedMachine machine;
};

QColor centre(const QImage& image) {
    return image.pixelColor(image.width() / 2, image.height() / 2);
}

TEST_F(ItemIconTest, EachItemGetsItsIconOrTheFallbackOfItsKind) {
    const QImage dashed = Icons::image("questionmark.square.dashed", QSize(18, 18), Sky::inkSoft(), 2);
    const QImage doc = Icons::image("doc", QSize(18, 18), Sky::ink(), 2);
    const QImage globe = Icons::image("globe", QSize(18, 18), Sky::ink(), 2);
    struct Case {
        const char* id;
        std::optional<QColor> colour; // a picture of one colour, else the symbol below
        const QImage* symbol;
    };
    const Case cases[] = {
        {"app:org.test.Green", QColor(Qt::green), nullptr},
        {"app:org.test.Suffixed", QColor(Qt::green), nullptr},
        {"app:org.test.File", QColor(Qt::red), nullptr},
        {"app:org.test.Pixmap", QColor(Qt::yellow), nullptr},
        {"note:org.test.Green:Week 7", QColor(Qt::green), nullptr},
        {"app:org.test.NoIcon", std::nullopt, &dashed},
        {"app:org.test.Unthemed", std::nullopt, &dashed},
        {"app:org.test.MissingFile", std::nullopt, &dashed},
        {"app:org.test.Broken", std::nullopt, &dashed},
        {"app:org.test.Gone", std::nullopt, &dashed},
        {"app:org.test.NotInstalled", std::nullopt, &dashed},
        {"note:org.test.NotInstalled:Week 7", std::nullopt, &dashed},
        {"page:https://moodle.example.edu", std::nullopt, &globe},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const std::optional<Item> item = Item::fromId(c.id);
        ASSERT_TRUE(item);
        const QImage image = ItemIcon::icon(*item, machine.workspace());
        EXPECT_EQ(image.size(), QSize(36, 36));
        EXPECT_DOUBLE_EQ(image.devicePixelRatio(), 2);
        if (c.colour) {
            EXPECT_EQ(centre(image), *c.colour);
            EXPECT_EQ(image.pixelColor(0, 0), *c.colour);
        } else {
            EXPECT_EQ(image, *c.symbol);
        }
    }
    // A document by its MIME type's icon, then the type's generic one, else the document symbol;
    // the file need not exist.
    const std::pair<const char*, std::optional<QColor>> documents[] = {
        {"notes.ostrelnotes", QColor(Qt::blue)},
        {"week.ostrelplan", QColor(Qt::cyan)},
        {"thing.ostrel-unknown", std::nullopt}};
    for (const auto& [name, colour] : documents) {
        SCOPED_TRACE(name);
        const QImage image = ItemIcon::icon(*Item::document((temp / name).string()), machine.workspace());
        if (colour)
            EXPECT_EQ(centre(image), *colour);
        else
            EXPECT_EQ(image, doc);
    }
}

TEST_F(ItemIconTest, WhatQtCannotDrawComesFromTheThemesOtherFilesWithoutALogLine) {
    const PixelSizedFont applicationFont;
    const QImage dashed = Icons::image("questionmark.square.dashed", QSize(18, 18), Sky::inkSoft(), 2);
    QtLog log;
    for (int draw = 0; draw < 3; ++draw) {
        SCOPED_TRACE(draw);
        // The PNG size nearest above the pixels asked for.
        EXPECT_EQ(centre(ItemIcon::icon(*Item::app("org.test.Unreadable"), machine.workspace())), QColor(Qt::green));
        EXPECT_EQ(centre(ItemIcon::icon(*Item::app("org.test.Unreadable"), machine.workspace(), {8, 8}, 1)),
                  QColor(Qt::red));
        // Only the picture Qt cannot draw: the placeholder.
        EXPECT_EQ(ItemIcon::icon(*Item::app("org.test.OnlySvg"), machine.workspace()), dashed);
        // Lettered: drawn after all, red somewhere in it.
        const QImage lettered = ItemIcon::icon(*Item::app("org.test.Lettered"), machine.workspace());
        int red = 0;
        for (int y = 0; y < lettered.height(); ++y) {
            for (int x = 0; x < lettered.width(); ++x) {
                const QColor pixel = lettered.pixelColor(x, y);
                red += pixel.alpha() > 200 && pixel.red() > 200 && pixel.green() < 60 ? 1 : 0;
            }
        }
        EXPECT_GT(red, 40) << "the letter is drawn";
    }
    EXPECT_EQ(log.lines, std::vector<std::string>{});
}

TEST_F(ItemIconTest, ThemeIsSearchedWhereTheEnvironmentSaysNow) {
    const QStringList paths = ItemIcon::themeSearchPaths();
    EXPECT_EQ(paths.front(), QString::fromStdString((temp / "home/.icons").string()));
    EXPECT_TRUE(paths.contains(QString::fromStdString((temp / "home/.local/share/icons").string())));
    EXPECT_TRUE(paths.contains(QString::fromStdString((temp / "data/icons").string())));
    for (const QString& path : paths)
        EXPECT_TRUE(path.startsWith(QString::fromStdString(temp.path().string()))) << path.toStdString();

    // Another data folder later in the same process: the icon is found there, not in a stale cache.
    test::TempDir other;
    fs::create_directories(other / "icons/hicolor");
    other.write(
        "icons/hicolor/index.theme",
        "[Icon Theme]\nName=Hicolor\nDirectories=48x48/apps\n\n[48x48/apps]\nSize=48\nType=Threshold\n");
    writePng(other / "icons/hicolor/48x48/apps/ostrel-test-green.png", Qt::magenta);
    environment.set("XDG_DATA_DIRS", other.path().string());
    EXPECT_EQ(centre(ItemIcon::icon(*Item::app("org.test.Green"), machine.workspace())), QColor(Qt::magenta));
}

TEST_F(ItemIconTest, APictureKeepsItsProportionsAndSizesFollowTheRequest) {
    QImage wide(60, 30, QImage::Format_ARGB32);
    wide.fill(Qt::red);
    ASSERT_TRUE(wide.save(QString::fromStdString((temp / "pictures/wide.png").string()), "PNG"));
    install("org.test.Wide", desktopEntry("Icon=" + (temp / "pictures/wide.png").string()));
    const QImage image = ItemIcon::icon(*Item::app("org.test.Wide"), machine.workspace(), QSize(20, 20), 1.5);
    EXPECT_EQ(image.size(), QSize(30, 30));
    EXPECT_EQ(centre(image), QColor(Qt::red));
    EXPECT_EQ(qAlpha(image.pixel(15, 1)), 0); // above the centred picture
}

// A window asks for icons while it opens: what is not kept yet comes as a transparent picture of
// the same size at once (nothing read on the GUI thread), the real one a moment later, then kept.
TEST_F(ItemIconTest, KeeperGivesAPlaceholderAtOnceAndThePictureAfter) {
    ItemIconKeeper& keeper = ItemIconKeeper::instance();
    keeper.forget();
    QSignalSpy arrivals(&keeper, &ItemIconKeeper::arrived);
    const QImage dashed = Icons::image("questionmark.square.dashed", QSize(18, 18), Sky::inkSoft(), 2);
    const std::pair<const char*, std::optional<QColor>> cases[] = {
        {"app:org.test.Green", QColor(Qt::green)},
        {"app:org.test.Unreadable", QColor(Qt::green)},
        {"note:org.test.File:Week 7", QColor(Qt::red)},
        {"app:org.test.Unthemed", std::nullopt},
    };
    for (const auto& [id, colour] : cases) {
        SCOPED_TRACE(id);
        const QImage first = ItemIcon::kept(*Item::fromId(id), machine.workspace());
        EXPECT_EQ(first.size(), QSize(36, 36));
        EXPECT_DOUBLE_EQ(first.devicePixelRatio(), 2);
        EXPECT_EQ(qAlpha(first.pixel(18, 18)), 0) << "not looked for on this thread";
    }
    ASSERT_TRUE(keeper.settle(std::chrono::seconds(10)));
    EXPECT_EQ(arrivals.size(), 4);
    for (const auto& [id, colour] : cases) {
        SCOPED_TRACE(id);
        const Item item = *Item::fromId(id);
        const QImage kept = ItemIcon::kept(item, machine.workspace());
        EXPECT_EQ(kept, ItemIcon::icon(item, machine.workspace())) << "the same as found now";
        if (colour)
            EXPECT_EQ(centre(kept), *colour);
        else
            EXPECT_EQ(kept, dashed);
    }
    // Kept: asked again, nothing more is looked for.
    EXPECT_TRUE(keeper.settled());

    // A page and an app that is not installed need no looking: their symbols come at once.
    EXPECT_EQ(ItemIcon::kept(*Item::app("org.test.NotInstalled"), machine.workspace()), dashed);
    EXPECT_EQ(ItemIcon::kept(*Item::page("https://moodle.example.edu"), machine.workspace()),
              Icons::image("globe", QSize(18, 18), Sky::ink(), 2));
    EXPECT_TRUE(keeper.settled());
}

// An app whose entry now names another icon (an update installed): the kept picture shows until
// the new one is found in the background, then the new one arrives; a look that finds the same
// picture says nothing.
TEST_F(ItemIconTest, KeeperSwapsAPictureWhoseEntryChanged) {
    ItemIconKeeper& keeper = ItemIconKeeper::instance();
    keeper.forget();
    const Item green = *Item::app("org.test.Green");
    const Item file = *Item::app("org.test.File");
    QImage shown;
    QObject window;
    ItemIcon::follow(&window, green, machine.workspace(), {18, 18}, 2, [&shown](const QImage& image) { shown = image; });
    EXPECT_EQ(qAlpha(shown.pixel(18, 18)), 0);
    ItemIcon::kept(file, machine.workspace());
    ASSERT_TRUE(keeper.settle(std::chrono::seconds(10)));
    EXPECT_EQ(centre(shown), QColor(Qt::green));

    writePng(temp / "data/icons/hicolor/48x48/apps/ostrel-test-new.png", Qt::magenta);
    temp.write("org.test.Green.desktop", desktopEntry("Icon=ostrel-test-new"));
    keeper.recheck();
    QSignalSpy arrivals(&keeper, &ItemIconKeeper::arrived);
    EXPECT_EQ(centre(ItemIcon::kept(green, machine.workspace())), QColor(Qt::green)) << "the kept one meanwhile";
    EXPECT_EQ(centre(ItemIcon::kept(file, machine.workspace())), QColor(Qt::red));
    ASSERT_TRUE(keeper.settle(std::chrono::seconds(10)));
    EXPECT_EQ(centre(shown), QColor(Qt::magenta));
    EXPECT_EQ(centre(ItemIcon::kept(green, machine.workspace())), QColor(Qt::magenta));
    ASSERT_EQ(arrivals.size(), 1) << "the unchanged picture does not arrive again";
    EXPECT_EQ(arrivals.front().front().toString(), ItemIconKeeper::keyOf(green, {18, 18}, 2));
}

TEST(ItemIconDescriptionTest, OnlyAPageIsDescribed) {
    EXPECT_EQ(ItemIcon::description(*Item::page("https://example.org")), "Web page");
    EXPECT_TRUE(ItemIcon::description(*Item::app("org.test.Green")).isEmpty());
    EXPECT_TRUE(ItemIcon::description(*Item::document("/tmp/a.pdf")).isEmpty());
}

} // namespace
} // namespace ostrel::ui
