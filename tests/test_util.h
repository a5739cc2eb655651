// Small helpers shared by the tests: a temporary folder, and reading files.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ctime>
#include <sstream>
#include <string>

namespace tamro::testing {

// Sets TZ for the scope of a test and restores it afterwards.
struct ScopedTz {
    // The old TZ is saved only if one was set, so the destructor can tell an unset variable from a
    // set one. tzset makes the C library reread TZ at once.
    explicit ScopedTz(const char* tz) {
        if (const char* old = std::getenv("TZ")) saved = old;
        setenv("TZ", tz, 1);
        tzset();
    }
    ~ScopedTz() {
        if (saved) setenv("TZ", saved->c_str(), 1);
        else unsetenv("TZ");
        tzset();
    }
    // Copies are deleted so the saved value is restored only once.
    ScopedTz(const ScopedTz&) = delete;
    ScopedTz& operator=(const ScopedTz&) = delete;
    std::optional<std::string> saved;
};

struct TempDir {
    std::filesystem::path path;
    TempDir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "tamro-test-XXXXXX").string();
        // mkdtemp fills in the Xs and creates the folder; if it fails, the template itself becomes
        // the path.
        char* p = mkdtemp(tmpl.data());
        path = p ? p : tmpl;
    }
    ~TempDir() {
        std::error_code ec;
        // The error_code overload keeps the destructor from throwing when removal fails.
        std::filesystem::remove_all(path, ec);
    }
    std::string str() const { return path.string(); }
    std::string operator/(const std::string& name) const { return (path / name).string(); }
};

inline std::string read_file(const std::string& p) {
    // A file that cannot be opened reads as an empty string.
    std::ifstream f(p, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

inline void write_file(const std::string& p, const std::string& content) {
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f << content;
}

}  // namespace tamro::testing
