#pragma once

#include "platform/linux/AppIdentity.hpp"

#include <optional>

namespace ostrel {

// Which app one process is, from what its windows name in the order they appear. Programs often
// show something else before the window that says what they are: an office suite's splash
// ("soffice") before its word processor's document window ("libreoffice-writer"), a Java program's
// launcher window of its main class, an Electron window before the app set its own name. So:
//
// - A splash names nothing and alone makes no app: a process showing only splashes is not
//   announced at all. It has no taskbar place, and announcing it would spend the launch before the
//   process had a window that says which app it is (no bound: a process that never shows more than
//   a splash is no app anyone uses).
// - The first window that names an installed app decides, for the rest of the process's life.
//   One office process that hosts a word processor's, a spreadsheet's and a presentation's windows
//   is the app its first document window named, whatever window is in front later: the window
//   source follows one app per process, and an app that changed with the focus would end and
//   start again at every switch.
// - Until one decides, the first other window stands in for the app (its class as the name, no
//   id), so a program no installed app matches is still seen at once. When a deciding window comes
//   later, the process becomes that app: the workspace ends the stand-in and launches the app.
//
// Whether a window decides is the caller's to say: on X11 a window that is not a splash and that
// AppIdentity matched to an installed app; on Wayland a helper's app id that an entry has.
class ProcessIdentity {
public:
    enum class Role {
        decides,  // it names an installed app
        standsIn, // it names no installed app
        splash,   // a splash screen: it names nothing
    };

    // X11's rule: a splash names nothing; any other window decides when it names an installed app.
    static Role roleOf(const IdentifiedApp& app, bool splash);

    // Takes in the process's next window and what it names. True when the process's app changed:
    // first known, or a stand-in replaced by the app a window decided.
    bool add(const IdentifiedApp& app, Role role);

    // The process's app; nothing while it showed only splashes.
    const std::optional<IdentifiedApp>& app() const { return app_; }
    // Whether a window decided it: no later window changes it then.
    bool decided() const { return decided_; }

private:
    std::optional<IdentifiedApp> app_;
    bool decided_ = false;
};

} // namespace ostrel
