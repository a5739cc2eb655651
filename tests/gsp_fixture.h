// A store with posted bills and a stand-in GST provider: an HTTPS server of
// our own on 127.0.0.1 (test CA through TAMRO_TEST_CA_FILE) answering each
// path with a scripted reply and keeping every request whole. Also the
// check of a document against a JSON Schema of tests/schemas/ by
// python3-jsonschema.
#pragma once

#include <map>
#include "build_paths.h"
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "bill_fixture.h"
#include "net_fixture.h"

namespace tamro::testing {

struct GspRequest {
    std::string method, target, authorization, content_type, gstin, body;
    size_t header_count = 0;
    bool db_lock_free = false;  // the store's lock was free while the provider was being called
};

struct GspScript {
    int status = 200;
    std::string body;
    std::string location;  // sent with a 3xx
    bool cut = false;      // promise 100 bytes, send 7, close: a broken stream
    int delay_ms = 0;      // wait before answering
    std::string retry_after;  // sent as Retry-After when not empty
};

struct GspStore : BillStore {
    static constexpr const char* kToken = " tok-GSP 7f3e";  // sent exactly as stored, blanks included
    static constexpr const char* kSellerGstin = "27AAPFU0939F1ZV";

    std::unique_ptr<TlsLoopback> gsp;
    std::mutex mu;
    std::vector<GspRequest> seen;
    std::map<std::string, GspScript> script;  // by path after /api/
    std::optional<ScopedEnv> ca, timeout, proxy, proxy_upper, all_proxy;
    std::string product_id;

    void SetUp() override {
        BillStore::SetUp();
        if (HasFatalFailure()) return;
        ca.emplace("TAMRO_TEST_CA_FILE", TestCerts::get().ca());
        timeout.emplace("TAMRO_TEST_NET_TIMEOUT_MS", "3000");
        // A proxy named by the environment is never used: these point nowhere.
        proxy.emplace("https_proxy", "http://127.0.0.1:9");
        proxy_upper.emplace("HTTPS_PROXY", "http://127.0.0.1:9");
        all_proxy.emplace("ALL_PROXY", "http://127.0.0.1:9");
        serve("server");
        exec("UPDATE branches SET address = '12 MG Road, Camp, Pune 411001', phone = '020-2612-0000', email = "
             "'shop@example.in' WHERE id = '" + branch_id + "'");
        product_id = product("Amoxicillin 500");
        stock(product_id, "AMX1", 100);
    }
    void serve(const std::string& cert) {
        gsp = std::make_unique<TlsLoopback>(cert);
        auto answer = [this](const httplib::Request& req, httplib::Response& res) {
            bool free = app->db.mu.try_lock();
            if (free) app->db.mu.unlock();
            GspScript s;
            {
                std::lock_guard<std::mutex> g(mu);
                seen.push_back({req.method, req.target, req.get_header_value("Authorization"),
                                req.get_header_value("Content-Type"), req.get_header_value("gstin"), req.body,
                                req.headers.size(), free});
                std::string path = req.path.starts_with("/api/") ? req.path.substr(5) : req.path;
                auto it = script.find(path);
                s = it == script.end() ? GspScript{404, "no such path"} : it->second;
            }
            if (s.delay_ms) std::this_thread::sleep_for(std::chrono::milliseconds(s.delay_ms));
            res.status = s.status;
            if (s.cut) {
                res.set_content_provider(100, "application/json", [](size_t, size_t, httplib::DataSink& sink) {
                    sink.write("{\"Data\"", 7);
                    return false;
                });
                return;
            }
            if (!s.location.empty()) res.set_header("Location", s.location);
            if (!s.retry_after.empty()) res.set_header("Retry-After", s.retry_after);
            if (!s.body.empty()) res.set_content(s.body, "application/json");
        };
        gsp->svr.Post(".*", answer);
        gsp->svr.Get(".*", answer);
        gsp->start();
    }
    void reply(const std::string& path, int status, const std::string& body, const std::string& location = "") {
        std::lock_guard<std::mutex> g(mu);
        script[path] = GspScript{status, body, location};
    }
    // The reply after `delay_ms`: a provider slow to answer.
    void reply_slowly(const std::string& path, int status, const std::string& body, int delay_ms) {
        std::lock_guard<std::mutex> g(mu);
        script[path] = GspScript{status, body, "", false, delay_ms};
    }
    // 429 with Retry-After `seconds` (none when empty).
    void too_many(const std::string& path, const std::string& seconds, const std::string& body = "") {
        std::lock_guard<std::mutex> g(mu);
        script[path] = GspScript{429, body, "", false, 0, seconds};
    }
    // Waits, at most ten seconds, until `n` requests have come in.
    bool wait_for_requests(size_t n) {
        for (int i = 0; i < 500; ++i) {
            if (requests() >= n) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    void cut_stream(const std::string& path) {
        std::lock_guard<std::mutex> g(mu);
        script[path] = GspScript{200, "", "", true};
    }
    void answer_late(const std::string& path, int delay_ms) {
        std::lock_guard<std::mutex> g(mu);
        script[path] = GspScript{200, "{}", "", false, delay_ms};
    }
    // Every request so far found the store's lock free.
    bool lock_free_during_calls() {
        std::lock_guard<std::mutex> g(mu);
        for (const GspRequest& r : seen)
            if (!r.db_lock_free) return false;
        return true;
    }
    void TearDown() override {
        EXPECT_TRUE(lock_free_during_calls()) << "the store's lock was held during a provider call";
        BillStore::TearDown();
    }
    size_t requests() {
        std::lock_guard<std::mutex> g(mu);
        return seen.size();
    }
    GspRequest last() {
        std::lock_guard<std::mutex> g(mu);
        return seen.empty() ? GspRequest{} : seen.back();
    }

    Json config(const std::string& base, const std::string& gstin = std::string("  ") + kSellerGstin + " ") {
        return {{"base_url", base},          {"endpoint_generate", nullptr}, {"endpoint_cancel", nullptr},
                {"access_token", kToken},    {"gstin", gstin},               {"sandbox", false},
                {"verified", false}};
    }
    void configure(const Json& cfg) { ok("einvoice_save_config", {{"input", cfg}}); }
    void configure() { configure(config(gsp->base() + "/api//")); }
    // A stored record the settings command would refuse (an http base URL).
    void store_config(const Json& cfg) {
        exec("INSERT OR REPLACE INTO app_state (key, value, updated_at) VALUES ('einvoice_config_v1', '" +
             cfg.dump() + "', '2026-01-01 00:00:00')");
    }

    // A posted sale bill of `packs` packs of the fixture's product.
    std::string sale(int64_t packs = 2, const Json& extra = Json::object()) {
        return bill(Json::array({bill_line(product_id, packs)}), extra)["id"].get<std::string>();
    }
    std::string customer_with(const std::string& name, const std::string& gstin, const std::string& address,
                              const std::string& state_code = "27") {
        std::string id = customer(name, state_code, "98200 00000");
        exec("UPDATE customers SET gstin = " + sql_text(gstin) + ", address = " + sql_text(address) +
             " WHERE id = '" + id + "'");
        return id;
    }
    // The message of a Validation refusal, without the kind's prefix.
    std::string refused(const std::string& name, const Json& args) {
        Reply r = call(name, args);
        EXPECT_FALSE(r.ok) << name;
        EXPECT_EQ(r.value.value("kind", ""), "Validation") << r.value.dump();
        std::string m = r.value.value("message", "");
        return m.starts_with("validation: ") ? m.substr(12) : m;
    }
    // Rows of a table, for "nothing was written".
    int64_t rows(const std::string& table) { return count("SELECT COUNT(*) FROM " + table); }
};

// Empty when `doc` satisfies the schema tests/schemas/<name>; else the
// validator's complaints.
inline std::string schema_failures(const std::string& name, const std::string& doc) {
    TempDir d;
    write_file(d / "doc.json", doc);
    std::string schema = std::string(TAMRO_SOURCE_DIR) + "/tests/schemas/" + name;
    std::string cmd = "python3 -c 'import json,sys,jsonschema\n"
                      "s=json.load(open(sys.argv[1])); jsonschema.Draft202012Validator.check_schema(s)\n"
                      "v=jsonschema.Draft202012Validator(s)\n"
                      "for e in v.iter_errors(json.load(open(sys.argv[2]))): print(list(e.absolute_path), e.message)' '" +
                      schema + "' '" + (d / "doc.json") + "' > '" + (d / "out.txt") + "' 2>&1";
    int rc = std::system(cmd.c_str());
    std::string out = read_file(d / "out.txt");
    return rc == 0 ? out : "validator failed: " + out;
}

}  // namespace tamro::testing
