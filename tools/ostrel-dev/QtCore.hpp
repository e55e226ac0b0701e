#pragma once

#include <QCoreApplication>

#include <memory>

namespace ostrel::dev {

// The bus thread needs a QCoreApplication; its own loop never runs here.
class QtCore {
public:
    QtCore() {
        if (QCoreApplication::instance() == nullptr) {
            application_ = std::make_unique<QCoreApplication>(argc_, argv_);
        }
    }

private:
    int argc_ = 1;
    char name_[11] = "ostrel-dev";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QCoreApplication> application_;
};

} // namespace ostrel::dev
