#pragma once

#include <glib-object.h>

#include <memory>
#include <utility>

namespace ostrel {

// Owners of the GLib handles the desktop back ends hold: objects drop their reference, errors and
// strings are freed, when the owner goes.
struct ObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
struct ErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
struct TextFree {
    void operator()(gchar* text) const { g_free(text); }
};

template <class T>
using GObjectPtr = std::unique_ptr<T, ObjectUnref>;
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;
using TextPtr = std::unique_ptr<gchar, TextFree>;

// A GError out-parameter that owns what it receives.
class ErrorSlot {
public:
    ErrorSlot() = default;
    ErrorSlot(const ErrorSlot&) = delete;
    ErrorSlot& operator=(const ErrorSlot&) = delete;
    ~ErrorSlot() {
        if (error_ != nullptr) {
            g_error_free(error_);
        }
    }

    GError** out() { return &error_; }
    ErrorPtr take() { return ErrorPtr(std::exchange(error_, nullptr)); }
    // The message of what was received, "unknown error" when nothing says.
    const char* message() const { return error_ != nullptr && error_->message != nullptr ? error_->message : "unknown error"; }

private:
    GError* error_ = nullptr;
};

} // namespace ostrel
