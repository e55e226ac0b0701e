/* Ostrel's helper for GNOME Shell 45 and later, which load extensions as ES modules: hands the
 * Shell's APIs to the shared service (service.js, installed beside this file) and starts and stops
 * it with the extension. */

import Gio from 'gi://Gio';
import GLib from 'gi://GLib';
import Meta from 'gi://Meta';
import Shell from 'gi://Shell';

import { Extension } from 'resource:///org/gnome/shell/extensions/extension.js';
import * as Config from 'resource:///org/gnome/shell/misc/config.js';

import { createCompositorService } from './service.js';

export default class OstrelExtension extends Extension {
    enable() {
        this._service = createCompositorService({ Gio, GLib, Meta, Shell, global, version: Config.PACKAGE_VERSION, path: this.path });
        this._service.start();
    }

    disable() {
        this._service.stop();
        this._service = null;
    }
}
