/* Ostrel's helper inside GNOME Shell: serves the shell's apps, windows and monitors on the user's
 * own session bus as org.ostrel.Compositor1 (the contract is written down in Ostrel's
 * src/platform/linux/README.md), since on Wayland no other program can see them.
 *
 * This file is the whole service, shared by both entries: legacy/extension.js for Shell 43 and 44
 * and modules/extension.js for Shell 45 and later. It imports nothing: each entry hands it the
 * Shell's APIs as its Shell loads them, so the serving code exists once. Its only top-level
 * declaration is the exported function (the legacy variant is this file without `export`, and a
 * legacy import sees only functions).
 *
 * Everything runs on the shell's main loop. Windows are served once the shell placed them, so
 * that their app id and frame are settled; every method checks its arguments and refuses an id it
 * does not serve before it touches a window.
 *
 * Only Ostrel is served: a caller's connection must belong to our user and to a process whose
 * executable (/proc/PID/exe, which the kernel sets at exec) is one of the programs listed in the
 * file `clients` beside this one, which Ostrel's installer writes. Anyone else is refused every
 * method, and signals go to each admitted connection alone, never to the whole bus. */

// shell: { Gio, GLib, Meta, Shell, global, version, path } as the entry's Shell gives them (path:
// the extension's folder).
export function createCompositorService(shell) {
    const { Gio, GLib, Meta, Shell, global } = shell;

    const BUS_NAME = 'org.ostrel.Compositor1';
    const OBJECT_PATH = '/org/ostrel/Compositor1';
    const ERROR_UNKNOWN = 'org.ostrel.Compositor1.Error.UnknownWindow';
    const ERROR_ARGUMENT = 'org.ostrel.Compositor1.Error.InvalidArgument';
    const ERROR_DENIED = 'org.ostrel.Compositor1.Error.AccessDenied';
    const VERSION = 1;

    const INTERFACE = `
    <node>
      <interface name="org.ostrel.Compositor1">
        <method name="Describe"><arg direction="out" type="u"/><arg direction="out" type="s"/></method>
        <method name="GetState">
          <arg direction="out" type="aa{sv}"/><arg direction="out" type="aa{sv}"/><arg direction="out" type="t"/>
        </method>
        <method name="GetWindow"><arg direction="in" type="t"/><arg direction="out" type="a{sv}"/></method>
        <method name="Activate"><arg direction="in" type="t"/><arg direction="out" type="b"/></method>
        <method name="Minimize"><arg direction="in" type="t"/><arg direction="out" type="b"/></method>
        <method name="Unminimize"><arg direction="in" type="t"/><arg direction="out" type="b"/></method>
        <method name="Close"><arg direction="in" type="t"/><arg direction="out" type="b"/></method>
        <method name="KeepAbove"><arg direction="in" type="t"/><arg direction="out" type="b"/></method>
        <method name="MoveResize">
          <arg direction="in" type="t"/><arg direction="in" type="i"/><arg direction="in" type="i"/>
          <arg direction="in" type="i"/><arg direction="in" type="i"/><arg direction="out" type="b"/>
        </method>
        <signal name="AppStarted"><arg type="a{sv}"/></signal>
        <signal name="AppQuit"><arg type="s"/><arg type="i"/></signal>
        <signal name="WindowOpened"><arg type="a{sv}"/></signal>
        <signal name="WindowClosed"><arg type="t"/></signal>
        <signal name="WindowFocused"><arg type="t"/></signal>
        <signal name="WindowMoved">
          <arg type="t"/><arg type="i"/><arg type="i"/><arg type="i"/><arg type="i"/><arg type="b"/>
        </signal>
        <signal name="WindowMinimized"><arg type="t"/><arg type="b"/></signal>
        <signal name="WindowRetitled"><arg type="t"/><arg type="s"/></signal>
        <method name="GetMonitors"><arg direction="out" type="aa{sv}"/></method>
        <signal name="MonitorsChanged"><arg type="aa{sv}"/></signal>
      </interface>
    </node>`;

    // Windows a user sees as windows; menus, tooltips, docks and the desktop are not served.
    const SERVED_TYPES = [Meta.WindowType.NORMAL, Meta.WindowType.DIALOG, Meta.WindowType.MODAL_DIALOG,
        Meta.WindowType.UTILITY];

    function isCoordinate(value) {
        return Number.isInteger(value) && value >= -32768 && value <= 32767;
    }

    function isExtent(value) {
        return Number.isInteger(value) && value >= 1 && value <= 32767;
    }

    // The frame to ask the shell for: one wholly inside a monitor's work area as it is; any other
    // on the work area holding the largest part of it (off every monitor: the one nearest to its
    // centre), its size capped to that area, so that no window goes where the student cannot
    // reach it. areas: the work areas, { x, y, width, height } each.
    function onWorkArea(frame, areas) {
        const { x, y, width, height } = frame;
        if (areas.length === 0)
            return frame;
        const inside = a => x >= a.x && y >= a.y && x + width <= a.x + a.width && y + height <= a.y + a.height;
        if (areas.some(inside))
            return frame;
        const overlap = a => Math.max(0, Math.min(x + width, a.x + a.width) - Math.max(x, a.x)) *
            Math.max(0, Math.min(y + height, a.y + a.height) - Math.max(y, a.y));
        // Twice the centre, to stay in whole numbers.
        const distance = a => {
            const cx = 2 * x + width, cy = 2 * y + height;
            const dx = Math.max(2 * a.x - cx, 0, cx - 2 * (a.x + a.width));
            const dy = Math.max(2 * a.y - cy, 0, cy - 2 * (a.y + a.height));
            return dx * dx + dy * dy;
        };
        let best = areas[0];
        for (const area of areas) {
            const more = overlap(area), most = overlap(best);
            if (more > most || (more === 0 && most === 0 && distance(area) < distance(best)))
                best = area;
        }
        const w = Math.min(width, best.width), h = Math.min(height, best.height);
        return {
            x: Math.min(Math.max(x, best.x), best.x + best.width - w),
            y: Math.min(Math.max(y, best.y), best.y + best.height - h),
            width: w, height: h,
        };
    }

    // The program name of a process, for a window that states no id at all.
    function programOf(pid) {
        if (pid <= 0)
            return '';
        try {
            const [ok, bytes] = GLib.file_get_contents(`/proc/${pid}/comm`);
            return ok ? new TextDecoder().decode(bytes).trim() : '';
        } catch (e) {
            return '';
        }
    }

    // The programs the file `clients` beside the extension lists, one absolute path a line; read
    // afresh for each new caller, so that a new copy of Ostrel installed since is let in.
    function clients() {
        try {
            const [ok, bytes] = GLib.file_get_contents(`${shell.path}/clients`);
            if (!ok)
                return [];
            return new TextDecoder().decode(bytes).split('\n').map(line => line.trim()).filter(line => line.startsWith('/'));
        } catch (e) {
            return [];
        }
    }

    // The executable of a process as the kernel has it; a file replaced since (an update) reads
    // with " (deleted)" after its path.
    function executableOf(pid) {
        try {
            const link = GLib.file_read_link(`/proc/${pid}/exe`);
            return link.endsWith(' (deleted)') ? link.slice(0, -' (deleted)'.length) : link;
        } catch (e) {
            return '';
        }
    }

    const OWN_USER = new Gio.Credentials().get_unix_user();

    class CompositorService {
        constructor() {
            this._tracker = Shell.WindowTracker.get_default();
            this._windows = new Map(); // id -> { window, appKey, handlers, frame, maximized, minimized, title }
            this._apps = new Map(); // appKey -> { appId, pid, windows: [] }, in the order they started
            this._pending = new Map(); // MetaWindow -> { source, handlers }, until it is placed
            this._active = 0;
            this._monitorsSent = '';
            this._peers = new Set(); // the unique names of admitted connections
        }

        start() {
            this._dbus = Gio.DBusExportedObject.wrapJSObject(INTERFACE, this);
            this._dbus.export(Gio.DBus.session, OBJECT_PATH);
            this._displayHandlers = [
                global.display.connect('window-created', (display, window) => this._created(window)),
                global.display.connect('notify::focus-window', () => this._focusChanged()),
                global.display.connect('workareas-changed', () => this._monitorsChanged()),
            ];
            // Monitors come and go through the backend's monitor manager; the work area also changes
            // with the workspace shown.
            this._monitorManager = global.backend.get_monitor_manager();
            this._monitorHandlers = [this._monitorManager.connect('monitors-changed', () => this._monitorsChanged())];
            this._workspaceHandlers = [
                global.workspace_manager.connect('active-workspace-changed', () => this._monitorsChanged()),
            ];
            this._monitorsSent = JSON.stringify(this._monitors());
            for (const actor of global.get_window_actors())
                this._created(actor.meta_window);
            this._focusChanged();
            // An admitted connection that leaves is forgotten (a unique name is never reused).
            this._peersGone = Gio.DBus.session.signal_subscribe('org.freedesktop.DBus', 'org.freedesktop.DBus',
                'NameOwnerChanged', '/org/freedesktop/DBus', null, Gio.DBusSignalFlags.NONE,
                (connection, sender, path, iface, signal, params) => {
                    const [name, , owner] = params.deepUnpack();
                    if (owner === '')
                        this._peers.delete(name);
                });
            this._nameId = Gio.bus_own_name_on_connection(Gio.DBus.session, BUS_NAME,
                Gio.BusNameOwnerFlags.NONE, null, null);
        }

        stop() {
            if (this._nameId) {
                Gio.bus_unown_name(this._nameId);
                this._nameId = 0;
            }
            if (this._peersGone) {
                Gio.DBus.session.signal_unsubscribe(this._peersGone);
                this._peersGone = 0;
            }
            this._peers.clear();
            for (const id of this._displayHandlers || [])
                global.display.disconnect(id);
            this._displayHandlers = [];
            for (const id of this._monitorHandlers || [])
                this._monitorManager.disconnect(id);
            this._monitorHandlers = [];
            for (const id of this._workspaceHandlers || [])
                global.workspace_manager.disconnect(id);
            this._workspaceHandlers = [];
            for (const [window, pending] of this._pending) {
                if (pending.source)
                    GLib.source_remove(pending.source);
                pending.handlers.forEach(id => window.disconnect(id));
            }
            this._pending.clear();
            for (const entry of this._windows.values())
                entry.handlers.forEach(id => entry.window.disconnect(id));
            this._windows.clear();
            this._apps.clear();
            if (this._dbus) {
                this._dbus.unexport();
                this._dbus = null;
            }
        }

        // ---- Following the shell ----

        _created(window) {
            if (!window || this._pending.has(window) || this._windows.has(window.get_id()))
                return;
            if (window.is_override_redirect() || !SERVED_TYPES.includes(window.get_window_type()))
                return;
            // A new window is served once the shell has sized and placed it (after the handlers of its
            // creation ran, and once its client gave it a size), so that its first frame is its own.
            const pending = { source: 0, handlers: [] };
            const forget = () => {
                if (pending.source)
                    GLib.source_remove(pending.source);
                pending.source = 0;
                pending.handlers.forEach(id => window.disconnect(id));
                pending.handlers = [];
                this._pending.delete(window);
            };
            const tryServe = () => {
                if (window.get_frame_rect().width <= 0 || window.get_frame_rect().height <= 0)
                    return;
                forget();
                this._serve(window);
            };
            pending.handlers.push(
                window.connect('unmanaged', forget),
                window.connect('size-changed', () => {
                    if (!pending.source)
                        pending.source = GLib.idle_add(GLib.PRIORITY_DEFAULT, () => {
                            pending.source = 0;
                            tryServe();
                            return GLib.SOURCE_REMOVE;
                        });
                }));
            pending.source = GLib.idle_add(GLib.PRIORITY_DEFAULT, () => {
                pending.source = 0;
                tryServe();
                return GLib.SOURCE_REMOVE;
            });
            this._pending.set(window, pending);
        }

        _appIdOf(window) {
            const app = this._tracker.get_window_app(window);
            const id = app ? app.get_id() : '';
            if (id && !id.startsWith('window:') && app.get_app_info())
                return id.endsWith('.desktop') ? id.slice(0, -'.desktop'.length) : id;
            return window.get_sandboxed_app_id() || window.get_gtk_application_id() || window.get_wm_class() ||
                window.get_wm_class_instance() || programOf(window.get_pid()) || `pid-${window.get_pid()}`;
        }

        _serve(window) {
            const id = window.get_id();
            if (this._windows.has(id) || window.is_override_redirect())
                return;
            const appId = this._appIdOf(window);
            const pid = Math.max(0, window.get_pid());
            const appKey = `${appId}\n${pid}`;
            const entry = {
                window, appKey, handlers: [],
                frame: this._frameOf(window),
                maximized: this._maximizedOf(window),
                minimized: window.minimized,
                title: window.get_title() || '',
            };
            this._windows.set(id, entry);
            let app = this._apps.get(appKey);
            const starting = !app;
            if (starting) {
                app = { appId, pid, windows: [] };
                this._apps.set(appKey, app);
            }
            app.windows.push(id);
            entry.handlers.push(
                window.connect('unmanaged', () => this._closed(id)),
                window.connect('notify::title', () => this._retitled(id)),
                window.connect('position-changed', () => this._moved(id)),
                window.connect('size-changed', () => this._moved(id)),
                window.connect('notify::maximized-horizontally', () => this._moved(id)),
                window.connect('notify::maximized-vertically', () => this._moved(id)),
                window.connect('notify::minimized', () => this._minimizedChanged(id)));
            this._emit('WindowOpened', '(a{sv})', [this._windowValue(entry)]);
            // An app starts with its first window: told once that window is, listing it.
            if (starting)
                this._emit('AppStarted', '(a{sv})', [this._appValue(app)]);
            if (window.has_focus())
                this._focusChanged();
        }

        _closed(id) {
            const entry = this._windows.get(id);
            if (!entry)
                return;
            entry.handlers.forEach(handler => entry.window.disconnect(handler));
            this._windows.delete(id);
            if (this._active === id)
                this._active = 0;
            this._emit('WindowClosed', '(t)', [id]);
            const app = this._apps.get(entry.appKey);
            if (app) {
                app.windows = app.windows.filter(each => each !== id);
                if (app.windows.length === 0) {
                    this._apps.delete(entry.appKey);
                    this._emit('AppQuit', '(si)', [app.appId, app.pid]);
                }
            }
        }

        _retitled(id) {
            const entry = this._windows.get(id);
            const title = entry ? entry.window.get_title() || '' : '';
            if (!entry || title === entry.title)
                return;
            entry.title = title;
            this._emit('WindowRetitled', '(ts)', [id, title]);
        }

        _moved(id) {
            const entry = this._windows.get(id);
            if (!entry)
                return;
            const frame = this._frameOf(entry.window);
            const maximized = this._maximizedOf(entry.window);
            const old = entry.frame;
            if (old.x === frame.x && old.y === frame.y && old.width === frame.width && old.height === frame.height &&
                maximized === entry.maximized)
                return;
            entry.frame = frame;
            entry.maximized = maximized;
            this._keepPlace(entry, frame);
            this._emit('WindowMoved', '(tiiiib)', [id, frame.x, frame.y, frame.width, frame.height, maximized]);
        }

        // A placement whose size the client took but whose place the shell left behind (see
        // _moveResize) is moved there once more, once.
        _keepPlace(entry, frame) {
            const asked = entry.asked;
            if (!asked)
                return;
            if (GLib.get_monotonic_time() > asked.until) {
                delete entry.asked;
                return;
            }
            if (frame.width !== asked.width || frame.height !== asked.height)
                return; // the client has not taken the new size yet
            delete entry.asked;
            if (frame.x !== asked.x || frame.y !== asked.y)
                entry.window.move_frame(true, asked.x, asked.y);
        }

        _minimizedChanged(id) {
            const entry = this._windows.get(id);
            if (!entry || entry.window.minimized === entry.minimized)
                return;
            entry.minimized = entry.window.minimized;
            this._emit('WindowMinimized', '(tb)', [id, entry.minimized]);
        }

        _focusChanged() {
            const focus = global.display.get_focus_window();
            const id = focus && this._windows.has(focus.get_id()) ? focus.get_id() : 0;
            if (id === this._active)
                return;
            this._active = id;
            this._emit('WindowFocused', '(t)', [id]);
        }

        // Told only when what a client sees changed: the shell sends work areas again on many moves.
        _monitorsChanged() {
            const monitors = this._monitors();
            const text = JSON.stringify(monitors);
            if (text === this._monitorsSent)
                return;
            this._monitorsSent = text;
            this._emit('MonitorsChanged', '(aa{sv})', [monitors.map(monitor => this._monitorValue(monitor))]);
        }

        // To each admitted connection alone: a window's title is no one else's business.
        _emit(name, signature, values) {
            if (!this._dbus)
                return;
            const value = new GLib.Variant(signature, values);
            for (const peer of this._peers) {
                try {
                    Gio.DBus.session.emit_signal(peer, OBJECT_PATH, BUS_NAME, name, value);
                } catch (e) {
                    this._peers.delete(peer);
                }
            }
        }

        // Runs then() for a caller that is Ostrel; refuses anyone else. The bus daemon tells the
        // caller's user and process; the process's executable must be one the clients file lists.
        _admitted(invocation, then) {
            const sender = invocation.get_sender();
            if (this._peers.has(sender)) {
                then();
                return;
            }
            const refuse = () => invocation.return_dbus_error(ERROR_DENIED,
                'org.ostrel.Compositor1 serves only Ostrel');
            Gio.DBus.session.call('org.freedesktop.DBus', '/org/freedesktop/DBus', 'org.freedesktop.DBus',
                'GetConnectionCredentials', new GLib.Variant('(s)', [sender]), new GLib.VariantType('(a{sv})'),
                Gio.DBusCallFlags.NONE, -1, null, (connection, result) => {
                    let admitted = false;
                    try {
                        const [credentials] = connection.call_finish(result).deepUnpack();
                        const pid = credentials.ProcessID?.unpack(), user = credentials.UnixUserID?.unpack();
                        admitted = Number.isInteger(pid) && pid > 0 && user === OWN_USER &&
                            clients().includes(executableOf(pid));
                    } catch (e) {
                        admitted = false;
                    }
                    if (!this._dbus) {
                        refuse();
                        return;
                    }
                    if (!admitted) {
                        refuse();
                        return;
                    }
                    this._peers.add(sender);
                    then();
                });
        }

        // ---- Values ----

        _frameOf(window) {
            const rect = window.get_frame_rect();
            return { x: rect.x, y: rect.y, width: rect.width, height: rect.height };
        }

        _maximizedOf(window) {
            return window.get_maximized() !== 0;
        }

        _windowValue(entry) {
            const window = entry.window;
            const app = this._apps.get(entry.appKey);
            const type = window.get_window_type();
            const frame = this._frameOf(window);
            return {
                id: new GLib.Variant('t', window.get_id()),
                app_id: new GLib.Variant('s', app.appId),
                pid: new GLib.Variant('i', app.pid),
                title: new GLib.Variant('s', window.get_title() || ''),
                kind: new GLib.Variant('s', type === Meta.WindowType.NORMAL ? 'normal' : 'dialog'),
                transient: new GLib.Variant('b', window.get_transient_for() !== null),
                x: new GLib.Variant('i', frame.x),
                y: new GLib.Variant('i', frame.y),
                width: new GLib.Variant('i', frame.width),
                height: new GLib.Variant('i', frame.height),
                monitor: new GLib.Variant('i', window.get_monitor()),
                minimized: new GLib.Variant('b', window.minimized),
                maximized: new GLib.Variant('b', this._maximizedOf(window)),
                focused: new GLib.Variant('b', window.has_focus()),
            };
        }

        // Every monitor in the shell's order, with its work area on the workspace shown.
        _monitors() {
            const workspace = global.workspace_manager.get_active_workspace();
            const primary = global.display.get_primary_monitor();
            const monitors = [];
            for (let index = 0; index < global.display.get_n_monitors(); index++) {
                const frame = global.display.get_monitor_geometry(index);
                const work = workspace.get_work_area_for_monitor(index);
                monitors.push({
                    id: index, x: frame.x, y: frame.y, width: frame.width, height: frame.height,
                    work_x: work.x, work_y: work.y, work_width: work.width, work_height: work.height,
                    primary: index === primary,
                });
            }
            return monitors;
        }

        _monitorValue(monitor) {
            const value = {};
            for (const [key, number] of Object.entries(monitor))
                value[key] = key === 'primary' ? new GLib.Variant('b', number) : new GLib.Variant('i', number);
            return value;
        }

        _appValue(app) {
            return {
                app_id: new GLib.Variant('s', app.appId),
                pid: new GLib.Variant('i', app.pid),
                windows: new GLib.Variant('at', app.windows),
            };
        }

        // Top first.
        _stacked() {
            const windows = [...this._windows.values()].map(entry => entry.window);
            return global.display.sort_windows_by_stacking(windows).reverse().map(window => this._windows.get(window.get_id()));
        }

        // ---- The methods ----

        DescribeAsync(params, invocation) {
            this._admitted(invocation, () => invocation.return_value(
                new GLib.Variant('(us)', [VERSION, `gnome-shell ${shell.version}`])));
        }

        GetStateAsync(params, invocation) {
            this._admitted(invocation, () => invocation.return_value(new GLib.Variant('(aa{sv}aa{sv}t)', [
                [...this._apps.values()].map(app => this._appValue(app)),
                this._stacked().map(entry => this._windowValue(entry)),
                this._active,
            ])));
        }

        GetMonitorsAsync(params, invocation) {
            this._admitted(invocation, () => invocation.return_value(
                new GLib.Variant('(aa{sv})', [this._monitors().map(monitor => this._monitorValue(monitor))])));
        }

        // Each window method answers through its invocation, so that a refusal has its own error name.
        _withWindow(params, invocation, signature, act) {
            this._admitted(invocation, () => this._onWindow(params, invocation, signature, act));
        }

        _onWindow(params, invocation, signature, act) {
            const id = params[0];
            const entry = this._windows.get(id);
            if (!entry) {
                invocation.return_dbus_error(ERROR_UNKNOWN, `no window ${id} is served`);
                return;
            }
            try {
                invocation.return_value(new GLib.Variant(signature, [act(entry.window, entry)]));
            } catch (e) {
                invocation.return_dbus_error(ERROR_ARGUMENT, String(e.message || e));
            }
        }

        GetWindowAsync(params, invocation) {
            this._withWindow(params, invocation, '(a{sv})', (window, entry) => this._windowValue(entry));
        }

        ActivateAsync(params, invocation) {
            this._withWindow(params, invocation, '(b)', window => {
                const time = global.get_current_time();
                if (window.minimized)
                    window.unminimize();
                window.activate(time);
                return true;
            });
        }

        MinimizeAsync(params, invocation) {
            this._withWindow(params, invocation, '(b)', window => {
                if (!window.can_minimize())
                    return false;
                window.minimize();
                return true;
            });
        }

        UnminimizeAsync(params, invocation) {
            this._withWindow(params, invocation, '(b)', window => {
                window.unminimize();
                return true;
            });
        }

        CloseAsync(params, invocation) {
            this._withWindow(params, invocation, '(b)', window => {
                if (!window.can_close())
                    return false;
                window.delete(global.get_current_time());
                return true;
            });
        }

        // Keeps the window above every other one, as the window menu's "Always on Top" does: for
        // Ostrel's own notices, which no Wayland client can stack by itself.
        KeepAboveAsync(params, invocation) {
            this._withWindow(params, invocation, '(b)', window => {
                if (!window.is_above())
                    window.make_above();
                return window.is_above();
            });
        }

        MoveResizeAsync(params, invocation) {
            this._admitted(invocation, () => this._moveResize(params, invocation));
        }

        _moveResize(params, invocation) {
            const [id, x, y, width, height] = params;
            if (!this._windows.has(id)) {
                invocation.return_dbus_error(ERROR_UNKNOWN, `no window ${id} is served`);
                return;
            }
            if (!isCoordinate(x) || !isCoordinate(y) || !isExtent(width) || !isExtent(height)) {
                invocation.return_dbus_error(ERROR_ARGUMENT, 'a frame needs x and y within -32768..32767 and a size of 1..32767');
                return;
            }
            this._onWindow(params, invocation, '(b)', window => {
                if (window.is_fullscreen())
                    window.unmake_fullscreen();
                if (window.get_maximized() !== 0)
                    window.unmaximize(Meta.MaximizeFlags.BOTH);
                const frame = window.get_frame_rect();
                const areas = this._monitors().map(m => ({ x: m.work_x, y: m.work_y, width: m.work_width, height: m.work_height }));
                const to = onWorkArea({ x, y, width, height }, areas);
                if (!window.allows_resize() && (frame.width !== to.width || frame.height !== to.height))
                    return false;
                // A Wayland client takes a new size only when it answers the configure that asks
                // for it, and the shell moves the window as the answer comes; an answer to an
                // earlier configure leaves it at its old place with the new size. The frame asked
                // is kept for a while (a busy client answers seconds late) and the place made
                // again once the size is in.
                const entry = this._windows.get(window.get_id());
                if (entry && (frame.width !== to.width || frame.height !== to.height))
                    entry.asked = { ...to, until: GLib.get_monotonic_time() + 10000000 };
                window.move_resize_frame(true, to.x, to.y, to.width, to.height);
                return true;
            });
        }
    }

    return new CompositorService();
}
