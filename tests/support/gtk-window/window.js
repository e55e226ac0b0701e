// A GTK 4 window for the tests that place windows on Wayland: one normal, resizable window with
// the app id and title given, drawn by GTK itself (its own decorations, its own answer to each
// configure of the compositor), as a GTK app on the student's desktop is. Run by gjs, which
// GNOME Shell brings with GTK 4's introspection data:
//   gjs -m window.js --app-id org.example.Notes --title "Notes"
// It ends when its window closes.

import Gio from 'gi://Gio';
import Gtk from 'gi://Gtk?version=4.0';
import System from 'system';

let appId = 'org.ostrel.TestGtkWindow';
let title = 'GTK window';
const args = System.programArgs;
for (let index = 0; index < args.length - 1; index++) {
    if (args[index] === '--app-id')
        appId = args[++index];
    else if (args[index] === '--title')
        title = args[++index];
}

// Not unique: each start is a window of its own, never handed to an earlier one.
const app = new Gtk.Application({ application_id: appId, flags: Gio.ApplicationFlags.NON_UNIQUE });
app.connect('activate', () => {
    const window = new Gtk.ApplicationWindow({ application: app, title, default_width: 420, default_height: 300 });
    window.set_child(new Gtk.Label({ label: title }));
    window.present();
});
app.run([]);
