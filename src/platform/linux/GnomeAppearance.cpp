/*
 * Reads GNOME's enable-animations key once at construction and keeps its negation as the
 * reduce-motion answer. A "changed::enable-animations" handler on the same GSettings object
 * refreshes that value and notifies subscribers. When the schema source, the schema or the key is
 * missing, settings_ stays empty, so availability() says no and reduced_ keeps its default of
 * false. The handler is given this as its data, so the destructor disconnects it before settings_
 * drops its reference.
 */
#include "platform/linux/GnomeAppearance.hpp"

#include <gio/gio.h>

namespace ostrel {

namespace {

constexpr const char* schemaName = "org.gnome.desktop.interface";
constexpr const char* animationsKey = "enable-animations";

} // namespace

void GnomeAppearance::Unref::operator()(GSettings* settings) const { g_object_unref(settings); }

GnomeAppearance::GnomeAppearance() {
    GSettingsSchemaSource* source = g_settings_schema_source_get_default(); // not owned
    if (source == nullptr) {
        return;
    }
    // TRUE makes the lookup search parent sources as well. The schema returned here is unreffed
    // below whether or not settings were made from it.
    GSettingsSchema* schema = g_settings_schema_source_lookup(source, schemaName, TRUE);
    if (schema == nullptr) {
        return;
    }
    const bool hasKey = g_settings_schema_has_key(schema, animationsKey);
    // GSettings treats reading a key that the schema lacks as an error, so the object is only made
    // when the key exists.
    if (hasKey) {
        settings_.reset(g_settings_new_full(schema, nullptr, nullptr));
    }
    g_settings_schema_unref(schema);
    if (!settings_) {
        return;
    }
    reduced_ = !g_settings_get_boolean(settings_.get(), animationsKey);
    handler_ = g_signal_connect(settings_.get(), "changed::enable-animations", G_CALLBACK(&GnomeAppearance::changed),
                                this);
}

GnomeAppearance::~GnomeAppearance() {
    if (settings_ && handler_ != 0) {
        g_signal_handler_disconnect(settings_.get(), handler_);
    }
}

// Runs on the thread whose GLib main context delivers the signal. reduced_ is atomic, so
// reduceMotion() called on other threads sees the new value.
void GnomeAppearance::changed(GSettings* settings, const char*, void* self) {
    auto* appearance = static_cast<GnomeAppearance*>(self);
    appearance->reduced_ = !g_settings_get_boolean(settings, animationsKey);
    appearance->notices_.emit(AppearanceChange{});
}

Availability GnomeAppearance::availability() const {
    if (!settings_) {
        return Availability::no(std::string("no GSettings key ") + schemaName + " " + animationsKey);
    }
    return Availability::yes(std::string("GSettings ") + schemaName);
}

bool GnomeAppearance::reduceMotion() const { return reduced_; }

Subscription GnomeAppearance::subscribe(Executor& executor, Callback callback) {
    return notices_.add(executor, std::move(callback));
}

} // namespace ostrel
