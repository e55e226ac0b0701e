/* Ostrel's helper for GNOME Shell 43 and 44, which load extensions as legacy scripts: hands the
 * Shell's APIs to the shared service (service.js, installed beside this file) and starts and stops
 * it with the extension. */

/* exported init */

const { Gio, GLib, Meta, Shell } = imports.gi;
const Config = imports.misc.config;
const Me = imports.misc.extensionUtils.getCurrentExtension();

class OstrelExtension {
    enable() {
        this._service = Me.imports.service.createCompositorService(
            { Gio, GLib, Meta, Shell, global, version: Config.PACKAGE_VERSION, path: Me.path });
        this._service.start();
    }

    disable() {
        this._service.stop();
        this._service = null;
    }
}

function init() {
    return new OstrelExtension();
}
