#include "db/store_lock.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include "util/log.h"

namespace tamro::db {

std::string store_lock_path(const std::string& db_path) { return db_path + ".lock"; }

namespace {

constexpr const char* kTarget = "tamro_lib::db::store_lock";

// Locks of the open file (not of the process): two stores opened in one
// process exclude each other as two processes would, and a change from
// exclusive to shared is one step. Released when the file is closed,
// also by a process that ends or replaces itself (close-on-exec).
enum class Got { Yes, Busy, Failed };

Got try_lock(int fd, short type) {
    struct flock fl{};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 0;
    for (;;) {
        if (::fcntl(fd, F_OFD_SETLK, &fl) == 0) return Got::Yes;
        if (errno == EINTR) continue;
        return errno == EAGAIN || errno == EACCES ? Got::Busy : Got::Failed;
    }
}

// The locks this process holds, by the lock file's path.
std::mutex held_mu;
std::multimap<std::string, int>& held() {
    static auto* h = new std::multimap<std::string, int>();
    return *h;
}

}  // namespace

bool StoreLock::others_present(const std::string& db_path) {
    std::lock_guard<std::mutex> g(held_mu);
    auto range = held().equal_range(store_lock_path(db_path));
    if (range.first == range.second) return false;
    if (std::next(range.first) != range.second) return true;
    // Held shared: it can be made exclusive only when no other holds it.
    // Given back at once; a process starting meanwhile just tries again.
    const int fd = range.first->second;
    if (try_lock(fd, F_WRLCK) != Got::Yes) return true;
    (void)try_lock(fd, F_RDLCK);
    return false;
}

Result<StoreLock> StoreLock::take(const std::string& lock_path, std::chrono::milliseconds wait) {
    StoreLock lock;
    do {
        lock.fd_ = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    } while (lock.fd_ < 0 && errno == EINTR);
    if (lock.fd_ < 0) return io_error("cannot open " + lock_path + ": " + std::strerror(errno));
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        Got ex = try_lock(lock.fd_, F_WRLCK);
        if (ex == Got::Yes) {
            lock.alone_ = true;
            lock.path_ = lock_path;
            return lock;
        }
        Got sh = ex == Got::Busy ? try_lock(lock.fd_, F_RDLCK) : ex;
        if (sh == Got::Yes) {
            lock.path_ = lock_path;
            lock.hold();
            return lock;
        }
        if (sh == Got::Failed) {
            const int err = errno;
            if (err != EINVAL && err != ENOLCK && err != ENOSYS && err != EOPNOTSUPP)
                return io_error("cannot lock " + lock_path + ": " + std::strerror(err));
            // A file system without locks: started as before there were any.
            log::warn(kTarget, "the store lock is not supported here", {{"e", std::strerror(err)}});
            lock.alone_ = true;
            lock.unlocked_ = true;
            return lock;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return io_error("another Tamro is still opening the store; start this one again once it has opened");
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

Status StoreLock::share() {
    if (fd_ < 0) return internal("the store lock is not held");
    if (!alone_) return {};
    if (unlocked_) {
        alone_ = false;
        return {};
    }
    if (try_lock(fd_, F_RDLCK) != Got::Yes) return io_error(std::string("cannot share the store lock: ") + std::strerror(errno));
    alone_ = false;
    hold();
    return {};
}

// Only a lock held shared is listed: others_present() may take it
// exclusive for a moment, which an exclusive one must never lose.
void StoreLock::hold() {
    std::lock_guard<std::mutex> g(held_mu);
    held().emplace(path_, fd_);
}

void StoreLock::release() {
    if (fd_ >= 0) {
        std::lock_guard<std::mutex> g(held_mu);
        for (auto it = held().begin(); it != held().end(); ++it)
            if (it->second == fd_) {
                held().erase(it);
                break;
            }
        ::close(fd_);
        fd_ = -1;
    }
    alone_ = false;
}

}  // namespace tamro::db
