// Copies of the store onto a disk that fills part-way through. The copies
// that replace tamro.db (a staged restore, a copy put back after a failed
// upgrade) must fail whole: std::filesystem::copy_file, on ext4, reported
// success for a copy cut short, and the short copy was then renamed over
// the store. A small ext4 file system of its own is mounted for the test
// (root only; skipped where loop mounts are not to be had).
#include <gtest/gtest.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "bill_fixture.h"
#include "db/files.h"
#include "domain/core/backup.h"
#include "shell_process.h"

namespace tamro::testing {
namespace {

namespace fs = std::filesystem;

// An ext4 file system of `mb` MB in an image file, mounted at `at`.
struct SmallDisk {
    std::string at;
    bool mounted = false;
    SmallDisk(const TempDir& dir, int mb) : at(dir / "disk") {
        const std::string img = dir / "disk.img";
        fs::create_directory(at);
        if (::geteuid() != 0) return;
        const std::string make = "truncate -s " + std::to_string(mb) + "M '" + img + "' && mkfs.ext4 -q -F '" + img +
                                 "' >/dev/null 2>&1 && mount -o loop '" + img + "' '" + at + "' >/dev/null 2>&1";
        mounted = std::system(make.c_str()) == 0;
    }
    ~SmallDisk() {
        if (mounted) (void)std::system(("umount '" + at + "' >/dev/null 2>&1").c_str());
    }
    uint64_t free_bytes() const {
        struct statvfs v{};
        return ::statvfs(at.c_str(), &v) == 0 ? uint64_t(v.f_bavail) * v.f_frsize : 0;
    }
    // What root may still write (the blocks kept back for it too).
    uint64_t free_bytes_for_root() const {
        struct statvfs v{};
        return ::statvfs(at.c_str(), &v) == 0 ? uint64_t(v.f_bfree) * v.f_frsize : 0;
    }
};

void write_bytes(const std::string& path, uint64_t n, char fill) {
    std::ofstream f(path, std::ios::binary);
    std::string block(1 << 16, fill);
    for (uint64_t left = n; left > 0;) {
        const size_t part = static_cast<size_t>(std::min<uint64_t>(left, block.size()));
        f.write(block.data(), static_cast<std::streamsize>(part));
        left -= part;
    }
}

std::string read_all(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

TEST(FullDisk, ACopyThatDoesNotFitFailsAndLeavesTheTargetAsItWas) {
    TempDir dir;
    SmallDisk disk(dir, 16);
    if (!disk.mounted) GTEST_SKIP() << "no loop mount here (needs root and mkfs.ext4)";
    const std::string target = disk.at + "/tamro.db";
    write_bytes(target, 4096, 'o');
    // A source larger than what the disk has left, by some megabytes.
    const std::string source = dir / "copy.db";
    write_bytes(source, disk.free_bytes() + (4u << 20), 'n');

    Status st = db::copy_file_durable(source, target);
    ASSERT_FALSE(st.ok()) << "a copy cut short by the full disk was taken as whole";
    EXPECT_NE(st.error().display().find("disk is full"), std::string::npos) << st.error().display();
    EXPECT_EQ(read_all(target), std::string(4096, 'o'));
    for (const auto& e : fs::directory_iterator(disk.at))
        EXPECT_EQ(e.path().filename().string().find(".tmp-"), std::string::npos) << e.path();

    // With room, the same copy is whole.
    const std::string small = dir / "small.db";
    write_bytes(small, 1u << 20, 's');
    ASSERT_TRUE(db::copy_file_durable(small, target).ok());
    EXPECT_EQ(read_all(target), read_all(small));
}

// A staged restore that cannot be applied for want of room for the safety
// copy of the current data stays staged, the store as it was, and is told
// as a waiting restore is told: on standard error, and by pending_restore
// (which the page shows).
TEST(FullDisk, ARestoreWithNoRoomForItsSafetyCopyWaitsAndSaysSo) {
    TempDir dir;
    SmallDisk disk(dir, 40);
    if (!disk.mounted) GTEST_SKIP() << "no loop mount here (needs root and mkfs.ext4)";
    const std::string data = disk.at + "/data", backup = dir / "backup.db";
    const std::map<std::string, std::string> env = {{"TAMRO_DATA_DIR", data}, {"NO_COLOR", "1"}, {"TAMRO_LOG", "info"}};
    auto call = [&](const Json& c) { return run_tamro({"call"}, env, c.dump() + "\n"); };
    Outcome o = call({{"cmd", "complete_setup"}, {"args", {{"input", CoreStore::setup_input("admin-pass")}}}});
    ASSERT_EQ(o.out.rfind("{\"ok\":true", 0), 0u) << o.out << o.err;
    {
        // Some megabytes of data, so that its safety copy needs room.
        auto c = db::open(data + "/tamro.db");
        ASSERT_TRUE(c.ok());
        ASSERT_TRUE(db::exec(c->get(), "CREATE TABLE filler(b BLOB); WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL "
                                       "SELECT i + 1 FROM n WHERE i < 2000) INSERT INTO filler SELECT randomblob(4000) FROM n")
                        .ok());
    }
    o = call({{"cmd", "create_backup"}, {"args", {{"targetPath", backup}}}});
    ASSERT_EQ(o.out.rfind("{\"ok\":true", 0), 0u) << o.out << o.err;
    const std::string staged = data + "/tamro.db.restore-pending";
    fs::copy_file(backup, staged);
    {
        // What was entered since the backup, which a restore would take away.
        auto c = db::open(data + "/tamro.db");
        ASSERT_TRUE(c.ok());
        ASSERT_TRUE(db::exec(c->get(), "CREATE TABLE since_backup(v TEXT)").ok());
    }
    // Two megabytes left: room to open the store, none for a copy of it.
    write_bytes(disk.at + "/filler", disk.free_bytes_for_root() - (2u << 20), 'f');
    o = call({{"cmd", "pending_restore"}, {"args", Json::object()}});
    EXPECT_EQ(o.exit_code, 0) << o.err;
    EXPECT_NE(o.err.find(std::string("tamro: ") + kRestoreWaitingForSpace), std::string::npos) << o.err;
    Json reply = Json::parse(o.out, nullptr, false);
    ASSERT_TRUE(reply.is_object()) << o.out << o.err;
    EXPECT_EQ(reply["value"].value("waiting", ""), kRestoreWaitingForSpace) << o.out;
    EXPECT_EQ(read_all(staged), read_all(backup));
    for (const auto& e : fs::directory_iterator(data)) {
        const std::string name = e.path().filename().string();
        EXPECT_EQ(name.find("prerestore"), std::string::npos) << name;
        EXPECT_EQ(name.find("rejected"), std::string::npos) << name;
    }
    auto c = db::open(data + "/tamro.db");
    ASSERT_TRUE(c.ok());
    auto kept = db::query_i64(c->get(), "SELECT COUNT(*) FROM sqlite_master WHERE name = 'since_backup'");
    EXPECT_TRUE(kept.ok() && *kept == 1) << "the restore replaced the store";
}

}  // namespace
}  // namespace tamro::testing
