import Gio from 'gi://Gio';

// Shell's window tracker as the stand-in shell fills it: a window whose app id has a desktop entry
// (looked up as the shell does, in the data folders) is that app; any other one is an app of its own
// with a "window:" id and no app info.
class WindowTracker {
    get_window_app(window) {
        const desktopID = `${window.get_wm_class()}.desktop`;
        const info = Gio.DesktopAppInfo.new(desktopID);
        return {
            get_id: () => (info ? desktopID : `window:${window.get_id()}`),
            get_app_info: () => info,
        };
    }
}

const tracker = new WindowTracker();

export default {
    WindowTracker: { get_default: () => tracker },
};
