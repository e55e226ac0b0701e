/*
 * Lets only one copy of the application per user run, by holding a non-blocking exclusive flock on
 * a lock file whose location comes from the environment. tryAcquire makes any missing folders,
 * opens or creates the file, and keeps the descriptor in fd_ for as long as the lock is held.
 * acquire stores the callback and posts a first attempt. Each attempt either finishes by calling
 * done_ or posts the next attempt through nextTry_. The destructor cancels that pending attempt
 * and closes the descriptor.
 */
#include "platform/SingleInstance.hpp"

#include "core/foundation/UserFolders.hpp"
#include "platform/Logs.hpp"
#include "platform/Settings.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ostrel {

namespace fs = std::filesystem;

namespace {

// Joins what, the path and the system's text for error into one message.
std::string failure(const std::string& what, const fs::path& path, int error) {
    return what + " " + path.string() + ": " + std::strerror(error);
}

// Creates each missing folder of path, owner only; an existing one is left as it is.
void makeFolders(const fs::path& path) {
    // The path is built up one part at a time, so each parent exists before its child; the root
    // and any existing folder fail with EEXIST and are passed over.
    fs::path sofar;
    for (const fs::path& part : path) {
        sofar /= part;
        if (::mkdir(sofar.c_str(), 0700) != 0 && errno != EEXIST) {
            throw SingleInstanceError(failure("Couldn't create the folder", sofar, errno));
        }
    }
}

} // namespace

fs::path SingleInstance::lockPath(const AppInfo::Environment& environment) {
    const std::string name = std::string(AppInfo::applicationID()) + ".lock";
    if (const auto runtime = environment("XDG_RUNTIME_DIR")) {
        const fs::path folder(*runtime);
        std::error_code error;
        // The error_code overload makes a failing status check read as "not a directory" instead
        // of throwing, so the lock falls back to the settings folder.
        if (folder.is_absolute() && fs::is_directory(folder, error)) {
            return folder / name;
        }
    }
    std::optional<std::string> home = environment("HOME");
    // An empty HOME counts as unset.
    if (!home || home->empty()) {
        home = UserFolders::home();
    }
    return Settings::defaultFolder(environment("XDG_CONFIG_HOME"), home) / name;
}

SingleInstance::SingleInstance(fs::path lockFile) : lockFile_(std::move(lockFile)) {}

SingleInstance::~SingleInstance() {
    nextTry_.cancel();
    if (fd_ >= 0) {
        ::close(fd_); // closing the last descriptor of the open file lets go of the lock
    }
}

bool SingleInstance::tryAcquire() {
    // A held object answers at once; opening and locking the file again would conflict with its
    // own lock, because the lock belongs to each open file.
    if (fd_ >= 0) {
        return true;
    }
    if (lockFile_.has_parent_path()) {
        makeFolders(lockFile_.parent_path());
    }
    // O_NOFOLLOW makes the open fail on a symbolic link. O_CLOEXEC keeps spawned children from
    // inheriting the descriptor, and with it the lock.
    const int fd = ::open(lockFile_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        throw SingleInstanceError(failure("Couldn't open the lock file", lockFile_, errno));
    }
    int result = 0;
    do {
        result = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        // errno is saved before close can overwrite it.
        const int error = errno;
        ::close(fd);
        // Another holder is the expected refusal, not an error.
        if (error == EWOULDBLOCK) {
            return false;
        }
        throw SingleInstanceError(failure("Couldn't lock", lockFile_, error));
    }
    fd_ = fd;
    return true;
}

void SingleInstance::acquire(Executor& executor, std::function<void(bool)> done, int waits, double interval) {
    done_ = std::move(done);
    // Posted with no delay instead of tried here, so done is never called from inside acquire;
    // executor must outlive the tries.
    nextTry_ = executor.postAfter(0, [this, &executor, waits, interval] { attempt(executor, waits, interval); });
}

void SingleInstance::attempt(Executor& executor, int waitsLeft, double interval) {
    bool acquired = false;
    try {
        acquired = tryAcquire();
    } catch (const SingleInstanceError& error) {
        instanceLog().error("%{public}s", error);
        // An error ends the retries, so done(false) follows at once. With the defaults of 20 waits
        // of 0.5 s, there are at most 21 tries over about 10 s.
        waitsLeft = 0;
    }
    if (!acquired && waitsLeft > 0) {
        nextTry_ = executor.postAfter(interval, [this, &executor, waitsLeft, interval] {
            attempt(executor, waitsLeft - 1, interval);
        });
        return;
    }
    // done_ is moved out and cleared before the call, so it runs once and a done that calls
    // acquire again can store its own callback.
    std::exchange(done_, nullptr)(acquired);
}

} // namespace ostrel
