/*
 * Gives a test a disk it can fill and free again. When mounting works, this is a size-limited
 * tmpfs on a folder of a temporary directory: fill() grows a filler file until no block is free,
 * and free() deletes it. Otherwise SQLite's default file layer is wrapped. In that case fill() and
 * free() only flip the atomic flag that shimWrite checks. The wrapper becomes SQLite's default
 * when it is built and puts the previous default back when it goes, so only connections opened in
 * between get the failing files.
 */
#include "support/SmallDisk.hpp"

#include <sqlite3.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace ostrel::test {

namespace {

// The filler's name inside the disk folder; fill() appends to it and free() removes it, so both
// must use this same name.
constexpr const char* fillerName = ".filler";

// Whether the wrapped files fail their writes now.
std::atomic<bool> diskFull{false};

// A file of the wrapped layer: ours in front, the real one right behind it in the same memory.
struct ShimFile {
    // Must stay first: SQLite reads pMethods from the start of the memory it allocated, and real()
    // casts that same pointer back to ShimFile.
    sqlite3_file base;
    // Points just past this struct, into the extra szOsFile bytes that the wrapped layer's file
    // needs; shimOpen sets it.
    sqlite3_file* real;
};

// Valid only for files opened by shimOpen, whose memory begins with a ShimFile.
sqlite3_file* real(sqlite3_file* file) { return reinterpret_cast<ShimFile*>(file)->real; }

// A real file whose pMethods is null has nothing to close, so this reports success without calling
// the real layer.
int shimClose(sqlite3_file* f) { return real(f)->pMethods ? real(f)->pMethods->xClose(real(f)) : SQLITE_OK; }
int shimRead(sqlite3_file* f, void* b, int n, sqlite3_int64 o) { return real(f)->pMethods->xRead(real(f), b, n, o); }
int shimWrite(sqlite3_file* f, const void* b, int n, sqlite3_int64 o) {
    // The only method that looks at diskFull. Reads, syncs and truncation keep working, so a full
    // disk shows up as SQLITE_FULL on the first write after fill().
    return diskFull ? SQLITE_FULL : real(f)->pMethods->xWrite(real(f), b, n, o);
}
int shimTruncate(sqlite3_file* f, sqlite3_int64 size) { return real(f)->pMethods->xTruncate(real(f), size); }
int shimSync(sqlite3_file* f, int flags) { return real(f)->pMethods->xSync(real(f), flags); }
int shimFileSize(sqlite3_file* f, sqlite3_int64* size) { return real(f)->pMethods->xFileSize(real(f), size); }
int shimLock(sqlite3_file* f, int level) { return real(f)->pMethods->xLock(real(f), level); }
int shimUnlock(sqlite3_file* f, int level) { return real(f)->pMethods->xUnlock(real(f), level); }
int shimCheckReservedLock(sqlite3_file* f, int* out) { return real(f)->pMethods->xCheckReservedLock(real(f), out); }
int shimFileControl(sqlite3_file* f, int op, void* arg) { return real(f)->pMethods->xFileControl(real(f), op, arg); }
int shimSectorSize(sqlite3_file* f) { return real(f)->pMethods->xSectorSize(real(f)); }
int shimDeviceCharacteristics(sqlite3_file* f) { return real(f)->pMethods->xDeviceCharacteristics(real(f)); }
int shimShmMap(sqlite3_file* f, int page, int size, int extend, void volatile** out) {
    return real(f)->pMethods->xShmMap(real(f), page, size, extend, out);
}
int shimShmLock(sqlite3_file* f, int offset, int n, int flags) {
    return real(f)->pMethods->xShmLock(real(f), offset, n, flags);
}
void shimShmBarrier(sqlite3_file* f) { real(f)->pMethods->xShmBarrier(real(f)); }
int shimShmUnmap(sqlite3_file* f, int deleteFlag) { return real(f)->pMethods->xShmUnmap(real(f), deleteFlag); }
// No memory mapping: every page goes through xRead and xWrite.
int shimFetch(sqlite3_file*, sqlite3_int64, int, void** out) {
    *out = nullptr;
    // A null page with SQLITE_OK makes SQLite fall back to xRead, so no write can bypass
    // shimWrite's check through a mapping.
    return SQLITE_OK;
}
int shimUnfetch(sqlite3_file*, sqlite3_int64, void*) { return SQLITE_OK; }

// Version 3 of the table, which includes the shared-memory and fetch entries. Every entry forwards
// to the real file except write, fetch and unfetch.
const sqlite3_io_methods shimMethods = {
    3,           shimClose,      shimRead,       shimWrite,        shimTruncate,          shimSync,
    shimFileSize, shimLock,      shimUnlock,     shimCheckReservedLock, shimFileControl, shimSectorSize,
    shimDeviceCharacteristics, shimShmMap, shimShmLock, shimShmBarrier, shimShmUnmap, shimFetch,
    shimUnfetch,
};

// Set by the FailingFiles constructor and read by shimOpen for szOsFile and xOpen, so only one
// FailingFiles may exist at a time.
sqlite3_vfs* wrapped = nullptr;

int shimOpen(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags) {
    auto* shim = reinterpret_cast<ShimFile*>(file);
    // shim + 1 is the first byte after ShimFile, inside a buffer of vfs.szOsFile =
    // sizeof(ShimFile) + wrapped->szOsFile bytes.
    shim->real = reinterpret_cast<sqlite3_file*>(shim + 1);
    // Zeroed so that a failed open leaves pMethods null, which the next line and shimClose test.
    std::memset(shim->real, 0, static_cast<std::size_t>(wrapped->szOsFile));
    const int result = wrapped->xOpen(wrapped, name, shim->real, flags, outFlags);
    // Closing a file whose open failed calls only the real close, which SQLite may still call.
    shim->base.pMethods = shim->real->pMethods ? &shimMethods : nullptr;
    return result;
}

} // namespace

// The wrapped default layer, made the default while it lives.
struct SmallDisk::FailingFiles {
    // A copy of the wrapped layer's table with only size, name, link and open replaced, so delete,
    // access, randomness and time stay the real layer's. It must outlive its registration, which
    // it does as a member of the owned object.
    sqlite3_vfs vfs{};

    FailingFiles() {
        // nullptr asks SQLite for the current default layer.
        wrapped = sqlite3_vfs_find(nullptr);
        if (wrapped == nullptr) {
            throw std::runtime_error("SQLite has no default file layer");
        }
        vfs = *wrapped;
        // Room for our header plus the real file; with 8-byte pointers and a real szOsFile of 120,
        // that is 16 + 120 = 136 bytes.
        vfs.szOsFile = static_cast<int>(sizeof(ShimFile)) + wrapped->szOsFile;
        vfs.zName = "ostrel-test-small-disk";
        // Cleared because registration links the table into SQLite's own list through pNext.
        vfs.pNext = nullptr;
        vfs.xOpen = shimOpen;
        diskFull = false;
        // The 1 makes this the default, so connections opened without naming a layer get the
        // failing files.
        sqlite3_vfs_register(&vfs, 1);
    }
    ~FailingFiles() {
        sqlite3_vfs_unregister(&vfs);
        // Unregistering first and then registering the wrapped layer as default restores the
        // earlier default for connections opened later.
        sqlite3_vfs_register(wrapped, 1);
        diskFull = false;
    }
};

// dir_ is declared before path_, so the temporary directory exists when path_ is built from it.
SmallDisk::SmallDisk(std::size_t bytes) : path_(dir_ / "disk") {
    std::filesystem::create_directory(path_);
    if (std::getenv("OSTREL_TEST_NO_MOUNT") != nullptr) {
        refusal_ = "OSTREL_TEST_NO_MOUNT is set";
    } else {
        // For example, the default 8u << 20 gives "size=8388608,mode=0700".
        const std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
        if (::mount("ostrel-test", path_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0) {
            mounted_ = true;
        } else {
            // errno still holds mount's error here, so refusal_ records why the wrapper is used.
            refusal_ = std::string("mount refused: ") + std::strerror(errno);
        }
    }
    if (!mounted_) {
        failing_ = std::make_unique<FailingFiles>();
    }
}

SmallDisk::~SmallDisk() {
    // A refused mount has nothing to unmount; in that case the FailingFiles destructor restores
    // SQLite's default.
    if (mounted_) {
        // Detached, so a file still open elsewhere in the test cannot keep it mounted.
        ::umount2(path_.c_str(), MNT_DETACH);
    }
}

void SmallDisk::fill() {
    if (!mounted_) {
        diskFull = true;
        return;
    }
    const std::string filler = (path_ / fillerName).string();
    const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) {
        throw std::runtime_error("cannot make " + filler + ": " + std::strerror(errno));
    }
    // Big blocks first, then single bytes, so no byte is left.
    std::vector<char> block(64 * 1024, 'x');
    // Sizes halve from 65536 down to 1. A write shorter than size, whether partial or failed, ends
    // that size and moves on to the next smaller one.
    for (std::size_t size = block.size(); size > 0; size /= 2) {
        while (::write(fd, block.data(), size) == static_cast<ssize_t>(size)) {
        }
    }
    ::close(fd);
    struct statvfs space {};
    // f_bavail counts free blocks for unprivileged use; anything other than zero means the filler
    // did not take everything.
    if (::statvfs(path_.c_str(), &space) != 0 || space.f_bavail != 0) {
        throw std::runtime_error("the small disk at " + path_.string() + " did not fill");
    }
}

void SmallDisk::free() {
    if (!mounted_) {
        diskFull = false;
        return;
    }
    // Deleting the filler gives its blocks back to the tmpfs; std::filesystem::remove returns
    // false rather than throwing when the file is absent.
    std::filesystem::remove(path_ / fillerName);
}

} // namespace ostrel::test
