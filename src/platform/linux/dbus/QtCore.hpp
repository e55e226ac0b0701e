#pragma once

#include <QCoreApplication>

#include <memory>
#include <string>

namespace ostrel {

// The QCoreApplication the desktop back ends' bus thread needs, for a program whose main made none
// (the developer tool, a test program without a Qt main); its loop never runs. Keeps the one that
// exists, if any.
//
// Threading: made and destroyed on the program's main thread.
class QtCore {
public:
    explicit QtCore(std::string name) : name_(std::move(name)) {
        if (QCoreApplication::instance() == nullptr) {
            argv_[0] = name_.data();
            application_ = std::make_unique<QCoreApplication>(argc_, argv_);
        }
    }

    QtCore(const QtCore&) = delete;
    QtCore& operator=(const QtCore&) = delete;

private:
    std::string name_; // argv[0]: Qt keeps a pointer to it for the application's life
    int argc_ = 1;
    char* argv_[2] = {nullptr, nullptr};
    std::unique_ptr<QCoreApplication> application_;
};

} // namespace ostrel
