#pragma once

// The log categories of the platform, the application's services and the windows. Each is one
// Logger, made on first use and shared by every file that logs under its name, so that files
// compiled together define it once.
//
// Threading: any thread.

#include "core/foundation/Logger.hpp"

namespace ostrel {

const Logger& appLog();        // the application's start, model and shutdown
const Logger& appsLog();       // desktop entries, MIME associations, running apps
const Logger& autostartLog();  // the login item
const Logger& browserLog();    // the browser extension's reports and its tabs
const Logger& codexLog();      // the command-line agent
const Logger& commandsLog();   // the shortcuts tool's commands
const Logger& desktopLog();    // the tray and the compositor coming and going
const Logger& eventsLog();     // the desktop's calendars (Evolution Data Server)
const Logger& filesLog();      // bounded reads of files
const Logger& iconsLog();      // apps' icons
const Logger& instanceLog();   // the single-instance lock and its socket
const Logger& keychainLog();   // the Secret Service
const Logger& locationLog();   // GeoClue
const Logger& menuLog();       // the tray icon and its menu
const Logger& nuvoLog();       // the assistant's conversation
const Logger& platformLog();   // the desktop's buses and the roles as they start
const Logger& runtimeLog();    // executors and their tasks
const Logger& scoresLog();     // the score export and its reminder
const Logger& screenshotLog(); // the assistant's screenshots
const Logger& settingsLog();   // the preferences file
const Logger& windowsLog();    // windows: other apps' and our own

} // namespace ostrel
