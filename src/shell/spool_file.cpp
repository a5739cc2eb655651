#include "shell/spool_file.h"

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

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

namespace tamro::shell {

uint64_t SpoolBudget::join(int fd, std::function<void()> dropped) {
    std::lock_guard<std::mutex> g(mu_);
    const uint64_t id = next_id_++;
    entries_[id].fd = fd;
    entries_[id].dropped_fn = std::move(dropped);
    return id;
}

uint64_t SpoolBudget::bound() {
    if (limit_ > 0) return limit_;
    struct statvfs fs {};
    // A disk that cannot be asked about: a bound that still keeps a crowd
    // of stalled clients from filling it.
    const char* tmp = std::getenv("TMPDIR");
    const std::string dir = !dir_.empty() ? dir_ : tmp && *tmp ? tmp : "/tmp";
    if (::statvfs(dir.c_str(), &fs) != 0) return uint64_t{1} << 30;
    const uint64_t free_now = static_cast<uint64_t>(fs.f_bavail) * static_cast<uint64_t>(fs.f_frsize);
    return (free_now + total_) / 4;
}

bool SpoolBudget::reserve(uint64_t id, uint64_t n) {
    std::vector<std::function<void()>> drops;
    // Descriptors of the dropped files, taken under the lock (their owners
    // leave() before closing them), emptied without it.
    std::vector<int> emptied;
    bool room = true;
    {
        std::lock_guard<std::mutex> g(mu_);
        auto self = entries_.find(id);
        if (self == entries_.end() || self->second.dropped) return false;
        const uint64_t limit = bound();
        const auto drop = [&](Entry& e) {
            e.dropped = true;
            total_ -= e.bytes;
            if (e.bytes > 0 && e.fd >= 0) {
                const int copy = ::fcntl(e.fd, F_DUPFD_CLOEXEC, 0);
                if (copy >= 0) emptied.push_back(copy);
            }
            e.bytes = 0;
        };
        if (self->second.bytes + n > limit) {
            drop(self->second);
            return false;
        }
        while (total_ + n > limit) {
            auto oldest = entries_.end();
            for (auto it = entries_.begin(); it != entries_.end(); ++it)
                if (!it->second.dropped && it->second.bytes > 0) {
                    oldest = it;
                    break;
                }
            if (oldest == entries_.end() || oldest == self) {
                drop(self->second);
                room = false;
                break;
            }
            drop(oldest->second);
            drops.push_back(std::move(oldest->second.dropped_fn));
            oldest->second.dropped_fn = nullptr;
        }
        if (room) {
            self->second.bytes += n;
            total_ += n;
        }
    }
    // The room is on disk before the caller writes into it, whatever the
    // dropped files' owners are doing meanwhile.
    for (int fd : emptied) {
        while (::ftruncate(fd, 0) != 0 && errno == EINTR) {
        }
        ::close(fd);
    }
    for (auto& d : drops)
        if (d) d();
    return room;
}

bool SpoolBudget::is_dropped(uint64_t id) {
    std::lock_guard<std::mutex> g(mu_);
    auto it = entries_.find(id);
    return it == entries_.end() || it->second.dropped;
}

void SpoolBudget::leave(uint64_t id) {
    std::function<void()> gone;  // destroyed without the lock
    std::lock_guard<std::mutex> g(mu_);
    auto it = entries_.find(id);
    if (it == entries_.end()) return;
    total_ -= it->second.bytes;
    gone = std::move(it->second.dropped_fn);
    entries_.erase(it);
}

uint64_t SpoolBudget::total() {
    std::lock_guard<std::mutex> g(mu_);
    return total_;
}

bool SpoolFile::open(const std::shared_ptr<SpoolBudget>& budget, const std::string& dir,
                     std::function<void()> dropped) {
    close();
    fd_ = open_spool_file(budget ? budget->dir() : dir);
    if (fd_ < 0) return false;
    budget_ = budget;
    if (budget_) id_ = budget_->join(fd_, std::move(dropped));
    return true;
}

bool SpoolFile::write(std::string_view data, size_t at) {
    if (fd_ < 0) return false;
    if (budget_ && !budget_->reserve(id_, data.size())) {
        // Dropped: what it holds is of no more use to its reader.
        (void)::ftruncate(fd_, 0);
        return false;
    }
    const bool written = write_at(fd_, data, at);
    // Dropped while this write was under way: the budget emptied the file
    // before the write ended, so it is emptied again.
    if (budget_ && budget_->is_dropped(id_)) {
        (void)::ftruncate(fd_, 0);
        return false;
    }
    return written;
}

void SpoolFile::close() {
    if (fd_ < 0) return;
    if (budget_) budget_->leave(id_);
    ::close(fd_);
    fd_ = -1;
    budget_.reset();
    id_ = 0;
}

}  // namespace tamro::shell
