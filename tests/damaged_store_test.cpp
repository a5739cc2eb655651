// A store file whose pages are damaged (a disk fault, a copy taken while it
// was written) is told in words wherever it is met: at the start, and at
// each command that reads the damage, through `tamro call` and `serve`. The
// words say what to do and where the backups are; the library's own text
// ("database disk image is malformed", "file is not a database") is kept in
// the log file, once per process, and never reaches the user.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "shell/http.h"
#include "shell_process.h"
#include "test_util.h"
#include "util/json.h"

namespace tamro::testing {
namespace {

namespace fs = std::filesystem;

Json cmd(const std::string& name, const Json& args = Json::object()) { return {{"cmd", name}, {"args", args}}; }

std::string stream_of(const std::vector<Json>& calls) {
    std::string text;
    for (const Json& c : calls) text += c.dump() + "\n";
    return text;
}

std::vector<Json> lines_of(const std::string& out) {
    std::vector<Json> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) lines.push_back(Json::parse(line, nullptr, false));
    return lines;
}

const Json kLogin = cmd("login", {{"input", {{"username", "admin"}, {"password", "admin-pass"}}}});

// How many times `text` is in the data folder's log files.
size_t in_logs(const std::string& data, const std::string& text) {
    size_t n = 0;
    std::error_code ec;
    for (const auto& f : fs::directory_iterator(fs::path(data) / "logs", ec)) {
        const std::string body = read_file(f.path().string());
        for (size_t at = body.find(text); at != std::string::npos; at = body.find(text, at + 1)) ++n;
    }
    return n;
}

// The SQLite root page of `table` and the page size, read before the damage.
std::pair<int, int> root_page(const std::string& db, const std::string& table) {
    sqlite3* c = nullptr;
    EXPECT_EQ(sqlite3_open_v2(db.c_str(), &c, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    // Everything in the main file, so that the damage is what is read.
    EXPECT_EQ(sqlite3_exec(c, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr), SQLITE_OK);
    int root = 0, page_size = 0;
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(c, "SELECT rootpage, (SELECT page_size FROM pragma_page_size) FROM sqlite_schema WHERE name = ?1",
                       -1, &s, nullptr);
    sqlite3_bind_text(s, 1, table.c_str(), -1, SQLITE_TRANSIENT);
    if (sqlite3_step(s) == SQLITE_ROW) {
        root = sqlite3_column_int(s, 0);
        page_size = sqlite3_column_int(s, 1);
    }
    sqlite3_finalize(s);
    sqlite3_close(c);
    EXPECT_GT(root, 1) << table;
    return {root, page_size};
}

void overwrite(const std::string& file, std::streamoff at, size_t length) {
    std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(at);
    const std::string garbage(length, '\x5a');
    f.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
    ASSERT_TRUE(f.good()) << file;
}

// Garbage over the first page of `table`'s b-tree.
void damage_table(const std::string& db, const std::string& table) {
    const auto [root, page_size] = root_page(db, table);
    overwrite(db, static_cast<std::streamoff>(root - 1) * page_size, static_cast<size_t>(page_size));
}

// Garbage over the file's header: no database at all to SQLite.
void damage_header(const std::string& db) {
    (void)root_page(db, "users");  // checkpointed first
    overwrite(db, 0, 100);
}

struct DamagedStore : ::testing::Test {
    TempDir dir;
    const std::string data = dir / "data";
    const std::string db = data + "/tamro.db";
    const std::string backup = dir / "backups/before.db";

    std::map<std::string, std::string> env() const { return {{"TAMRO_DATA_DIR", data}, {"TAMRO_LOG", "warn"}}; }

    // A store in use: set up, a customer, and a backup made from the page.
    void SetUp() override {
        Json setup{{"name", "Sharma Medicals"}, {"code", "MAIN"}, {"admin_username", "admin"},
                   {"admin_full_name", "R. Sharma"}, {"admin_email", "owner@example.in"},
                   {"admin_password", "admin-pass"}};
        Outcome made = run_tamro({"call"}, env(),
                                 stream_of({cmd("complete_setup", {{"input", setup}}), kLogin,
                                            cmd("create_customer", {{"input", {{"name", "Anita Desai"}}}}),
                                            cmd("create_backup", {{"targetPath", backup}})}));
        ASSERT_EQ(made.exit_code, 0) << made.err;
        for (const Json& reply : lines_of(made.out)) ASSERT_EQ(reply["ok"], true) << reply.dump();
    }

    // What the words must hold: what happened, what to do, and where the
    // backups are; never the library's text.
    void expect_told(const std::string& text, const std::string& where) const {
        for (const std::string& part :
             {std::string("The store file is damaged and cannot be read."), std::string("Save nothing more"),
              std::string("restore the latest backup"), "Data folder: " + data, backup,
              std::string("tamro.db.restore-pending"), std::string("tamro.db.bak-*")})
            EXPECT_NE(text.find(part), std::string::npos) << where << " lacks \"" << part << "\":\n" << text;
        for (const char* library : {"malformed", "not a database", "disk image"})
            EXPECT_EQ(text.find(library), std::string::npos) << where << " says \"" << library << "\":\n" << text;
    }

    // A command's failure: kind Db, the code the page knows it by, the words.
    void expect_damage_reply(const Json& error, const std::string& where) const {
        ASSERT_TRUE(error.is_object()) << where << ": " << error.dump();
        EXPECT_EQ(error["kind"], "Db") << where;
        EXPECT_EQ(error.value("code", ""), "StoreDamaged") << where << ": " << error.dump();
        expect_told(error.value("message", ""), where);
    }
};

TEST_F(DamagedStore, APageACommandMeetsIsToldInWordsThroughCallAndServe) {
    damage_table(db, "customers");

    // The stream: the start and the sign-in do not touch the damage; each
    // list that meets it is told, standard error says it once, and the log
    // file has the library's text once.
    Outcome stream = run_tamro({"call"}, env(),
                               stream_of({kLogin, cmd("list_customers"), cmd("list_customers")}));
    EXPECT_EQ(stream.exit_code, 0) << stream.err;
    std::vector<Json> replies = lines_of(stream.out);
    ASSERT_EQ(replies.size(), 3u) << stream.out;
    EXPECT_EQ(replies[0]["ok"], true) << replies[0].dump();
    for (size_t i = 1; i < 3; ++i) {
        EXPECT_EQ(replies[i]["ok"], false);
        expect_damage_reply(replies[i]["error"], "stream reply " + std::to_string(i));
    }
    expect_told(stream.err, "the stream's stderr");
    const std::string said = "tamro: The store file is damaged";
    EXPECT_EQ(stream.err.find(said), stream.err.rfind(said)) << stream.err;
    EXPECT_EQ(in_logs(data, "database disk image is malformed"), 1u);

    // One command: its error on stdout, the words on stderr, exit 1.
    Outcome one = run_tamro({"call", "list_customers"}, env());
    EXPECT_EQ(one.exit_code, 1);
    expect_damage_reply(Json::parse(one.out, nullptr, false), "one command's reply");
    expect_told(one.err, "one command's stderr");
    EXPECT_EQ(in_logs(data, "database disk image is malformed"), 2u);

    // `serve`: the list runs on a reader of its own; told the same.
    Server server;
    ASSERT_TRUE(server.start(data)) << server.url;
    httplib::Client client("127.0.0.1", server.port);
    client.set_read_timeout(60, 0);
    const httplib::Headers headers{{"X-Tamro-Token", server.token}};
    for (const Json& c : {kLogin, cmd("list_customers"), cmd("list_customers")}) {
        auto res = client.Post(("/api/invoke/" + c["cmd"].get<std::string>()).c_str(), headers, c["args"].dump(),
                               "application/json");
        ASSERT_TRUE(res) << c.dump();
        Json reply = Json::parse(res->body, nullptr, false);
        if (c["cmd"] == "login") EXPECT_EQ(reply["ok"], true) << res->body;
        else expect_damage_reply(reply["error"], "serve's reply");
    }
    EXPECT_EQ(server.stop(), 0);
    EXPECT_EQ(in_logs(data, "database disk image is malformed"), 3u);
}

// Damage the start itself meets stops it in words (the window shows them
// in its start-up dialog), and the way back the words give works.
TEST_F(DamagedStore, DamageMetAtTheStartIsToldInWordsAndTheWayBackWorks) {
    struct Case {
        const char* name;
        void (*damage)(const std::string& db);
        const char* library_text;
    };
    const Case cases[] = {
        {"a garbage header", damage_header, "file is not a database"},
        {"a damaged page of the schema history", [](const std::string& d) { damage_table(d, "refinery_schema_history"); },
         "database disk image is malformed"},
    };
    const std::string clean = dir / "clean.db";
    fs::copy_file(db, clean);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* companion : {"-wal", "-shm"}) fs::remove(db + companion);
        fs::copy_file(clean, db, fs::copy_options::overwrite_existing);
        c.damage(db);
        fs::remove_all(fs::path(data) / "logs");

        Outcome call = run_tamro({"call", "get_setup_status"}, env());
        EXPECT_EQ(call.exit_code, 1);
        EXPECT_EQ(call.out, "");
        EXPECT_NE(call.err.find("Tamro could not start"), std::string::npos) << call.err;
        expect_told(call.err, "call's start");
        // The store is not offered for deletion as if it were test data.
        EXPECT_EQ(call.err.find("rename or delete"), std::string::npos) << call.err;

        Outcome serve = run_tamro({"serve", "--port", "0"}, env());
        EXPECT_EQ(serve.exit_code, 1);
        expect_told(serve.err, "serve's start");
        EXPECT_EQ(in_logs(data, c.library_text), 2u) << "once for each of the two starts";
    }

    // The way back: the backup copied in under the name the words give is
    // put in place at the next start, and the damaged file is kept.
    fs::copy_file(backup, data + "/tamro.db.restore-pending");
    Outcome restored = run_tamro({"call"}, env(), stream_of({kLogin, cmd("list_customers")}));
    EXPECT_EQ(restored.exit_code, 0) << restored.err;
    std::vector<Json> replies = lines_of(restored.out);
    ASSERT_EQ(replies.size(), 2u) << restored.out;
    EXPECT_EQ(replies[1]["ok"], true) << replies[1].dump();
    EXPECT_NE(replies[1].dump().find("Anita Desai"), std::string::npos) << replies[1].dump();
    bool kept = false;
    for (const auto& f : fs::directory_iterator(data))
        kept = kept || f.path().filename().string().rfind("tamro.db.bak-prerestore-", 0) == 0;
    EXPECT_TRUE(kept);
}

}  // namespace
}  // namespace tamro::testing
