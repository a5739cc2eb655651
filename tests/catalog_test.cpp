// The medicine catalogue: the carried catalogue imports once, the row rules,
// and the download from a loopback server, with its size cap and time limit.
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <thread>

#include "domain/masters/catalog.h"
#include "util/https.h"
#include "masters_fixture.h"
#include "net_fixture.h"

namespace tamro {
namespace {

using testing::Loopback;
using testing::ScopedEnv;
using testing::TestCerts;
using testing::TlsLoopback;
using testing::MasterStore;
using namespace std::string_literals;
namespace fs = std::filesystem;

// A body of `size` bytes: the same 64-byte CSV line over and over, cut at the end.
std::string repeated_body_piece(size_t offset, size_t length) {
    // Produces the bytes from offset to offset+length of an endless stream made by repeating this
    // one line; because the line is also the header, each later whole line is a row whose name and
    // maker equal the header's column names.
    static const std::string line = "name,manufacturer_name,pack_size_label,padding-padding-padding--\n";
    std::string out;
    out.reserve(length);
    // Indexing by (offset + i) modulo the line's size lets a content provider ask for any window
    // in any order and still get bytes that join up with the windows before it, so the body is the
    // same however the server splits it.
    for (size_t i = 0; i < length; ++i) out.push_back(line[(offset + i) % line.size()]);
    return out;
}

// Fixture for catalogue imports over a loopback HTTP server. catalog_fetch_limits() hands back a
// reference whose value outlives a single test, so SetUp and TearDown both restore the defaults;
// without that, a lowered max_bytes or idle_timeout_ms from one test would carry into the next.
struct CatalogStore : MasterStore {
    // Each test registers its routes on svr before calling start, and builds URLs with url(path)
    // against the port the server bound.
    Loopback http;
    void SetUp() override {
        MasterStore::SetUp();
        catalog_fetch_limits() = CatalogFetchLimits{};
    }
    void TearDown() override { catalog_fetch_limits() = CatalogFetchLimits{}; }

    // Puts the URL into the options object, so callers can send max_rows, skip_discontinued or
    // default values beside it in one input; ok gives back the command's reply.
    Json import_url(const std::string& url, Json extra = Json::object()) {
        extra["url"] = url;
        return ok("import_external_catalog", {{"input", extra}});
    }
    // Runs the same import with only a URL and returns the refusal as text, which the tests
    // compare whole or by its start.
    std::string import_fails(const std::string& url) {
        return fail("import_external_catalog", {{"input", {{"url", url}}}});
    }
};

TEST_F(CatalogStore, CarriedCatalogueImportsOnceThenAddsNothing) {
    // Guards the rest of the test: with no carried data the first import could not report a
    // bundled source.
    ASSERT_FALSE(bundled_catalog_gz().empty());
    Json first = ok("import_external_catalog", Json::object());
    EXPECT_EQ(first["source_url"], "bundled://indian_medicine_data.csv");
    EXPECT_GE(first["created"].get<int64_t>(), 300);
    EXPECT_GE(first["skipped_discontinued"].get<int64_t>(), 1);
    EXPECT_EQ(first["skipped_other_errors"], 0);
    // Each source row lands in created or in one of the three skip counts summed here;
    // skipped_other_errors is asserted zero above, so it can stay out of the sum.
    EXPECT_EQ(first["source_rows"].get<int64_t>(),
              first["created"].get<int64_t>() + first["skipped_discontinued"].get<int64_t>() +
                  first["skipped_invalid"].get<int64_t>() + first["skipped_duplicates"].get<int64_t>());
    EXPECT_EQ(count("SELECT COUNT(*) FROM products"), first["created"]);

    // Takes the first match for this query and checks what the import derived for it: HSN 3004,
    // GST 12, base unit tab and the fixed import note.
    Json amox = ok("list_products", {{"query", {{"q", "Amoxicillin + Clavulanic Acid 625mg"}}}}).at(0);
    EXPECT_EQ(amox["generic_name"], "Amoxycillin (500mg) + Clavulanic Acid (125mg)");
    EXPECT_EQ(amox["hsn_code"], "3004");
    EXPECT_EQ(amox["gst_rate"], "12");
    EXPECT_EQ(amox["base_unit"], "tab");
    EXPECT_EQ(amox["notes"], "Imported from Indian Medicine Dataset");

    // A null input is treated like no input, so the carried catalogue is imported again. Every row
    // now matches an existing product, so skipped_duplicates equals the first run's created and
    // the table does not grow.
    Json second = ok("import_external_catalog", {{"input", nullptr}});
    EXPECT_EQ(second["created"], 0);
    EXPECT_EQ(second["skipped_duplicates"], first["created"]);
    EXPECT_EQ(count("SELECT COUNT(*) FROM products"), first["created"]);
}

// Labels are matched without regard to case: tablets give tab, capsules cap, volumes in ml give
// ml, gm and sachets g, inhalers and metered doses unit, and an injection with no volume ml. A
// label naming none of these, such as packet of 1 kit or a bare cap, falls back to tab.
TEST(CatalogRules, PackLabelsGiveBaseUnits) {
    struct Case {
        const char* label;
        const char* unit;
    } cases[] = {
        {"strip of 10 tablets", "tab"}, {"strip of 10 capsules", "cap"}, {"bottle of 100 ml Syrup", "ml"},
        {"tube of 20 gm Cream", "g"},   {"vial of 2 ml Injection", "ml"}, {"packet of 1 kit", "tab"},
        {"vial of 1 Injection", "ml"},  {"packet of 1 Inhaler", "unit"},  {"bottle of 120 metered doses", "unit"},
        {"box of 1 cap strip", "cap"},  {"cap", "tab"},                   {"pack of 5 g sachet", "g"},
        {"STRIP OF 15 TABLETS", "tab"}, {"Bottle of 60 ML", "ml"},        {"sachet of 1 Powder", "g"},
    };
    for (const Case& c : cases) EXPECT_EQ(base_unit_for_label(c.label), c.unit) << c.label;
    // The match key trims and lowercases name and maker and joins name, maker and HSN with '|', so
    // two rows differing only in spacing or case collide.
    EXPECT_EQ(catalog_match_key(" Dolo 650 ", "MICRO Labs", "3004"), "dolo 650|micro labs|3004");
    // Lowercasing reaches beyond ASCII (É to é), an empty maker still leaves its empty field
    // between the separators, and the HSN is trimmed too.
    EXPECT_EQ(catalog_match_key("ÉCLAIR", "", " 3004 "), "éclair||3004");
}

TEST_F(CatalogStore, RowsFollowTheCatalogueRules) {
    // Another HSN code for the same name and maker is not a duplicate; a
    // retired product does not block its re-import.
    ok("create_product", {{"input", {{"name", "Dolo 650"}, {"manufacturer", "Micro Labs"}, {"hsn_code", "3003"},
                                      {"gst_rate", "12"}, {"base_unit", "tab"}}}});
    // The Dolo 650 made just above has HSN 3003, so its match key differs from the imported row's
    // and that row is still created. Retired one exists only to be deleted next.
    Json old = ok("create_product", {{"input", {{"name", "Retired one"}, {"hsn_code", "3004"}, {"gst_rate", "12"},
                                                {"base_unit", "tab"}}}});
    // Once deleted, Retired one no longer counts for duplicates: the import creates it again and
    // the list then shows exactly one.
    ok("delete_product", {{"id", old["id"]}});

    // The header has leading prefix bytes, padded and upper-case names, an unused price column and
    // CRLF ends. Dolo is created; the padded lower-case dolo repeats its key (duplicate);
    // Augmentin is created; Only second, flagged 0, takes its composition from the second column;
    // Gone 1 to 3, flagged 1, TRUE and True, are discontinued; Kept yes stays, as yes is not read
    // as discontinued; the nameless row is invalid; the last two short rows are still created.
    // That makes 11 rows and 6 created.
    const std::string csv =
        "\xEF\xBB\xBF" " Name ,price(₹), IS_DISCONTINUED ,Manufacturer,pack_size_label,short_composition1,"
        "short_composition2\r\n"
        "Dolo 650,30,FALSE,Micro Labs,strip of 15 tablets,Paracetamol (650mg),\r\n"
        " dolo 650 ,30,false, micro labs ,strip of 15 tablets,,\r\n"
        "Augmentin 625,200, FALSE ,GSK,strip of 10 capsules,Amoxycillin (500mg),Clavulanic Acid (125mg)\r\n"
        "Only second,1,0,Maker,,,\"Second (5mg)\"\r\n"
        "Gone 1,1,1,Maker,x,,\r\n"
        "Gone 2,1, TRUE ,Maker,x,,\r\n"
        "Gone 3,1,True,Maker,x,,\r\n"
        "Kept yes,1,yes,Maker,\"bottle of 100 ml Syrup, sugar free\",,\r\n"
        ",1,FALSE,Maker,x,,\r\n"
        "Retired one,1,FALSE\r\n"
        "Short row\r\n";
    http.svr.Get("/catalog.csv", [&](const httplib::Request&, httplib::Response& res) { res.set_content(csv, "text/csv"); });
    // The import is sent to /moved, so it only succeeds by following this redirect to the CSV.
    http.svr.Get("/moved", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/catalog.csv"); });
    http.start();

    // The URL is padded with spaces to show it is trimmed; source_url in the reply is that trimmed
    // URL, not the redirect's target. default_base_unit fills in for the empty pack label of Only
    // second.
    Json r = import_url("  " + http.url("/moved") + " ", {{"default_base_unit", "unit"}});
    // Comparing dump() fixes the reply's key order and leaves no room for extra fields.
    EXPECT_EQ(r.dump(), "{\"source_url\":\"" + http.url("/moved") +
                            "\",\"source_rows\":11,\"created\":6,\"skipped_discontinued\":3,\"skipped_invalid\":1,"
                            "\"skipped_other_errors\":0,\"skipped_duplicates\":1,\"skipped_unreadable\":0,"
                            "\"unreadable_rows\":[]}");
    auto one = [&](const std::string& q) { return ok("list_products", {{"query", {{"q", q}}}}); };
    Json dolo = one("Dolo 650");
    ASSERT_EQ(dolo.size(), 2u);  // the one of HSN 3003 and the imported one
    Json aug = one("Augmentin").at(0);
    EXPECT_EQ(aug["generic_name"], "Amoxycillin (500mg) + Clavulanic Acid (125mg)");
    EXPECT_EQ(aug["base_unit"], "cap");
    EXPECT_EQ(one("Only second").at(0)["generic_name"], "Second (5mg)");
    EXPECT_EQ(one("Only second").at(0)["base_unit"], "unit");
    Json kept = one("Kept yes").at(0);
    EXPECT_EQ(kept["pack_label"], "bottle of 100 ml Syrup, sugar free");
    EXPECT_EQ(kept["base_unit"], "ml");
    // Short row has no maker column at all, and its maker is stored as null rather than as empty
    // text.
    EXPECT_TRUE(one("Short row").at(0)["manufacturer"].is_null());
    EXPECT_EQ(one("Retired one").size(), 1u);

    // Discontinued rows come in when asked; max_rows takes the first rows.
    Json all = import_url(http.url("/catalog.csv"), {{"skip_discontinued", false}, {"max_rows", 7}});
    EXPECT_EQ(all["source_rows"], 7);
    // The first 7 rows are Dolo, dolo, Augmentin, Only second and Gone 1 to 3. With discontinued
    // rows allowed the three Gone rows are created, while Dolo, Augmentin and Only second already
    // exist and dolo repeats Dolo, giving 4 duplicates.
    EXPECT_EQ(all["created"], 3);
    EXPECT_EQ(all["skipped_duplicates"], 4);
    // max_rows 0 reads no rows at all rather than meaning no limit.
    Json none = import_url(http.url("/catalog.csv"), {{"max_rows", 0}});
    EXPECT_EQ(none.dump(), "{\"source_url\":\"" + http.url("/catalog.csv") +
                               "\",\"source_rows\":0,\"created\":0,\"skipped_discontinued\":0,\"skipped_invalid\":0,"
                               "\"skipped_other_errors\":0,\"skipped_duplicates\":0,\"skipped_unreadable\":0,"
                               "\"unreadable_rows\":[]}");
    // A GST rate the product rules refuse fails each named row, not the import.
    Json refused = import_url(http.url("/catalog.csv"), {{"default_gst_rate", "40"}, {"default_hsn_code", "9999"}});
    // HSN 9999 keeps every row off the existing products' keys, so the rows reach the product
    // rules, where GST 40 fails each one; the import itself still replies and counts them as other
    // errors.
    EXPECT_EQ(refused["skipped_other_errors"], 6);
    EXPECT_EQ(refused["created"], 0);
}

TEST_F(CatalogStore, DownloadFailuresNameTheirCause) {
    // The header has name but neither spelling of the maker column, and the message lists both
    // accepted spellings.
    http.svr.Get("/no-maker.csv", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("Name,Pack\nA,x\n", "text/csv");
    });
    http.svr.Get("/not-utf8.csv", [](const httplib::Request&, httplib::Response& res) {
        // A lone high byte makes the body invalid UTF-8, which draws the shared not-UTF-8 message
        // rather than a header error.
        res.set_content("name,manufacturer\nA\xff,B\n", "text/csv");
    });
    http.svr.Get("/to-file", [](const httplib::Request&, httplib::Response& res) {
        // A redirect to a file URL must not be followed; it is one of the fetch failures checked
        // in the loop below.
        res.set_redirect("file:///etc/passwd");
    });
    http.svr.Get("/not-modified", [](const httplib::Request&, httplib::Response& res) { res.status = 304; });
    // An empty body fails on the name column, so name is checked before the maker.
    http.svr.Get("/empty", [](const httplib::Request&, httplib::Response& res) { res.set_content("", "text/csv"); });
    http.start();

    EXPECT_EQ(import_fails(http.url("/no-maker.csv")),
              "validation: Dataset header does not contain any of: [\"manufacturer_name\", \"manufacturer\"]");
    EXPECT_EQ(import_fails(http.url("/empty")), "validation: Dataset header does not contain any of: [\"name\"]");
    EXPECT_EQ(import_fails(http.url("/not-utf8.csv")), std::string("validation: ") + kCatalogNotUtf8);
    // No route is registered for /missing, so the server answers 404 and the message carries the
    // status and the URL.
    EXPECT_EQ(import_fails(http.url("/missing")),
              "validation: Could not fetch dataset: HTTP status 404 for url (" + http.url("/missing") + ")");
    // A 304 gets its own message naming the status, without the fetch wording used for 404.
    EXPECT_EQ(import_fails(http.url("/not-modified")), "validation: Dataset host returned HTTP 304");
    // A redirect to a file, a file URL given directly, an unsupported scheme, a URL with no host
    // and port 1 where nothing listens all fail as fetch errors. rfind with position 0 checks only
    // that the message starts with the fetch prefix.
    for (const std::string& url : {http.url("/to-file"), std::string("file:///etc/passwd"), std::string("ftp://x/y"),
                                   std::string("http://"), std::string("http://127.0.0.1:1/closed")}) {
        SCOPED_TRACE(url);
        EXPECT_EQ(import_fails(url).rfind("validation: Could not fetch dataset: ", 0), 0u);
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM products"), 0);
}

TEST_F(CatalogStore, BodyOverTheCapFailsAndImportsNothing) {
    // 64 << 20 is 67,108,864 bytes, 64 MiB; both routes below send one byte more than that.
    const size_t cap = 64u << 20;
    http.svr.Get("/sized", [&](const httplib::Request&, httplib::Response& res) {
        // This route declares its full length up front, so the size is known from the response
        // headers.
        res.set_content_provider(cap + 1, "text/csv", [](size_t offset, size_t length, httplib::DataSink& sink) {
            // Pieces are capped at 64 KiB; httplib calls again from the new offset until the
            // declared length is sent.
            std::string piece = repeated_body_piece(offset, std::min<size_t>(length, 1 << 16));
            return sink.write(piece.data(), piece.size());
        });
    });
    http.svr.Get("/chunked", [&](const httplib::Request&, httplib::Response& res) {
        // The chunked route sends no length in advance, so the cap has to be caught while the body
        // is being read.
        res.set_chunked_content_provider("text/csv", [cap](size_t offset, httplib::DataSink& sink) {
            // Once cap + 1 bytes have gone out the stream ends.
            if (offset >= cap + 1) {
                sink.done();
                return true;
            }
            // The last piece is cut to cap + 1 - offset, so the total is exactly one byte over the
            // cap.
            std::string piece = repeated_body_piece(offset, std::min<size_t>(cap + 1 - offset, 1 << 16));
            return sink.write(piece.data(), piece.size());
        });
    });
    http.svr.Get("/small", [](const httplib::Request&, httplib::Response& res) {
        // 640 bytes of the repeated line: a header, then rows that all repeat it, the last one cut
        // short.
        res.set_content(repeated_body_piece(0, 640), "text/csv");
    });
    http.start();

    const std::string refused = "validation: The dataset is larger than 64 MiB; nothing was imported";
    EXPECT_EQ(import_fails(http.url("/sized")), refused);
    EXPECT_EQ(import_fails(http.url("/chunked")), refused);
    // A refused body imports nothing, not even rows that arrived before the cap was passed.
    EXPECT_EQ(count("SELECT COUNT(*) FROM products"), 0);

    // At the cap exactly the body is read; one byte more is refused.
    catalog_fetch_limits().max_bytes = 640;
    // A max_bytes equal to the body's 640 bytes lets it through, so the cap is inclusive.
    EXPECT_EQ(import_url(http.url("/small"))["created"], 1);  // every row repeats the same texts
    // At 639 the same body is one byte over; only the start of the message is checked.
    catalog_fetch_limits().max_bytes = 639;
    EXPECT_EQ(import_fails(http.url("/small")).rfind("validation: The dataset is larger than", 0), 0u);
}

TEST_F(CatalogStore, StalledServerTimesOut) {
    // The handler captures this to reach http.closing, which becomes true when the server shuts
    // down.
    http.svr.Get("/stall", [this](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("text/csv", [this](size_t offset, httplib::DataSink& sink) {
            // The first call sends the header and one full row, so the import has started reading
            // before the stall.
            if (offset == 0) {
                std::string head = "name,manufacturer_name\nFirst,Maker\n";
                return sink.write(head.data(), head.size());
            }
            // Later calls wait up to 2 seconds (100 × 20 ms) without writing, checking closing so
            // shutdown is not held up; returning false once closing ends the response.
            for (int i = 0; i < 100 && !http.closing; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
            return !http.closing.load();
        });
    });
    http.start();
    // An idle limit of 500 ms, well under the 2-second stall, so the fetch times out; the
    // 10-second bound below would catch a fetch that ignored it.
    catalog_fetch_limits().idle_timeout_ms = 500;
    auto t0 = std::chrono::steady_clock::now();
    std::string msg = import_fails(http.url("/stall"));
    auto waited = std::chrono::steady_clock::now() - t0;
    EXPECT_EQ(msg, "validation: Could not fetch dataset: the catalogue server at 127.0.0.1:" +
                       std::to_string(http.port) + " did not answer in time \u2014 try again in a while");
    EXPECT_LT(waited, std::chrono::seconds(10));
    // The row received before the stall is not stored.
    EXPECT_EQ(count("SELECT COUNT(*) FROM products"), 0);
}

TEST_F(CatalogStore, HttpsDownloadsTrustOnlyTheGivenAuthorities) {
    // The test authority file is set only for this scope. The good server is accepted and the
    // stranger refused, so downloads trust the given authority and not the stranger's.
    ScopedEnv ca("TAMRO_TEST_CA_FILE", TestCerts::get().ca());
    const std::string csv = "name,manufacturer_name\nDolo 650,Micro Labs\n";
    // csv is declared before the servers, so it outlives the handlers that capture it by
    // reference.
    TlsLoopback good("server"), stranger("stranger");
    for (TlsLoopback* s : {&good, &stranger}) {
        s->svr.Get("/c.csv", [&](const httplib::Request&, httplib::Response& res) { res.set_content(csv, "text/csv"); });
        s->start();
    }
    EXPECT_EQ(import_url(good.url("/c.csv"))["created"], 1);
    EXPECT_EQ(import_fails(stranger.url("/c.csv")).rfind("validation: Could not fetch dataset: ", 0), 0u);
}

// A refused certificate is told as every other secure connection tells it,
// naming the server called.
TEST_F(CatalogStore, RefusedCertificatesAreToldInWords) {
    ScopedEnv ca("TAMRO_TEST_CA_FILE", TestCerts::get().ca());
    const std::string csv = "name,manufacturer_name\nDolo 650,Micro Labs\n";
    TlsLoopback stranger("stranger"), expired("expired");
    for (TlsLoopback* s : {&stranger, &expired}) {
        s->svr.Get("/c.csv", [&](const httplib::Request&, httplib::Response& res) { res.set_content(csv, "text/csv"); });
        s->start();
    }
    // Builds the expected text with the same certificate_fault_words used by other secure
    // connections, fed the catalogue server's description with host and port, so the test pins the
    // shared wording rather than its own copy.
    auto words = [](net::CertificateFault fault, int port) {
        const std::string at = "the catalogue server at 127.0.0.1:" + std::to_string(port);
        return "validation: Could not fetch dataset: " +
               net::certificate_fault_words(fault, {"the catalogue server", at, "127.0.0.1", ""});
    };
    // The stranger's issuer is not trusted and the expired server's certificate is out of date;
    // each yields its own fault's words.
    EXPECT_EQ(import_fails(stranger.url("/c.csv")), words(net::CertificateFault::kUntrustedIssuer, stranger.port));
    EXPECT_EQ(import_fails(expired.url("/c.csv")), words(net::CertificateFault::kExpired, expired.port));
    EXPECT_EQ(count("SELECT COUNT(*) FROM products"), 0);
}

// A catalogue that is not UTF-8 is the user's to save again; a server that
// never answers, or a port where none listens, is told by its address.
TEST_F(CatalogStore, UnreadableCataloguesAndSilentServersAreToldInWords) {
    // Shortens the network time limit to 300 ms for this test, so the silent route below fails
    // quickly.
    ScopedEnv limit("TAMRO_TEST_NET_TIMEOUT_MS", "300");
    // The s suffix keeps the embedded zero bytes; a plain literal would stop at the first one.
    const std::string utf16 = "n\0a\0m\0e\0,\0m\0a\0k\0e\0r\0\n\0A\0,\0B\0\n\0"s;
    http.svr.Get("/cp1252.csv", [](const httplib::Request&, httplib::Response& res) {
        // Single-byte accented letters, as a code-page editor saves them, do not form valid UTF-8.
        res.set_content("name,manufacturer_name\nCaf\xe9 Tablet,M\xfcller\n", "text/csv");
    });
    http.svr.Get("/utf16-bom.csv", [&](const httplib::Request&, httplib::Response& res) {
        // The same UTF-16 text with its byte-order prefix in front.
        res.set_content("\xff\xfe" + utf16, "text/csv");
    });
    http.svr.Get("/utf16.csv", [&](const httplib::Request&, httplib::Response& res) {
        // Without the prefix every byte of this text is ASCII or zero, so the refusal shows that
        // zero bytes are treated as unreadable, not only malformed sequences.
        res.set_content(utf16, "text/csv");
    });
    http.svr.Get("/never", [this](const httplib::Request&, httplib::Response& res) {
        // The handler sleeps up to 10 seconds (500 × 20 ms) before answering, far past the 300 ms
        // limit, and stops early once closing is set.
        for (int i = 0; i < 500 && !http.closing; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        res.set_content("name,manufacturer_name\nLate,Maker\n", "text/csv");
    });
    http.start();

    for (const char* path : {"/cp1252.csv", "/utf16-bom.csv", "/utf16.csv"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(import_fails(http.url(path)), std::string("validation: ") + kCatalogNotUtf8);
    }
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(import_fails(http.url("/never")), "validation: Could not fetch dataset: the catalogue server at 127.0.0.1:" +
                                                    std::to_string(http.port) +
                                                    " did not answer in time \u2014 try again in a while");
    // The 8-second bound shows the short limit applied rather than the handler's full sleep.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(8));
    // Nothing listens on port 1; the message names the address and then a reason from the system,
    // so only its start is checked.
    const std::string refused = import_fails("http://127.0.0.1:1/c.csv");
    EXPECT_EQ(refused.rfind("validation: Could not fetch dataset: could not reach the catalogue server at 127.0.0.1:1 ", 0),
              0u)
        << refused;
    EXPECT_EQ(count("SELECT COUNT(*) FROM products"), 0);
}

// A stray or unclosed quote spoils only its own record: the rows after it
// are imported, and no name holds the rest of the file.
TEST_F(CatalogStore, BadQuotesSpoilOnlyTheirOwnRow) {
    // The Quo"ted row has text after its closing quote and the Unclosed row opens a quote that
    // never closes. Each is dropped alone, and the rows around them still import, including a
    // quoted pack label with a comma and CRLF ends.
    const std::string csv =
        "name,manufacturer_name,pack_size_label\n"
        "\"Quo\"ted Tab,Maker,strip of 10 tablets\n"  // line 2
        "Good A,Maker,strip of 10 tablets\n"
        "\"Unclosed,Maker,strip of 10 tablets\r\n"  // line 4
        "Good B,Maker,\"bottle of 100 ml, Syrup\"\r\n"
        "Good C,Maker,strip of 10 tablets\n";
    http.svr.Get("/c.csv", [&](const httplib::Request&, httplib::Response& res) { res.set_content(csv, "text/csv"); });
    http.start();
    Json r = import_url(http.url("/c.csv"));
    // source_rows counts only the records read; the two spoiled ones go to skipped_unreadable
    // instead.
    EXPECT_EQ(r["source_rows"], 3);
    EXPECT_EQ(r["created"], 3);
    EXPECT_EQ(r["skipped_unreadable"], 2);
    // Ordered by name, the stored names and labels show that the unclosed quote did not swallow
    // Good B and that Good B's label keeps its comma.
    EXPECT_EQ(text("SELECT group_concat(name || '/' || pack_label, '|') FROM (SELECT * FROM products ORDER BY name)"),
              "Good A/strip of 10 tablets|Good B/bottle of 100 ml, Syrup|Good C/strip of 10 tablets");
}

// Records that cannot be read are counted and listed in the reply, by their
// place among the records and the line they start on: what was taken and
// what could not be read add up to the catalogue's records. Past max_rows
// nothing more is counted.
TEST_F(CatalogStore, UnreadableRowsAreCountedInTheReply) {
    const std::string csv =
        "name,manufacturer_name\n"
        "Good 1,Maker\n"
        "\"Bad 1,Maker\n"  // row 2, line 3: never closed
        "Good 2,Maker\n"
        "Good 3,Maker\n"
        "\"Bad\" 2,Maker\n"  // row 5, line 6: text after the closing quote
        "Good 4,Maker\n"
        "Good 5,Maker\n"
        "\"Bad 3,Maker\n"  // row 8, line 9
        "Good 6,Maker\n"
        "Good 7,Maker\n";
    http.svr.Get("/c.csv", [&](const httplib::Request&, httplib::Response& res) { res.set_content(csv, "text/csv"); });
    http.start();
    // Both kinds of bad quote, unclosed or followed by text, are reported with the same words.
    auto unreadable = [](int64_t row, int line) {
        return Json{{"row_number", row},
                    {"message", "could not parse row: line " + std::to_string(line) + ": a quote is not closed"}};
    };

    Json r = import_url(http.url("/c.csv"));
    EXPECT_EQ(r["source_rows"], 7);
    EXPECT_EQ(r["created"], 7);
    EXPECT_EQ(r["skipped_unreadable"], 3);
    EXPECT_EQ(r["unreadable_rows"], Json::array({unreadable(2, 3), unreadable(5, 6), unreadable(8, 9)}));
    // Read plus unreadable gives the catalogue's 10 records.
    EXPECT_EQ(r["source_rows"].get<int64_t>() + r["skipped_unreadable"].get<int64_t>(), 10);
    EXPECT_EQ(count("SELECT COUNT(*) FROM products"), 7);

    // The first four rows taken (records 1 to 6): the two bad ones among them.
    exec("DELETE FROM products");
    // max_rows counts records read: taking 4 good rows reads through record 6, meeting Bad 1 and
    // Bad 2, and stops before Bad 3, which is neither counted nor listed.
    Json capped = import_url(http.url("/c.csv"), {{"max_rows", 4}});
    EXPECT_EQ(capped["source_rows"], 4);
    EXPECT_EQ(capped["skipped_unreadable"], 2);
    EXPECT_EQ(capped["unreadable_rows"], Json::array({unreadable(2, 3), unreadable(5, 6)}));
    // With max_rows 0 no record is touched, so the unreadable list is empty too.
    Json none = import_url(http.url("/c.csv"), {{"max_rows", 0}});
    EXPECT_EQ(none["skipped_unreadable"], 0);
    EXPECT_EQ(none["unreadable_rows"], Json::array());
}

// Names, makers, pack labels and compositions with control characters are
// skipped and counted, as the product form and the product CSV refuse them.
TEST_F(CatalogStore, RowsWithControlCharactersAreSkipped) {
    // Rows carry a zero byte, an escape, a bell, a tab, a newline inside a quoted name and CR LF
    // inside a quoted composition; the s suffix keeps the zero byte in the string. Quoted line
    // breaks keep each record whole, so 7 rows are read and only Clean is stored.
    const std::string csv =
        "name,manufacturer_name,pack_size_label,short_composition1\n"
        "Nul\0Cut Tablet,Maker,strip,\n"
        "Escape,Ma\x1bker,strip,\n"
        "Bell,Maker,str\aip,\n"
        "Tab\tbed,Maker,strip,\n"
        "\"Two\nlines\",Maker,strip,\n"
        "Salt,Maker,strip,\"Para\r\ncetamol\"\n"
        "Clean,Maker,strip,Paracetamol\n"s;
    http.svr.Get("/c.csv", [&](const httplib::Request&, httplib::Response& res) { res.set_content(csv, "text/csv"); });
    http.start();
    Json r = import_url(http.url("/c.csv"));
    EXPECT_EQ(r["source_rows"], 7);
    EXPECT_EQ(r["created"], 1);
    // The six count as invalid rather than unreadable, since the CSV itself parses.
    EXPECT_EQ(r["skipped_invalid"], 6);
    EXPECT_EQ(text("SELECT group_concat(name, '|') FROM products"), "Clean");
}

// Two imports of one catalogue at once, on two connections to the store (as
// two processes have): the second is refused while the first runs, so the
// catalogue is stored once; afterwards another import skips every row.
TEST_F(CatalogStore, OneImportAtATime) {
    // 1200 distinct names, so an import that ran twice would leave 2400 products.
    std::string csv = "name,manufacturer_name\n";
    for (int i = 0; i < 1200; ++i) csv += "Medicine " + std::to_string(i) + ",Maker\n";
    // requests counts downloads; the first is held until release is set, for up to 10 seconds,
    // keeping the first import in progress.
    std::atomic<int> requests{0};
    std::atomic<bool> release{false};
    http.svr.Get("/c.csv", [&](const httplib::Request&, httplib::Response& res) {
        if (requests++ == 0)
            for (int i = 0; i < 1000 && !release && !http.closing; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        res.set_content(csv, "text/csv");
    });
    http.start();
    // The store opened a second time, as another process opens it (its
    // commands are called directly: one process runs one command at a time).
    SetupOutcome other = setup_app(data_dir(), Transport::Call);
    ASSERT_TRUE(other.app);
    // The other app, opened on the same data directory as another process would open it, has its
    // own store connection; its input names the same URL.
    ExternalCatalogInput input;
    input.url = http.url("/c.csv");
    // Runs the import directly on that app's connection while holding its database lock, without
    // the command layer.
    auto import_elsewhere = [&] {
        DbLock db = lock_db(other.app->db);
        return import_catalog_rows(db.conn, input);
    };

    Reply first;
    // The first import runs on its own thread through the command layer and is held inside its
    // download.
    std::thread running([&] { first = call("import_external_catalog", {{"input", {{"url", *input.url}}}}); });
    // Waits until the server has seen the first request, so the first import is under way before
    // the second starts.
    for (int i = 0; i < 1000 && requests == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    auto second = import_elsewhere();
    // Released only after the second import has returned, so the second always met a running first
    // import.
    release = true;
    running.join();
    // If the second import succeeded after all, its created count is printed with the failure.
    ASSERT_FALSE(second.ok()) << second->created;
    EXPECT_EQ(second.error().display(), std::string("validation: ") + kCatalogImportRunning);
    ASSERT_TRUE(first.ok) << first.value.dump();
    EXPECT_EQ(first.value["created"], 1200);
    EXPECT_EQ(count("SELECT COUNT(*) FROM products"), 1200);

    // With the first finished, the other connection may import; every row matches a stored
    // product, so all 1200 are duplicates.
    auto again = import_elsewhere();
    ASSERT_TRUE(again.ok()) << again.error().display();
    EXPECT_EQ(again->created, 0);
    EXPECT_EQ(again->skipped_duplicates, 1200);
    EXPECT_EQ(count("SELECT COUNT(*) FROM products"), 1200);
}

// Only a plain file serves as the import's lock: a pipe, a folder or a link
// (also one leading nowhere) at its name is refused in words naming it and
// what to do, and left as it is: nothing followed, made or removed, nothing
// imported.
TEST_F(CatalogStore, SpecialFilesAtTheLocksNameAreRefused) {
    http.svr.Get("/c.csv", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("name,manufacturer_name\nDolo 650,Micro Labs\n", "text/csv");
    });
    http.start();
    // The lock sits beside the database under this name; precious is a file a link may point to,
    // and nowhere is a path never created.
    const std::string lock = dir / "tamro.db.catalog-import.lock";
    const std::string precious = dir / "precious.txt";
    const std::string nowhere = dir / "nowhere";
    testing::write_file(precious, "the owner's own notes");
    struct Kind {
        const char* words;
        std::function<int()> make;
        std::function<bool(const struct stat&)> is;
    };
    // Each kind makes something at the lock's name and a check that, through lstat, recognises the
    // same thing afterwards: a pipe, a folder, a link to precious and a link to nowhere.
    const Kind kinds[] = {
        {"a pipe", [&] { return ::mkfifo(lock.c_str(), 0600); }, [](const struct stat& st) { return S_ISFIFO(st.st_mode); }},
        {"a folder", [&] { return ::mkdir(lock.c_str(), 0700); }, [](const struct stat& st) { return S_ISDIR(st.st_mode); }},
        {"a symbolic link", [&] { return ::symlink(precious.c_str(), lock.c_str()); },
         [](const struct stat& st) { return S_ISLNK(st.st_mode); }},
        {"a symbolic link", [&] { return ::symlink(nowhere.c_str(), lock.c_str()); },
         [](const struct stat& st) { return S_ISLNK(st.st_mode); }},
    };
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.words);
        // The special file must actually be made for the case to test anything.
        ASSERT_EQ(kind.make(), 0);
        EXPECT_EQ(import_fails(http.url("/c.csv")),
                  "io error: tamro.db.catalog-import.lock in " + dir.str() + " is not a file tamro made (" + kind.words +
                      "); move it away, then import the catalogue again");
        struct stat st{};
        // lstat looks at the link itself, so this shows the lock path was neither replaced nor
        // removed.
        EXPECT_TRUE(::lstat(lock.c_str(), &st) == 0 && kind.is(st));
        // The linked file's text is unchanged: nothing was written through the link.
        EXPECT_EQ(testing::read_file(precious), "the owner's own notes");
        // The dangling link's target still does not exist, so the import did not create a file by
        // following it.
        EXPECT_FALSE(fs::exists(fs::symlink_status(nowhere)));
        EXPECT_EQ(count("SELECT COUNT(*) FROM products"), 0);
        // Removes the special file itself (a link rather than its target; the folder is empty)
        // before the next kind.
        fs::remove(lock);
    }
    // A plain file there, or none, serves.
    EXPECT_EQ(import_url(http.url("/c.csv"))["created"], 1);
    // With nothing at the name the import succeeds, and the lock it creates is left behind as a
    // plain file.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(lock)));
}

}  // namespace
}  // namespace tamro
