/*
 * Turns SIGINT, SIGTERM and SIGHUP into calls on the Qt main loop. The constructor blocks the
 * signals in the thread's mask and opens a signalfd on them. A socket notifier then runs
 * readSignals, which drains every pending signal and hands each signal number to the callback. The
 * destructor stops watching, closes the descriptor and restores the mask saved at construction.
 */
#include "ui/QuitSignals.hpp"

#include <pthread.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace ostrel::ui {

namespace {

sigset_t quitSignals() {
    sigset_t quitting;
    sigemptyset(&quitting);
    sigaddset(&quitting, SIGINT);
    sigaddset(&quitting, SIGTERM);
    sigaddset(&quitting, SIGHUP);
    return quitting;
}

} // namespace

void QuitSignals::block() {
    const sigset_t quitting = quitSignals();
    if (const int error = ::pthread_sigmask(SIG_BLOCK, &quitting, nullptr); error != 0) {
        throw std::system_error(error, std::generic_category(), "Couldn't block the quit signals");
    }
}

QuitSignals::QuitSignals(std::function<void(int signal)> quit) : quit_(std::move(quit)) {
    const sigset_t quitting = quitSignals();
    // The previous mask is saved so that both a failed signalfd and the destructor can put it
    // back.
    if (const int error = ::pthread_sigmask(SIG_BLOCK, &quitting, &previousMask_); error != 0) {
        throw std::system_error(error, std::generic_category(), "Couldn't block the quit signals");
    }
    // Non-blocking, so the drain loop below ends with EAGAIN instead of waiting.
    fd_ = ::signalfd(-1, &quitting, SFD_CLOEXEC | SFD_NONBLOCK);
    if (fd_ < 0) {
        const int error = errno;
        ::pthread_sigmask(SIG_SETMASK, &previousMask_, nullptr);
        throw std::system_error(error, std::generic_category(), "Couldn't read the quit signals");
    }
    notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(), [this] { readSignals(); });
}

QuitSignals::~QuitSignals() {
    // The notifier goes first, so nothing watches the descriptor once it is closed.
    notifier_.reset();
    ::close(fd_);
    ::pthread_sigmask(SIG_SETMASK, &previousMask_, nullptr);
}

void QuitSignals::readSignals() {
    for (;;) {
        signalfd_siginfo info{};
        const ssize_t size = ::read(fd_, &info, sizeof info);
        // EINTR is retried; any other short or failed read ends the drain.
        if (size != static_cast<ssize_t>(sizeof info)) {
            if (size < 0 && errno == EINTR) {
                continue;
            }
            return; // EAGAIN: every pending signal has been read
        }
        // With an empty callback, signals are still read and consumed, with no effect.
        if (quit_) {
            quit_(static_cast<int>(info.ssi_signo));
        }
    }
}

} // namespace ostrel::ui
