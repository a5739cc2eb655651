#include "shell/spool_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace tamro::shell {

namespace {

int nameless_file(const std::string& dir) {
    int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
    // A file system without nameless files: a named one, unlinked at once.
    std::string path = dir + "/tamro-reply-XXXXXX";
    fd = ::mkostemp(path.data(), O_CLOEXEC);
    if (fd >= 0) ::unlink(path.c_str());
    return fd;
}

}  // namespace

int open_spool_file(const std::string& dir) {
    if (!dir.empty()) {
        const int fd = nameless_file(dir);
        if (fd >= 0) return fd;
    }
    const char* tmp = std::getenv("TMPDIR");
    return nameless_file(tmp && *tmp ? tmp : "/tmp");
}

bool write_at(int fd, std::string_view data, size_t at) {
    while (!data.empty()) {
        ssize_t w = ::pwrite(fd, data.data(), data.size(), static_cast<off_t>(at));
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        data.remove_prefix(static_cast<size_t>(w));
        at += static_cast<size_t>(w);
    }
    return true;
}

ssize_t read_at(int fd, char* buf, size_t n, size_t at) {
    ssize_t r;
    do r = ::pread(fd, buf, n, static_cast<off_t>(at));
    while (r < 0 && errno == EINTR);
    return r;
}

}  // namespace tamro::shell
