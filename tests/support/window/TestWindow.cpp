// ostrel-test-window: one process acting as one desktop application, for the tests of the desktop
// back ends. It opens real top-level windows on the display it is given, with the properties a
// window manager and our back ends read (WM_CLASS, _NET_WM_PID, names, type, transient-for,
// WM_DELETE_WINDOW), and behaves as a plain application does: asked by the window manager to
// close a window, it closes it, and it quits when its last window went that way.
//
// It reads commands from standard input, one a line, and answers each with one line once the X
// server (and, for open and iconify, the window manager) has handled it:
//   open <name> [--title T] [--type normal|dialog|utility|splash] [--transient-for <name>]
//        [--no-delete] [--geometry WxH+X+Y] [--property NAME=VALUE]... [--class C [--instance I]]
//                                               -> ok <xid>
//   title <name> <text...>                      -> ok
//   class <name> <class> [<instance>]           -> ok (WM_CLASS changed while shown)
//   iconify <name>                              -> ok (once the window is iconic)
//   close <name>                                -> ok (the window is destroyed)
//   wid <name>                                  -> ok <xid>
//   quit                                        -> ok, then exits 0
// A command that fails answers "error <text>". Besides answers it prints only "deleted <name>"
// when the window manager asked that window to close. Arguments of --title may be quoted
// ("two words", with \" and \\ inside). --property sets a UTF8_STRING property of the window before
// it is mapped, as toolkits state the app a window belongs to (_GTK_APPLICATION_ID,
// _KDE_NET_WM_DESKTOP_FILE, _NET_STARTUP_ID). --class gives this window a WM_CLASS of its own (its
// instance the class unless --instance says), as a program whose windows belong to different
// parts does; the program's own is the default.
//
// The display comes from --display only: the program never reads DISPLAY, so a test cannot reach
// the user's screen through it. It is single-threaded: one loop polls standard input and the X
// connection.

#include "support/TestDeadline.hpp"

#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>
#include <xcb/xcb_icccm.h>

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits.h>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// How long the window manager may take to map or iconify a window before the command fails, times
// the test time scale (OSTREL_TEST_TIME_SCALE, the one variable the test hands on).
constexpr auto managerLimit = std::chrono::seconds(10);

struct CommandError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct ConnectionCloser {
    void operator()(xcb_connection_t* connection) const { xcb_disconnect(connection); }
};

struct FreeDeleter {
    void operator()(void* pointer) const { std::free(pointer); }
};

template <class T>
using Reply = std::unique_ptr<T, FreeDeleter>;

enum class Deletable { yes, no };

struct Window {
    xcb_window_t id = XCB_NONE;
    Deletable deletable = Deletable::yes;
    bool mapped = false;
    std::uint32_t wmState = XCB_ICCCM_WM_STATE_WITHDRAWN;
};

void say(const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

std::vector<std::string> tokens(const std::string& line) {
    std::vector<std::string> words;
    std::size_t at = 0;
    while (at < line.size()) {
        if (line[at] == ' ' || line[at] == '\t') {
            ++at;
            continue;
        }
        std::string word;
        if (line[at] == '"') {
            ++at;
            bool closed = false;
            while (at < line.size()) {
                const char c = line[at++];
                if (c == '"') {
                    closed = true;
                    break;
                }
                if (c == '\\' && at < line.size()) {
                    word += line[at++];
                } else {
                    word += c;
                }
            }
            if (!closed) {
                throw CommandError("unterminated quote");
            }
        } else {
            while (at < line.size() && line[at] != ' ' && line[at] != '\t') {
                word += line[at++];
            }
        }
        words.push_back(std::move(word));
    }
    return words;
}

// The text after the first `count` words of the line, as typed.
std::string restAfter(const std::string& line, int count) {
    std::size_t at = 0;
    for (int word = 0; word < count; ++word) {
        at = line.find_first_not_of(" \t", at);
        at = at == std::string::npos ? line.size() : line.find_first_of(" \t", at);
        if (at == std::string::npos) {
            return {};
        }
    }
    at = line.find_first_not_of(" \t", at);
    return at == std::string::npos ? std::string() : line.substr(at);
}

struct Geometry {
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::int16_t x = 0;
    std::int16_t y = 0;
};

Geometry parseGeometry(const std::string& text) {
    unsigned width = 0;
    unsigned height = 0;
    int x = 0;
    int y = 0;
    char xSign = 0;
    char ySign = 0;
    int used = 0;
    if (std::sscanf(text.c_str(), "%ux%u%c%d%c%d%n", &width, &height, &xSign, &x, &ySign, &y, &used) != 6 ||
        static_cast<std::size_t>(used) != text.size() || (xSign != '+' && xSign != '-') ||
        (ySign != '+' && ySign != '-') || width == 0 || height == 0 || width > 32767 || height > 32767 ||
        x < 0 || y < 0 || x > 32767 || y > 32767) {
        throw CommandError("bad geometry " + text + " (want WxH+X+Y)");
    }
    return {static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height),
            static_cast<std::int16_t>(xSign == '-' ? -x : x), static_cast<std::int16_t>(ySign == '-' ? -y : y)};
}

class Application {
public:
    Application(const std::string& display, std::string className, std::string instance)
        : className_(std::move(className)), instance_(std::move(instance)) {
        int screenNumber = 0;
        connection_.reset(xcb_connect(display.c_str(), &screenNumber));
        if (xcb_connection_has_error(connection_.get()) != 0) {
            throw std::runtime_error("couldn't connect to the display " + display);
        }
        xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(c()));
        for (; screenNumber > 0 && screens.rem > 0; --screenNumber) {
            xcb_screen_next(&screens);
        }
        if (screens.rem == 0) {
            throw std::runtime_error("the display has no screen");
        }
        screen_ = screens.data;
        if (xcb_ewmh_init_atoms_replies(&ewmh_, xcb_ewmh_init_atoms(c(), &ewmh_), nullptr) == 0) {
            throw std::runtime_error("couldn't intern the EWMH atoms");
        }
        ewmhReady_ = true;
        wmProtocols_ = atom("WM_PROTOCOLS");
        wmDeleteWindow_ = atom("WM_DELETE_WINDOW");
        wmChangeState_ = atom("WM_CHANGE_STATE");
        wmState_ = atom("WM_STATE");
        char host[HOST_NAME_MAX + 1] = {};
        ::gethostname(host, sizeof host - 1);
        host_ = host;
    }

    ~Application() {
        if (ewmhReady_) {
            xcb_ewmh_connection_wipe(&ewmh_);
        }
    }

    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    int run() {
        std::string input;
        while (!finished_) {
            handlePendingEvents();
            if (finished_) {
                break;
            }
            pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {xcb_get_file_descriptor(c()), POLLIN, 0}};
            const int count = ::poll(fds, 2, -1);
            if (count < 0 && errno != EINTR) {
                throw std::runtime_error("poll failed");
            }
            if (xcb_connection_has_error(c()) != 0) {
                throw std::runtime_error("the connection to the display broke");
            }
            if ((fds[0].revents & (POLLIN | POLLHUP)) != 0) {
                char buffer[4096];
                const auto got = ::read(STDIN_FILENO, buffer, sizeof buffer);
                if (got > 0) {
                    input.append(buffer, static_cast<std::size_t>(got));
                } else if (got == 0 || errno != EINTR) {
                    // The test went away: so does the application.
                    return 0;
                }
                for (std::size_t end = input.find('\n'); end != std::string::npos && !finished_;
                     end = input.find('\n')) {
                    const std::string line = input.substr(0, end);
                    input.erase(0, end + 1);
                    perform(line);
                }
            }
        }
        return 0;
    }

private:
    xcb_connection_t* c() const { return connection_.get(); }

    xcb_atom_t atom(const char* name) {
        Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
            c(), xcb_intern_atom(c(), 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr));
        if (!reply) {
            throw std::runtime_error(std::string("couldn't intern ") + name);
        }
        return reply->atom;
    }

    // A round trip: once it returns, the server has handled every request sent before.
    void sync() {
        Reply<xcb_get_input_focus_reply_t> reply(xcb_get_input_focus_reply(c(), xcb_get_input_focus(c()), nullptr));
        if (!reply) {
            throw std::runtime_error("the connection to the display broke");
        }
    }

    void perform(const std::string& line) {
        // Events that reached us before the command are handled first: a close request a test
        // sent (and saw delivered) before its command has taken effect when the answer comes.
        handlePendingEvents();
        try {
            const std::vector<std::string> words = tokens(line);
            if (words.empty()) {
                throw CommandError("empty command");
            }
            const std::string& verb = words[0];
            if (verb == "open") {
                say("ok " + std::to_string(open(words)));
            } else if (verb == "title" && words.size() >= 2) {
                setTitle(find(words[1]).id, restAfter(line, 2));
                sync();
                say("ok");
            } else if (verb == "class" && (words.size() == 3 || words.size() == 4)) {
                setClass(find(words[1]).id, words[2], words.size() == 4 ? words[3] : words[2]);
                sync();
                say("ok");
            } else if (verb == "iconify" && words.size() == 2) {
                iconify(words[1]);
                say("ok");
            } else if (verb == "close" && words.size() == 2) {
                xcb_destroy_window(c(), find(words[1]).id);
                windows_.erase(words[1]);
                sync();
                say("ok");
            } else if (verb == "wid" && words.size() == 2) {
                say("ok " + std::to_string(find(words[1]).id));
            } else if (verb == "quit" && words.size() == 1) {
                say("ok");
                finished_ = true;
            } else {
                throw CommandError("unknown command or wrong arguments: " + line);
            }
        } catch (const CommandError& error) {
            say(std::string("error ") + error.what());
        }
    }

    Window& find(const std::string& name) {
        const auto found = windows_.find(name);
        if (found == windows_.end()) {
            throw CommandError("no window " + name);
        }
        return found->second;
    }

    xcb_window_t open(const std::vector<std::string>& words) {
        if (words.size() < 2 || words[1].rfind("--", 0) == 0) {
            throw CommandError("open needs a window name");
        }
        const std::string& name = words[1];
        if (windows_.count(name) != 0) {
            throw CommandError("a window " + name + " is open already");
        }
        std::string title = name;
        xcb_atom_t type = ewmh_._NET_WM_WINDOW_TYPE_NORMAL;
        xcb_window_t transientFor = XCB_NONE;
        Deletable deletable = Deletable::yes;
        std::optional<Geometry> geometry;
        std::map<std::string, std::string> properties;
        std::string className = className_;
        std::optional<std::string> instance;
        for (std::size_t at = 2; at < words.size(); ++at) {
            const std::string& option = words[at];
            auto value = [&]() -> const std::string& {
                if (at + 1 >= words.size()) {
                    throw CommandError(option + " needs a value");
                }
                return words[++at];
            };
            if (option == "--title") {
                title = value();
            } else if (option == "--type") {
                const std::string& kind = value();
                const std::map<std::string, xcb_atom_t> types{{"normal", ewmh_._NET_WM_WINDOW_TYPE_NORMAL},
                                                              {"dialog", ewmh_._NET_WM_WINDOW_TYPE_DIALOG},
                                                              {"utility", ewmh_._NET_WM_WINDOW_TYPE_UTILITY},
                                                              {"splash", ewmh_._NET_WM_WINDOW_TYPE_SPLASH}};
                const auto found = types.find(kind);
                if (found == types.end()) {
                    throw CommandError("unknown window type " + kind);
                }
                type = found->second;
            } else if (option == "--transient-for") {
                transientFor = find(value()).id;
            } else if (option == "--no-delete") {
                deletable = Deletable::no;
            } else if (option == "--geometry") {
                geometry = parseGeometry(value());
            } else if (option == "--class") {
                className = value();
            } else if (option == "--instance") {
                instance = value();
            } else if (option == "--property") {
                const std::string& assignment = value();
                const auto equals = assignment.find('=');
                if (equals == 0 || equals == std::string::npos) {
                    throw CommandError("bad property " + assignment + " (want NAME=VALUE)");
                }
                properties[assignment.substr(0, equals)] = assignment.substr(equals + 1);
            } else {
                throw CommandError("unknown option " + option);
            }
        }

        const xcb_window_t id = xcb_generate_id(c());
        const Geometry shape = geometry.value_or(Geometry{200, 150, 0, 0});
        const std::uint32_t values[] = {screen_->white_pixel,
                                        XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE};
        xcb_create_window(c(), XCB_COPY_FROM_PARENT, id, screen_->root, shape.x, shape.y, shape.width, shape.height,
                          0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen_->root_visual,
                          XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);

        setClass(id, className, instance.value_or(className == className_ ? instance_ : className));
        xcb_icccm_set_wm_client_machine(c(), id, XCB_ATOM_STRING, 8, static_cast<std::uint32_t>(host_.size()),
                                        host_.data());
        xcb_ewmh_set_wm_pid(&ewmh_, id, static_cast<std::uint32_t>(::getpid()));
        setTitle(id, title);
        xcb_ewmh_set_wm_window_type(&ewmh_, id, 1, &type);
        if (transientFor != XCB_NONE) {
            xcb_icccm_set_wm_transient_for(c(), id, transientFor);
        }
        if (deletable == Deletable::yes) {
            xcb_atom_t protocols[] = {wmDeleteWindow_};
            xcb_icccm_set_wm_protocols(c(), id, wmProtocols_, 1, protocols);
        }
        xcb_icccm_wm_hints_t hints{};
        xcb_icccm_wm_hints_set_input(&hints, 1);
        xcb_icccm_wm_hints_set_normal(&hints);
        xcb_icccm_set_wm_hints(c(), id, &hints);
        if (geometry) {
            // User-specified position and size: window managers place such a window where asked.
            xcb_size_hints_t size{};
            xcb_icccm_size_hints_set_position(&size, 1, shape.x, shape.y);
            xcb_icccm_size_hints_set_size(&size, 1, shape.width, shape.height);
            xcb_icccm_set_wm_normal_hints(c(), id, &size);
        }
        for (const auto& [property, text] : properties) {
            xcb_change_property(c(), XCB_PROP_MODE_REPLACE, id, atom(property.c_str()), ewmh_.UTF8_STRING, 8,
                                static_cast<std::uint32_t>(text.size()), text.data());
        }
        xcb_map_window(c(), id);
        windows_[name] = Window{id, deletable, false, XCB_ICCCM_WM_STATE_WITHDRAWN};

        // Under a window manager the map is redirected: the window is shown once the manager
        // has framed and mapped it.
        if (!waitFor([&] { return windowMapped(name); })) {
            throw CommandError(windows_.count(name) == 0 ? "window " + name + " went while opening"
                                                         : "window " + name + " was not mapped in time");
        }
        return id;
    }

    void setClass(xcb_window_t id, const std::string& className, const std::string& instance) {
        // WM_CLASS is two NUL-terminated strings: instance, then class.
        std::string wmClass = instance;
        wmClass.push_back('\0');
        wmClass += className;
        wmClass.push_back('\0');
        xcb_icccm_set_wm_class(c(), id, static_cast<std::uint32_t>(wmClass.size()), wmClass.data());
    }

    bool windowMapped(const std::string& name) {
        const auto found = windows_.find(name);
        return found == windows_.end() || found->second.mapped;
    }

    void setTitle(xcb_window_t id, const std::string& text) {
        xcb_ewmh_set_wm_name(&ewmh_, id, static_cast<std::uint32_t>(text.size()), text.data());
        // WM_NAME is Latin-1 when the text fits it; else UTF-8 with its type saying so, as
        // toolkits that write UTF-8 there do.
        std::string latin;
        bool fits = true;
        for (std::size_t at = 0; at < text.size() && fits; ++at) {
            const auto byte = static_cast<unsigned char>(text[at]);
            if (byte < 0x80) {
                latin.push_back(static_cast<char>(byte));
            } else if ((byte == 0xC2 || byte == 0xC3) && at + 1 < text.size()) {
                const auto next = static_cast<unsigned char>(text[++at]);
                latin.push_back(static_cast<char>(((byte & 0x03) << 6) | (next & 0x3F)));
            } else {
                fits = false;
            }
        }
        if (fits) {
            xcb_icccm_set_wm_name(c(), id, XCB_ATOM_STRING, 8, static_cast<std::uint32_t>(latin.size()), latin.data());
        } else {
            xcb_icccm_set_wm_name(c(), id, ewmh_.UTF8_STRING, 8, static_cast<std::uint32_t>(text.size()), text.data());
        }
    }

    void iconify(const std::string& name) {
        const xcb_window_t id = find(name).id;
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = id;
        message.type = wmChangeState_;
        message.data.data32[0] = XCB_ICCCM_WM_STATE_ICONIC;
        xcb_send_event(c(), 0, screen_->root,
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&message));
        xcb_flush(c());
        const bool iconic = waitFor([&] {
            const auto found = windows_.find(name);
            return found == windows_.end() || found->second.wmState == XCB_ICCCM_WM_STATE_ICONIC;
        });
        if (windows_.count(name) == 0) {
            throw CommandError("window " + name + " went while iconifying");
        }
        if (!iconic) {
            throw CommandError("the window manager did not iconify " + name + " in time");
        }
    }

    // Handles events until done() holds or the time is up; stdin is not read meanwhile.
    bool waitFor(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + ostrel::test::testDeadline(managerLimit);
        xcb_flush(c());
        for (;;) {
            handlePendingEvents();
            if (done()) {
                return true;
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0 || finished_) {
                return false;
            }
            pollfd fd{xcb_get_file_descriptor(c()), POLLIN, 0};
            ::poll(&fd, 1, static_cast<int>(left.count()));
            if (xcb_connection_has_error(c()) != 0) {
                throw std::runtime_error("the connection to the display broke");
            }
        }
    }

    void handlePendingEvents() {
        while (Reply<xcb_generic_event_t> event{xcb_poll_for_event(c())}) {
            handle(*event);
        }
        if (xcb_connection_has_error(c()) != 0) {
            throw std::runtime_error("the connection to the display broke");
        }
    }

    std::string nameOf(xcb_window_t id) const {
        for (const auto& [name, window] : windows_) {
            if (window.id == id) {
                return name;
            }
        }
        return {};
    }

    void handle(const xcb_generic_event_t& event) {
        switch (event.response_type & 0x7F) {
        case 0: {
            const auto& error = reinterpret_cast<const xcb_generic_error_t&>(event);
            std::fprintf(stderr, "ostrel-test-window: X error %d on request %d\n", error.error_code, error.major_code);
            break;
        }
        case XCB_MAP_NOTIFY: {
            const auto& map = reinterpret_cast<const xcb_map_notify_event_t&>(event);
            if (const std::string name = nameOf(map.window); !name.empty()) {
                windows_[name].mapped = true;
            }
            break;
        }
        case XCB_UNMAP_NOTIFY: {
            const auto& unmap = reinterpret_cast<const xcb_unmap_notify_event_t&>(event);
            if (const std::string name = nameOf(unmap.window); !name.empty()) {
                windows_[name].mapped = false;
            }
            break;
        }
        case XCB_PROPERTY_NOTIFY: {
            const auto& property = reinterpret_cast<const xcb_property_notify_event_t&>(event);
            if (property.atom == wmState_) {
                if (const std::string name = nameOf(property.window); !name.empty()) {
                    windows_[name].wmState = readWmState(property.window);
                }
            }
            break;
        }
        case XCB_CLIENT_MESSAGE: {
            const auto& message = reinterpret_cast<const xcb_client_message_event_t&>(event);
            if (message.type == wmProtocols_ && message.format == 32 && message.data.data32[0] == wmDeleteWindow_) {
                closeOnRequest(message.window);
            }
            break;
        }
        default:
            break;
        }
    }

    std::uint32_t readWmState(xcb_window_t id) {
        Reply<xcb_get_property_reply_t> reply(
            xcb_get_property_reply(c(), xcb_get_property(c(), 0, id, wmState_, wmState_, 0, 2), nullptr));
        if (!reply || xcb_get_property_value_length(reply.get()) < 4) {
            return XCB_ICCCM_WM_STATE_WITHDRAWN;
        }
        return *static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
    }

    void closeOnRequest(xcb_window_t id) {
        const std::string name = nameOf(id);
        if (name.empty()) {
            return;
        }
        if (windows_[name].deletable == Deletable::no) {
            // It never offered the protocol, so a well-behaved sender never asks.
            std::fprintf(stderr, "ostrel-test-window: ignored a close request for %s, which refuses it\n",
                         name.c_str());
            return;
        }
        xcb_destroy_window(c(), id);
        windows_.erase(name);
        sync();
        say("deleted " + name);
        if (windows_.empty()) {
            finished_ = true;
        }
    }

    std::string className_;
    std::string instance_;
    std::string host_;
    std::unique_ptr<xcb_connection_t, ConnectionCloser> connection_;
    xcb_screen_t* screen_ = nullptr;
    xcb_ewmh_connection_t ewmh_{};
    bool ewmhReady_ = false;
    xcb_atom_t wmProtocols_ = XCB_NONE;
    xcb_atom_t wmDeleteWindow_ = XCB_NONE;
    xcb_atom_t wmChangeState_ = XCB_NONE;
    xcb_atom_t wmState_ = XCB_NONE;
    std::map<std::string, Window> windows_;
    bool finished_ = false;
};

} // namespace

int main(int argc, char** argv) {
    std::string display;
    std::string className;
    std::string instance;
    for (int at = 1; at < argc; ++at) {
        const std::string option = argv[at];
        if (at + 1 >= argc) {
            std::fprintf(stderr, "ostrel-test-window: %s needs a value\n", option.c_str());
            return 2;
        }
        const std::string value = argv[++at];
        if (option == "--display") {
            display = value;
        } else if (option == "--class") {
            className = value;
        } else if (option == "--instance") {
            instance = value;
        } else {
            std::fprintf(stderr, "ostrel-test-window: unknown option %s\n", option.c_str());
            return 2;
        }
    }
    if (display.empty() || className.empty()) {
        std::fprintf(stderr, "usage: ostrel-test-window --display :N --class CLASS [--instance INSTANCE]\n");
        return 2;
    }
    if (instance.empty()) {
        instance = className;
    }
    try {
        Application application(display, className, instance);
        return application.run();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "ostrel-test-window: %s\n", error.what());
        return 1;
    }
}
