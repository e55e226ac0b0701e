// A class set up again from a routine made from what was open, on openbox with the real apps: notes
// in Mousepad on the left, an essay in LibreOffice Writer, a lecture's PDF in Evince on the right,
// on a scratch desktop whose default app for text is Writer. Each document comes back in its own
// app, with no other window, where it was; undo closes all of it.

#include "app/autopilot/DocumentApps.hpp"
#include "app/autopilot/RunLedger.hpp"
#include "app/autopilot/SetupRunner.hpp"
#include "app/autopilot/Shortcuts.hpp"
#include "app/autopilot/Windows.hpp"
#include "app/editor/OpenNow.hpp"
#include "app/signals/WindowSignal.hpp"
#include "core/foundation/Date.hpp"
#include "core/observations/ObservationWriter.hpp"
#include "core/store/Store.hpp"
#include "platform/Clock.hpp"
#include "platform/SecureRandom.hpp"
#include "platform/Settings.hpp"
#include "platform/SettingsKeys.hpp"
#include "platform/ThreadExecutor.hpp"
#include "platform/linux/xdg/DesktopAppIndex.hpp"
#include "platform/linux/xdg/MimeAssociations.hpp"
#include "platform/linux/x11/RandRDisplays.hpp"
#include "platform/linux/xdg/RecentDocuments.hpp"
#include "platform/linux/x11/X11ScreenCapture.hpp"
#include "platform/linux/x11/X11WindowAccessibility.hpp"
#include "platform/linux/x11/X11Workspace.hpp"
#include "platform/linux/xdg/XdgOpener.hpp"
#include "platform/sim/SimulatedMachine.hpp"
#include "support/Items.hpp"
#include "support/ManagedDisplay.hpp"
#include "support/PrivateBus.hpp"
#include "support/RawDatabase.hpp"
#include "support/ScratchDesktop.hpp"
#include "support/Screenshots.hpp"
#include "support/StartedProgram.hpp"
#include "support/TestDeadline.hpp"
#include "support/WaitUntil.hpp"

#include <gtest/gtest.h>

#include <QImage>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <signal.h>
#include <sys/stat.h>

namespace ostrel {
namespace {

namespace fs = std::filesystem;
using test::waitUntil;

const std::string mousepadID = "org.xfce.mousepad";
constexpr std::uint32_t desktopColour = 0x2f6f9f; // what the screen shows where no window is
const std::string writerID = "libreoffice-writer";
const std::string evinceID = "org.gnome.Evince";

// A one-page PDF that names no title of its own, so that Evince's window is titled by its file.
std::string onePagePdf() {
    const std::string content = "BT /F1 36 Tf 72 700 Td (Lecture 3: Rivers) Tj ET";
    const std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
        "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    };
    std::string pdf = "%PDF-1.4\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const std::size_t xref = pdf.size();
    pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (const std::size_t offset : offsets) {
        const std::string number = std::to_string(offset);
        pdf += std::string(10 - number.size(), '0') + number + " 00000 n \n";
    }
    pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    return pdf;
}

void executable(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
    ::chmod(path.c_str(), 0755);
}

class X11RoutineDocumentsTest : public ::testing::Test {
protected:
    X11RoutineDocumentsTest() {
        display.paintBackground(desktopColour);
        settings.set(settingsKeys::windowConsent, true);
        settings.set(settingsKeys::screenConsent, true);
        fs::create_directories(documents);
        fs::create_directories(runtime);
        fs::permissions(runtime, fs::perms::owner_all);
        // The apps as the desktop starts them, on this display and bus: programs that set the
        // scratch desktop's variables and start the real app.
        std::string exports;
        for (const std::string& variable : programEnvironment()) {
            exports += "export '" + variable + "'\n";
        }
        executable(bin / "mousepad-here", "#!/bin/sh\n" + exports + "exec /usr/bin/mousepad \"$@\"\n");
        executable(bin / "writer-here", "#!/bin/sh\n" + exports + "exec /usr/bin/libreoffice \"$@\"\n");
        executable(bin / "evince-here", "#!/bin/sh\n" + exports + "exec /usr/bin/evince \"$@\"\n");
        // The desktop's own opener, xdg-open, with the same variables.
        executable(bin / "opener", "#!/bin/sh\n" + exports + "exec /usr/bin/xdg-open \"$@\"\n");
        const fs::path applications = desktop.data() / "applications";
        fs::create_directories(applications);
        std::ofstream(applications / (mousepadID + ".desktop"))
            << "[Desktop Entry]\nType=Application\nName=Mousepad\nExec=mousepad-here %U\nMimeType=text/plain;\n";
        std::ofstream(applications / (writerID + ".desktop"))
            << "[Desktop Entry]\nType=Application\nName=LibreOffice Writer\nExec=writer-here --writer %U\n"
               "MimeType=application/vnd.oasis.opendocument.text;application/vnd.oasis.opendocument.text-flat-xml;"
               "text/plain;\nStartupWMClass=libreoffice-writer\n";
        std::ofstream(applications / (evinceID + ".desktop"))
            << "[Desktop Entry]\nType=Application\nName=Document Viewer\nExec=evince-here %U\nMimeType=application/pdf;\n";
        // Writer is this desktop's app for text, so a note handed to the default opener ends up there.
        std::ofstream(desktop.config() / "mimeapps.list")
            << "[Default Applications]\ntext/plain=" << writerID << ".desktop\napplication/pdf=" << evinceID << ".desktop\n";
        // The student said no more tips long ago.
        const fs::path profile = desktop.config() / "libreoffice/4/user";
        fs::create_directories(profile);
        std::ofstream(profile / "registrymodifications.xcu")
            << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<oor:items xmlns:oor=\"http://openoffice.org/2001/registry\" "
               "xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n"
               "<item oor:path=\"/org.openoffice.Office.Common/Misc\"><prop oor:name=\"ShowTipOfTheDay\" "
               "oor:op=\"fuse\"><value>false</value></prop></item>\n"
               "<item oor:path=\"/org.openoffice.Office.Common/Misc\"><prop oor:name=\"FirstRun\" "
               "oor:op=\"fuse\"><value>false</value></prop></item>\n"
               "</oor:items>\n";
        std::ofstream(notes) << "Read chapter 4\nAsk about the field trip\n";
        std::ofstream(essay) << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                "<office:document xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
                                "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" office:version=\"1.2\" "
                                "office:mimetype=\"application/vnd.oasis.opendocument.text\">\n"
                                "<office:body><office:text><text:p>Rivers shape the land.</text:p></office:text>"
                                "</office:body></office:document>\n";
        std::ofstream(lecture, std::ios::binary) << onePagePdf();
    }

    ~X11RoutineDocumentsTest() override {
        // Whatever still runs of the apps (a failed step) goes by its pid before the display and bus.
        for (const RunningApp& app : workspace.runningApps()) {
            if (app.pid != workspace.ownPid()) {
                ::kill(app.pid, SIGTERM);
                waitUntil([pid = app.pid] { return ::kill(pid, 0) != 0; }, std::chrono::seconds(10));
            }
        }
    }

    std::vector<std::string> programEnvironment() const {
        return {"HOME=" + desktop.home().native(),
                "XDG_DATA_HOME=" + desktop.data().native(),
                "XDG_CONFIG_HOME=" + desktop.config().native(),
                "XDG_CACHE_HOME=" + (desktop.dir() / "cache").native(),
                "XDG_DATA_DIRS=/usr/share",
                "XDG_RUNTIME_DIR=" + runtime.native(),
                "DISPLAY=" + display.name(),
                "DBUS_SESSION_BUS_ADDRESS=" + bus.address(),
                "NO_AT_BRIDGE=1",
                "GSETTINGS_BACKEND=memory",
                "PATH=" + bin.native() + ":/usr/bin:/bin",
                "LANG=C.UTF-8"};
    }

    // The running app of that id; nothing while none runs.
    std::optional<RunningApp> runningApp(const std::string& appID) const {
        for (const RunningApp& app : workspace.runningApps()) {
            if (app.bundleID == appID) {
                return app;
            }
        }
        return std::nullopt;
    }

    // Every managed window, by the app it belongs to: "app: title (document)".
    std::vector<std::string> shownWindows() const {
        std::vector<std::string> shown;
        for (const RunningApp& app : workspace.runningApps()) {
            for (const WindowElement& window : windows.windows(app.pid).value_or(std::vector<WindowElement>{})) {
                shown.push_back(app.bundleID.value_or("?") + ": " + windows.title(window).value_or("") + " (" +
                                windows.document(window).value_or("no document") + ")");
            }
        }
        return shown;
    }

    // The standard window of the app that shows the document, once it does.
    std::optional<WindowElement> showing(const std::string& appID, const fs::path& path,
                                         std::chrono::seconds limit = std::chrono::seconds(60)) const {
        std::optional<WindowElement> found;
        waitUntil(
            [&] {
                const auto app = runningApp(appID);
                const auto shown =
                    app ? Windows::showing(windows, app->pid, fs::canonical(path).native()) : std::vector<WindowElement>{};
                if (!shown.empty()) {
                    found = shown.front();
                }
                return found.has_value();
            },
            limit);
        return found;
    }

    // A picture of the whole display.
    ScreenImage screenshot() {
        const fs::path shots = desktop.dir() / "shots";
        fs::create_directories(shots);
        const ScreenCapture::Shot shot = capture.take({std::nullopt, std::nullopt, shots, ExclusionList{}});
        if (!shot.file) {
            ADD_FAILURE() << "no screenshot: " << shot.reason;
            return {};
        }
        return test::readJpeg(shot.file->path());
    }

    // The display once the apps have drawn it (unchanged for two seconds), kept as a PNG in
    // $OSTREL_TEST_SHOTS when that is set.
    ScreenImage keepShot(const std::string& name) {
        ScreenImage image = screenshot();
        auto changed = std::chrono::steady_clock::now();
        waitUntil(
            [&] {
                ScreenImage next = screenshot();
                if (next != image) {
                    image = std::move(next);
                    changed = std::chrono::steady_clock::now();
                }
                return std::chrono::steady_clock::now() - changed >= std::chrono::seconds(2);
            },
            std::chrono::seconds(30));
        const char* folder = std::getenv("OSTREL_TEST_SHOTS");
        if (folder != nullptr && *folder != '\0') {
            fs::create_directories(folder);
            const QImage picture(image.rgb.data(), image.width, image.height, image.width * 3, QImage::Format_RGB888);
            picture.save(QString::fromStdString((fs::path(folder) / (name + ".png")).string()), "png");
        }
        return image;
    }

    test::ManagedDisplay display;
    test::PrivateBus bus;
    test::ScratchDesktop desktop;
    fs::path runtime = desktop.dir() / "run";
    fs::path bin = desktop.dir() / "bin";
    fs::path documents = desktop.home() / "Documents";
    fs::path notes = documents / "notes.txt";
    fs::path essay = documents / "essay.fodt";
    fs::path lecture = documents / "lecture.pdf";
    X11Connection x11{display.name()};
    Settings settings{Settings::inMemory};
    AppInfo::Environment environment =
        desktop.environment({{"PATH", bin.native() + ":/usr/bin:/bin"}, {"XDG_DATA_DIRS", "/usr/share"}});
    DesktopAppIndex index{DesktopAppIndex::applicationsFolders(environment), "C"};
    MimeAssociations associations{index, environment};
    XdgOpener opener{environment, (bin / "opener").native()};
    X11Workspace workspace{x11, X11Workspace::sourcesFrom(index, associations), opener, environment};
    RecentDocuments recent{{[this] { return index.current(); }, environment}};
    X11WindowAccessibility windows{x11, settings, &recent};
    RandRDisplays screens{x11};
    X11ScreenCapture capture{x11, workspace, screens, settings};
};

TEST_F(X11RoutineDocumentsTest, AClassMadeFromWhatWasOpenComesBackInItsOwnAppsAndUndoClosesIt) {
    for (const char* program : {"/usr/bin/mousepad", "/usr/bin/libreoffice", "/usr/bin/evince", "/usr/bin/xdg-open"}) {
        if (!fs::exists(program)) {
            GTEST_SKIP() << program << " is not installed: scripts/install-deps.sh installs it";
        }
    }
    ASSERT_EQ(associations.forFile(notes).value_or(AssociatedApp{}).id, writerID) << "the fault needs Writer as the default";

    // The class as the student had it, with the window source recording into the database.
    const fs::path database = desktop.dir() / "quev.sqlite";
    SystemClock clock;
    Store store(database);
    ObservationWriter writer(store);
    auto queue = std::make_unique<ThreadExecutor>("Ostrel.accessibility", clock);
    auto source = std::make_unique<WindowSignal>(windows, workspace, writer, clock, *queue, ExclusionList{},
                                                 WindowSignal::BrowserWindowChanged{});
    source->start();
    // One after another, as a student opens them: GTK apps that list their files at the same moment
    // may each write the recent files over the other's.
    std::vector<std::unique_ptr<test::StartedProgram>> student;
    student.push_back(std::make_unique<test::StartedProgram>((bin / "mousepad-here").native(),
                                                             std::vector<std::string>{notes.native()}));
    const auto mousepadWindow = showing(mousepadID, notes);
    ASSERT_TRUE(mousepadWindow) << testing::PrintToString(shownWindows());
    student.push_back(std::make_unique<test::StartedProgram>(
        (bin / "writer-here").native(), std::vector<std::string>{"--writer", essay.native()}));
    const auto writerWindow = showing(writerID, essay, std::chrono::seconds(120));
    ASSERT_TRUE(writerWindow) << testing::PrintToString(shownWindows());
    student.push_back(std::make_unique<test::StartedProgram>((bin / "evince-here").native(),
                                                             std::vector<std::string>{lecture.native()}));
    const auto evinceWindow = showing(evinceID, lecture);
    ASSERT_TRUE(evinceWindow) << testing::PrintToString(shownWindows());
    // The student goes from one to the other, as during a class.
    for (const WindowElement& window : {*writerWindow, *mousepadWindow, *evinceWindow}) {
        workspace.activate(window.pid);
        ASSERT_TRUE(waitUntil([&] { return x11.activeWindow() == std::optional(static_cast<xcb_window_t>(window.id)); }));
    }
    const std::vector<Rect> usable = usableAreas(screens.screens());
    ASSERT_FALSE(usable.empty());
    const Rect left = *Windows::target(RoutineEdits::Placement::left(), windows.frame(*mousepadWindow), usable);
    const Rect right = *Windows::target(RoutineEdits::Placement::right(), windows.frame(*evinceWindow), usable);
    const Rect middle{usable[0].x + usable[0].width / 4, usable[0].y + usable[0].height / 4, usable[0].width / 2,
                      usable[0].height / 2};
    ASSERT_TRUE(windows.setFrame(*mousepadWindow, left));
    ASSERT_TRUE(windows.setFrame(*evinceWindow, right));
    ASSERT_TRUE(windows.setFrame(*writerWindow, middle));
    ASSERT_TRUE(waitUntil([&] {
        return windows.frame(*mousepadWindow) == left && windows.frame(*evinceWindow) == right &&
               windows.frame(*writerWindow) == middle;
    }));
    keepShot("class-as-the-student-had-it");

    // "From what's open now": the apps, each followed by its document, and where their windows are.
    RoutineEdits edits;
    ASSERT_TRUE(waitUntil([&] {
        edits = OpenNow::edits(workspace, windows);
        return edits.added.size() == 6;
    })) << testing::PrintToString(test::ids(edits.added)) << testing::PrintToString(shownWindows());
    Routine routine{ContextKey::made("Geography")};
    routine.items = edits.added;
    routine.edits = edits;
    ASSERT_EQ(routine.edits.layout.size(), 3u);

    // The window source has recorded each document with its app; it stops, and the class ends.
    std::vector<std::string> paths;
    std::set<std::string> apps;
    for (const Item& item : routine.items) {
        if (const auto* document = std::get_if<Item::Document>(&item.value())) {
            paths.push_back(document->path);
        } else if (const auto* app = std::get_if<Item::App>(&item.value())) {
            apps.insert(app->bundleID);
        }
    }
    const auto recorded = [&] {
        writer.flush();
        return DocumentApps::read(store, paths, apps, *truncatedMilliseconds(clock.now()) + 1);
    };
    // Mousepad's and Evince's documents are in the rows with their apps. LibreOffice names its
    // window's app only after showing it, so the rows may lack Writer's window: the essay then goes
    // to Writer by its type, and it is never recorded with another app.
    const auto recordedIn = [](const DocumentApps::Shown& shown, const fs::path& path) -> std::optional<std::string> {
        const auto found = shown.find(fs::canonical(path).native());
        return found == shown.end() ? std::nullopt : std::optional(found->second.front());
    };
    EXPECT_TRUE(waitUntil([&] {
        const DocumentApps::Shown shown = recorded();
        return recordedIn(shown, notes) == mousepadID && recordedIn(shown, lecture) == evinceID;
    })) << testing::PrintToString(recorded())
        << testing::PrintToString(test::RawDatabase(database).column(
               "SELECT signal || ' ' || payload FROM observations WHERE signal LIKE 'window.%' ORDER BY id"));
    EXPECT_EQ(recordedIn(recorded(), essay).value_or(writerID), writerID);
    std::promise<void> stopped;
    queue->post([&] {
        source.reset();
        stopped.set_value();
    });
    stopped.get_future().wait();
    writer.flush();
    for (const RunningApp& app : workspace.runningApps()) {
        if (app.pid != workspace.ownPid()) {
            workspace.quit(app.pid);
        }
    }
    ASSERT_TRUE(waitUntil([&] { return shownWindows().empty(); }, std::chrono::seconds(30)))
        << testing::PrintToString(shownWindows());
    for (auto& program : student) {
        program->finish();
    }

    // The routine runs as the autopilot runs it: which app showed each document read from the
    // database first.
    const DocumentApps::Shown shownIn = recorded();

    SimulatedMachine rest;
    Shortcuts shortcuts{rest.commands()};
    RunLedger ledger;
    SecureRandom random;
    ThreadExecutor main("main", clock);
    std::unique_ptr<SetupRunner> runner;
    const auto onMain = [&main](auto work) {
        std::promise<void> done;
        main.post([&] {
            work();
            done.set_value();
        });
        done.get_future().wait();
    };
    SetupRunner::Run run;
    onMain([&] {
        runner = std::make_unique<SetupRunner>(
            writer, ledger, SetupRunner::Roles{workspace, rest.audio(), windows, screens, shortcuts}, main, random);
        run = runner->run(routine, "Geography", {}, clock.now(), false, true, shownIn);
    });
    EXPECT_EQ(test::ids(run.opened), test::ids(routine.items));
    EXPECT_TRUE(run.byDefault.empty());

    // Each document in its own app, each window where it was, and no other window.
    const auto notesAgain = showing(mousepadID, notes);
    const auto essayAgain = showing(writerID, essay);
    const auto lectureAgain = showing(evinceID, lecture);
    ASSERT_TRUE(notesAgain && essayAgain && lectureAgain) << testing::PrintToString(shownWindows());
    EXPECT_TRUE(waitUntil([&] { return windows.frame(*notesAgain) == left; })) << windows.frame(*notesAgain)->x;
    EXPECT_TRUE(waitUntil([&] { return windows.frame(*lectureAgain) == right; })) << windows.frame(*lectureAgain)->x;
    EXPECT_TRUE(waitUntil([&] { return windows.frame(*essayAgain) == middle; }));
    EXPECT_EQ(shownWindows().size(), 3u) << testing::PrintToString(shownWindows());
    keepShot("class-set-up");

    // Undo: every app the run started quits, and with it every window the run opened.
    ASSERT_TRUE(waitUntil([&] {
        std::size_t launched = 0;
        onMain([&] { launched = ledger.apps(run.id).size(); });
        return launched == 3;
    })) << "the ledger holds the three apps the run started";
    onMain([&] {
        SetupRunner::Run undone = run;
        undone.launched = ledger.apps(run.id);
        runner->undo(undone);
    });
    EXPECT_TRUE(waitUntil([&] { return shownWindows().empty(); }, std::chrono::seconds(30)))
        << testing::PrintToString(shownWindows());
    // Nothing is left on the screen but the desktop.
    const ScreenImage undone = keepShot("class-undone");
    const ScreenImage::Colour background{0x2f, 0x6f, 0x9f};
    for (int y = 0; y < undone.height; y += 16) {
        for (int x = 0; x < undone.width; x += 16) {
            ASSERT_TRUE(test::near(undone.pixel(x, y), background)) << x << ", " << y << ": " << undone.pixel(x, y);
        }
    }
    onMain([&] { runner.reset(); });
}

} // namespace
} // namespace ostrel
