#include "core/workspace/TempFolder.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace morvia {
namespace fs = std::filesystem;

namespace {

// A folder another user cannot reach into or replace under us.
bool isPrivateFolder(const std::string& path)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

} // namespace

std::string privateTempFolderUnder(const std::string& parent)
{
    const std::string named = (fs::path(parent) / ("morvia-" + std::to_string(::geteuid()))).string();
    if (::mkdir(named.c_str(), 0700) == 0 || errno == EEXIST) {
        // Our own real folder left open to others (made by hand, or under a
        // loose umask) is closed again; nobody else can swap it in a sticky
        // parent between the check and the change.
        struct stat st {};
        if (::lstat(named.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid()
            && (st.st_mode & 077) != 0)
            ::chmod(named.c_str(), 0700);
        if (isPrivateFolder(named))
            return named;
    }
    std::string pattern = named + "-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot make a temporary folder under " + parent + ": " + std::strerror(errno));
    return pattern;
}

std::string privateTempFolder()
{
    static std::mutex lock;
    static std::string folder;
    std::lock_guard guard(lock);
    if (folder.empty() || !isPrivateFolder(folder)) {
        std::error_code ec;
        fs::path parent = fs::temp_directory_path(ec);
        if (ec)
            parent = "/tmp";
        folder = privateTempFolderUnder(parent.string());
    }
    return folder;
}

} // namespace morvia
