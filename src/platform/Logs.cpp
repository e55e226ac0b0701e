/*
 * Defines each category function declared in the header through one macro, so every category is
 * built the same way: a function-local static Logger made on its first call and returned by
 * reference from then on.
 */
#include "platform/Logs.hpp"

namespace ostrel {

// Being local to the function, the Logger exists as soon as anything calls for it, so another
// file's static initialiser may log without depending on the order in which files' statics are
// made.
#define OSTREL_LOG_CATEGORY(function, name) \
    const Logger& function() {              \
        static const Logger log(name);      \
        return log;                         \
    }

OSTREL_LOG_CATEGORY(appLog, "app")
OSTREL_LOG_CATEGORY(appsLog, "apps")
OSTREL_LOG_CATEGORY(autostartLog, "autostart")
OSTREL_LOG_CATEGORY(browserLog, "browser")
OSTREL_LOG_CATEGORY(codexLog, "codex")
OSTREL_LOG_CATEGORY(commandsLog, "commands")
OSTREL_LOG_CATEGORY(desktopLog, "desktop")
OSTREL_LOG_CATEGORY(eventsLog, "events")
OSTREL_LOG_CATEGORY(filesLog, "files")
OSTREL_LOG_CATEGORY(iconsLog, "icons")
OSTREL_LOG_CATEGORY(instanceLog, "instance")
OSTREL_LOG_CATEGORY(keychainLog, "keychain")
OSTREL_LOG_CATEGORY(locationLog, "location")
OSTREL_LOG_CATEGORY(menuLog, "menu")
OSTREL_LOG_CATEGORY(nuvoLog, "nuvo")
OSTREL_LOG_CATEGORY(platformLog, "platform")
OSTREL_LOG_CATEGORY(runtimeLog, "runtime")
OSTREL_LOG_CATEGORY(scoresLog, "scores")
OSTREL_LOG_CATEGORY(screenshotLog, "screenshot")
OSTREL_LOG_CATEGORY(settingsLog, "settings")
OSTREL_LOG_CATEGORY(windowsLog, "windows")

#undef OSTREL_LOG_CATEGORY

} // namespace ostrel
