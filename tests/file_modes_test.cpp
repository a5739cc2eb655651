// The store's data is its owner's alone whatever the umask: the data folder,
// the store and its companions, logs, copies, staged restores and backups
// written anywhere carry no group or other bits, from birth. A folder the
// user named that was there already, and the files the user asks for
// (exports), keep the modes the user's umask gives them.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "db/migrations.h"
#include "db/sqlite.h"
#include "lib.h"
#include "serve_client.h"
#include "shell_process.h"
#include "test_util.h"
#include "util/json.h"
#include "util/log.h"

namespace tamro::testing {
namespace {

namespace fs = std::filesystem;

// This process's umask (and so its children's) for one test.
struct ScopedUmask {
    mode_t old;
    explicit ScopedUmask(mode_t m) : old(::umask(m)) {}
    ~ScopedUmask() { ::umask(old); }
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;
};

mode_t mode_of(const fs::path& p) {
    struct stat st{};
    if (::lstat(p.c_str(), &st) != 0) return 07777;  // not there: fails every comparison below
    return st.st_mode & 07777;
}

// `root` and everything under it that group or others may use, with its mode.
std::vector<std::string> open_to_others(const fs::path& root) {
    std::vector<std::string> out;
    auto note = [&out](const fs::path& p) {
        if (mode_t m = mode_of(p); m & 077) {
            char octal[8];
            std::snprintf(octal, sizeof octal, "%04o", static_cast<unsigned>(m));
            out.push_back(p.string() + " " + octal);
        }
    };
    note(root);
    for (const auto& e : fs::recursive_directory_iterator(root)) note(e.path());
    return out;
}

// The names in `dir` that begin with `prefix`.
std::vector<std::string> names_starting(const fs::path& dir, const std::string& prefix) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().filename().string().rfind(prefix, 0) == 0) out.push_back(e.path().filename().string());
    return out;
}

std::string utc_today() {
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[16];
    std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
    return buf;
}

struct Serving {
    Server server;
    Json call(const std::string& cmd, const Json& args = Json::object()) {
        Json r = serve_call(server, cmd, args);
        EXPECT_FALSE(r.is_null()) << cmd << ": no reply";
        return r;
    }
    // The value of a call that must succeed.
    Json ok(const std::string& cmd, const Json& args = Json::object()) {
        Json r = call(cmd, args);
        EXPECT_TRUE(r.is_object() && r.value("ok", false)) << cmd << ": " << r.dump();
        return r.is_object() && r.contains("value") ? r["value"] : Json();
    }
};

// A store made from nothing under umask 022, used (a bill), logged, backed
// up to a folder of the user's, a restore staged and applied at the next
// start: every file and folder tamro made is the owner's alone, the backup
// too; the export keeps the umask's mode.
TEST(FileModes, EverythingAStoreWritesIsItsOwnersAloneUnderTheUsualUmask) {
    ScopedUmask mask(022);
    TempDir t;
    const fs::path shop = t.path / "shop", data = shop / "data", usb = t.path / "usb", out = t.path / "out";
    fs::create_directories(usb);
    fs::create_directories(out);

    Serving serving;
    ASSERT_TRUE(serving.server.start(data.string()));
    serving.ok("complete_setup", {{"input",
                                   {{"name", "Sharma Medicals"}, {"code", "MAIN"}, {"admin_username", "admin"},
                                    {"admin_full_name", "R. Sharma"}, {"admin_email", "owner@example.in"},
                                    {"admin_password", "pw-123456"}}}});
    serving.ok("login", {{"input", {{"username", "admin"}, {"password", "pw-123456"}}}});
    const std::string supplier =
        serving.ok("create_supplier", {{"input", {{"name", "Mehta Pharma"}, {"state_code", "27"}}}}).value("id", "");
    const std::string product = serving
                                    .ok("create_product", {{"input",
                                                            {{"name", "Paracetamol 650"}, {"hsn_code", "3004"},
                                                             {"gst_rate", "12"}, {"base_unit", "tab"},
                                                             {"pack_unit", "strip"}, {"conv_pack_to_base", 1}}}})
                                    .value("id", "");
    serving.ok("create_grn", {{"input",
                               {{"supplier_id", supplier}, {"supplier_invoice_no", "INV-1"},
                                {"supplier_invoice_date", "2026-04-10"},
                                {"lines", Json::array({{{"product_id", product}, {"batch_no", "B1"},
                                                        {"expiry_date", "2030-12-31"}, {"pack_qty", 50},
                                                        {"pack_rate", "10"}, {"mrp", "15"}}})}}}});
    const Json bill = serving.ok(
        "create_bill", {{"input", {{"lines", Json::array({{{"product_id", product}, {"pack_qty", 1}}})},
                                   {"payment_mode", "CASH"}}}});
    EXPECT_TRUE(bill.contains("bill_no")) << bill.dump();

    // While the store is open: its log and shared-memory file are there.
    for (const char* name : {"tamro.db", "tamro.db-wal", "tamro.db-shm", "tamro.db.lock"})
        EXPECT_EQ(mode_of(data / name), 0600u) << name;

    const fs::path backup = usb / "shop.db";
    serving.ok("create_backup", {{"targetPath", backup.string()}});
    EXPECT_EQ(mode_of(backup), 0600u);
    serving.ok("stage_restore", {{"sourcePath", backup.string()}});
    EXPECT_EQ(mode_of(data / "tamro.db.restore-pending"), 0600u);
    const fs::path csv = out / "products.csv";
    serving.ok("export_products_csv", {{"targetPath", csv.string()}});
    EXPECT_EQ(mode_of(csv), 0644u);
    EXPECT_EQ(serving.server.stop(), 0);

    // The next start applies the restore, after a safety copy (and logs it).
    Outcome o = run_tamro({"call", "get_setup_status"}, {{"TAMRO_DATA_DIR", data.string()}, {"TAMRO_LOG", "info"}});
    EXPECT_EQ(o.exit_code, 0) << o.err;
    EXPECT_FALSE(fs::exists(data / "tamro.db.restore-pending"));
    EXPECT_EQ(names_starting(data, "tamro.db.bak-prerestore-").size(), 1u);
    EXPECT_FALSE(names_starting(data / "logs", "tamro.log.").empty());
    for (const char* name : {"backup-index.json", "tamro.db.copies", "serve.port"})
        EXPECT_TRUE(fs::exists(data / name)) << name;

    EXPECT_EQ(open_to_others(shop), std::vector<std::string>{});
    EXPECT_EQ(mode_of(data), 0700u);
    EXPECT_EQ(mode_of(shop), 0700u);
    EXPECT_EQ(mode_of(backup), 0600u);
    EXPECT_EQ(mode_of(csv), 0644u);
}

// A store an earlier release left readable by others (its folder 0755, the
// store and the day's log 0644) and one migration behind: the start makes
// the store and the log the owner's alone, writes the pre-upgrade copy so,
// and closes the folder of the usual place, but not a folder the user named.
TEST(FileModes, AStoreAnEarlierReleaseLeftOpenIsClosedToOthers) {
    ScopedUmask mask(022);
    struct Case {
        const char* name;
        bool named;  // by TAMRO_DATA_DIR
        mode_t folder_after;
    };
    for (const Case& c : {Case{"the usual place", false, 0700}, Case{"a folder the user named", true, 0755}}) {
        SCOPED_TRACE(c.name);
        TempDir t;
        const fs::path data = c.named ? t.path / "mine" : t.path / "xdg" / "tamro";
        std::map<std::string, std::string> env = {{"TAMRO_LOG", "info"}};  // the day's log is written
        if (c.named) {
            env["TAMRO_DATA_DIR"] = data.string();
        } else {
            env["TAMRO_DATA_DIR"] = "";
            env["XDG_DATA_HOME"] = (t.path / "xdg").string();
        }
        fs::create_directories(data / "logs");
        const std::string db_path = (data / "tamro.db").string();
        {
            auto conn = open_database(db_path);
            ASSERT_TRUE(conn.ok());
            const auto& all = db::program_migrations();
            ASSERT_TRUE(db::run_migrations_with(*conn, db_path, {all.begin(), all.end() - 1}).ok());
        }
        const std::string day = utc_today();
        const fs::path log = data / "logs" / log::file_name_for(day);
        write_file(log.string(), "a line of an earlier release\n");
        for (const auto& [path, mode] : {std::pair{data, 0755}, {data / "logs", 0755}, {fs::path(db_path), 0644},
                                         {log, 0644}})
            ASSERT_EQ(::chmod(path.c_str(), static_cast<mode_t>(mode)), 0) << path;

        Outcome o = run_tamro({"call", "get_setup_status"}, env);
        EXPECT_EQ(o.exit_code, 0) << o.err;
        EXPECT_EQ(mode_of(db_path), 0600u);
        const std::vector<std::string> copies = names_starting(data, "tamro.db.bak-");
        ASSERT_EQ(copies.size(), 1u);
        EXPECT_EQ(mode_of(data / copies[0]), 0600u);
        if (utc_today() == day) EXPECT_EQ(mode_of(log), 0600u);
        EXPECT_EQ(mode_of(data), c.folder_after);
    }
}

}  // namespace
}  // namespace tamro::testing
