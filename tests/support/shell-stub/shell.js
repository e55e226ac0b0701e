// A stand-in for GNOME Shell 45 around our ES-module extension: the Shell objects the extension uses
// (global.display, the workspace manager, the monitor manager, Meta windows) kept in plain
// JavaScript, the extension loaded through its own entry and enabled, and a control object on the
// session bus through which a test opens, retitles and checks windows as clients would.
//
// Run as: gjs -m shell.js EXTENSION_FOLDER. It serves until it is stopped by a signal.

import Gio from 'gi://Gio';
import GLib from 'gi://GLib';
import { Signals } from './Signals.js';
import Meta from './Meta.js';

const folder = ARGV[0];

class StubWindow extends Signals {
    constructor(shell, id, appId, title, pid) {
        super();
        this._shell = shell;
        this._id = id;
        this._appId = appId;
        this._title = title;
        this._pid = pid;
        this._rect = { x: 40, y: 60, width: 200, height: 150 };
        this._maximized = 0;
        this._above = false;
        this.minimized = false;
    }

    get_id() { return this._id; }
    is_override_redirect() { return false; }
    get_window_type() { return Meta.WindowType.NORMAL; }
    get_frame_rect() { return { ...this._rect }; }
    get_pid() { return this._pid; }
    get_title() { return this._title; }
    get_sandboxed_app_id() { return null; }
    get_gtk_application_id() { return null; }
    get_wm_class() { return this._appId; }
    get_wm_class_instance() { return this._appId; }
    has_focus() { return this._shell.focus === this; }
    get_transient_for() { return null; }
    get_monitor() { return 0; }
    get_maximized() { return this._maximized; }
    is_fullscreen() { return false; }
    unmake_fullscreen() {}
    allows_resize() { return true; }
    can_minimize() { return true; }
    can_close() { return true; }
    is_above() { return this._above; }

    // Into the layer over every window that is not kept above.
    make_above() {
        this._above = true;
        this._shell.raise(this);
    }

    activate(_time) {
        this.unminimize();
        this._shell.raise(this);
        this._shell.setFocus(this);
    }

    minimize() {
        if (this.minimized)
            return;
        this.minimized = true;
        this.emit('notify::minimized');
        if (this._shell.focus === this)
            this._shell.setFocus(null);
    }

    unminimize() {
        if (!this.minimized)
            return;
        this.minimized = false;
        this.emit('notify::minimized');
    }

    unmaximize(flags) {
        if (flags !== Meta.MaximizeFlags.BOTH)
            throw new Error(`unmaximize with flags ${flags}`);
        this._maximized = 0;
        this.emit('notify::maximized-horizontally');
        this.emit('notify::maximized-vertically');
    }

    move_resize_frame(userOp, x, y, width, height) {
        if (userOp !== true || ![x, y, width, height].every(Number.isInteger))
            throw new Error('move_resize_frame takes a user operation and four integers');
        this._rect = { x, y, width, height };
        this.emit('position-changed');
        this.emit('size-changed');
    }

    // The client obeys a polite close at once.
    delete(_time) {
        this._shell.unmanage(this);
    }

    setTitle(title) {
        this._title = title;
        this.emit('notify::title');
    }
}

class StubShell {
    constructor() {
        this.windows = []; // bottom first
        this.focus = null;
        this.nextId = 7001;
        this.display = new Signals();
        this.workspaceManager = new Signals();
        this.monitorManager = new Signals();
        // Each monitor's frame and work area; one with a top panel until SetMonitors.
        this.monitors = [{ frame: { x: 0, y: 0, width: 1280, height: 800 }, work: { x: 0, y: 32, width: 1280, height: 768 } }];
        const shell = this;
        Object.assign(this.display, {
            get_focus_window: () => shell.focus,
            sort_windows_by_stacking: windows => [...windows].sort((a, b) => shell.windows.indexOf(a) - shell.windows.indexOf(b)),
            get_n_monitors: () => shell.monitors.length,
            get_monitor_geometry: index => ({ ...shell.monitors[index].frame }),
            get_primary_monitor: () => 0,
        });
        const workspace = { get_work_area_for_monitor: index => ({ ...shell.monitors[index].work }) };
        this.workspaceManager.get_active_workspace = () => workspace;
        globalThis.global = {
            display: this.display,
            workspace_manager: this.workspaceManager,
            backend: { get_monitor_manager: () => shell.monitorManager },
            get_window_actors: () => shell.windows.map(window => ({ meta_window: window })),
            get_current_time: () => 0,
        };
    }

    open(appId, title, pid) {
        const window = new StubWindow(this, this.nextId++, appId, title, pid);
        this.raise(window);
        this.display.emit('window-created', window);
        this.setFocus(window);
        return window;
    }

    // To the top of its layer: the windows kept above stay over all others.
    raise(window) {
        this.windows = this.windows.filter(each => each !== window);
        const firstAbove = this.windows.findIndex(each => each.is_above());
        const at = window.is_above() || firstAbove < 0 ? this.windows.length : firstAbove;
        this.windows.splice(at, 0, window);
    }

    setFocus(window) {
        if (this.focus === window)
            return;
        this.focus = window;
        this.display.emit('notify::focus-window');
    }

    unmanage(window) {
        this.windows = this.windows.filter(each => each !== window);
        if (this.focus === window)
            this.setFocus(null);
        window.emit('unmanaged');
    }

    // Monitors as [x, y, width, height, work x, work y, work width, work height] each, the first
    // primary: rearranged as the monitor manager tells.
    setMonitors(list) {
        this.monitors = list.map(([x, y, width, height, workX, workY, workWidth, workHeight]) => ({
            frame: { x, y, width, height }, work: { x: workX, y: workY, width: workWidth, height: workHeight },
        }));
        this.monitorManager.emit('monitors-changed');
    }

    find(id) {
        const window = this.windows.find(each => each.get_id() === id);
        if (!window)
            throw new Error(`no window ${id}`);
        return window;
    }
}

const CONTROL = `
<node>
  <interface name="org.ostrel.test.ShellStub">
    <method name="Open">
      <arg direction="in" type="s"/><arg direction="in" type="s"/><arg direction="in" type="i"/>
      <arg direction="out" type="t"/>
    </method>
    <method name="Retitle"><arg direction="in" type="t"/><arg direction="in" type="s"/></method>
    <method name="Managed"><arg direction="in" type="t"/><arg direction="out" type="b"/></method>
    <method name="Handlers"><arg direction="out" type="u"/></method>
    <method name="SetMonitors"><arg direction="in" type="aai"/></method>
    <method name="Disable"/>
  </interface>
</node>`;

const shell = new StubShell();
const { default: OstrelExtension } = await import(`file://${folder}/extension.js`);
const metadata = JSON.parse(new TextDecoder().decode(GLib.file_get_contents(`${folder}/metadata.json`)[1]));
const extension = new OstrelExtension({ ...metadata, path: folder });
extension.enable();

const control = Gio.DBusExportedObject.wrapJSObject(CONTROL, {
    Open: (appId, title, pid) => shell.open(appId, title, pid).get_id(),
    Retitle: (id, title) => shell.find(id).setTitle(title),
    Managed: id => shell.windows.some(each => each.get_id() === id),
    // Handlers still connected to the shell's objects and windows: none once disabled.
    Handlers: () => [shell.display, shell.workspaceManager, shell.monitorManager, ...shell.windows]
        .reduce((sum, each) => sum + each.connectedCount(), 0),
    SetMonitors: list => shell.setMonitors(list),
    Disable: () => extension.disable(),
});
control.export(Gio.DBus.session, '/org/ostrel/test/ShellStub');
Gio.bus_own_name_on_connection(Gio.DBus.session, 'org.ostrel.test.ShellStub', Gio.BusNameOwnerFlags.NONE, null, null);

new GLib.MainLoop(null, false).run();
