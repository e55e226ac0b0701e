/* Ostrel's helper inside KWin (Plasma 5.27 and 6): tells Ostrel's bridge (ostrel-kwin-bridge) on
 * the user's own session bus about the apps and windows KWin manages, and carries out what the
 * bridge asks of a window. A KWin script can make D-Bus calls but not answer them, so the bridge
 * owns org.ostrel.Compositor1 and serves it from these reports (src/platform/linux/README.md).
 *
 * The script talks to the bridge only:
 *   Hello(json)    once at the start: the compositor, every window served now and the monitors;
 *   Report(json)   each change after that, as a list of events;
 *   NextRequest(json)  a call the bridge answers once it has something for a window to do (or,
 *                  after a while, with nothing, so that the call never times out); it says when it
 *                  was made, and one KWin gave up on is made again;
 *   Answer(json)   how that request went.
 * Windows are named by KWin's internal id; the bridge gives them the ids it serves. Everything
 * runs on KWin's main thread. */

var BRIDGE = "org.ostrel.KWinBridge1";
var BRIDGE_PATH = "/org/ostrel/KWinBridge1";
var BRIDGE_INTERFACE = "org.ostrel.KWinBridge1";

// Plasma 6 renamed the client calls and signals to window ones.
var plasma6 = typeof workspace.windowList === "function";

function windows() {
    return plasma6 ? workspace.windowList() : workspace.clientList();
}

function activeWindow() {
    return plasma6 ? workspace.activeWindow : workspace.activeClient;
}

function text(value) {
    if (value === undefined || value === null) {
        return "";
    }
    return String(value);
}

function keyOf(window) {
    return text(window.internalId);
}

// Windows a user sees as windows; menus, tooltips, docks, the desktop and the shell's own
// surfaces are not served.
function served(window) {
    if (!window || window.deleted || window.specialWindow) {
        return false;
    }
    return window.normalWindow || window.dialog || window.utility;
}

// The maximised state KWin told of (Plasma 5 has no property to read it back).
var maximized = {};

function isMaximized(window) {
    if (window.maximizeMode !== undefined) {
        return window.maximizeMode !== 0;
    }
    var known = maximized[keyOf(window)];
    return known === undefined ? false : known;
}

function monitorOf(window) {
    if (plasma6) {
        var index = workspace.screens.indexOf(window.output);
        return index;
    }
    return typeof window.screen === "number" ? window.screen : -1;
}

// The app a window belongs to: the desktop id KWin matched, else the id it states, else its
// program name.
function appIdOf(window) {
    var id = text(window.desktopFileName);
    if (id.endsWith(".desktop")) {
        id = id.substring(0, id.length - ".desktop".length);
    }
    if (id === "") {
        id = text(window.resourceClass);
    }
    if (id === "") {
        id = text(window.resourceName);
    }
    return id === "" ? "unknown" : id;
}

function describe(window) {
    var frame = window.frameGeometry;
    return {
        key: keyOf(window),
        app_id: appIdOf(window),
        pid: window.pid > 0 ? window.pid : 0,
        title: text(window.caption),
        kind: (window.dialog || window.utility || window.modal) ? "dialog" : "normal",
        transient: !!window.transient,
        x: Math.round(frame.x),
        y: Math.round(frame.y),
        width: Math.round(frame.width),
        height: Math.round(frame.height),
        monitor: monitorOf(window),
        minimized: !!window.minimized,
        maximized: isMaximized(window),
        stacking: window.stackingOrder,
        resizable: !!window.resizeable,
        closable: !!window.closeable
    };
}

function call(method, argument, done) {
    if (done) {
        callDBus(BRIDGE, BRIDGE_PATH, BRIDGE_INTERFACE, method, argument, done);
    } else {
        callDBus(BRIDGE, BRIDGE_PATH, BRIDGE_INTERFACE, method, argument);
    }
}

// Changes go to the bridge in the order they happened; those before the bridge took the greeting
// wait for it.
var pending = [];
var greeted = false;

function report(event) {
    pending.push(event);
    flush();
}

function flush() {
    if (!greeted || pending.length === 0) {
        return;
    }
    var events = pending;
    pending = [];
    call("Report", JSON.stringify(events));
}

function changed(window) {
    if (served(window)) {
        report({ window: describe(window) });
    }
}

var watched = {};

function watch(window) {
    var key = keyOf(window);
    if (watched[key]) {
        return;
    }
    watched[key] = true;
    var update = function () { changed(window); };
    window.captionChanged.connect(update);
    window.frameGeometryChanged.connect(update);
    window.minimizedChanged.connect(update);
    window.stackingOrderChanged.connect(update);
    if (window.screenChanged) {
        window.screenChanged.connect(update);
    }
    if (window.outputChanged) {
        window.outputChanged.connect(update);
    }
    if (window.desktopFileNameChanged) {
        window.desktopFileNameChanged.connect(update);
    }
    if (window.maximizedChanged) {
        window.maximizedChanged.connect(update);
    }
}

function added(window) {
    if (!served(window)) {
        return;
    }
    watch(window);
    report({ window: describe(window) });
    if (window.active) {
        report({ focused: keyOf(window) });
    }
}

function removed(window) {
    var key = keyOf(window);
    if (!watched[key]) {
        return;
    }
    delete watched[key];
    delete maximized[key];
    report({ closed: key });
}

function activated(window) {
    report({ focused: served(window) ? keyOf(window) : "" });
}

function find(key) {
    var all = windows();
    for (var i = 0; i < all.length; ++i) {
        if (keyOf(all[i]) === key && served(all[i])) {
            return all[i];
        }
    }
    return null;
}

// The frame to ask KWin for: one wholly inside a monitor's work area as it is; any other on the
// work area holding the largest part of it (off every monitor: the one nearest to its centre),
// its size capped to that area, so that no window goes where the student cannot reach it.
function onWorkArea(frame) {
    var list = monitors();
    if (list.length === 0) {
        return frame;
    }
    var x = frame.x, y = frame.y, width = frame.width, height = frame.height;
    var areas = list.map(function (m) { return { x: m.work_x, y: m.work_y, width: m.work_width, height: m.work_height }; });
    var inside = function (a) { return x >= a.x && y >= a.y && x + width <= a.x + a.width && y + height <= a.y + a.height; };
    if (areas.some(inside)) {
        return frame;
    }
    var overlap = function (a) {
        return Math.max(0, Math.min(x + width, a.x + a.width) - Math.max(x, a.x)) *
            Math.max(0, Math.min(y + height, a.y + a.height) - Math.max(y, a.y));
    };
    // Twice the centre, to stay in whole numbers.
    var distance = function (a) {
        var cx = 2 * x + width, cy = 2 * y + height;
        var dx = Math.max(2 * a.x - cx, 0, cx - 2 * (a.x + a.width));
        var dy = Math.max(2 * a.y - cy, 0, cy - 2 * (a.y + a.height));
        return dx * dx + dy * dy;
    };
    var best = areas[0];
    for (var i = 1; i < areas.length; ++i) {
        var more = overlap(areas[i]), most = overlap(best);
        if (more > most || (more === 0 && most === 0 && distance(areas[i]) < distance(best))) {
            best = areas[i];
        }
    }
    var w = Math.min(width, best.width), h = Math.min(height, best.height);
    return {
        x: Math.min(Math.max(x, best.x), best.x + best.width - w),
        y: Math.min(Math.max(y, best.y), best.y + best.height - h),
        width: w, height: h
    };
}

// Carries out one request of the bridge; says whether it was done.
function act(request) {
    var window = find(request.key);
    if (!window) {
        return false;
    }
    switch (request.method) {
    case "Activate":
        window.minimized = false;
        if (plasma6) {
            workspace.activeWindow = window;
        } else {
            workspace.activeClient = window;
        }
        return activeWindow() === window;
    case "Minimize":
        if (!window.minimizable && !window.minimized) {
            return false;
        }
        window.minimized = true;
        return window.minimized;
    case "Unminimize":
        window.minimized = false;
        return !window.minimized;
    case "KeepAbove":
        // As the window menu's "Keep Above Others": for Ostrel's own notices, which no Wayland
        // client can stack by itself.
        window.keepAbove = true;
        return !!window.keepAbove;
    case "Close":
        if (!window.closeable) {
            return false;
        }
        window.closeWindow();
        return true;
    case "MoveResize":
        var frame = window.frameGeometry;
        var to = onWorkArea({ x: request.x, y: request.y, width: request.width, height: request.height });
        var resizing = to.width !== Math.round(frame.width) || to.height !== Math.round(frame.height);
        if ((resizing && !window.resizeable) || !window.moveable) {
            return false;
        }
        if (window.fullScreen) {
            window.fullScreen = false;
        }
        window.setMaximize(false, false);
        maximized[keyOf(window)] = false;
        window.frameGeometry = to;
        return true;
    }
    return false;
}

// KWin gives up a call after 25 s and then calls no callback at all, so a call still unanswered
// past this limit is taken for lost and made again: a bridge that stalled for a while (stopped,
// swapped out) finds the script asking once it runs again.
var CALL_LIMIT_MS = 30000;

// Runs lost() once limit has passed, unless the returned stop() came first. Without QTimer (a
// KWin that does not give scripts one) nothing is made again, as before.
function deadline(limit, lost) {
    if (typeof QTimer === "undefined") {
        return function () {};
    }
    var timer = new QTimer();
    timer.singleShot = true;
    timer.interval = limit;
    var stopped = false;
    timer.timeout.connect(function () {
        if (!stopped) {
            stopped = true;
            lost();
        }
    });
    timer.start();
    return function () {
        stopped = true;
        timer.stop();
    };
}

// The number of the call for the next request now waiting; an answer to an older one (given up
// on) is carried out but does not ask again, since the newer call already does.
var asking = 0;

function next() {
    var mine = ++asking;
    var stop = deadline(CALL_LIMIT_MS, function () {
        if (mine === asking) {
            next();
        }
    });
    // When it was asked, so that the bridge does not hold a call KWin has already given up on.
    call("NextRequest", JSON.stringify({ sent: Date.now() }), function (answer) {
        stop();
        var request = null;
        try {
            request = JSON.parse(answer);
        } catch (error) {
            request = null;
        }
        if (request && request.request) {
            var done = false;
            try {
                done = act(request);
            } catch (error) {
                done = false;
            }
            // What the request changed reaches the bridge before the answer does.
            flush();
            call("Answer", JSON.stringify({ request: request.request, done: done }));
        }
        if (mine === asking) {
            next();
        }
    });
}

function compositorName() {
    var version = "";
    try {
        var lines = text(workspace.supportInformation()).split("\n");
        for (var i = 0; i < lines.length; ++i) {
            if (lines[i].indexOf("KWin version:") === 0) {
                version = lines[i].substring("KWin version:".length).trim();
                break;
            }
        }
    } catch (error) {
        version = "";
    }
    return version === "" ? "KWin" : "KWin " + version;
}

// The monitors as the contract serves them, in KWin's order: each output's frame and its work
// area (without panels) on the desktop shown. KWin's scripting names no primary output, so the
// first is primary.
function monitors() {
    var outputs = plasma6 ? workspace.screens : null;
    var count = plasma6 ? outputs.length : workspace.numScreens;
    var list = [];
    for (var i = 0; i < count; ++i) {
        var screen = plasma6 ? outputs[i] : i;
        var frame = workspace.clientArea(KWin.FullScreenArea, screen, workspace.currentDesktop);
        var work = workspace.clientArea(KWin.MaximizeArea, screen, workspace.currentDesktop);
        list.push({
            id: i,
            x: Math.round(frame.x), y: Math.round(frame.y),
            width: Math.round(frame.width), height: Math.round(frame.height),
            work_x: Math.round(work.x), work_y: Math.round(work.y),
            work_width: Math.round(work.width), work_height: Math.round(work.height),
            primary: i === 0
        });
    }
    return list;
}

var lastMonitors = "";
var greetings = 0;

function monitorsChanged() {
    var now = monitors();
    var text = JSON.stringify(now);
    if (text === lastMonitors) {
        return;
    }
    lastMonitors = text;
    report({monitors: now});
}

function hello() {
    // The greeting holds every window as it is now: changes kept for an earlier one are in it.
    pending = [];
    var all = windows();
    var described = [];
    for (var i = 0; i < all.length; ++i) {
        if (served(all[i])) {
            watch(all[i]);
            described.push(describe(all[i]));
        }
    }
    var active = activeWindow();
    var greeting = {
        compositor: compositorName(),
        windows: described,
        monitors: monitors(),
        active: active && served(active) ? keyOf(active) : ""
    };
    lastMonitors = JSON.stringify(greeting.monitors);
    // A greeting the bridge does not take in time (it stalled, or is not there yet) is made again,
    // afresh; the bridge takes the last one it is given.
    var mine = ++greetings;
    var stop = deadline(CALL_LIMIT_MS, function () {
        if (mine === greetings && !greeted) {
            hello();
        }
    });
    call("Hello", JSON.stringify(greeting), function () {
        stop();
        if (mine !== greetings || greeted) {
            return;
        }
        greeted = true;
        flush();
        next();
    });
}

if (plasma6) {
    workspace.windowAdded.connect(added);
    workspace.windowRemoved.connect(removed);
    workspace.windowActivated.connect(activated);
} else {
    workspace.clientAdded.connect(added);
    workspace.clientRemoved.connect(removed);
    workspace.clientActivated.connect(activated);
    workspace.clientMaximizeSet.connect(function (window, horizontally, vertically) {
        maximized[keyOf(window)] = horizontally || vertically;
        changed(window);
    });
}

// Outputs added, removed or resized, another desktop shown, panels moved: the monitors are read
// again and told only when they changed.
["screensChanged", "numberScreensChanged", "screenResized", "virtualScreenGeometryChanged",
 "currentDesktopChanged", "clientAreaChanged"].forEach(function (name) {
    if (workspace[name] && typeof workspace[name].connect === "function") {
        workspace[name].connect(monitorsChanged);
    }
});

hello();
