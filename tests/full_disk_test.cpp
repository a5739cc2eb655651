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
#include <string>

#include "bill_fixture.h"
#include "db/files.h"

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

}  // namespace
}  // namespace tamro::testing
