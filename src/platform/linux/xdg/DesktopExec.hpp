#pragma once

#include "platform/AppInfo.hpp"
#include "platform/OperationError.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace ostrel {

// An Exec value that breaks the quoting or field-code rules, or a program that could not be
// started. what() is a short sentence fit for the user.
class DesktopExecError : public OperationError {
public:
    using OperationError::OperationError;
};

// What the field codes of an Exec value stand for in one launch.
struct ExecFields {
    // Paths or URLs to open. %u/%U pass them as given; %f/%F pass paths, "file://" URLs turned
    // into their path and other URLs left out (the program could not open them).
    std::vector<std::string> targets;
    std::string icon;        // %i: "--icon ICON", nothing when empty
    std::string name;        // %c: the shown Name
    std::string desktopFile; // %k: the entry's file, "" when it has none
};

// Starting a desktop entry's program: its Exec value turned into an argument vector and that
// vector started as a process of its own. No shell ever sees the arguments, so a file name with
// quotes or ';' is only ever a file name.
//
// It does not choose the app, bring its window forward or tell when the app is ready: it only
// starts the process. A single-target code (%f, %u) takes the first target; a caller with several
// targets for such an entry starts it once per target.
//
// Threading: every member may be called from any thread.
class DesktopExec {
public:
    enum class Reaping {
        background, // a thread of ours waits for the child, so no zombie stays behind
        byCaller,   // the caller waits for it (to learn how it exited)
    };

    // The arguments of exec by the quoting rules alone: arguments split at blanks outside double
    // quotes; inside them \" \` \$ \\ stand for the character. Throws DesktopExecError for an
    // empty value, an unterminated quote or another escape inside quotes.
    static std::vector<std::string> split(std::string_view exec);

    // The argument vector a launch runs: split, then the field codes expanded (%f %F %u %U %i %c
    // %k %%, the deprecated %d %D %n %N %v %m dropped). A list code (%F, %U, %i) that is a whole
    // argument becomes any number of arguments; inside a longer argument it gives one value.
    // Throws DesktopExecError for what split refuses, an unknown code, a lone '%' or an empty
    // program.
    static std::vector<std::string> argv(std::string_view exec, const ExecFields& fields);

    // Whether a launch of exec passes files or URLs on (it has %f, %F, %u or %U, which %% does
    // not make); false for a value argv refuses.
    static bool takesTargets(std::string_view exec);

    // program itself when it holds a '/', else the first executable regular file of that name in
    // environment's PATH (its absolute folders only; "/usr/local/bin:/usr/bin:/bin" when unset);
    // nothing when there is none.
    static std::optional<std::filesystem::path> findProgram(const std::string& program,
                                                            const AppInfo::Environment& environment);

    // Starts argv[0] (looked up as findProgram does) with the rest as its arguments as a desktop
    // launcher does: in a session of its own, in the user's home folder (startFolder), standard
    // input, output and error on /dev/null (an app's warnings are not ours to print), default
    // signal handling and no blocked signals, this process's environment. Returns its pid; throws
    // DesktopExecError when there is no such program or it cannot be started.
    // The folder a started program begins in: environment's HOME, else the password database's
    // home folder, when it is an absolute path to a folder; else "/". Never our own working
    // folder, which is wherever Ostrel happened to be started.
    static std::filesystem::path startFolder(const AppInfo::Environment& environment);

    static pid_t spawnDetached(const std::vector<std::string>& argv, const AppInfo::Environment& environment,
                               Reaping reaping = Reaping::background);
};

} // namespace ostrel
