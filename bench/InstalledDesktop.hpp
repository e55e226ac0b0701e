#pragma once

// The apps and icons a student's Debian desktop has installed, for the benchmarks that open
// windows showing item icons: a scratch data folder (under TMPDIR) put first in XDG_DATA_DIRS,
// before the machine's own /usr/share, holding
// - the machine's own desktop entries (/usr/share/applications), copied;
// - an entry for each app the generated semester uses that this machine does not have (VS Code,
//   Spotify, Zotero...), naming an icon the machine's Adwaita or hicolor theme really has, so
//   every icon is found in the real themes' folders, as on the student's desktop;
// - further entries up to a desktop's usual count, for the app chooser's list.
// The icon theme is Adwaita (GNOME's, inheriting hicolor). The simulated machine gets every entry
// as an installed app. Deterministic on any machine with the same /usr/share.

#include "platform/sim/MachineState.hpp"

#include <QIcon>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace ostrel::bench {

class InstalledDesktop {
public:
    // How many entries a student's desktop has installed (GNOME with LibreOffice and a few
    // programs of the student's own has about this many).
    static constexpr int entries = 160;

    InstalledDesktop() {
        const char* tmp = std::getenv("TMPDIR");
        root_ = std::filesystem::path(tmp != nullptr ? tmp : "/tmp") / "ostrel-bench-desktop";
        std::filesystem::remove_all(root_);
        const std::filesystem::path applications = root_ / "applications";
        std::filesystem::create_directories(applications);
        std::error_code error;
        for (const auto& file : std::filesystem::directory_iterator("/usr/share/applications", error)) {
            if (file.path().extension() == ".desktop") {
                std::filesystem::copy_file(file.path(), applications / file.path().filename(), error);
                add(file.path().stem().string(), applications / file.path().filename());
            }
        }
        // The semester's apps (tools/semester), those this machine does not have.
        const std::pair<const char*, const char*> semesterApps[] = {
            {"firefox-esr", "web-browser"},          {"org.xfce.mousepad", "accessories-text-editor"},
            {"org.gnome.Evince", "x-office-document"}, {"libreoffice-writer", "applications-office"},
            {"org.gnome.Nautilus", "system-file-manager"}, {"code", "applications-development"},
            {"rstudio", "applications-science"},     {"zotero", "accessories-dictionary"},
            {"spotify", "multimedia-player"},        {"org.gnome.Calendar", "x-office-calendar"},
            {"org.gnome.Terminal", "utilities-terminal"}, {"signal-desktop", "applications-internet"},
            {"thunderbird", "mail-send-receive"}};
        for (const auto& [id, icon] : semesterApps) {
            if (!std::filesystem::exists(applications / (std::string(id) + ".desktop")))
                write(id, icon);
        }
        static const char* const fillerIcons[] = {"applications-games", "applications-graphics",
                                                  "preferences-system", "applications-utilities",
                                                  "help-browser", "image-x-generic"};
        for (int n = 0; static_cast<int>(apps_.size()) < entries; ++n)
            write("org.bench.Program" + std::to_string(n), fillerIcons[n % 6]);

        const char* dirs = std::getenv("XDG_DATA_DIRS");
        setenv("XDG_DATA_DIRS", (root_.string() + ":" + (dirs != nullptr && *dirs ? dirs : "/usr/local/share:/usr/share")).c_str(), 1);
        QIcon::setThemeName("Adwaita");
    }

    ~InstalledDesktop() {
        std::error_code error;
        std::filesystem::remove_all(root_, error);
    }

    InstalledDesktop(const InstalledDesktop&) = delete;
    InstalledDesktop& operator=(const InstalledDesktop&) = delete;

    // A machine with every entry installed.
    MachineState machine(MachineState state = {}) const {
        for (const MachineState::InstalledApp& app : apps_)
            state.installed.push_back(app);
        return state;
    }

    const std::vector<MachineState::InstalledApp>& apps() const { return apps_; }

private:
    void write(const std::string& id, const std::string& icon) {
        const std::filesystem::path path = root_ / "applications" / (id + ".desktop");
        std::ofstream(path) << "[Desktop Entry]\nType=Application\nName=" << id << "\nExec=" << id << "\nIcon=" << icon
                            << "\nCategories=Office;\n";
        add(id, path);
    }

    void add(const std::string& id, const std::filesystem::path& path) {
        MachineState::InstalledApp app;
        app.appID = id;
        app.name = id;
        app.path = path.string();
        apps_.push_back(std::move(app));
    }

    std::filesystem::path root_;
    std::vector<MachineState::InstalledApp> apps_;
};

} // namespace ostrel::bench
