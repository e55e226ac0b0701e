#include "ui/theme/QtWarningCatch.hpp"

#include <atomic>
#include <cstdio>
#include <mutex>

namespace ostrel::ui {
namespace {

// The catch open on this thread, innermost first.
thread_local QtWarningCatch* current = nullptr;
// The handler to pass other threads' messages to while any catch is open.
std::atomic<QtMessageHandler> forward{nullptr};
// Catches on two threads would put back each other's handlers out of order: one thread holds
// catches at a time (a worker drawing icons, the GUI thread drawing one now).
std::recursive_mutex catching;

} // namespace

QtWarningCatch::QtWarningCatch() : outer_(current) {
    catching.lock();
    current = this;
    previous_ = qInstallMessageHandler(&QtWarningCatch::handle);
    if (outer_ == nullptr) {
        forward = previous_;
    }
}

QtWarningCatch::~QtWarningCatch() {
    qInstallMessageHandler(previous_);
    current = outer_;
    catching.unlock();
}

void QtWarningCatch::handle(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (current != nullptr) {
        current->messages_.push_back(message);
        return;
    }
    if (const QtMessageHandler next = forward.load()) {
        next(type, context, message);
        return;
    }
    // Qt's own default: the formatted line on standard error.
    const QByteArray line = qFormatLogMessage(type, context, message).toLocal8Bit();
    std::fprintf(stderr, "%s\n", line.constData());
}

} // namespace ostrel::ui
