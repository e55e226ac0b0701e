#include "platform/PrivateFolder.hpp"

#include "platform/SecureRandom.hpp"

#include <cerrno>
#include <sys/stat.h>
#include <system_error>

namespace ostrel {

PrivateFolder::PrivateFolder(const std::filesystem::path& parent, const std::string& prefix) {
    std::filesystem::create_directories(parent);
    SecureRandom random;
    path_ = parent / (prefix + random.uuid());
    // mkdir() makes it or fails: never a folder someone else made, nor one through their link.
    if (::mkdir(path_.c_str(), 0700) != 0) {
        const int error = errno;
        throw std::filesystem::filesystem_error("cannot make a private folder", path_,
                                                std::error_code(error, std::generic_category()));
    }
}

PrivateFolder::~PrivateFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

} // namespace ostrel
