// ostrel-dev: developer commands over a database file and the preferences. A thin layer over the core.
#include "Commands.hpp"
#include "core/foundation/Logger.hpp"
#include "core/foundation/SyslogSink.hpp"
#include "platform/BrokenPipes.hpp"

#include <exception>
#include <functional>
#include <iostream>
#include <map>
#include <unistd.h>

namespace {

using ostrel::dev::Arguments;

// Pairs a subcommand's entry point with its help text, so that adding a command to the table gives
// both how to run it and how to describe it in one place.
struct Command {
    // Gets the words after the command name and returns the process exit status. main passes that
    // status through finished, which can still turn it into 1 if the output was cut short.
    std::function<int(const Arguments&)> run;
    // Points at a string literal, which lives for the whole run, so keeping a bare pointer is
    // enough. The text begins with the command's own name. Each line after the first carries its
    // own indent inside the literal, because printUsage adds its two-space prefix only before the
    // first line.
    const char* usage;
};

// The one table that main uses both to dispatch argv[1] and to print help. Each key is the exact
// word typed after the program name, and each value names the ostrel::dev function to run and its
// usage text.
const std::map<std::string, Command>& commands() {
    // As a function-local static, the map is built once, on the first call; C++ makes that first
    // initialisation thread-safe, and later calls return the same map. std::map keeps its keys in
    // byte order, so help lists the commands alphabetically rather than in the order written here:
    // "app-id", then "app-location", then "app-model". If a key appeared twice in this list, only
    // its first entry would be kept. A new command needs both a function and an entry here.
    static const std::map<std::string, Command> table = {
        {"migrate",
         {ostrel::dev::migrateCommand, "migrate DB    open or create DB and bring it to the current schema"}},
        {"demo",
         {ostrel::dev::demoCommand,
          "demo [--noise low|medium|high] [--keep]\n"
          "                generate four weeks of a student's semester into a temporary folder and show\n"
          "                what the database holds, what was learned for each course and what the\n"
          "                autopilot would do at its next class; --keep leaves the folder for other\n"
          "                commands"}},
        {"page",
         {ostrel::dev::pageCommand, "page URL...   site and address of each URL, and their stable page"}},
        {"generate",
         {ostrel::dev::generateCommand,
          "generate DB [--days N] [--per-day N] [--seed S] [--tz ZONE] [--start YYYY-MM-DD]\n"
          "                [--noise low|medium|high]\n"
          "                write a new database holding a generated student's semester; the noise\n"
          "                is how far the student strays from each class's routine (default medium)"}},
        {"episodes",
         {ostrel::dev::episodesCommand,
          "episodes DB --tz ZONE [--from MS|DATE] [--to MS|DATE]\n"
          "                the episodes rebuilt for the triggers in [from, to), one JSON line each;\n"
          "                a DATE (YYYY-MM-DD) is the start of that day in ZONE"}},
        {"report",
         {ostrel::dev::reportCommand,
          "report DB --tz ZONE --from MS --to MS\n"
          "                the time report of [MS, MS) in the IANA time zone ZONE, as JSON; DB is\n"
          "                only read"}},
        {"google",
         {ostrel::dev::googleCommand,
          "google --base URL [--client-id ID] [--client-secret S] [--token T] [--wait S] STEP...\n"
          "                the Google Calendar client against the endpoints under URL, in one process\n"
          "                on an in-memory keychain (seeded with the refresh token T); steps: connect\n"
          "                (prints {\"open\": URL} for the browser, waits up to S seconds, default 300),\n"
          "                fetch, status, disconnect; one JSON line each, never a token"}},
        {"google-events",
         {ostrel::dev::googleEventsCommand,
          "google-events FILE   calendar events of a Google Calendar events reply (or one event)"}},
        {"routines",
         {ostrel::dev::routinesCommand,
          "routines DB --tz ZONE [--at MS|DATE]\n"
          "                the routines learned from the episodes before MS (default: all) in the IANA\n"
          "                time zone ZONE, with the stored edits applied, as JSON; DB is only read"}},
        {"upcoming",
         {ostrel::dev::upcomingCommand,
          "upcoming DB --tz ZONE --at MS|DATE [--limit N] [--first-launch MS|DATE]\n"
          "                the coming events of the next 36 hours as the menu shows them at MS, one\n"
          "                JSON line each {\"id\", \"when\", \"plan\"} (at most N, default 6), then\n"
          "                {\"day\"}: which day of observing MS is since the first launch (default MS)"}},
        {"home",
         {ostrel::dev::homeCommand,
          "home routines DB --tz ZONE --at MS|DATE [--config DIR]\n"
          "                the Home window's routines page at MS, one JSON line per row {\"key\",\n"
          "                \"name\", \"badge\", \"seen\", \"moments\", \"items\"} in page order\n"
          "home time DB --tz ZONE --at MS|DATE --span today|week [--config DIR]\n"
          "                the Home window's time page at MS, as JSON: the big number, caption, saved\n"
          "                line, chart, usage lists and look-back"}},
        {"scores",
         {ostrel::dev::scoresCommand,
          "scores DB --tz ZONE   the score export of DB's history, as the application writes it"}},
        {"export",
         {ostrel::dev::exportCommand,
          "export DB --tz ZONE --config DIR (--copy | --save PATH | --mail ADDR [--opener CMD])\n"
          "                the score export window's action without a screen, as JSON {\"text\" (its\n"
          "                first line), \"marked\", \"beep\", \"url\"}; the settings updated as the window\n"
          "                does; --opener CMD is run with the mail URL (exit 0: opened), else nothing\n"
          "                opens it and nothing is marked"}},
        {"scores-reminder",
         {ostrel::dev::scoresReminderCommand,
          "scores-reminder --config DIR --at MS\n"
          "                whether the scores reminder is due at MS, as JSON {\"due\", \"reminded\",\n"
          "                \"lastReminded\", \"firstLaunch\"}; the settings written as the reminder does"}},
        {"budgets",
         {ostrel::dev::budgetsCommand,
          "budgets [--db DB]  this command's own resource budgets, with the raw readings, as JSON"}},
        {"plan",
         {ostrel::dev::planCommand,
          "plan DB --tz ZONE --at MS --trigger KIND [--now MS]\n"
          "                the autopilot's planning pass for the stored trigger of KIND (wake, unlock,\n"
          "                login, event_start) at MS, run as if at --now (default MS), as JSON"}},
        {"observe",
         {ostrel::dev::observeCommand,
          "observe --machine STATE --script FILE --tz ZONE [--db DB] [--config DIR]\n"
          "        [--google http://127.0.0.1:PORT --token T]\n"
          "                plays a script of machine steps (JSON lines) through the observer in\n"
          "                virtual time and prints every stored row, as JSON lines; with --google the\n"
          "                calendar source reads that local Google stand-in with refresh token T"}},
        {"place",
         {ostrel::dev::placeCommand,
          "place MACHINE --placement left|right|full|X,Y,W,H [--frame X,Y,W,H]\n"
          "                where the placement puts a window now at --frame (absent: unknown) on\n"
          "                the displays of the machine state file MACHINE: {\"target\":{...}} or\n"
          "                {\"target\":null} when it stays where it is"}},
        {"settings",
         {ostrel::dev::settingsCommand,
          "settings --config DIR list | get KEY | set KEY JSON | delete KEY\n"
          "                the preferences in DIR/settings.json as tagged JSON: dates {\"$date\": S},\n"
          "                bytes {\"$data\": BASE64}; list prints all of them as one object"}},
        {"settings-window",
         {ostrel::dev::settingsWindowCommand,
          "settings-window --machine MACHINE [--config DIR] [--section NAME] [--state FILE] [--script FILE]\n"
          "                the rows of the Settings page NAME (default General) on the simulated\n"
          "                machine of state file MACHINE, as JSON lines (title, detail, control and\n"
          "                its state); then each step of the script (JSON lines: toggle TITLE, press\n"
          "                TITLE, confirm yes|no, depth N, section NAME, jumpClock S) with the rows\n"
          "                it changed and its effects (autostart, preferences, sign-out, windows)"}},
        {"setup",
         {ostrel::dev::setupCommand,
          "setup MACHINE ROUTINE [--open ITEMS] [--ago S] [--front] [--wait S] [--then undo|tidy] [--db DB]\n"
          "                sets up the routine of file ROUTINE ({\"items\": [ids], \"edits\": {...},\n"
          "                \"key\", \"name\", \"automatic\"}) on the simulated machine of state file\n"
          "                MACHINE in virtual time, triggered S seconds ago, ITEMS (a JSON array of\n"
          "                item ids) already open; prints as JSON lines the run, each observation\n"
          "                written and the machine --wait seconds later, and the same again after\n"
          "                --then; each document opens with the app the database (--db) records\n"
          "                it shown in"}},
        {"autopilot",
         {ostrel::dev::autopilotCommand,
          "autopilot DB --tz ZONE --machine MACHINE --script FILE [--locale L] [--config DIR]\n"
          "                the autopilot and the observer over the store DB on the simulated machine\n"
          "                of state file MACHINE in virtual time, played by the script FILE (machine\n"
          "                steps and the application's: trigger, observation, press, undo, pause,\n"
          "                resume, setUpNow, edit, jumpClock, until; edit opens the routine editor\n"
          "                on \"key\", adds the cue \"addCue\", clicks \"mode\" in its How section and\n"
          "                saves); prints one JSON line per effect in time order: triggers, banners\n"
          "                shown and closed, answers, runs, tidy-ups, undos, timers armed, what was\n"
          "                dropped and why, and an edit's promote, routinesChanged and saved"}},
        {"banner-text",
         {ostrel::dev::bannerTextCommand,
          "banner-text names ITEMS | summary RUN [--locale L] [--machine MACHINE]\n"
          "                the banner's text for ITEMS (a JSON array of item ids) or RUN (a run as\n"
          "                setup prints it, with the routine's \"edits\" for its layout), in the ICU\n"
          "                locale L (default en_US), apps named by the machine state file MACHINE;\n"
          "                prints {\"text\": ...}"}},
        {"shot",
         {ostrel::dev::shotCommand,
          "shot WINDOW --out PNG [--state FILE]\n"
          "                draws WINDOW (app-chooser, banner, chat, chat-panel, cloud-window,\n"
          "                describe-card, editor, export, home, mascot, menu, moods, onboarding, scene,\n"
          "                settings or styles) offscreen to the PNG, in the state of the JSON file FILE\n"
          "                (each window's keys are in src/ui/shots/README.md; the options below win\n"
          "                over them); prints {\"out\", \"width\", \"height\"}\n"
          "  shot editor --db DB --tz ZONE --routine ID|new --out PNG\n"
          "  shot home --tab routines|time --db DB --tz ZONE --at MS [--span today|week] [--config DIR]\n"
          "            --out PNG\n"
          "  shot export --db DB --tz ZONE [--at MS] [--reminder] [--recipient ADDR] --out PNG\n"
          "  shot settings --section NAME [--machine MACHINE] [--config DIR] --out PNG\n"
          "  shot onboarding --step STEP [--state FILE] --out PNG\n"
          "                the set-up window on STEP (move, welcome, calendar, location, documents,\n"
          "                browser, login, done) in the state of FILE\n"
          "  shot diagram NAME --out PNG\n"
          "                one picture of the set-up flow on a patch of sky (an unknown NAME lists them)\n"
          "  shot mascot --mood MOOD [--frame N] [--still] [--art DIR] --out PNG\n"
          "                the mascot in MOOD on frame N (from 1), with the frames of DIR (default the\n"
          "                application's)\n"
          "  shot moods [--art DIR] --out PNG\n"
          "                a contact sheet of every mood's frames, a row each"}},
        {"mascot-place",
         {ostrel::dev::mascotPlaceCommand,
          "mascot-place --screens FILE [--place JSON]\n"
          "                where the mascot sits on the screens of FILE (a JSON array of displays as in\n"
          "                a machine state file, the main one first) with the stored place JSON (the\n"
          "                \"nuvoPlace\" text; none: the default corner), and where its chat opens;\n"
          "                prints {\"origin\", \"window\", \"stored\", \"chat\": {\"frame\", \"window\",\n"
          "                \"trail\"}}, frames in the screens' space (y up), windows top-left"}},
        {"menu",
         {ostrel::dev::menuCommand,
          "menu [--state FILE] [--tz ZONE] [--at MS] [--press ACTION]\n"
          "                the status menu for the state of the JSON file FILE (keys in\n"
          "                src/ui/shots/README.md): its size, art, place, header, rows, tooltip and\n"
          "                pause end, as JSON; --press ACTION shows it after that row's action (pause\n"
          "                pauses until the next day in ZONE after MS and needs both)"}},
        {"simulate",
         {ostrel::dev::simulateCommand,
          "simulate DB --days N --seed S --tz ZONE [--noise low|medium|high] [--yes P] [--no P]\n"
          "                [--undo P] [--per-day N] [--trace | --summary]\n"
          "                weeks of a generated student's life with the application's services on the\n"
          "                simulated machine in virtual time, into the new database DB; the student\n"
          "                answers questions yes with P (0.8), no with P (0.15) and undoes a run with\n"
          "                P (0.05); prints a summary and one line per routine as JSON, after every\n"
          "                effect in time order with --trace (the mascot's mood changes among them);\n"
          "                with --summary, what the run taught the application, in words"}},
        {"app-model",
         {ostrel::dev::appModelCommand,
          "app-model --machine MACHINE [--tz ZONE] [--at MS] [--config DIR]\n"
          "                the app model on the simulated machine MACHINE with a data folder of its\n"
          "                own, started at MS (default 2025-09-15 06:00 UTC) and refreshed, as one\n"
          "                JSON object: every status, the login item, onboarding, what was built,\n"
          "                the windows it asked for and the mascot's mood"}},
        {"onboarding",
         {ostrel::dev::onboardingCommand,
          "onboarding --machine MACHINE --script FILE [--config DIR]\n"
          "                the set-up flow on the simulated machine MACHINE, played by the JSON lines of\n"
          "                FILE: {\"perform\": true}, {\"skip\": true}, {\"refresh\": true}, {\"pick\":\n"
          "                \"google\"|\"desktop\"}, {\"grant\": STEP}, {\"withdraw\": STEP} (STEP: move,\n"
          "                calendar, location, documents, browser, login) and {\"jumpClock\": SECONDS};\n"
          "                prints the step, waiting, remaining and the screen's texts as one JSON line\n"
          "                at the start and after each line"}},
        {"login-item",
         {ostrel::dev::loginItemCommand,
          "login-item status|on|off [--folder DIR] [--exe PATH]\n"
          "                whether the program PATH (default: this tool) starts at login through an\n"
          "                autostart entry in DIR (default: the user's autostart folder); on and off\n"
          "                add or remove it; prints {\"status\": ..., \"lastError\": TEXT or null}"}},
        {"app-location",
         {ostrel::dev::appLocationCommand,
          "app-location [move] --exe PATH [--downloads DIR] [--home DIR] [--opt DIR] [--limit S]\n"
          "                whether the portable copy whose program is PATH must be moved into place\n"
          "                (it runs from the Downloads folder, default the desktop's, or removable\n"
          "                media) and where it would go, as JSON; move copies it there (the home's\n"
          "                Applications folder, or DIR of --opt when writable; a previous copy into\n"
          "                the home's trash, within S seconds, default 120) and prints {\"moved\",\n"
          "                \"executable\", \"trashed\", \"error\"}, status 1 when it did not move; move\n"
          "                needs --home and writes nothing outside it and --opt"}},
        {"autostart",
         {ostrel::dev::autostartCommand,
          "autostart status|on|off [--folder DIR] [--exe PATH]\n"
          "                whether the application (default: the ostrel program beside this tool)\n"
          "                starts at login, as its settings turn it on and off; prints {\"status\": ...,\n"
          "                \"lastError\": TEXT or null}"}},
        {"platform",
         {ostrel::dev::platformCommand,
          "platform      each role of this desktop, one JSON line: {\"role\", \"available\", \"via\"} or\n"
          "                {\"role\", \"available\": false, \"reason\"}"}},
        {"calendars",
         {ostrel::dev::calendarsCommand,
          "calendars     the desktop's enabled calendars (Evolution Data Server), one JSON line each:\n"
          "                {\"title\", \"kind\" (its back end: local, caldav, webcal, google...),\n"
          "                \"readOnly\"}; exit 1 with the reason when they are not available"}},
        {"events",
         {ostrel::dev::eventsCommand,
          "events --from DATE --to DATE [--calendar TITLE] [--tz ZONE]\n"
          "                the occurrences of the desktop's calendars in [from, to) (a DATE is\n"
          "                YYYY-MM-DD, midnight in ZONE, or milliseconds) as the calendar source\n"
          "                converts them, one JSON line each, of the calendar TITLE alone when given;\n"
          "                the counts on stderr; ZONE defaults to this machine's"}},
        {"system",
         {ostrel::dev::systemCommand,
          "system read|watch [--for SECONDS] [--salt HEX] [--config DIR]\n"
          "                read: the machine now as one JSON line (locked, idle, keptAwake, login,\n"
          "                power, wifi as the place source's salted hash); watch --for SECONDS: a JSON\n"
          "                line per event meanwhile; the salt is HEX, else the preferences' (in DIR)"}},
        {"displays",
         {ostrel::dev::displaysCommand,
          "displays      the X session's screens as the display source records them, as one JSON\n"
          "                line: {\"displays\": [...], \"usable\": [{x, y, width, height}...]}, the usable\n"
          "                areas top-left based as windows are placed; exit 1 when not available"}},
        {"screenshot",
         {ostrel::dev::screenshotCommand,
          "screenshot --out JPG [--display ID] [--machine MACHINE]\n"
          "                one screenshot as the assistant attaches it, written to JPG: the screen of\n"
          "                display ID (default the first) of this X11 session, or of the simulated\n"
          "                machine in the state file MACHINE (under its screenCapture permission); our\n"
          "                own and excluded apps' windows painted over, at most 1600 wide; prints\n"
          "                {\"out\", \"width\", \"height\", \"bytes\"}; exit 1 with the reason when\n"
          "                there is none (not available, not allowed, an excluded app in front)"}},
        {"desktop",
         {ostrel::dev::desktopCommand,
          "desktop apps|watch|hide|unhide|activate|quit|windows|place [--for SECONDS] [--pid P]\n"
          "              [--placement left|right|full]\n"
          "                the running apps of this X11 desktop: apps prints one JSON line per app\n"
          "                (pid, id, name, path, regular, hidden, front); watch --for SECONDS a line per\n"
          "                event; hide, unhide, activate and quit (politely) act on the app of pid P;\n"
          "                windows: a line per window (of P only with --pid); place: moves P's front\n"
          "                window to the placement and prints the frames before, aimed at and after"}},
        {"browser",
         {ostrel::dev::browserCommand,
          "browser status|install-hosts|watch [--home DIR] [--host PATH] [--for SECONDS]\n"
          "                our browser extension as the application hears it (else as this tool hears\n"
          "                it when no application runs): status prints a JSON line per family\n"
          "                (connected, lastContact, report, receivedAt, application, and the same per\n"
          "                browser under browsers), never the address\n"
          "                of a private window; install-hosts writes the host manifests under DIR\n"
          "                (default HOME) for the host at PATH (default beside this tool) and prints\n"
          "                {\"host\", \"written\"}; watch --for SECONDS prints {\"family\", \"tab\"} at\n"
          "                each change of the tab as the browser source would record it (its site)"}},
        {"keychain",
         {ostrel::dev::keychainCommand,
          "keychain check [--service S] [--account A]\n"
          "                writes, reads and removes a random secret in the desktop's keychain; prints\n"
          "                the outcomes, never the secret; exit 1 unless all went well"}},
        {"idea",
         {ostrel::dev::ideaCommand,
          "idea FILE --words TEXT [--db DB] [--machine MACHINE] [--wifi NAME,HASH]\n"
          "                the routine drafted from the language model's answer in FILE (a routine\n"
          "                idea as JSON) and the student's words TEXT, without a model: apps from the\n"
          "                machine state file MACHINE (its named installed apps, external displays and\n"
          "                audio outputs), classes from the store DB, the Wi-Fi network joined now;\n"
          "                prints {\"edits\": ..., \"notes\": [...]}, or {\"error\": ...} when the\n"
          "                answer does not read (exit status 0)"}},
        {"describe",
         {ostrel::dev::describeCommand,
          "describe TEXT [--db DB] [--machine MACHINE] [--wifi NAME,HASH] [--config DIR] [--dry-run]\n"
          "                the routine the language model of DIR's preferences makes of the student's\n"
          "                words TEXT, as the editor's describe card asks it: the apps of MACHINE (else\n"
          "                this desktop's installed apps), classes from DB; prints {\"edits\", \"notes\"}\n"
          "                or {\"error\"}; --dry-run prints the request body and sends nothing"}},
        {"smart-name",
         {ostrel::dev::smartNameCommand,
          "smart-name DB --key ID --tz ZONE [--at MS] [--config DIR] [--machine MACHINE] [--dry-run]\n"
          "                asks the language model for the name of the learned routine ID (learned from\n"
          "                the episodes before MS) and stores it in DIR's preferences; prints {\"name\",\n"
          "                \"stored\"}; MACHINE names the apps; --dry-run prints the request body"}},
        {"look-back",
         {ostrel::dev::lookBackCommand,
          "look-back DB --tz ZONE [--at MS] [--config DIR] [--machine MACHINE] [--dry-run]\n"
          "                the week's look-back as the time page asks for it (the seven days up to MS,\n"
          "                default now), kept for the day in DIR's preferences; prints {\"text\",\n"
          "                \"active\", \"stored\"}; --dry-run prints the request body"}},
        {"audio",
         {ostrel::dev::audioCommand,
          "audio [--mute on|off]\n"
          "                the sound server's default output and device list as the audio source\n"
          "                records them, one JSON line {\"audio\": payload or null, \"devices\"};\n"
          "                --mute first mutes or unmutes the default output and prints {\"muted\",\n"
          "                \"ok\"}; the server is libpulse's default (PULSE_SERVER)"}},
        {"installed-apps",
         {ostrel::dev::installedAppsCommand,
          "installed-apps [--match NAME] [--locale L] [--folders DIR:DIR...]\n"
          "                the installed apps from the desktop entries of the applications folders\n"
          "                (default: the XDG data folders'), named in the ICU locale L (default\n"
          "                en_US), sorted, as a JSON array of {\"name\", \"bundleID\"}; with --match,\n"
          "                {\"match\": the id of the app NAME means, or null}"}},
        {"app-id",
         {ostrel::dev::appIdCommand,
          "app-id --class C [--instance I] [--exe PATH] [--stated ID] [--type T] [--locale L]\n"
          "       [--folders DIR:DIR...]\n"
          "                the installed app a window of WM_CLASS C (and instance I, process executable\n"
          "                PATH, stated application id ID) belongs to: {\"id\", \"name\", \"path\"},\n"
          "                or {\"id\": null}; from the applications folders DIR (default: the XDG\n"
          "                data folders')\n"
          "  app-id --windows JSON [--exe PATH] [--locale L] [--folders DIR:DIR...]\n"
          "                the app a process is whose windows appeared in that order, each\n"
          "                {\"class\", \"instance\", \"stated\", \"type\": normal|dialog|utility|splash}\n"
          "                (with --type T, the one window given): {\"id\", \"name\", \"path\",\n"
          "                \"shown\", \"decided\"}; shown false while it showed only splashes, decided\n"
          "                true once a window named an installed app, which no later window changes"}},
        {"open",
         {ostrel::dev::openCommand,
          "open URL|PATH [--opener PROGRAM]\n"
          "                opens an http(s) address or an existing file with the desktop's default app\n"
          "                through PROGRAM (default xdg-open); prints {\"opened\": true}"}},
        {"duration",
         {ostrel::dev::durationCommand,
          "duration MS...  each span of milliseconds in words, one JSON line {\"ms\", \"words\"} each"}},
        {"words",
         {ostrel::dev::wordsCommand,
          "words JSON... [--locale L] [--tz ZONE] [--machine MACHINE] [--wifi NAME,HASH]\n"
          "                each argument in the routine editor's words, one JSON line {\"words\"} each:\n"
          "                a cue as the store writes it, {\"days\": [1..7]}, {\"clock\": MINUTE},\n"
          "                {\"moment\": KEY_ID} or {\"place\": TEXT} (words null when it has none);\n"
          "                ICU locale L (default en_US), zone ZONE (default UTC); app names from the\n"
          "                simulated MACHINE, the current network NAME with hash HASH"}},
        {"open-now",
         {ostrel::dev::openNowCommand,
          "open-now --machine MACHINE [--placement ID]\n"
          "                what is open on the simulated MACHINE as the routine editor takes it: the\n"
          "                routine edits of everything open now as JSON, or with --placement the frame\n"
          "                placement of app ID's front window (null when it has none)"}},
        {"edit",
         {ostrel::dev::editCommand,
          "edit DB --tz ZONE --routine ID|new --script FILE [--machine MACHINE] [--config DIR] [--at MS|DATE]\n"
          "                the routine editor on the routine ID of the routine book (new: one being\n"
          "                made) over the store DB and the autopilot, on the simulated MACHINE in\n"
          "                virtual time from MS (default now), played by the script FILE of JSON lines\n"
          "                {STEP: VALUE} (see README); prints {\"step\": LINE, \"edits\"} after each\n"
          "                step and, as they happen, the effects: beep, stored, deleted, promote,\n"
          "                schedule, notification, run, closed"}},
        {"pet",
         {ostrel::dev::petCommand,
          "pet --script FILE\n"
          "                the mascot's mood played by the script FILE of JSON lines {STEP: VALUE}, MS\n"
          "                being milliseconds since 1970: {\"observe\": {\"at\": MS, \"signal\": NAME,\n"
          "                \"payload\": OBJECT or TEXT}} (an observation as the writer hands it over),\n"
          "                {\"answered\": MS}, {\"classSetUp\": {\"at\": MS, \"until\": MS}}, {\"at\": MS}\n"
          "                (a look later on) and the flags {\"asking\" | \"dragging\" | \"listening\" |\n"
          "                \"thinking\" | \"handingOff\": true or false}, which happen at the latest MS;\n"
          "                prints {\"step\": LINE, \"at\": MS, \"mood\", \"nextChange\": MS or null}\n"
          "                after each step"}},
        {"shortcuts",
         {ostrel::dev::shortcutsCommand,
          "shortcuts list | run NAME [--tool PATH]\n"
          "                the shortcuts tool (PATH, else \"shortcuts\" on the PATH) as the application\n"
          "                runs it: list prints the names, sorted, as a JSON array; run starts NAME and\n"
          "                waits for the tool to end"}},
        {"codex",
         {ostrel::dev::codexCommand,
          "codex status | install | sign-in [--home DIR] [--install-command SHELL]\n"
          "                the assistant's agent as the application runs it (its home DIR, else\n"
          "                HOME); prints {\"executable\", \"status\"} after the check, the installer\n"
          "                (SHELL in its place) or the sign-in\n"
          "  codex ask --prompt-file F --schema-file S [--depth quick|balanced|deep] [--screenshot JPG] [--home DIR]\n"
          "                one request; prints the answer's bytes, or the failure on stderr (status 1)\n"
          "  codex handoff --prompt-file F [--home DIR]\n"
          "                one hand-off; prints {\"step\"} lines, then {\"result\"} or {\"failure\"}"}},
        {"nuvo",
         {ostrel::dev::nuvoCommand,
          "nuvo prompt --context FILE (--message TEXT | --suggest-only) [--earlier FILE] | schema |\n"
          "        plan ANSWER --db DB [--folders DIR:DIR...] [--tz ZONE]\n"
          "                the assistant's request without the agent: the exact prompt for the context\n"
          "                record in FILE and the earlier exchanges (a JSON array of {\"said\",\n"
          "                \"answered\"}), the answer's JSON schema, or the plan of the answer in file\n"
          "                ANSWER as JSON {\"reply\", \"setup\", \"routine\", \"newRoutine\", \"handoff\",\n"
          "                \"suggestions\", \"dropped\"}, checked against the apps of the applications\n"
          "                folders and the routines of DB (learned in ZONE, default UTC)\n"
          "  nuvo talk DB --tz ZONE --machine MACHINE --agent PATH --script FILE [--config DIR] [--trace FILE]\n"
          "                the conversation engine over DB on the simulated machine in virtual time,\n"
          "                answering through the agent at PATH in a scratch home; script steps, one a\n"
          "                line: {\"open\": true}, {\"close\": true}, {\"send\": TEXT}, {\"tap\": N},\n"
          "                {\"save\": true}, {\"handoff\": true}, {\"stop\": true}, {\"jumpClock\": S},\n"
          "                {\"enable\": BOOL}, {\"depth\": 0-2}, {\"install\": true}, {\"signIn\": true};\n"
          "                after each, once the agent's runs are over (a hand-off: as it starts), one\n"
          "                JSON line of the lines, chips, flags, mood and effects; --trace FILE gets\n"
          "                the machine after the script and each agent run's arguments and input"}},
        {"model",
         {ostrel::dev::modelCommand,
          "model status [--config DIR]\n"
          "                asks the local model server named by the preferences in DIR (endpoint,\n"
          "                model name) what it offers, as the application does; prints {\"models\",\n"
          "                \"reason\", \"server\", \"state\"}: its models, the describe card's and the\n"
          "                Settings row's sentences and the model's state"}},
        {"model-server",
         {ostrel::dev::modelServerCommand,
          "model-server --script FILE [--port N]\n"
          "                a fake local model server on 127.0.0.1 for tests: answers /api/tags and\n"
          "                /api/chat from the script {\"tags\": [REPLY...], \"chat\": [REPLY...]}, a\n"
          "                REPLY {\"status\", \"body\", \"stream\", \"oversized\", \"partial\",\n"
          "                \"close\", \"delay\"}; prints {\"port\"} and then one JSON line per request;\n"
          "                runs until SIGTERM or SIGINT"}},
    };
    // Returns a const reference to the static map, which lives until the program ends. Callers
    // cannot change the table, and the iterator main gets from find stays valid while the command
    // runs.
    return table;
}

// Writes the same text to whichever stream the caller passes: stdout when help was asked for, and
// stderr alongside every usage error. A reader piping stdout therefore sees help only when they
// asked for it.
void printUsage(std::ostream& out) {
    // The header line comes first, then one block for each command in the map's key order.
    out << "usage: ostrel-dev COMMAND [ARGS]\n";
    // The name from the binding goes unused because each usage text already starts with the
    // command's name.
    for (const auto& [name, command] : commands()) {
        // Only the first line of a usage gets the two-space prefix. Continuation lines such as "
        // generate four weeks..." must already hold their full indent inside the literal to line
        // up under it.
        out << "  " << command.usage << "\n";
    }
}

// The command's status, unless its output could not all be written (the reader went away): then 1,
// said on stderr, as a tool whose output was cut short.
int finished(int status) {
    // Pushes out whatever stdout still holds before the status is chosen. Otherwise the last
    // writes would happen at exit, after main had already returned, and a failure in them could
    // not change the exit status.
    std::cout.flush();
    // The stream tests false once any earlier write, or this flush, has set failbit or badbit.
    // Since SIGPIPE is ignored, a write to a pipe whose reader has gone fails with an error
    // instead of killing the process, and that failure shows up here.
    if (!std::cout) {
        // Reported on stderr, since stdout is the stream that failed.
        std::cerr << "ostrel-dev: the output could not be written\n";
        // Replaces even a command's 0, so a script that checks the status learns the output it got
        // is incomplete. For example, a command that returned 0 but whose reader closed early ends
        // with 1.
        return 1;
    }
    // When every byte was written, the command's own status passes through unchanged. A command
    // that returned 1 (for instance, calendars when none are available) still ends with 1.
    return status;
}

} // namespace

// Exit statuses: 2 for a missing or unknown command and for a UsageError; 1 for any other caught
// std::exception or for output that could not be written; otherwise whatever the command returned.
int main(int argc, char** argv) {
    // A reader that stops reading (ostrel-dev ... | head) is an error for the output, not a signal
    // that kills the tool half-way through tearing down what it started.
    ostrel::ignoreBrokenPipes();
    // The tool says each failure in its own words on standard error; the log's lines, meant for
    // the system log, would only repeat them there where no log daemon listens.
    if (::isatty(STDERR_FILENO) != 1) {
        // Runs only when stderr is not a terminal (a pipe, a file, a service). In that case the
        // logger's lines go to a syslog sink at the default socket with the drop fallback. On a
        // terminal, the logger keeps the sink it already had. The sink is set before any command
        // runs, so log lines from the core during the command use it.
        ostrel::Logger::setSink(ostrel::SyslogSink(ostrel::SyslogSink::defaultSocket, ostrel::SyslogSink::Fallback::drop));
    }
    // True when only the program name was given (argc 1), or none at all.
    if (argc < 2) {
        // With no command to choose, the whole usage goes to stderr, so stdout stays empty for a
        // pipe.
        printUsage(std::cerr);
        // Status 2 marks a usage error, the same as an unknown command. finished is not called
        // here because nothing was written to stdout.
        return 2;
    }
    // Copied into a std::string so that == compares the text, not two char pointers. The copy also
    // keeps the name at hand for the error message in the UsageError handler.
    const std::string name = argv[1];
    // These three help spellings count only as the first word. In "ostrel-dev report --help", the
    // "--help" reaches the report command as an ordinary argument.
    if (name == "help" || name == "--help" || name == "-h") {
        // Help that was asked for goes to stdout, so it can be paged or searched through a pipe.
        printUsage(std::cout);
        // Goes through finished, so "ostrel-dev help" whose reader closes before the text is
        // written exits 1 with a note on stderr rather than 0.
        return finished(0);
    }
    // An exact, case-sensitive lookup on the key: "Migrate" or "migrate " finds nothing.
    const auto found = commands().find(name);
    if (found == commands().end()) {
        // The name is printed in quotes so an empty or space-padded word stays visible. For
        // example, ostrel-dev "" prints: unknown command "".
        std::cerr << "ostrel-dev: unknown command \"" << name << "\"\n";
        // The full list follows the complaint so the user can see the correct spellings.
        printUsage(std::cerr);
        // Same status 2 as a missing command, so scripts can tell a usage mistake from a command
        // that ran and failed (1).
        return 2;
    }
    // The try covers building the Arguments and running the command, so errors from either reach
    // the handlers below with the command's name known.
    try {
        // Arguments gets the pointer range argv+2 up to argv+argc, the words after the command
        // name. For "ostrel-dev duration 1500 60000", argc is 4 and the range holds "1500" and
        // "60000". For a bare "ostrel-dev platform", argc is 2 and the range is empty. The
        // command's status then goes through finished.
        return finished(found->second.run(Arguments(argv + 2, argv + argc)));
    } catch (const ostrel::dev::UsageError& error) {
        // Handlers are tried in order, so a UsageError is taken here before the general
        // std::exception handler below. The line reads "ostrel-dev report: " followed by the
        // error's message, naming the command the user typed.
        std::cerr << "ostrel-dev " << name << ": " << error.message << "\n";
        // Prints the usage of every command, not only the failed one, since the table has no
        // per-command help.
        printUsage(std::cerr);
        // Same status 2 as the other usage errors. finished is not called on this path, so the
        // state of stdout is not checked.
        return 2;
    } catch (const std::exception& error) {
        // Prints only what(), with no tool or command prefix, so the text must make sense on its
        // own.
        std::cerr << error.what() << "\n";
        // Status 1 marks a command that was understood but failed while running, as opposed to 2
        // for a usage mistake.
        return 1;
    }
}
