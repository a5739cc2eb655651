/*
 * Makes the store's private files and folders and tightens existing ones. make_private_folders
 * walks up to the first folder that exists, then creates the missing ones from the top down.
 * create_private_file creates an empty file exclusively. keep_to_owner strips group and other bits
 * after checking owner and kind; its path form opens an O_PATH descriptor and hands it on.
 */
#include "util/private_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <vector>

namespace tamro {

namespace fs = std::filesystem;

int make_private_folders(const std::string& path, bool* made) {
    if (made) *made = false;
    if (path.empty()) return ENOENT;
    fs::path p = fs::path(path).lexically_normal();
    if (p.filename().empty() && p.has_parent_path()) p = p.parent_path();  // "a/b/" is "a/b"
    // The folders that are not there yet, nearest first.
    std::vector<fs::path> missing;
    // Example: for x/y/z with only x present, missing becomes x/y/z, then x/y. For a relative path
    // the walk ends when parent_path comes back empty.
    for (fs::path at = p; !at.empty();) {
        struct stat st{};
        if (::stat(at.c_str(), &st) == 0) {
            if (!S_ISDIR(st.st_mode)) return ENOTDIR;
            break;
        }
        if (errno != ENOENT) return errno;
        missing.push_back(at);
        const fs::path up = at.parent_path();
        if (up == at) break;
        at = up;
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (::mkdir(it->c_str(), kPrivateFolderMode) == 0) {
            // rend() - 1 is missing.front(), the target itself, so made is set only when the
            // target was created here. When the target already existed, missing is empty and made
            // stays false.
            if (made && it == missing.rend() - 1) *made = true;
        } else if (errno != EEXIST) {
            return errno;
        }
    }
    return 0;
}

int create_private_file(const std::string& path) {
    int fd;
    do {
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, kPrivateFileMode);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return errno;
    ::close(fd);
    return 0;
}

OwnerOnly keep_to_owner(int fd) {
    struct stat st{};
    if (::fstat(fd, &st) != 0 || st.st_uid != ::geteuid()) return OwnerOnly::LeftAlone;
    if (!S_ISDIR(st.st_mode) && !(S_ISREG(st.st_mode) && st.st_nlink == 1)) return OwnerOnly::LeftAlone;
    // Keeps the setuid, setgid and sticky bits: 02775 becomes 02700, and 0644 becomes 0600.
    const mode_t mode = st.st_mode & 07777;
    if ((mode & 077) == 0) return OwnerOnly::Already;
    const mode_t tight = mode & ~static_cast<mode_t>(077);
    if (::fchmod(fd, tight) == 0) return OwnerOnly::Now;
    // A descriptor opened only to name the file (O_PATH) is changed through
    // its /proc entry, which names that very file.
    if (errno != EBADF) return OwnerOnly::LeftAlone;
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    return ::chmod(self.c_str(), tight) == 0 ? OwnerOnly::Now : OwnerOnly::LeftAlone;
}

OwnerOnly keep_to_owner(const std::string& path) {
    // Closing an O_PATH descriptor releases no lock of this process.
    const int fd = ::open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    // With O_PATH and O_NOFOLLOW a link opens as itself. The other overload then leaves it alone,
    // as neither a folder nor a regular file.
    if (fd < 0) return OwnerOnly::LeftAlone;
    const OwnerOnly out = keep_to_owner(fd);
    ::close(fd);
    return out;
}

}  // namespace tamro
