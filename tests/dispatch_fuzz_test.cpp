// Every registered command against seeded, bounded mutations of plausible
// argument objects, in process against a real database set up by setup_app.
// Each reply must be a success or one of the two error shapes (a plain
// string, or {"kind", "message"} with a known kind and its prefix); no body
// may throw, leave a transaction open or damage the database. Texts hold
// NULs and other control characters (none may be stored), file arguments
// name devices, a FIFO and the store's own files (the store must open
// afterwards as it was), and each command's request also goes through the
// shells' parser nested far too deep (refused there).
//
// Plausible arguments are found by asking the decoder: starting from a guess
// per key, each "missing field `x`" or "invalid type: ..., expected y" reply
// fills in or corrects one field until the arguments decode.
//
// TAMRO_FUZZ_ROUNDS (default 12) sets the mutations per command and phase;
// TAMRO_FUZZ_SEED changes the seed.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "commands/registry.h"
#include "lib.h"
#include "shell/envelope.h"
#include "test_util.h"
#include "util/json.h"

namespace tamro::testing {
namespace {

// Commands whose effects reach outside the data folder: the process itself,
// printers, mail, messaging, the GST provider, catalogue downloads.
bool outside_effects(const std::string& name) {
    // Exact names are checked first; any name starting with one of the prefixes below is also
    // skipped, so every print_ command is skipped whether or not it is listed here.
    static const std::set<std::string> names = {"restart_app", "print_window", "print_bill", "list_printers",
                                                "import_external_catalog"};
    static const char* prefixes[] = {"smtp_", "whatsapp_", "einvoice_", "ewb_", "print_"};
    if (names.count(name)) return true;
    for (const char* p : prefixes)
        if (name.rfind(p, 0) == 0) return true;
    return false;
}

// Case-insensitive substring test. Only the key is lowercased, byte by byte through unsigned char
// so bytes above 0x7f never reach tolower as negative values. The needle is searched as given, so
// callers pass it in lower case.
bool lower_contains(const std::string& s, const char* what) {
    std::string l;
    for (char c : s) l += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return l.find(what) != std::string::npos;
}

// Keys and fields that name files: they always point into the test's folder.
bool names_a_file(const std::string& key) {
    // A key counts as a file name if any of these words appears anywhere in it, e.g. "csvPath" or
    // "target_dir". A key such as "sourceId" counts too, so it gets a sandbox path rather than an
    // id.
    for (const char* w : {"path", "file", "dir", "folder", "target", "source", "output", "dest", "location"})
        if (lower_contains(key, w)) return true;
    return false;
}

// State for one phase's walk: the context every handler runs against, the generator every random
// choice draws from, and faults gathered rather than failed at once, so one walk reports every
// offending command; calls counts handler runs and parser round trips.
struct Fuzzer {
    Ctx& ctx;
    std::string sandbox;   // where file arguments point
    std::string data_dir;  // the installation's own folder, which must come through untouched
    std::mt19937_64 rng;
    // Text of each fault found, turned into test failures only after the whole phase has run.
    std::vector<std::string> faults;
    size_t calls = 0;

    // A name inside the sandbox carrying one of 1000 random numbers, e.g. sandbox + "/f417.out".
    // The suffix is appended raw, so mutations can put invalid bytes or long runs into the last
    // path component.
    std::string file_arg(const std::string& suffix = "") {
        return sandbox + "/f" + std::to_string(rng() % 1000) + suffix;
    }

    // First guess for a text field from its name alone. Order matters because a key can match
    // several tests: "state_id" hits "state" before "id" and gets "27"; "from" and "to" must match
    // exactly.
    Json guess_string(const std::string& name) {
        if (names_a_file(name)) return file_arg(".out");
        if (lower_contains(name, "date") || lower_contains(name, "expiry") || lower_contains(name, "as_on") ||
            name == "from" || name == "to" || lower_contains(name, "_on") || lower_contains(name, "older"))
            return "2026-04-01";
        if (lower_contains(name, "email")) return "owner@example.in";
        if (lower_contains(name, "gstin")) return "27ABCDE1234F1Z5";
        if (lower_contains(name, "state")) return "27";
        if (lower_contains(name, "id")) return "0190a5c8-0000-7000-8000-000000000001";
        if (lower_contains(name, "amount") || lower_contains(name, "rate") || lower_contains(name, "mrp") ||
            lower_contains(name, "price") || lower_contains(name, "percent") || lower_contains(name, "total"))
            return "10.00";
        return "x";
    }

    // Starting value per top-level key: a few names are known records, a flag or a width, and
    // everything else starts as a string that plausible() corrects from the decoder's replies.
    Json guess(const std::string& name) {
        static const std::set<std::string> records = {"input", "query", "range", "request", "config"};
        if (records.count(name)) return Json::object();
        if (name == "onlyActive") return true;
        if (name == "columns") return 40;
        return guess_string(name);
    }

    // Turns the type named after "expected" in a decode error into a value of that type. Struct
    // types start as empty objects whose fields are filled later through "missing field" replies.
    // Any unknown type gives null, which makes plausible() stop refining that key.
    Json sample_of(const std::string& expected, const std::string& name) {
        if (expected.rfind("struct ", 0) == 0) return Json::object();
        if (expected == "a string") return guess_string(name);
        if (expected == "a boolean") return false;
        if (expected == "f64") return 1.5;
        if (expected == "a sequence") return Json::array();
        if (expected == "i64" || expected == "i32" || expected == "i16" || expected == "u64" || expected == "u32" ||
            expected == "u16" || expected == "u8" || expected == "an integer")
            return 1;
        return nullptr;
    }

    // Every handler call in the walk goes through here. An exception is recorded as a fault and
    // answered with a failed reply holding the string "exception", which skips the shape checks;
    // plausible() then stops on it, since that text lacks the decode marker.
    Reply run(const std::string& name, const CommandEntry& e, const Json& args) {
        ++calls;
        Reply r;
        try {
            r = e.handler(ctx, args);
        } catch (const std::exception& ex) {
            faults.push_back(name + " threw " + ex.what() + " for " + summary(args));
            return Reply{false, Json("exception")};
        } catch (...) {
            faults.push_back(name + " threw a non-standard exception for " + summary(args));
            return Reply{false, Json("exception")};
        }
        check_shape(name, args, r);
        return r;
    }

    // One-line dump for fault messages: invalid UTF-8 is replaced rather than making dump throw,
    // and the text is cut to 300 characters.
    static std::string summary(const Json& args) {
        std::string s = args.dump(-1, ' ', false, Json::error_handler_t::replace);
        if (s.size() > 300) s = s.substr(0, 300) + "...";
        return s;
    }

    // Three checks per reply. The envelope for the shells must parse as a two-member object with
    // "ok". A failure must be a plain string or exactly {kind, message}, with the message starting
    // with its kind's prefix, e.g. "NotFound" with "not found: ...". The connection must be back
    // in autocommit mode.
    void check_shape(const std::string& name, const Json& args, const Reply& r) {
        static const std::map<std::string, std::string> prefix = {
            {"Db", "database error: "},        {"Migration", "migration error: "}, {"Io", "io error: "},
            {"Serde", "serialization error: "}, {"Validation", "validation: "},    {"NotFound", "not found: "},
            {"Internal", "internal: "}};
        const std::string env = reply_envelope(r);
        // With exceptions off, unparsable text yields a discarded value, which fails is_object().
        Json back = Json::parse(env, nullptr, false);
        if (!back.is_object() || back.size() != 2 || !back.contains("ok"))
            faults.push_back(name + ": the envelope is not JSON: " + env.substr(0, 200));
        if (!r.ok) {
            bool good = r.value.is_string();
            if (r.value.is_object() && r.value.size() == 2 && r.value.contains("kind") && r.value.contains("message") &&
                r.value["kind"].is_string() && r.value["message"].is_string()) {
                auto p = prefix.find(r.value["kind"].get<std::string>());
                good = p != prefix.end() && r.value["message"].get<std::string>().rfind(p->second, 0) == 0;
            }
            if (!good) faults.push_back(name + ": error of no known shape " + summary(r.value) + " for " + summary(args));
        }
        // sqlite3_get_autocommit is zero while a transaction is open. Rolling back after recording
        // the fault stops one leaked transaction from being charged to every later command.
        if (!sqlite3_get_autocommit(ctx.db.conn.get())) {
            faults.push_back(name + " left a transaction open for " + summary(args));
            char* msg = nullptr;
            sqlite3_exec(ctx.db.conn.get(), "ROLLBACK", nullptr, nullptr, &msg);
            sqlite3_free(msg);
        }
    }

    // Arguments that decode, as far as the decoder's replies lead.
    Json plausible(const std::string& name, const CommandEntry& e) {
        // Starts from guess() for each key, then refines one key at a time. Each step runs the
        // handler and reads its decode error: "missing field" adds that field to the innermost
        // record being built, and "invalid type ... expected T" replaces the last field set with a
        // sample of T. Each key gets at most 80 steps.
        Json args = Json::object();
        for (const auto& k : e.keys) args[k] = guess(k);
        for (const auto& key : e.keys) {
            // Decode errors for this key start with this text. Any other reply means the key now
            // decodes or the command failed for another reason, so the loop moves on to the next
            // key.
            const std::string marker = "invalid args `" + key + "` for command `" + name + "`: ";
            // Paths of the records being filled, innermost last. A struct sample pushes its path,
            // so fields a nested record lacks are added inside it.
            std::vector<Json::json_pointer> objects = {Json::json_pointer("/" + key)};
            // Path of the most recently set field: the one an "invalid type" reply is taken to be
            // about.
            Json::json_pointer last("/" + key);
            std::string last_reason;
            int repeats = 0;
            for (int step = 0; step < 80; ++step) {
                Reply r = run(name, e, args);
                if (r.ok || !r.value.is_string()) break;
                const std::string text = r.value.get<std::string>();
                if (text.rfind(marker, 0) != 0) break;  // this key decodes; a later one does not
                const std::string reason = text.substr(marker.size());
                // The same reason three times running (repeats reaches 2) means the innermost
                // record is the wrong place for the field. The walk pops to the outer record, or
                // stops when only the key itself is left.
                repeats = reason == last_reason ? repeats + 1 : 0;
                last_reason = reason;
                if (repeats >= 2) {
                    if (objects.size() <= 1) break;
                    objects.pop_back();  // the field belongs to an outer record
                }
                const std::string mf = "missing field `";
                if (reason.rfind(mf, 0) == 0) {
                    // The field is the text between the backticks, e.g. "missing field `code`"
                    // gives "code".
                    std::string field = reason.substr(mf.size(), reason.find('`', mf.size()) - mf.size());
                    Json::json_pointer at = objects.back() / field;
                    if (!args[objects.back()].is_object()) break;
                    // If the record already has that field, the decoder is asking about an
                    // enclosing record, so the walk steps out one level.
                    if (args[objects.back()].contains(field)) {
                        if (objects.size() <= 1) break;
                        objects.pop_back();
                        at = objects.back() / field;
                        if (!args[objects.back()].is_object()) break;
                    }
                    args[at] = guess_string(field);
                    last = at;
                    continue;
                }
                // E.g. "invalid type: string \"x\", expected a boolean" gives "a boolean"; 11 is
                // the length of ", expected ".
                size_t ex = reason.rfind(", expected ");
                if (ex == std::string::npos) break;
                std::string expected = reason.substr(ex + 11);
                // The sample is chosen by the last field's name, or by the key itself while
                // nothing nested has been set.
                Json sample = sample_of(expected, last.empty() ? key : last.back());
                // Stops when the type is unknown or the same sample is already in place, since
                // setting it again could not change the reply.
                if (sample.is_null() || args[last] == sample) break;
                args[last] = sample;
                // A new record becomes the innermost one, so the fields it lacks are added inside
                // it.
                if (sample.is_object()) objects.push_back(last);
            }
        }
        return args;
    }

    // ---- mutations -------------------------------------------------------------

    std::string invalid_utf8() {
        static const char* bad[] = {"\xff", "\xc3\x28", "\xe2\x82", "\xed\xa0\x80", "\xf8\x88\x80\x80\x80", "\xc0\xaf"};
        // The bad bytes sit between ASCII letters, in the middle of the text rather than at either
        // end.
        return std::string("ab") + bad[rng() % 6] + "cd";
    }

    Json odd_number() {
        // Both 64-bit integer extremes, the unsigned maximum, one past the 32-bit maximum, minus
        // one and zero, doubles near the largest magnitude, the smallest positive double, 0.1, NaN
        // and infinity.
        static const Json nums[] = {std::numeric_limits<int64_t>::min(),
                                    std::numeric_limits<int64_t>::max(),
                                    std::numeric_limits<uint64_t>::max(),
                                    static_cast<int64_t>(std::numeric_limits<int32_t>::max()) + 1,
                                    -1,
                                    0,
                                    1e308,
                                    -1e308,
                                    4.9e-324,
                                    0.1,
                                    std::numeric_limits<double>::quiet_NaN(),
                                    std::numeric_limits<double>::infinity()};
        // The sizeof ratio is the table's length, so entries can be added without other changes.
        return nums[rng() % (sizeof nums / sizeof nums[0])];
    }

    Json odd_string() {
        // Draws 0 to 10, and 8 falls to the default. Covers empty and blank text, a 256 KiB
        // string, 70000 digits, invalid UTF-8, an embedded NUL, SQL text, an impossible calendar
        // day, a tiny negative amount, and control characters.
        switch (rng() % 11) {
            case 9: return "bell\x07inside";
            case 10: return "tab\tand\nline";
            case 0: return "";
            case 1: return "   ";
            case 2: return std::string(256u * 1024u, 'a');
            case 3: return std::string(70000, '9');
            case 4: return invalid_utf8();
            // Passing the length 10 keeps the NUL and the text after it; without it the string
            // would end at the NUL.
            case 5: return std::string("nul\0inside", 10);
            case 6: return "'; DROP TABLE branches; --";
            case 7: return "2026-02-30";
            default: return "-0.005";
        }
    }

    // Wraps the value depth times, alternating {"a": ...} and [...]. E.g. depth 2: step 0 gives
    // {"a":"bottom"}, step 1 gives [{"a":"bottom"}].
    Json deep(int depth) {
        Json j = "bottom";
        for (int i = 0; i < depth; ++i) j = (i % 2) ? Json::array({j}) : Json{{"a", j}};
        return j;
    }

    // Redraws until the replacement's JSON type differs from v's. type() tells signed, unsigned
    // and floating numbers apart, so an integer replaced by a double counts as a different type.
    Json wrong_type(const Json& v) {
        for (;;) {
            Json w;
            switch (rng() % 6) {
                case 0: w = odd_string(); break;
                case 1: w = odd_number(); break;
                case 2: w = (rng() % 2) == 0; break;
                case 3: w = Json::array({1, "two", nullptr}); break;
                case 4: w = Json{{"unexpected", 1}}; break;
                default: w = deep(150); break;
            }
            if (w.type() != v.type()) return w;
        }
    }

    // One value in place of a file name: still inside the sandbox.
    Json file_mutation() {
        // Draws 0 to 8. Cases 5 and 6 both give the store's own files, and 7 and 8 fall to the
        // default: a path whose parent folders do not exist.
        switch (rng() % 9) {
            case 0: return file_arg(invalid_utf8());
            case 1: return file_arg(std::string(300, 'n'));
            case 2: return sandbox;  // a folder, not a file
            case 3: return file_arg(".csv");
            case 4: {  // devices that never end or never take a byte, a FIFO nobody writes, a link to a device
                static const char* devices[] = {"/dev/zero", "/dev/full", "/dev/null", "/fifo", "/zero-link"};
                std::string d = devices[rng() % 5];
                // Entries starting "/d" are absolute device paths. "/fifo" and "/zero-link" are
                // made inside the sandbox by make_odd_files.
                return d[1] == 'd' ? d : sandbox + d;
            }
            case 5:
            case 6: {  // the store's own files, directly and through a link
                static const char* own[] = {"/tamro.db", "/tamro.db-wal", "/tamro.db-shm", "/tamro.db-journal",
                                            "/backup-index.json", "/logs/x.log"};
                // A quarter of the time this is the sandbox's link to the database, otherwise one
                // of the installation's files. After the phase, the test checks the log and index
                // contents and that the store opens again.
                return rng() % 4 == 0 ? sandbox + "/db-link" : data_dir + own[rng() % 6];
            }
            default: return sandbox + "/missing/sub/file.json";
        }
    }

    // The request as text through the shells' parser: nested past the
    // bound it is refused there; within it, it reads back as the same call.
    void through_the_parser(const std::string& name, const Json& args) {
        ++calls;
        // A third of requests nest 100000 deep, the rest 63 to 262 levels. Every one must be
        // refused, so the test needs the parser's limit to lie below 63.
        const size_t depth = rng() % 3 == 0 ? 100000 : 63 + rng() % 200;
        // Half the time plain brackets. Otherwise nested {"k": objects whose innermost value is a
        // string holding brackets, which are text, not nesting.
        std::string deep = rng() % 2 ? std::string(depth, '[') + std::string(depth, ']') : "";
        if (deep.empty()) {
            for (size_t i = 0; i < depth; ++i) deep += "{\"k\":";
            deep += "\"[[[\"" + std::string(depth, '}');
        }
        // The deep value sits under args.zz, so it starts two levels below the root.
        const std::string text = "{\"cmd\":" + Json(name).dump() + ",\"args\":{\"zz\":" + deep + "}}";
        shell::CallRequest refused = shell::parse_call_request(text);
        // Comparing with too_deep_error() requires a refusal for depth, not for any other reason.
        if (refused.error != shell::too_deep_error())
            faults.push_back(name + ": a request nested " + std::to_string(depth) + " deep was not refused: " +
                             summary(refused.error));
        // Mutated args may be null or an array; only object args make a well-formed call to send
        // through.
        if (!args.is_object()) return;
        const std::string args_text = args.dump(-1, ' ', false, Json::error_handler_t::replace);
        const std::string request = "{\"cmd\":" + Json(name).dump() + ",\"args\":" + args_text + "}";
        shell::CallRequest fine = shell::parse_call_request(request);
        // The request must parse unless the mutation itself, e.g. a deep() value, pushed it past
        // the bound, which nested_too_deeply reports.
        if (!fine.ok() && !shell::nested_too_deeply(request))
            faults.push_back(name + ": the parser refused " + summary(args) + ": " + summary(fine.error));
    }

    // Adds a path for every node, root first. Arrays add at most their first 8 elements, so one
    // long array cannot crowd out the other fields in the random pick.
    void collect(const Json& j, const Json::json_pointer& at, std::vector<Json::json_pointer>& out) {
        out.push_back(at);
        if (j.is_object())
            for (auto it = j.begin(); it != j.end(); ++it) collect(*it, at / it.key(), out);
        else if (j.is_array())
            for (size_t i = 0; i < j.size() && i < 8; ++i) collect(j[i], at / std::to_string(i), out);
    }

    // Makes one to three edits to a copy of args, each at a random node. Before each edit there is
    // a 1-in-40 chance of returning null, or the args wrapped in an array, instead.
    Json mutate(Json args) {
        int n = 1 + static_cast<int>(rng() % 3);
        for (int i = 0; i < n; ++i) {
            if (rng() % 40 == 0) return (rng() % 2) ? Json(nullptr) : Json::array({args});  // not an object at all
            std::vector<Json::json_pointer> nodes;
            collect(args, Json::json_pointer(), nodes);
            Json::json_pointer at = nodes[rng() % nodes.size()];
            // When the root is picked, an unknown key with an odd string is added rather than the
            // whole object being replaced.
            if (at.empty()) {
                args["zz_unknown_" + std::to_string(rng() % 100)] = odd_string();
                continue;
            }
            // Last path token. For an array element this is its index as text, which case 0 parses
            // back with stoul and which never counts as a file name.
            const std::string name = at.back();
            // A reference into args, so each case below edits args in place.
            Json& v = args[at];
            const bool file = names_a_file(name);
            // Eight edits: remove, null, wrong type, odd text, odd number, deep nesting, grow,
            // then empty-or-wrong. For file keys, file_mutation replaces the value wherever a
            // plain string would go.
            switch (rng() % 8) {
                case 0: {  // a missing key or element
                    Json& parent = args[at.parent_pointer()];
                    if (parent.is_object()) parent.erase(name);
                    else if (parent.is_array()) parent.erase(static_cast<size_t>(std::stoul(name)));
                    break;
                }
                case 1: v = nullptr; break;
                case 2: v = wrong_type(v); break;
                case 3: v = file ? file_mutation() : odd_string(); break;
                case 4: v = odd_number(); break;
                case 5: v = deep(100 + static_cast<int>(rng() % 100)); break;
                case 6:
                    if (v.is_object()) v["zz_extra"] = invalid_utf8();
                    else if (v.is_array()) v.push_back(v.empty() ? Json(1) : v[0]);
                    else v = file ? file_mutation() : Json(invalid_utf8());
                    break;
                default:
                    if (v.is_array()) v = Json::array();
                    else v = file ? file_mutation() : wrong_type(v);
                    break;
            }
        }
        return args;
    }
};

// Unset or empty gives the fallback. Other text goes through atoi, so text that is not a number
// reads as 0.
int env_int(const char* name, int fallback) {
    const char* v = std::getenv(name);
    if (!v || !*v) return fallback;
    return std::atoi(v);
}

// The odd files the file mutations name: a FIFO and a link to a device in
// the sandbox, a link to the installation's database, its log and index.
void make_odd_files(const TempDir& sandbox, const TempDir& data) {
    namespace fs = std::filesystem;
    // The sandbox is shared by both phases, and mkfifo and create_symlink fail when the name
    // exists, so entries left by the earlier phase are removed first.
    std::error_code ec;
    fs::remove(sandbox / "fifo", ec);
    fs::remove(sandbox / "zero-link", ec);
    fs::remove(sandbox / "db-link", ec);
    ASSERT_EQ(mkfifo((sandbox / "fifo").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", sandbox / "zero-link");
    // db-link points at this phase's database, so the second phase points it at the new
    // installation.
    fs::create_symlink(data / "tamro.db", sandbox / "db-link");
    fs::create_directories(data / "logs");
    // A known log line, which the test later requires to read back unchanged.
    write_file(data / "logs/x.log", "log line\n");
}

// One installation for one phase of the walk.
struct Installation {
    // Each phase constructs its own Installation, so the folder, database and app are fresh per
    // phase.
    TempDir dir;
    std::unique_ptr<App> app;

    // An ASSERT here returns from open() only, which is why callers wrap it in
    // ASSERT_NO_FATAL_FAILURE. The restart service is replaced so a command that reaches it fails
    // the test without ending the process.
    void open() {
        SetupOutcome setup = setup_app(dir.str(), Transport::Call);
        ASSERT_TRUE(setup.app) << (setup.error ? setup.error->display() : "");
        app = std::move(setup.app);
        app->services.restart = [] {
            ADD_FAILURE() << "a fuzzed command tried to restart the process";
            return Status(internal("no restart under test"));
        };
    }

    // "table.column" for every text column holding a C0 control character
    // other than tab and line breaks.
    std::vector<std::string> text_with_control_characters() {
        std::vector<std::string> out;
        sqlite3* c = app->db.conn.get();
        std::vector<std::pair<std::string, std::string>> columns;
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(c,
                           "SELECT m.name, p.name FROM sqlite_master m, pragma_table_info(m.name) p WHERE m.type = "
                           "'table' AND m.name NOT LIKE 'sqlite_%'",
                           -1, &s, nullptr);
        while (sqlite3_step(s) == SQLITE_ROW)
            columns.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)),
                                 reinterpret_cast<const char*>(sqlite3_column_text(s, 1)));
        sqlite3_finalize(s);
        for (const auto& [table, column] : columns) {
            // Names are double-quoted so keyword-like table or column names still work. The CAST
            // to BLOB hands the function raw bytes, including any after an embedded NUL.
            const std::string sql = "SELECT COUNT(*) FROM \"" + table + "\" WHERE typeof(\"" + column +
                                    "\") = 'text' AND has_control(CAST(\"" + column + "\" AS BLOB))";
            // has_control must exist on the connection before the statement using it is prepared.
            sqlite3_create_function(
                c, "has_control", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                [](sqlite3_context* ctx, int, sqlite3_value** v) {
                    const auto* p = static_cast<const unsigned char*>(sqlite3_value_blob(v[0]));
                    const int n = sqlite3_value_bytes(v[0]);
                    bool found = false;
                    // Stops at the first match, returning 1 if any byte is below 0x20 and is not
                    // tab, LF or CR.
                    for (int i = 0; i < n && !found; ++i) found = p[i] < 0x20 && p[i] != '\t' && p[i] != '\n' && p[i] != '\r';
                    sqlite3_result_int(ctx, found);
                },
                nullptr, nullptr);
            sqlite3_stmt* q = nullptr;
            // A statement that fails to prepare counts as no match; sqlite3_finalize accepts the
            // null statement left in that case.
            if (sqlite3_prepare_v2(c, sql.c_str(), -1, &q, nullptr) == SQLITE_OK && sqlite3_step(q) == SQLITE_ROW &&
                sqlite3_column_int(q, 0) > 0)
                out.push_back(table + "." + column);
            sqlite3_finalize(q);
        }
        return out;
    }

    std::string integrity() {
        char* msg = nullptr;
        std::string check;
        sqlite3_exec(
            app->db.conn.get(), "PRAGMA integrity_check",
            [](void* out, int, char** vals, char**) {
                *static_cast<std::string*>(out) += vals[0] ? vals[0] : "";
                return 0;
            },
            &check, &msg);
        sqlite3_free(msg);
        return check;
    }
};

// Walks every command once per phase: a store not yet set up, then a store
// set up with its administrator signed in (so bodies get past their first
// checks).
TEST(DispatchFuzz, EveryCommandAnswersMutatedArgumentsWithAKnownReplyShape) {
    // One sandbox serves both phases; make_odd_files resets its odd entries each phase.
    TempDir sandbox;
    const int rounds = env_int("TAMRO_FUZZ_ROUNDS", 12);
    const uint64_t seed = static_cast<uint64_t>(env_int("TAMRO_FUZZ_SEED", 20261212));
    const Registry& table = command_table();
    const std::vector<std::string> names = table.names();
    ASSERT_FALSE(names.empty());
    size_t calls = 0;
    size_t fuzzed = 0;

    // Runs the not-set-up phase first, then the set-up one, each on its own installation.
    for (const bool set_up : {false, true}) {
        SCOPED_TRACE(set_up ? "after setup" : "before setup");
        Installation inst;
        ASSERT_NO_FATAL_FAILURE(inst.open());
        Ctx ctx = inst.app->ctx();
        // complete_setup and login must both succeed, or the phase stops. Both go through dispatch
        // with the same ctx the fuzzer then uses.
        if (set_up) {
            Json setup_args = {{"input",
                                {{"name", "Sharma Medicals"},
                                 {"code", "MAIN"},
                                 {"admin_username", "admin"},
                                 {"admin_full_name", "R. Sharma"},
                                 {"admin_email", "owner@example.in"},
                                 {"admin_password", "fuzz-pass"}}}};
            Reply done = dispatch(ctx, "complete_setup", setup_args);
            ASSERT_TRUE(done.ok) << done.value.dump();
            Reply in = dispatch(ctx, "login", {{"input", {{"username", "admin"}, {"password", "fuzz-pass"}}}});
            ASSERT_TRUE(in.ok) << in.value.dump();
        }
        // The brace initialisation follows member order: ctx, sandbox, data folder, generator,
        // faults, calls.
        Fuzzer fz{ctx, sandbox.str(), inst.dir.str(), std::mt19937_64(seed), {}, 0};
        ASSERT_NO_FATAL_FAILURE(make_odd_files(sandbox, inst.dir));
        for (const auto& name : names) {
            if (outside_effects(name)) continue;
            const CommandEntry* e = table.find(name);
            ASSERT_NE(e, nullptr);
            // Reseeding from the command's name and the phase makes each command's walk
            // reproducible on its own, whichever commands came before it.
            fz.rng.seed(seed ^ std::hash<std::string>{}(name) ^ (set_up ? 1u : 0u));
            auto t0 = std::chrono::steady_clock::now();
            Json base = fz.plausible(name, *e);
            // Each round mutates the same plausible base, so edits never pile up across rounds.
            for (int i = 0; i < rounds; ++i) fz.run(name, *e, fz.mutate(base));
            // One more mutated request per command goes through the shells' parser rather than the
            // handler.
            fz.through_the_parser(name, fz.mutate(base));
            ++fuzzed;
            if (std::getenv("TAMRO_FUZZ_VERBOSE"))
                std::printf("%-40s %6lld ms  %s\n", name.c_str(), (long long)std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count(), Fuzzer::summary(base).c_str());
        }
        // Faults become failures only now, one per fault, after every command in the phase has
        // run.
        for (const auto& f : fz.faults) ADD_FAILURE() << f;
        EXPECT_EQ(inst.integrity(), "ok");
        // Any control character a fuzzed text carried must not have been stored in any column.
        for (const auto& where : inst.text_with_control_characters()) ADD_FAILURE() << "stored control character in " << where;
        EXPECT_EQ(read_file(inst.dir / "logs/x.log"), "log line\n");
        // The index is checked only if some command created it; it must still parse as an object
        // with "entries".
        if (std::filesystem::exists(inst.dir / "backup-index.json"))
            EXPECT_TRUE(Json::parse(read_file(inst.dir / "backup-index.json"), nullptr, false).contains("entries"));
        calls += fz.calls;

        // The store still opens: nothing wrote over its files.
        {
            // Opens the same folder a second time while the phase's app is still open, and this
            // must succeed.
            SetupOutcome again = setup_app(inst.dir.str(), Transport::Call);
            EXPECT_TRUE(again.app) << (again.error ? again.error->display() : "");
        }

        // The dispatcher's own refusals, and its lock, on the same installation.
        for (const char* odd : {"", "GET_SETUP_STATUS", "get_setup_status ", "\xff\xfe", "__shell.open_url"}) {
            Reply r = dispatch(ctx, odd, Json::object());
            EXPECT_FALSE(r.ok);
            EXPECT_EQ(r.value, Json("Command " + std::string(odd) + " not found"));
            EXPECT_NO_THROW(reply_envelope(r));
        }
    }
    // RecordProperty puts these counts into the test report.
    RecordProperty("commands_fuzzed", static_cast<int>(fuzzed));
    RecordProperty("calls", static_cast<int>(calls));
    std::printf("[ fuzz     ] %zu command walks, %zu calls\n", fuzzed, calls);
}

}  // namespace
}  // namespace tamro::testing
