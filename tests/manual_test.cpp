// The user manual PDF: drawn at build time from the help page's data, carried
// in the program, and written unchanged where the user chose.
#include <cstdio>
#include "build_paths.h"
#include <regex>

#include "core_fixture.h"
#include "domain/printing/manual.h"

namespace tamro {
namespace {

using testing::CoreStore;

// Captures pdftotext's layout text, with stderr merged in; if popen fails the result is empty, so
// the heading searches fail instead of crashing.
std::string pdftotext(const std::string& path) {
    std::string out;
    FILE* p = popen(("pdftotext -layout '" + path + "' - 2>&1").c_str(), "r");
    char buf[4096];
    size_t n;
    while (p && (n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    if (p) pclose(p);
    return out;
}

struct ManualStore : CoreStore {};

TEST_F(ManualStore, WritesTheCarriedManualWithItsSectionsInOrder) {
    // The manual is carried as bytes in the program: it must be more than a stub and start with
    // the PDF header.
    std::string_view pdf = user_manual_pdf();
    ASSERT_GT(pdf.size(), 1000u);
    ASSERT_EQ(pdf.substr(0, 5), "%PDF-");

    std::string target = dir / "Tamro-User-Manual.pdf";
    // An existing file at the target shows the save replaces its whole content with the carried
    // bytes.
    testing::write_file(target, "an older manual");
    EXPECT_EQ(ok("save_user_manual_pdf", {{"targetPath", target}}), target);
    EXPECT_EQ(testing::read_file(target), std::string(pdf));

    Json manual = Json::parse(testing::read_file(std::string(TAMRO_SOURCE_DIR) + "/ui/src/help/manual.json"));
    ASSERT_EQ(manual["sections"].size(), 22u);
    std::string text = pdftotext(target);
    // at only moves forward, so each heading must appear at or after the one before it, which
    // checks the order.
    size_t at = 0;
    int n = 0;
    for (const Json& s : manual["sections"]) {
        std::string heading = std::to_string(++n) + ". " + s["title"].get<std::string>();
        // Headings may wrap; the first words are enough to find the order.
        std::string start = heading.substr(0, heading.find(' ', heading.find(' ') + 1));
        size_t found = text.find(start, at);
        EXPECT_NE(found, std::string::npos) << heading;
        if (found != std::string::npos) at = found;
    }
}

// Three targets are refused with a validation error each: the store's own database, a path whose
// folder is missing, and a directory. The database bytes and the folder stay as they were.
TEST_F(ManualStore, FailedWritesLeaveEverythingAsItWas) {
    std::string db = data_dir() + "/tamro.db";
    std::string before = testing::read_file(db);
    EXPECT_EQ(fail("save_user_manual_pdf", {{"targetPath", db}}),
              "validation: Choose another file: " + db + " belongs to the store's own data");
    EXPECT_EQ(fail("save_user_manual_pdf", {{"targetPath", dir / "missing/folder/m.pdf"}}),
              "validation: The folder " + dir / "missing/folder" + " does not exist: choose another");
    std::string folder = dir / "a-folder";
    std::filesystem::create_directory(folder);
    EXPECT_EQ(fail("save_user_manual_pdf", {{"targetPath", folder}}), "validation: " + folder + " is not a regular file");
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    EXPECT_EQ(testing::read_file(db), before);
}

}  // namespace
}  // namespace tamro
