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

// One run of wait(): its deadlines, the two pipes' state and the result as it forms.
class ChildProcess::Run {
public:
    explicit Run(ChildProcess& process)
        : process_(process), options_(process.options_), kept_(options_.keepHead, options_.keepTail),
          input_(options_.input ? std::string_view(*options_.input) : std::string_view()),
          limit_(process.started_ + seconds(options_.limits.run)) {
        if (process_.input_.get() >= 0 && input_.empty()) {
            process_.input_.reset();
        }
    }

    Result toEnd() {
        for (;;) {
            if (!drainEnd_) {
                const auto now = Steady::now();
                escalate(now);
                noteExit(now);
            }
            if (drainEnd_ && (!outputOpen_ || Steady::now() >= *drainEnd_ || process_.killAsked_.load())) {
                break;
            }
            awaitActivity();
        }
        // Whatever of the tree is left (a descendant holding the output) ends with the run.
        if (options_.endTree || result_.overCap || asked_ || process_.killAsked_.load()) {
            process_.tree_->end();
        }
        result_.waitStatus = process_.tree_->waitStatus().value_or(-1);
        result_.output = kept_.take(result_.dropped);
        return std::move(result_);
    }

private:
    // Ends the program, or asks it to end, as the cap, kill(), terminate(), the limit and the
    // grace after it have it due by now.
    void escalate(Steady::time_point now) {
        ProcessTree& tree = *process_.tree_;
        if (result_.overCap) {
            tree.end();
        } else if (process_.killAsked_.load()) {
            result_.stopped = result_.stopped || !result_.timedOut;
            tree.end();
        } else if (!asked_ && (now >= limit_ || process_.terminateAsked_.load())) {
            if (now >= limit_) {
                result_.timedOut = true;
            } else {
                result_.stopped = true;
            }
            asked_ = true;
            if (options_.limits.grace > 0) {
                tree.signal(SIGTERM);
                killAt_ = now + seconds(options_.limits.grace);
            } else {
                tree.end();
            }
        } else if (killAt_ && now >= *killAt_) {
            tree.end();
        }
    }

    // Once the program has exited, its output is read on until the drain ends.
    void noteExit(Steady::time_point now) {
        if (process_.tree_->waitForProgram(now)) {
            drainEnd_ = Steady::now() + seconds(options_.limits.drain);
            process_.input_.reset(); // nobody reads it any more
        }
    }

    // Waits for output, room in the input, a wake-up or the program's end, at most until the next
    // moment something is due, and moves what is ready.
    void awaitActivity() {
        pollfd waits[4];
        nfds_t count = 0;
        const auto watch = [&](int fd, short events) {
            waits[count++] = pollfd{fd, events, 0};
            return count - 1;
        };
        const nfds_t wakeIndex = watch(process_.wakeup_.get(), POLLIN);
        const nfds_t outputIndex = outputOpen_ ? watch(process_.output_.get(), POLLIN) : count + 10;
        const nfds_t inputIndex = process_.input_.get() >= 0 ? watch(process_.input_.get(), POLLOUT) : count + 10;
        // The program's end only wakes the wait; the top of the loop reads it.
        if (!drainEnd_ && process_.tree_->endNotice() >= 0) {
            watch(process_.tree_->endNotice(), POLLIN);
        }
        // The next moment something is due: the drain's end, the kill after SIGTERM, the limit.
        const Deadline next = drainEnd_ ? *drainEnd_ : (killAt_ ? *killAt_ : limit_);
        const int ready = ::poll(waits, count, millisecondsUntil(next));
        if (ready <= 0) {
            return;
        }
        if (waits[wakeIndex].revents != 0) {
            std::uint64_t value = 0;
            while (::read(process_.wakeup_.get(), &value, sizeof value) < 0 && errno == EINTR) {
            }
        }
        if (outputIndex < count && waits[outputIndex].revents != 0) {
            readOutput();
        }
        if (inputIndex < count && waits[inputIndex].revents != 0) {
            writeInput();
        }
    }

    void readOutput() {
        for (;;) {
            const ssize_t count = ::read(process_.output_.get(), buffer_, sizeof buffer_);
            if (count > 0) {
                std::string_view chunk(buffer_, static_cast<std::size_t>(count));
                total_ += chunk.size();
                if (options_.outputCap > 0 && total_ > options_.outputCap) {
                    chunk.remove_suffix(total_ - options_.outputCap);
                    result_.overCap = true;
                    outputOpen_ = false;
                }
                kept_.append(chunk);
                if (options_.onOutput) {
                    options_.onOutput(chunk);
                }
                if (result_.overCap) {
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
            outputOpen_ = false; // the end, or an error that ends it just the same
            return;
        }
    }

    void writeInput() {
        FileDescriptor& input = process_.input_;
        while (input.get() >= 0 && written_ < input_.size()) {
            const ssize_t count = ::write(input.get(), input_.data() + written_, input_.size() - written_);
            if (count > 0) {
                written_ += static_cast<std::size_t>(count);
                continue;
            }
            if (count < 0 && errno == EINTR) {
                continue;
            }
            if (count < 0 && errno == EAGAIN) {
                return;
            }
            // EPIPE: the program does not read any more; what it did not take is dropped.
            input.reset();
            return;
        }
        input.reset();
    }

    ChildProcess& process_;
    const Options& options_;
    Result result_;
    Output kept_;
    const std::string_view input_; // the options' input, unchanged while the run lasts
    std::size_t written_ = 0;
    const Deadline limit_;
    bool asked_ = false;               // SIGTERM went to the group
    std::optional<Deadline> killAt_;   // when the tree is killed after SIGTERM
    std::optional<Deadline> drainEnd_; // set once the program has exited
    bool outputOpen_ = true;
    std::size_t total_ = 0;
    char buffer_[16384];
};

ChildProcess::Result ChildProcess::wait() {
    return Run(*this).toEnd();
}

ProcessTree ChildProcess::takeTree() {
    ProcessTree tree = std::move(*tree_);
    tree_.reset();
    return tree;
}

} // namespace ostrel
