#include "platform/linux/ProcessIdentity.hpp"

namespace ostrel {

ProcessIdentity::Role ProcessIdentity::roleOf(const IdentifiedApp& app, bool splash) {
    if (splash) {
        return Role::splash;
    }
    // An id means an installed app matched; without one the window only stands in.
    return app.id ? Role::decides : Role::standsIn;
}

bool ProcessIdentity::add(const IdentifiedApp& app, Role role) {
    switch (role) {
    case Role::splash:
        return false;
    case Role::standsIn:
        if (app_) {
            return false;
        }
        app_ = app;
        return true;
    case Role::decides:
        // A second deciding window changes nothing, even when it names another app.
        if (decided_) {
            return false;
        }
        decided_ = true;
        if (app_ == app) {
            return false; // the stand-in was this app already
        }
        app_ = app;
        return true;
    }
    return false;
}

} // namespace ostrel
