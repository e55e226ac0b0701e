#pragma once

#include <QCoreApplication>
#include <memory>

namespace ostrel::test {

// The QCoreApplication the desktop back ends' bus thread and a fake bus service need, for a test
// program whose main made none; its loop never runs. Keeps the one that exists, if any.
class QtCore {
public:
    QtCore() {
        if (QCoreApplication::instance() == nullptr) {
            application_ = std::make_unique<QCoreApplication>(argc_, argv_);
        }
    }

    QtCore(const QtCore&) = delete;
    QtCore& operator=(const QtCore&) = delete;

private:
    int argc_ = 1;
    char name_[12] = "ostrel-test";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QCoreApplication> application_;
};

} // namespace ostrel::test
