#pragma once

#include "platform/AppInfo.hpp"
#include "support/TempDir.hpp"

#include <cstddef>
#include <filesystem>
#include <map>
#include <string>

namespace ostrel::test {

// A desktop's folders in a temporary folder, never the real home: the user's configuration and
// data folders, one system folder of each, and the environment that names them (HOME,
// XDG_CONFIG_HOME, XDG_CONFIG_DIRS, XDG_DATA_HOME, XDG_DATA_DIRS). The folders exist; the
// applications and autostart folders in them are left to the test.
class ScratchDesktop {
public:
    ScratchDesktop();

    const TempDir& dir() const { return dir_; }
    std::filesystem::path home() const { return dir_ / "home"; }
    std::filesystem::path config() const { return dir_ / "config"; }
    std::filesystem::path systemConfig() const { return dir_ / "etc/xdg"; }
    std::filesystem::path data() const { return dir_ / "data"; }
    std::filesystem::path systemData() const { return dir_ / "usr/share"; }

    // The variables above, and more (XDG_CURRENT_DESKTOP) as given; every other one is unset.
    AppInfo::Environment environment(std::map<std::string, std::string> more = {}) const;

private:
    TempDir dir_;
};

// An environment of exactly these variables; every other one is unset.
AppInfo::Environment environmentOf(std::map<std::string, std::string> variables);

// The files a reader of someone else's folders meets and must survive; each makes its parent
// folders first.

// A named pipe with no writer: opening it to read waits for one, unless done without blocking.
void makePipe(const std::filesystem::path& path);
// A symbolic link at link to target.
void makeLink(const std::filesystem::path& link, const std::filesystem::path& target);
// before, then a line of length NUL bytes left as a hole in the file (it takes no disk space and
// no memory to make), then after: "a\n" + hole + "\nb\n" has a long second line.
void writeWithLongLine(const std::filesystem::path& path, const std::string& before, std::size_t length,
                       const std::string& after);

} // namespace ostrel::test
