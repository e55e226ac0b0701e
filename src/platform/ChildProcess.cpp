#include "platform/ChildProcess.hpp"

#include "platform/OperationError.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/wait.h>
#include <unistd.h>

namespace ostrel {

namespace {

using Steady = std::chrono::steady_clock;
using Deadline = ProcessTree::Deadline;

Steady::duration seconds(double value) {
    // Not a number or not positive: at once; more than a day: a day.
    const double clamped = std::isfinite(value) ? std::clamp(value, 0.0, 86400.0) : (value > 0 ? 86400.0 : 0.0);
    return std::chrono::duration_cast<Steady::duration>(std::chrono::duration<double>(clamped));
}

// Milliseconds until deadline for poll(), rounded up so that it never wakes early.
int millisecondsUntil(Deadline deadline) {
    const auto left = deadline - Steady::now();
    if (left <= Steady::duration::zero()) {
        return 0;
    }
    return static_cast<int>(std::min<long long>(std::chrono::ceil<std::chrono::milliseconds>(left).count(), 60'000));
}

// A pipe whose two ends are closed on exec, so that no other child of this process inherits them.
std::pair<FileDescriptor, FileDescriptor> makePipe() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        throw OperationError(std::strerror(errno));
    }
    return {FileDescriptor(ends[0]), FileDescriptor(ends[1])};
}

void setNonBlocking(int fd) {
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

} // namespace

// The kept output: a head that fills first, then a tail that keeps the latest bytes.
class ChildProcess::Output {
public:
    Output(std::size_t head, std::size_t tail) : headLimit_(head), tailLimit_(tail) {}

    void append(std::string_view bytes) {
        const std::size_t toHead = std::min(bytes.size(), headLimit_ - head_.size());
        head_.append(bytes.substr(0, toHead));
        bytes.remove_prefix(toHead);
        if (bytes.empty()) {
            return;
        }
        tail_.append(bytes);
        // Trimmed in steps of at least the limit, so that a long output costs one copy per limit.
        if (tail_.size() >= 2 * tailLimit_ + 1) {
            trim();
        }
    }

    std::string take(std::size_t& dropped) {
        trim();
        dropped = dropped_;
        return head_ + tail_;
    }

private:
    void trim() {
        if (tail_.size() > tailLimit_) {
            const std::size_t cut = tail_.size() - tailLimit_;
            tail_.erase(0, cut);
            dropped_ += cut;
        }
    }

    std::size_t headLimit_;
    std::size_t tailLimit_;
    std::string head_;
    std::string tail_;
    std::size_t dropped_ = 0;
};

int ChildProcess::Result::signal() const {
    return waitStatus != -1 && WIFSIGNALED(waitStatus) ? WTERMSIG(waitStatus) : 0;
}

int ChildProcess::Result::shellStatus() const {
    if (waitStatus == -1) {
        return -1;
    }
    return WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : 128 + signal();
}

int ChildProcess::Result::status() const {
    if (waitStatus == -1) {
        return -1;
    }
    return WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : signal();
}

ChildProcess::ChildProcess(Options options) : options_(std::move(options)) {
    const int event = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (event < 0) {
        throw OperationError(std::strerror(errno));
    }
    wakeup_ = FileDescriptor(event);
    auto [outputRead, outputWrite] = makePipe();
    std::optional<FileDescriptor> inputRead;
    ProcessTree::Streams streams;
    streams.output = outputWrite.get();
    streams.errors = options_.errors == Errors::merged ? outputWrite.get() : -1;
    if (options_.input) {
        auto [reading, writing] = makePipe();
        streams.input = reading.get();
        inputRead.emplace(std::move(reading));
        input_ = std::move(writing);
        setNonBlocking(input_.get());
    }
    // The ends the program holds are closed here once it has them: the output's end then comes
    // when the program's tree closes it, the input's reader is the program alone.
    tree_.emplace(options_.program, options_.arguments, streams, options_.environment);
    started_ = Steady::now();
    output_ = std::move(outputRead);
    setNonBlocking(output_.get());
}

ChildProcess::~ChildProcess() = default;

void ChildProcess::wake() {
    const std::uint64_t one = 1;
    while (::write(wakeup_.get(), &one, sizeof one) < 0 && errno == EINTR) {
    }
}

void ChildProcess::terminate() {
    terminateAsked_.store(true);
    wake();
}

void ChildProcess::kill() {
    killAsked_.store(true);
    wake();
}

ChildProcess::Result ChildProcess::wait() {
    Result result;
    Output kept(options_.keepHead, options_.keepTail);
    const std::string& input = options_.input ? *options_.input : std::string();
    std::size_t written = 0;
    if (input_.get() >= 0 && input.empty()) {
        input_.reset();
    }

    const Deadline limit = started_ + seconds(options_.limits.run);
    bool asked = false;                // SIGTERM went to the group
    std::optional<Deadline> killAt;    // when the tree is killed after SIGTERM
    std::optional<Deadline> drainEnd;  // set once the program has exited
    bool outputOpen = true;
    std::size_t total = 0;
    char buffer[16384];

    const auto readOutput = [&] {
        for (;;) {
            const ssize_t count = ::read(output_.get(), buffer, sizeof buffer);
            if (count > 0) {
                std::string_view chunk(buffer, static_cast<std::size_t>(count));
                total += chunk.size();
                if (options_.outputCap > 0 && total > options_.outputCap) {
                    chunk.remove_suffix(total - options_.outputCap);
                    result.overCap = true;
                    outputOpen = false;
                }
                kept.append(chunk);
                if (options_.onOutput) {
                    options_.onOutput(chunk);
                }
                if (result.overCap) {
                    return;
                }
                continue;
            }
            if (count < 0 && errno == EINTR) {
                continue;
            }
            if (count < 0 && errno == EAGAIN) {
                return;
            }
            outputOpen = false; // the end, or an error that ends it just the same
            return;
        }
    };

    const auto writeInput = [&] {
        while (input_.get() >= 0 && written < input.size()) {
            const ssize_t count = ::write(input_.get(), input.data() + written, input.size() - written);
            if (count > 0) {
                written += static_cast<std::size_t>(count);
                continue;
            }
            if (count < 0 && errno == EINTR) {
                continue;
            }
            if (count < 0 && errno == EAGAIN) {
                return;
            }
            // EPIPE: the program does not read any more; what it did not take is dropped.
            input_.reset();
            return;
        }
        input_.reset();
    };

    for (;;) {
        const auto now = Steady::now();
        const bool ended = drainEnd.has_value();
        if (!ended) {
            if (result.overCap) {
                tree_->end();
            } else if (killAsked_.load()) {
                result.stopped = result.stopped || !result.timedOut;
                tree_->end();
            } else if (!asked && (now >= limit || terminateAsked_.load())) {
                if (now >= limit) {
                    result.timedOut = true;
                } else {
                    result.stopped = true;
                }
                asked = true;
                if (options_.limits.grace > 0) {
                    tree_->signal(SIGTERM);
                    killAt = now + seconds(options_.limits.grace);
                } else {
                    tree_->end();
                }
            } else if (killAt && now >= *killAt) {
                tree_->end();
            }
            if (tree_->waitForProgram(now)) {
                drainEnd = Steady::now() + seconds(options_.limits.drain);
                input_.reset(); // nobody reads it any more
            }
        }
        if (drainEnd && (!outputOpen || Steady::now() >= *drainEnd || killAsked_.load())) {
            break;
        }

        pollfd waits[4];
        nfds_t count = 0;
        const auto watch = [&](int fd, short events) {
            waits[count++] = pollfd{fd, events, 0};
            return count - 1;
        };
        const nfds_t wakeIndex = watch(wakeup_.get(), POLLIN);
        const nfds_t outputIndex = outputOpen ? watch(output_.get(), POLLIN) : count + 10;
        const nfds_t inputIndex = input_.get() >= 0 ? watch(input_.get(), POLLOUT) : count + 10;
        // The program's end only wakes the wait; the top of the loop reads it.
        if (!drainEnd && tree_->endNotice() >= 0) {
            watch(tree_->endNotice(), POLLIN);
        }
        // The next moment something is due: the drain's end, the kill after SIGTERM, the limit.
        const Deadline next = drainEnd ? *drainEnd : (killAt ? *killAt : limit);
        const int ready = ::poll(waits, count, millisecondsUntil(next));
        if (ready <= 0) {
            continue;
        }
        if (waits[wakeIndex].revents != 0) {
            std::uint64_t value = 0;
            while (::read(wakeup_.get(), &value, sizeof value) < 0 && errno == EINTR) {
            }
        }
        if (outputIndex < count && waits[outputIndex].revents != 0) {
            readOutput();
        }
        if (inputIndex < count && waits[inputIndex].revents != 0) {
            writeInput();
        }
    }

    // Whatever of the tree is left (a descendant holding the output) ends with the run.
    if (options_.endTree || result.overCap || asked || killAsked_.load()) {
        tree_->end();
    }
    result.waitStatus = tree_->waitStatus().value_or(-1);
    result.output = kept.take(result.dropped);
    return result;
}

ProcessTree ChildProcess::takeTree() {
    ProcessTree tree = std::move(*tree_);
    tree_.reset();
    return tree;
}

} // namespace ostrel
