// Product CSV: the preview's reading and suggested mapping, the import's row
// rules and errors, an export that a fresh store imports back to the same
// values, and de-duplication that keeps exactly one product per group.
#include <sys/stat.h>

#include "domain/masters/product_csv.h"
#include "masters_fixture.h"

namespace tamro {
namespace {

using testing::MasterStore;
using testing::read_file;
using testing::write_file;

// Writes the given CSV text to one fixed file in the fixture's folder, so each call replaces the
// last, then runs the preview and returns only its suggested mapping from field name to header
// text.
Json suggested(MasterStore& t, const std::string& csv) {
    std::string path = t.dir / "s.csv";
    write_file(path, csv);
    return t.ok("preview_products_csv", {{"path", path}})["suggested_mapping"];
}

// Each case is a header row with no data. A header can be suggested for two fields, as "Generic
// Name" is for both name and generic_name. Headers are matched after trimming, so " ITEM " is
// suggested as "ITEM". Headers that fit no field, such as Qty, MRP and Expiry, add nothing.
TEST_F(MasterStore, PreviewSuggestsColumnsForHeadersOfOtherSpellings) {
    struct Case {
        const char* header;
        Json mapping;
    } cases[] = {
        {"Product Name,HSN Code,GST %,MRP", {{"name", "Product Name"}, {"hsn_code", "HSN Code"}, {"gst_rate", "GST %"}}},
        {"Generic Name,Company,Tax Code Ref",
         {{"name", "Generic Name"}, {"generic_name", "Generic Name"}, {"manufacturer", "Company"},
          {"hsn_code", "Tax Code Ref"}}},
        {" ITEM , Salt ,UOM,EAN Code,Packing,Sched",
         {{"name", "ITEM"}, {"generic_name", "Salt"}, {"pack_label", "Packing"}, {"schedule", "Sched"},
          {"base_unit", "UOM"}, {"barcode", "EAN Code"}}},
        {"MEDICINE NAME,Marketed By,Tax%,Rx Type",
         {{"name", "MEDICINE NAME"}, {"manufacturer", "Marketed By"}, {"gst_rate", "Tax%"}, {"schedule", "Rx Type"}}},
        {"Qty,MRP,Expiry", Json::object()},
    };
    // The size check catches any field suggested beyond the expected ones. Each expected key is
    // then read with an empty default, so a missing suggestion shows up as a mismatch against "".
    for (const Case& c : cases) {
        SCOPED_TRACE(c.header);
        Json got = suggested(*this, std::string(c.header) + "\n");
        EXPECT_EQ(got.size(), c.mapping.size()) << got.dump();
        for (auto it = c.mapping.begin(); it != c.mapping.end(); ++it) EXPECT_EQ(got.value(it.key(), ""), it.value());
    }
}

// Counting the records after the header: the quoted Dolo record, the two-line record, Short, Long
// and the non-UTF-8 record make five. The blank line is not counted, and thirty more rows are
// added below.
TEST_F(MasterStore, PreviewReadsRealCsv) {
    std::string path = dir / "p.csv";
    // A byte-order mark, CRLF, quoted commas, doubled quotes, a line break in
    // a field, a short and a long record, a blank line, and a record that is
    // not UTF-8.
    std::string csv = "\xEF\xBB\xBF" "Name , Pack\r\n"
                      "\"Dolo, 650\",\"strip \"\"10\"\"\"\r\n"
                      "\"Two\nlines\",x\r\n"
                      "Short\r\n"
                      "\r\n"
                      "Long,a,b,c\r\n"
                      "Bad \xff,y\r\n";
    // 5 + 30 gives the 35 total_rows checked below, which is more than the 20 rows the preview
    // returns.
    for (int i = 0; i < 30; ++i) csv += "Row " + std::to_string(i) + ",p\r\n";
    write_file(path, csv);
    Json p = ok("preview_products_csv", {{"path", path}});
    // The byte-order mark is dropped and each header cell is trimmed, so "Name , Pack" becomes
    // ["Name","Pack"].
    EXPECT_EQ(p["headers"], Json::parse(R"(["Name","Pack"])"));
    EXPECT_EQ(p["total_rows"], 35);
    ASSERT_EQ(p["rows"].size(), 20u);
    EXPECT_EQ(p["rows"][0], Json::parse(R"(["Dolo, 650","strip \"10\""])"));
    EXPECT_EQ(p["rows"][1], Json::parse(R"(["Two\nlines","x"])"));
    // Short and long records keep their own length. They are neither padded nor cut to the
    // header's width.
    EXPECT_EQ(p["rows"][2], Json::parse(R"(["Short"])"));
    EXPECT_EQ(p["rows"][3], Json::parse(R"(["Long","a","b","c"])"));
    // A record that is not UTF-8 is shown as this placeholder, but it still counts toward
    // total_rows.
    EXPECT_EQ(p["rows"][4], Json::array({"(unreadable row)"}));
    EXPECT_EQ(p["known_fields"].size(), 10u);
    EXPECT_EQ(p["suggested_mapping"], Json::parse(R"({"name":"Name","pack_label":"Pack"})"));

    // A header with no data is not an error: no rows are returned and the total is zero.
    write_file(path, "Name,HSN\n");
    Json only = ok("preview_products_csv", {{"path", path}});
    EXPECT_TRUE(only["rows"].empty());
    EXPECT_EQ(only["total_rows"], 0);
    // A header that is not UTF-8 is refused. rfind with position 0 checks only that the message
    // starts with this prefix, so the text after the colon is left free.
    write_file(path, "Na\xffme\nx\n");
    EXPECT_EQ(fail("preview_products_csv", {{"path", path}}).rfind("validation: CSV has no header row: ", 0), 0u);
    EXPECT_EQ(fail("preview_products_csv", {{"path", dir / "missing.csv"}}),
              "validation: Could not open CSV: the file or folder does not exist");
}

// Devices and FIFOs never end and a huge file would fill memory: only a
// regular file of at most 64 MiB is read, and nothing is imported otherwise.
TEST_F(MasterStore, OnlyRegularFilesOfBoundedSizeAreRead) {
    // mkfifo returns 0 on success. The pipe is a path that exists but is not a regular file.
    const std::string fifo = dir / "pipe.csv";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // The link resolves to a device, so it is refused, and the message names the link's own path.
    std::filesystem::create_symlink("/dev/zero", dir / "zero-link.csv");
    std::filesystem::create_directory(dir / "folder.csv");
    const std::string huge = dir / "huge.csv";
    write_file(huge, "Name,HSN\n");
    // 64u << 20 is 67,108,864 bytes; one more byte puts the file just over the limit.
    std::filesystem::resize_file(huge, (64u << 20) + 1);

    struct Case {
        std::string path;
        std::string message;
    };
    const Case cases[] = {
        {"/dev/zero", "/dev/zero is not a regular file"},
        {"/dev/full", "/dev/full is not a regular file"},
        {"/dev/null", "/dev/null is not a regular file"},
        {fifo, fifo + " is not a regular file"},
        {dir / "zero-link.csv", dir / "zero-link.csv" + " is not a regular file"},
        {dir / "folder.csv", dir / "folder.csv" + " is not a regular file"},
        {huge, huge + " is larger than 64 MiB"},
    };
    // The mapping names both required fields, so each import failure below comes from the file
    // check and not from the mapping.
    const Json mapping = {{"name", "Name"}, {"hsn_code", "HSN"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(fail("preview_products_csv", {{"path", c.path}}), "validation: " + c.message);
        EXPECT_EQ(fail("import_products_csv", {{"request", {{"path", c.path}, {"mapping", mapping}}}}),
                  "validation: " + c.message);
    }
    // None of the refused paths created a product.
    EXPECT_EQ(count("SELECT COUNT(*) FROM products"), 0);
}

// A NUL or a line break inside a cell is refused for its row, as in typed text.
TEST_F(MasterStore, ImportRefusesCellsWithControlCharacters) {
    // The length 94 is passed explicitly because the text holds a NUL. Built from a plain C
    // string, it would end at "Dolo". Row 1 has the NUL, row 2 a quoted line break, row 3 a tab
    // inside the maker, and row 4 only trailing space and a trailing tab.
    const std::string path = dir / "in.csv";
    write_file(path, std::string("Name,HSN,Maker\nDolo\0 650,3004,x\n\"Two\nlines\",3004,x\nCrocin,3004,\"Micro\tLabs\"\n"
                                 "Calpol ,3004\t,GSK\n", 94));
    Json r = ok("import_products_csv",
                {{"request", {{"path", path}, {"mapping", {{"name", "Name"}, {"hsn_code", "HSN"}, {"manufacturer", "Maker"}}}}}});
    EXPECT_EQ(r["created"], 1);
    EXPECT_EQ(r["errors"], Json::parse(R"([
        {"row_number":1,"message":"name contains a control character"},
        {"row_number":2,"message":"name contains a control character"},
        {"row_number":3,"message":"manufacturer contains a control character"}])"));
    // The trailing space after Calpol and the tab after 3004 are trimmed away, so only a control
    // character inside a cell refuses its row.
    EXPECT_EQ(text("SELECT name || '|' || hsn_code FROM products"), "Calpol|3004");
}

// A quote that does not close where its field ends spoils only its own
// record, told by the line it starts on; the records after it are read and
// imported as usual, in any line ending.
TEST_F(MasterStore, BadQuotesSpoilOnlyTheirOwnRecord) {
    struct Case {
        const char* what;
        std::string rows;  // after the header
        int64_t total_rows;
        std::string stored;  // names, sorted, joined by |
        Json errors;
    };
    auto error = [](int64_t row, int line) {
        return Json{{"row_number", row},
                    {"message", "could not parse row: line " + std::to_string(line) + ": a quote is not closed"}};
    };
    const Case cases[] = {
        {"text after the closing quote", "\"Quo\"ted Tab,3004,12\nGood A,3004,12\nGood B,3004,5\n", 3,
         "Good A|Good B", {error(1, 2)}},
        {"a quote never closed", "Good A,3004,12\n\"Unclosed,3004,12\nGood B,3004,12\n", 3, "Good A|Good B",
         {error(2, 3)}},
        {"a quote closed only in a later record", "\"Unclosed,3004,12\nGood A,3004,12\n\"Good, B\",3004,12\n", 3,
         "Good A|Good, B", {error(1, 2)}},
        {"CRLF", "\"Quo\"ted Tab,3004,12\r\nGood A,3004,12\r\n\"Unclosed,3004,12\r\nGood B,3004,5\r\n", 4,
         "Good A|Good B", {error(1, 2), error(3, 4)}},
        {"lone CR", "Good A,3004,12\r\"Unclosed,3004,12\rGood B,3004,12\r\"Quo\"ted\r", 4, "Good A|Good B",
         {error(2, 3), error(4, 5)}},
        {"the last line, after a blank one", "Good A,3004,12\n\n\"Last,3004,12", 2, "Good A", {error(2, 4)}},
        {"quotes that are fine", "Bandage 4\",3004,12\n\"Dolo \"\"650\"\"\",3004,12\n\"Spaced\" ,3004 , 12\n", 3,
         "Bandage 4\"|Dolo \"650\"|Spaced", Json::array()},
    };
    const std::string path = dir / "quotes.csv";
    const Json mapping = {{"name", "Name"}, {"hsn_code", "HSN"}, {"gst_rate", "GST"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Products are cleared per case because the same names recur and would otherwise pile up.
        exec("DELETE FROM products");
        write_file(path, "Name,HSN,GST\n" + c.rows);
        Json preview = ok("preview_products_csv", {{"path", path}});
        EXPECT_EQ(preview["total_rows"], c.total_rows);
        size_t unreadable = 0;
        // Each placeholder row found in the preview adds one, so the count must match the import's
        // error count.
        for (const Json& row : preview["rows"]) unreadable += row == Json::array({"(unreadable row)"});
        EXPECT_EQ(unreadable, c.errors.size());

        Json r = ok("import_products_csv", {{"request", {{"path", path}, {"mapping", mapping}}}});
        // Every record that is not spoiled is created, so created is the total less the errors.
        EXPECT_EQ(r["created"], c.total_rows - static_cast<int64_t>(c.errors.size()));
        EXPECT_EQ(r["skipped"], c.errors.size());
        EXPECT_EQ(r["errors"], c.errors);
        // Names are sorted in the subquery and then joined, so the whole stored set is compared as
        // one string.
        EXPECT_EQ(text("SELECT group_concat(name, '|') FROM (SELECT name FROM products ORDER BY name)"), c.stored);
    }
    // A header whose quote never closes is no header.
    write_file(path, "\"Name,HSN\nA,3004\n");
    EXPECT_EQ(fail("preview_products_csv", {{"path", path}}),
              "validation: CSV has no header row: line 1: a quote is not closed");
}

TEST_F(MasterStore, ImportRowsAndTheirErrors) {
    std::string path = dir / "in.csv";
    // "Not in file" names no column, so base_unit falls back to the default given below. The
    // file's Extra column is mapped to no field and is ignored.
    Json mapping = {{"name", "Name"}, {"hsn_code", "HSN"}, {"gst_rate", "GST"}, {"schedule", "Sch"},
                    {"barcode", "Code"}, {"generic_name", "Salt"}, {"base_unit", "Not in file"}};
    // The name mapping is checked before the file is read: none.csv does not exist, yet the error
    // is about the mapping.
    EXPECT_EQ(fail("import_products_csv", {{"request", {{"path", dir / "none.csv"}, {"mapping", {{"hsn_code", "H"}}}}}}),
              "validation: Map a CSV column to the 'name' field before importing.");
    // in.csv is not written yet, so this error also comes before any reading of the file.
    EXPECT_EQ(fail("import_products_csv", {{"request", {{"path", path}, {"mapping", {{"name", "Name"}}}}}}),
              "validation: Either map a CSV column to 'hsn_code' or set a default HSN code.");

    write_file(path,
               "Name,HSN,GST,Sch,Code,Salt,Extra\n"
               "Dolo 650,3004,12%,Schedule H1,111,Paracetamol,ignored\n"  // 1
               "Crocin,,5.0,g,,,\n"                                        // 2: default HSN
               ",3004,12,,,,\n"                                            // 3
               "Nil rated,3004,NIL,,,,\n"                                  // 4
               "Too much tax,3004,40,,,,\n"                                // 5
               "Unknown schedule,3004,12,Rx,,,\n"                          // 6
               "Same barcode,3004,12,,111,,\n"                             // 7
               "Short row\n"                                               // 8: defaults for the rest
               "'=cmd,3004,18.50,schedule  x,,,\n");                       // 9
    // The default HSN " 3003 " is trimmed before use, as Crocin's stored code shows.
    Json r = ok("import_products_csv",
                {{"request", {{"path", path}, {"mapping", mapping}, {"default_hsn_code", " 3003 "},
                              {"default_gst_rate", ""}, {"default_base_unit", "cap"}}}});
    // Of nine rows, Dolo, Crocin, Short and =cmd are created and the other five are skipped.
    EXPECT_EQ(r["created"], 4);
    EXPECT_EQ(r["skipped"], 5);
    EXPECT_EQ(r["error_count"], 5);
    // Row 7 fails because row 1 of this same import already took barcode 111. Rows are created one
    // by one in file order.
    EXPECT_EQ(r["errors"], Json::parse(R"([
        {"row_number":3,"message":"name is empty"},
        {"row_number":4,"message":"GST rate \"NIL\" is not a number"},
        {"row_number":5,"message":"validation: GST rate must be between 0 and 28"},
        {"row_number":6,"message":"schedule \"Rx\" is not one of H, H1, X, G, OTC"},
        {"row_number":7,"message":"validation: Barcode already in use by another product"}])"));
    // Finds a product by list_products' text search and takes the first hit.
    auto row = [&](const std::string& name) {
        return ok("list_products", {{"query", {{"q", name}}}}).at(0);
    };
    Json dolo = row("Dolo");
    // "12%" is stored as "12": the percent sign is dropped.
    EXPECT_EQ(dolo["gst_rate"], "12");
    // "Schedule H1" is reduced to "H1".
    EXPECT_EQ(dolo["schedule"], "H1");
    EXPECT_EQ(dolo["generic_name"], "Paracetamol");
    EXPECT_EQ(dolo["base_unit"], "cap");
    Json crocin = row("Crocin");
    EXPECT_EQ(crocin["hsn_code"], "3003");
    // "5.0" is stored as "5", and the lowercase "g" is accepted as schedule G.
    EXPECT_EQ(crocin["gst_rate"], "5");
    EXPECT_EQ(crocin["schedule"], "G");
    // Short has no GST cell and the default GST is blank, yet the stored rate is 12.
    EXPECT_EQ(row("Short")["gst_rate"], "12");
    // The leading apostrophe is removed on import, matching how export marks formula-like cells.
    // "18.50" becomes "18.5", and "schedule  x" becomes X.
    Json cmd = row("=cmd");
    EXPECT_EQ(cmd["name"], "=cmd");
    EXPECT_EQ(cmd["gst_rate"], "18.5");
    EXPECT_EQ(cmd["schedule"], "X");

    // A blank default HSN passes the check, then fails every row; errors are
    // listed up to 100 and counted beyond.
    std::string many = "Name,HSN\n";
    // 150 rows, each with an empty HSN cell.
    for (int i = 0; i < 150; ++i) many += "P" + std::to_string(i) + ",\n";
    write_file(path, many);
    Json bad = ok("import_products_csv",
                  {{"request", {{"path", path}, {"mapping", {{"name", "Name"}}}, {"default_hsn_code", "  "}}}});
    EXPECT_EQ(bad["created"], 0);
    EXPECT_EQ(bad["error_count"], 150);
    ASSERT_EQ(bad["errors"].size(), 100u);
    // Only the first 100 errors are listed, so the last one listed is row 100, while error_count
    // still says 150.
    EXPECT_EQ(bad["errors"][99], Json::parse(R"({"row_number":100,"message":"HSN code is empty and no default provided"})"));
}

TEST_F(MasterStore, ImportWithoutABranchReportsItOnEveryRow) {
    // With no branch, each row fails on its own. Row 2's empty name is reported as its error
    // instead of the branch error.
    exec("DELETE FROM branches");
    std::string path = dir / "in.csv";
    write_file(path, "Name,HSN\nA,3004\n,3004\n");
    Json r = ok("import_products_csv", {{"request", {{"path", path}, {"mapping", {{"name", "Name"}, {"hsn_code", "HSN"}}}}}});
    EXPECT_EQ(r["errors"], Json::parse(R"([
        {"row_number":1,"message":"validation: Setup not completed — no branch found"},
        {"row_number":2,"message":"name is empty"}])"));
}

// These are the nine fields the round trip maps and compares. conv_pack_to_base,
// reorder_level_base and is_active are exported but not compared.
const std::vector<std::string> kImportedFields = {"name",     "generic_name", "manufacturer", "hsn_code", "gst_rate",
                                                  "schedule", "pack_label",   "base_unit",    "barcode"};

TEST_F(MasterStore, ExportImportsBackToTheSameValues) {
    // The inputs hold a comma, doubled quotes, cells starting with =, +, -, @ and ', non-ASCII
    // text, and an inactive product.
    std::vector<Json> inputs = {
        {{"name", "Dolo, 650"}, {"generic_name", "Paracetamol \"IP\""}, {"manufacturer", "Micro Labs"},
         {"hsn_code", "3004"}, {"gst_rate", "12"}, {"schedule", "H"}, {"pack_label", "1x15"}, {"base_unit", "tab"},
         {"barcode", "8901234567890"}, {"conv_pack_to_base", 15}, {"reorder_level_base", 30}},
        {{"name", "=HYPERLINK(\"x\")"}, {"generic_name", "+91 98765"}, {"manufacturer", "-minus"},
         {"hsn_code", "@3004"}, {"gst_rate", "5.5"}, {"pack_label", "'=quoted"}, {"base_unit", "ml"},
         {"is_active", false}},
        {{"name", "Éclair café 😀"}, {"hsn_code", "30049011"}, {"gst_rate", "0"}, {"schedule", "OTC"},
         {"base_unit", "g"}, {"barcode", "'plain"}},
    };
    for (const Json& in : inputs) ok("create_product", {{"input", in}});
    Json before = ok("list_products", Json::object());

    std::string target = dir / "out.csv";
    write_file(target, "old contents");
    // Export returns the target path and replaces the file's old contents.
    EXPECT_EQ(ok("export_products_csv", {{"targetPath", target}}), target);
    std::string text = read_file(target);
    EXPECT_EQ(text.substr(0, text.find('\n')),
              "name,generic_name,manufacturer,hsn_code,gst_rate,schedule,pack_label,base_unit,conv_pack_to_base,"
              "reorder_level_base,barcode,is_active");
    // Cells with a comma or a quote are quoted, with inner quotes doubled. is_active true is
    // written as 1.
    EXPECT_NE(text.find("\"Dolo, 650\",\"Paracetamol \"\"IP\"\"\",Micro Labs,3004,12,H,1x15,tab,15,30,8901234567890,1\n"),
              std::string::npos)
        << text;
    // Cells starting with =, +, -, @ or ' get a leading apostrophe, and a quoted cell keeps it
    // inside the quotes. The conversion and reorder fields are written as 1 and 0 where none were
    // given, and inactive is written as 0.
    EXPECT_NE(text.find("\"'=HYPERLINK(\"\"x\"\")\",'+91 98765,'-minus,'@3004,5.5,,''=quoted,ml,1,0,,0\n"),
              std::string::npos)
        << text;
    // Lines end in LF only, and no byte-order mark is written.
    EXPECT_EQ(text.find('\r'), std::string::npos);
    EXPECT_NE(text.compare(0, 3, "\xEF\xBB\xBF"), 0);

    // A fresh store imports the file with the preview's suggestions.
    testing::TempDir other;
    // A second store in its own temporary folder, reached through dispatch rather than the
    // fixture's helpers.
    SetupOutcome fresh = setup_app(other.str(), Transport::Call);
    ASSERT_TRUE(fresh.app);
    Ctx ctx = fresh.app->ctx();
    // The earlier test shows that import rows fail without a branch, so one is inserted first.
    ASSERT_TRUE(db::exec(fresh.app->db.conn.get(),
                         "INSERT INTO branches (id, name, code, created_at, updated_at) VALUES ('b', 'B', 'B', "
                         "'2024-01-01T00:00:00.000Z', '2024-01-01T00:00:00.000Z')")
                    .ok());
    Reply preview = dispatch(ctx, "preview_products_csv", {{"path", target}});
    ASSERT_TRUE(preview.ok);
    Json mapping = Json::object();
    // Every compared field is mapped to the column of the same name in the exported header.
    for (const std::string& f : kImportedFields) mapping[f] = f;
    EXPECT_EQ(preview.value["suggested_mapping"]["name"], "name");
    Reply imported = dispatch(ctx, "import_products_csv", {{"request", {{"path", target}, {"mapping", mapping}}}});
    ASSERT_TRUE(imported.ok) << imported.value.dump();
    EXPECT_EQ(imported.value["created"], 3) << imported.value.dump();
    Reply after = dispatch(ctx, "list_products", Json::object());
    // Rows are compared by index, so this relies on list_products giving the same order in both
    // stores.
    ASSERT_EQ(after.value.size(), before.size());
    for (size_t i = 0; i < before.size(); ++i)
        for (const std::string& f : kImportedFields) EXPECT_EQ(after.value[i][f], before[i][f]) << f;
}

TEST_F(MasterStore, FailedExportLeavesTheTargetAlone) {
    // One product gives the export something to write.
    ok("create_product", {{"input", {{"name", "A"}, {"hsn_code", "1"}, {"gst_rate", "0"}, {"base_unit", "tab"}}}});
    // A missing parent folder is reported by its path.
    EXPECT_EQ(fail("export_products_csv", {{"targetPath", dir / "no-such-dir/out.csv"}}),
              "validation: The folder " + dir / "no-such-dir" + " does not exist: choose another");
    // The target is a folder: nothing replaces it and no temporary is left.
    std::string folder = dir / "folder";
    std::filesystem::create_directory(folder);
    EXPECT_EQ(fail("export_products_csv", {{"targetPath", folder}}), "validation: " + folder + " is not a regular file");
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    size_t files = 0;
    // Counts leftover entries whose names start with a dot, so no hidden temporary file stays
    // behind.
    for (auto& e : std::filesystem::directory_iterator(dir.path)) files += e.path().filename().string()[0] == '.';
    EXPECT_EQ(files, 0u);
}

TEST_F(MasterStore, DedupeKeepsExactlyOneProductPerGroup) {
    // Inserts a raw product row with SQL. A null maker is written as SQL NULL.
    auto add = [&](const std::string& id, const std::string& name, const char* maker, const std::string& hsn,
                   const std::string& created) {
        exec("INSERT INTO products (id, branch_id, name, manufacturer, hsn_code, created_at, updated_at) VALUES ('" +
             id + "', '" + branch_id + "', '" + name + "', " + (maker ? "'" + std::string(maker) + "'" : "NULL") +
             ", '" + hsn + "', '" + created + "', '" + created + "')");
    };
    const std::string t1 = "2024-01-01T00:00:00.000Z", t2 = "2024-01-02T00:00:00.000Z";
    // p1, p2 and p3 match once case and surrounding spaces are ignored. The earliest created_at
    // wins, and the tie between p1 and p2 goes to the smaller id, p1.
    add("p3", "Paracetamol 500", "Cipla", "3004", t2);
    add("p2", "paracetamol 500 ", "cipla", "3004 ", t1);  // same time as p1: the smaller id stays
    add("p1", " PARACETAMOL 500", "CIPLA", "3004", t1);
    add("p4", "Paracetamol 500", "Cipla", "3003", t1);  // another HSN code: its own group
    // n2 was created earlier than n1, so n2 is kept.
    add("n1", "Nomaker", nullptr, "3004", t2);
    add("n2", "NOMAKER", "   ", "3004", t1);  // no maker and a blank maker are the same
    add("u1", "Unique", "X", "3004", t1);
    // r1 matches u1 and is older, but it is marked deleted on the next line, so u1 stays alone and
    // is not grouped.
    add("r1", "Unique", "X", "3004", "2023-01-01T00:00:00.000Z");
    exec("UPDATE products SET deleted_at = '2024-02-01T00:00:00.000Z' WHERE id = 'r1'");

    Json r = ok("dedupe_products", Json::object());
    // Two groups, with p2, p3 and n1 removed. That leaves p1, p4, n2 and u1.
    EXPECT_EQ(r, Json::parse(R"({"duplicate_groups":2,"products_removed":3,"products_remaining":4})"));
    std::vector<std::string> live;
    for (const Json& p : ok("list_products", Json::object())) live.push_back(p["id"]);
    std::sort(live.begin(), live.end());
    EXPECT_EQ(live, (std::vector<std::string>{"n2", "p1", "p4", "u1"}));
    // p2's row still exists with version 2, so removal updates the row rather than deleting it.
    EXPECT_EQ(count("SELECT version FROM products WHERE id = 'p2'"), 2);
    // A second run finds no duplicates and changes nothing.
    EXPECT_EQ(ok("dedupe_products", Json::object()),
              Json::parse(R"({"duplicate_groups":0,"products_removed":0,"products_remaining":4})"));
}

}  // namespace
}  // namespace tamro
