// The GST provider's connection settings through the command layer, on a
// fresh installation before the store's setup (the settings need no branch).
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "core_fixture.h"

namespace tamro {
namespace {

using testing::CoreStore;

// Drives the e-invoice settings commands (save, status, clear) through the command layer and
// checks both the replies and the raw text kept in the einvoice_config_v1 row of app_state. The
// save, refuse and status helpers add every reply or error to replies, so each test can end by
// searching all of them for kToken. kToken is the access token value, which must reach the store
// but never come back in a reply. Replies and stored text are compared as exact serialized JSON,
// so key order and spacing are part of what is checked.
constexpr const char* kToken = "SENTINEL-GSP-TOKEN-91c2";

// Wraps the three commands so that every answer lands in replies; a test uses these wrappers
// instead of call or fail directly whenever that answer should be part of the final token search.
struct EInvoiceSettings : CoreStore {
    std::vector<std::string> replies;  // every reply and error seen, for the token check

    // Expects success but still returns the value on failure, so a failed save shows up as an
    // EXPECT failure plus a mismatched comparison instead of stopping the test.
    Json save(const Json& input) {
        Reply r = call("einvoice_save_config", {{"input", input}});
        replies.push_back(r.value.dump());
        EXPECT_TRUE(r.ok) << r.value.dump();
        return r.value;
    }
    // Records the error text before returning it, so a refusal that quoted the token would also
    // fail the token search.
    std::string refuse(const Json& input) {
        replies.push_back(fail("einvoice_save_config", {{"input", input}}));
        return replies.back();
    }
    Json status() {
        Json s = ok("einvoice_status");
        replies.push_back(s.dump());
        return s;
    }
    // The stored JSON text as written; tests compare it byte for byte to see key order, kept
    // blanks and the forced verified flag.
    std::string stored() { return text("SELECT value FROM app_state WHERE key = 'einvoice_config_v1'"); }
    // A complete save input. endpoint_cancel is an explicit null rather than absent, and the
    // stored text keeps it as null; passing "" or blanks as token exercises the blank-token rules.
    static Json full(const std::string& token = kToken) {
        return {{"base_url", "https://gsp.example.in/api/"},
                {"endpoint_generate", "v2/Invoice/Generate"},
                {"endpoint_cancel", nullptr},
                {"access_token", token},
                {"gstin", "27AAPFU0939F1ZV"},
                {"sandbox", true},
                {"verified", true}};
    }
};

// Status when no usable record exists: the same keys as a configured reply, empty texts, null
// endpoints, and no access_token key in either case.
constexpr const char* kNotConfigured =
    R"({"configured":false,"verified":false,"sandbox":false,"base_url":"","gstin":"","endpoint_generate":null,"endpoint_cancel":null})";

// Walks one record through save, status, a token-keeping update, two clears and a blank-token
// save, then searches every reply and every non-database file for the token.
TEST_F(EInvoiceSettings, SaveStatusAndClearRoundTripWithTheStoredTextExact) {
    EXPECT_EQ(status().dump(), kNotConfigured);

    // verified is stored false whatever comes; the reply is read back from the store.
    Json saved = save(full());
    // verified comes back false although full() sent true, and no access_token key appears in the
    // reply.
    EXPECT_EQ(saved.dump(),
              R"({"configured":true,"verified":false,"sandbox":true,"base_url":"https://gsp.example.in/api/",)"
              R"("gstin":"27AAPFU0939F1ZV","endpoint_generate":"v2/Invoice/Generate","endpoint_cancel":null})");
    // The stored text does hold the token; its keys keep the input's order, with verified written
    // false.
    EXPECT_EQ(stored(), std::string(R"({"base_url":"https://gsp.example.in/api/","endpoint_generate":"v2/Invoice/Generate",)"
                                    R"("endpoint_cancel":null,"access_token":")") +
                            kToken + R"(","gstin":"27AAPFU0939F1ZV","sandbox":true,"verified":false})");
    // updated_at must be a four-digit year, two-digit month and day, one space and a two-digit
    // time with seconds, with nothing after it.
    EXPECT_TRUE(std::regex_match(text("SELECT updated_at FROM app_state WHERE key = 'einvoice_config_v1'"),
                                 std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)")));
    // Status reads the record back and must equal exactly what the save replied.
    EXPECT_EQ(status(), saved);

    // A blank token keeps the stored one; the other fields are replaced as
    // received, untrimmed, omitted endpoints becoming null.
    Json kept = save({{"base_url", "https://gsp2.example.in"},
                      {"access_token", "  "},
                      {"gstin", "   "},
                      {"sandbox", false},
                      {"verified", false}});
    // gstin stays three spaces: blanks are neither trimmed nor refused for it. Only a blank token
    // is treated as absent and replaced by the stored one.
    EXPECT_EQ(kept.dump(),
              R"({"configured":true,"verified":false,"sandbox":false,"base_url":"https://gsp2.example.in",)"
              R"("gstin":"   ","endpoint_generate":null,"endpoint_cancel":null})");
    EXPECT_EQ(stored(), std::string(R"({"base_url":"https://gsp2.example.in","endpoint_generate":null,"endpoint_cancel":null,)"
                                    R"("access_token":")") +
                            kToken + R"(","gstin":"   ","sandbox":false,"verified":false})");

    // Clearing twice shows that clearing with no record is still a success that returns null.
    for (int i = 0; i < 2; ++i) {
        Reply cleared = call("einvoice_clear_config", Json::object());
        replies.push_back(cleared.value.dump());
        EXPECT_TRUE(cleared.ok && cleared.value.is_null()) << cleared.value.dump();
    }
    // The clear deletes the row rather than blanking its value.
    EXPECT_EQ(count("SELECT count(*) FROM app_state WHERE key = 'einvoice_config_v1'"), 0);
    EXPECT_EQ(status().dump(), kNotConfigured);

    // With nothing stored a blank token is stored as it came: not configured.
    EXPECT_EQ(save(full(""))["configured"], false);
    EXPECT_NE(stored().find(R"("access_token":"")"), std::string::npos);

    // Runs after every save, so the check covers all replies of the test, including status replies
    // made while the token was stored.
    for (const auto& reply : replies) EXPECT_EQ(reply.find(kToken), std::string::npos) << reply;
    // Nor does any file of the installation other than the database hold it.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(data_dir())) {
        // Any file whose name contains .db is skipped, so a name like x.db-wal is passed over as
        // well.
        if (!entry.is_regular_file() || entry.path().filename().string().find(".db") != std::string::npos) continue;
        // Read in binary so the search sees the file's exact bytes.
        std::ifstream in(entry.path(), std::ios::binary);
        std::stringstream body;
        body << in.rdbuf();
        EXPECT_EQ(body.str().find(kToken), std::string::npos) << entry.path();
    }
}

// Every refused input must leave the stored text unchanged, both with no record and with one. No
// error message may carry the token.
TEST_F(EInvoiceSettings, RefusedSavesStoreNothing) {
    const std::string http = "validation: GSP base URL must start with https://";
    // The full input with one field replaced.
    auto with = [](const char* key, Json value) {
        Json in = full();
        in[key] = std::move(value);
        return in;
    };
    // The full input with one field removed.
    auto without = [](const char* key) {
        Json in = full();
        in.erase(key);
        return in;
    };
    // Expected decoder error for an absent required field. Endpoint fields are not among these
    // cases; the round-trip test saves without them and succeeds.
    auto missing = [](const char* field) {
        return std::string("decode: invalid args `input` for command `einvoice_save_config`: missing field `") + field +
               "`";
    };
    struct Case {
        Json input;
        std::string error;
    };
    const std::vector<Case> cases = {
        {with("base_url", "http://gsp.example.in"), http},
        {with("base_url", "HTTP://gsp.example.in"), http},
        {with("base_url", " https://gsp.example.in"), http},
        {with("base_url", "gsp.example.in"), http},
        {with("base_url", ""), http},
        // A blank token would be replaced by the stored one: still refused first.
        {[&] { Json in = with("base_url", "http://gsp.example.in"); in["access_token"] = ""; return in; }(), http},
        {without("base_url"), missing("base_url")},
        {without("access_token"), missing("access_token")},
        {without("gstin"), missing("gstin")},
        {without("sandbox"), missing("sandbox")},
        {without("verified"), missing("verified")},
    };
    // First pass with no record, second after a full save; before captures whatever stored() reads
    // in each state.
    for (bool with_record : {false, true}) {
        if (with_record) save(full());
        const std::string before = stored();
        for (const auto& c : cases) {
            // The error text must match exactly, and the stored text must not change.
            EXPECT_EQ(refuse(c.input), c.error) << c.input.dump();
            EXPECT_EQ(stored(), before) << c.input.dump();
        }
    }
    for (const auto& reply : replies) EXPECT_EQ(reply.find(kToken), std::string::npos) << reply;
}

// Writes texts into app_state directly that the save command would not produce. Then it checks how
// status, a blank-token save, a full save and a clear each treat them.
TEST_F(EInvoiceSettings, StoredValuesThatAreNotARecord) {
    const std::string malformed = "validation: E-invoice config malformed: ";
    struct Case {
        std::string value;
        std::string status_error;  // empty: reads as no record
    };
    // Whitespace alone reads as no record. Every other text fails with the fixed prefix plus the
    // decoder's own words, including an array and a repeated key.
    const std::vector<Case> cases = {
        {"   ", ""},
        {"{}", malformed + "missing field `base_url`"},
        {"[1]", malformed + "invalid type: sequence, expected struct EInvoiceConfig"},
        {R"({"base_url":"https://a","access_token":"t","gstin":"g","sandbox":true,"verified":false,"gstin":"h"})",
         malformed + "duplicate field `gstin`"},
        {R"({"base_url":"https://a","access_token":"t","gstin":"g","sandbox":"yes","verified":false})",
         malformed + "invalid type: string \"yes\", expected a boolean"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        // The value is pasted between single quotes in the SQL, so a case text must not contain a
        // quote.
        exec("INSERT OR REPLACE INTO app_state (key, value, updated_at) VALUES ('einvoice_config_v1', '" + c.value +
             "', datetime('now'))");
        // No record to read: status gives the not-configured reply instead of an error.
        if (c.status_error.empty()) {
            EXPECT_EQ(status().dump(), kNotConfigured);
            continue;
        }
        // A stored text that is present but not a record is an error for status, not "not
        // configured".
        EXPECT_EQ(fail("einvoice_status"), c.status_error);
        // A blank token must load the record first, and fails the same way.
        EXPECT_EQ(refuse(full("  ")), c.status_error);
        // The refused save left the bad text in place.
        EXPECT_EQ(stored(), c.value);
        // A full save repairs it, and so does a clear.
        EXPECT_EQ(save(full())["configured"], true);
        // Puts the bad text back so the clear is tried against it too.
        exec("UPDATE app_state SET value = '" + c.value + "' WHERE key = 'einvoice_config_v1'");
        EXPECT_TRUE(ok("einvoice_clear_config").is_null());
        EXPECT_EQ(status().dump(), kNotConfigured);
    }
    // Unknown keys are ignored; endpoints may be missing.
    exec(R"(INSERT INTO app_state (key, value, updated_at) VALUES ('einvoice_config_v1',)"
         R"( '{"base_url":"https://a","access_token":"t","gstin":"g","sandbox":true,"verified":false,"extra":1}', datetime('now')))");
    // Status for a record with an unknown key and no endpoint keys: configured, with null
    // endpoints.
    EXPECT_EQ(status().dump(),
              R"({"configured":true,"verified":false,"sandbox":true,"base_url":"https://a","gstin":"g",)"
              R"("endpoint_generate":null,"endpoint_cancel":null})");
}

}  // namespace
}  // namespace tamro
