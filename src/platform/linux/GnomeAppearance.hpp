#pragma once

#include "platform/Appearance.hpp"
#include "platform/Availability.hpp"

#include <atomic>
#include <memory>

typedef struct _GSettings GSettings;

namespace ostrel {

// The desktop's wish for less motion where GNOME's settings hold it: "enable-animations" of
// org.gnome.desktop.interface turned off (GNOME, and the desktops that share its settings). Read
// through GSettings (dconf on a desktop). Without that schema or key it is not available: motion
// is never reduced and no notice comes.
//
// Threading: made and destroyed on the thread whose GLib main context turns (the GUI thread: Qt's
// loop on Linux is GLib's); GSettings tells of changes there, and each notice is carried to the
// subscriber's executor. reduceMotion() and subscribe() may be called from any thread.
class GnomeAppearance final : public Appearance {
public:
    GnomeAppearance();
    ~GnomeAppearance() override;

    GnomeAppearance(const GnomeAppearance&) = delete;
    GnomeAppearance& operator=(const GnomeAppearance&) = delete;

    // yes("GSettings org.gnome.desktop.interface") when the key can be read.
    Availability availability() const;
    bool reduceMotion() const override;
    Subscription subscribe(Executor& executor, Callback callback) override;

private:
    static void changed(GSettings* settings, const char* key, void* self);

    struct Unref {
        void operator()(GSettings* settings) const;
    };
    std::unique_ptr<GSettings, Unref> settings_;
    unsigned long handler_ = 0;
    std::atomic<bool> reduced_{false};
    Subscribers<AppearanceChange> notices_;
};

} // namespace ostrel
