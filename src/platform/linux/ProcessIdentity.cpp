#include "platform/linux/ProcessIdentity.hpp"

namespace ostrel {

ProcessIdentity::Part ProcessIdentity::partOf(const IdentifiedApp& app, bool splash) {
    if (splash) {
        return Part::splash;
    }
    return app.id ? Part::decides : Part::standsIn;
}

bool ProcessIdentity::add(const IdentifiedApp& app, Part part) {
    switch (part) {
    case Part::splash:
        return false;
    case Part::standsIn:
        if (app_) {
            return false;
        }
        app_ = app;
        return true;
    case Part::decides:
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
