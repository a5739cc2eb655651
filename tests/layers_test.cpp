// The include graph of src/ keeps the layer order the README draws: a file
// includes files of its own layer and of the layers below it, never above.
// Every quoted include is read from the source tree as it stands, so a new
// edge against the order fails here with the file and the include named.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "build_paths.h"

namespace {

namespace fs = std::filesystem;

// Lowest first. auth sits beside db (it keeps its sessions there); the
// business areas each use only those before them.
constexpr std::array<std::string_view, 15> kLayers = {
    "util",           "db",           "auth",           "domain/core",  "domain/masters",
    "domain/accounts", "domain/stock", "domain/sales",  "domain/printing", "domain/reports",
    "domain/gst",     "commands",     "lib",            "shell",        "main",
};

// The layer of a path under src/ ("domain/stock/grns.h", "lib.cpp"): the
// longest name of kLayers it starts with, or the file's stem at the top.
std::optional<size_t> layer_of(std::string_view path) {
    std::optional<size_t> found;
    size_t found_len = 0;
    for (size_t i = 0; i < kLayers.size(); ++i) {
        std::string_view name = kLayers[i];
        bool dir = path.size() > name.size() && path.substr(0, name.size()) == name && path[name.size()] == '/';
        bool top = path == std::string(name) + ".cpp" || path == std::string(name) + ".h";
        if ((dir || top) && name.size() > found_len) {
            found = i;
            found_len = name.size();
        }
    }
    return found;
}

TEST(Layers, TableReadsPaths) {
    struct Case {
        std::string_view path;
        std::optional<std::string_view> layer;
    };
    const Case cases[] = {
        {"util/json.h", "util"},
        {"domain/stock/grns.cpp", "domain/stock"},
        {"domain/gst/gstr1.h", "domain/gst"},
        {"lib.cpp", "lib"},
        {"lib.h", "lib"},
        {"main.cpp", "main"},
        {"shell/cli.cpp", "shell"},
        {"domain/newarea/x.h", std::nullopt},
        {"utility/x.h", std::nullopt},
        {"libx.cpp", std::nullopt},
    };
    for (const Case& c : cases) {
        std::optional<size_t> got = layer_of(c.path);
        std::optional<std::string_view> name;
        if (got) name = kLayers[*got];
        EXPECT_EQ(name, c.layer) << c.path;
    }
}

TEST(Layers, NoIncludeReachesAboveItsLayer) {
    const fs::path src = fs::path(TAMRO_SOURCE_DIR) / "src";
    ASSERT_TRUE(fs::is_directory(src)) << src;
    const std::regex include_line(R"re(^\s*#\s*include\s+"([^"]+)")re");
    std::vector<std::string> wrong;
    size_t files = 0, edges = 0;
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(src)) {
        if (!e.is_regular_file()) continue;
        std::string ext = e.path().extension().string();
        if (ext != ".cpp" && ext != ".h") continue;
        std::string from = fs::relative(e.path(), src).generic_string();
        std::optional<size_t> from_layer = layer_of(from);
        if (!from_layer) {
            wrong.push_back(from + " is in no layer");
            continue;
        }
        ++files;
        std::ifstream in(e.path());
        std::string line;
        std::smatch m;
        while (std::getline(in, line)) {
            if (!std::regex_search(line, m, include_line)) continue;
            std::string to = m[1];
            ++edges;
            if (!fs::exists(src / to)) {
                wrong.push_back(from + " includes " + to + ", which is not a path under src/");
                continue;
            }
            std::optional<size_t> to_layer = layer_of(to);
            if (!to_layer) wrong.push_back(from + " includes " + to + ", which is in no layer");
            else if (*to_layer > *from_layer)
                wrong.push_back(from + " includes " + to + " (" + std::string(kLayers[*from_layer]) +
                                " may not use " + std::string(kLayers[*to_layer]) + ")");
        }
    }
    EXPECT_GT(files, 100u);
    EXPECT_GT(edges, 500u);
    std::string all;
    for (const std::string& w : wrong) all += "\n  " + w;
    EXPECT_TRUE(wrong.empty()) << wrong.size() << " includes against the layer order:" << all;
}

}  // namespace
