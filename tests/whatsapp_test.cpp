// WhatsApp: the settings, the connection test and template messages against
// an HTTPS server of our own on 127.0.0.1 (test CA through TAMRO_TEST_CA_FILE).
#include <chrono>
#include <mutex>
#include <thread>

#include "core_fixture.h"
#include "domain/printing/whatsapp.h"
#include "net_fixture.h"

namespace tamro {
namespace {

using testing::CoreStore;
using testing::ScopedEnv;
using testing::TestCerts;
using testing::TlsLoopback;

// Its "SENTINEL" prefix is what TheTokenNeverLeavesThroughRepliesOrLogs searches for in replies,
// stderr and log files.
constexpr const char* kToken = "SENTINEL-TOKEN-7f3a";

// One request as the loopback server received it, recorded before any reply is made.
struct Seen {
    std::string method, target, authorization, content_type, body;
};

// Runs a loopback HTTPS server that records every request into seen. The server answers with the
// status, reply, retry_after and delay that each test sets, and the handler reads them under mu.
struct WhatsAppStore : CoreStore {
    std::unique_ptr<TlsLoopback> api;
    std::mutex mu;
    std::vector<Seen> seen;
    int status = 200;
    // The default answer carries a message id, so a send succeeds unless a test changes it.
    std::string reply = R"({"messages":[{"id":"wamid.ABC"}]})";
    std::string retry_after;             // a Retry-After header, when not empty
    std::chrono::milliseconds delay{0};  // before answering
    // Held in optionals so they can be set in SetUp and in serve, and each is undone when reset or
    // destroyed.
    std::optional<ScopedEnv> ca, base, timeout;

    // The client trusts the test CA and gets a 3-second limit. The first server shows the
    // certificate named "server".
    void SetUp() override {
        CoreStore::SetUp();
        ca.emplace("TAMRO_TEST_CA_FILE", TestCerts::get().ca());
        timeout.emplace("TAMRO_TEST_NET_TIMEOUT_MS", "3000");
        serve("server");
    }
    // The server stops, and its handlers (one may still be sleeping past the
    // client's time limit) finish, before the members they use are gone.
    void TearDown() override {
        api.reset();
        CoreStore::TearDown();
    }
    // Can be called again to start a server with another certificate. The new one replaces the old
    // one, and the base address is re-pointed at the new port.
    void serve(const std::string& cert) {
        api = std::make_unique<TlsLoopback>(cert);
        auto handler = [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard<std::mutex> g(mu);
            // Recorded before the delay, so a request whose client gave up waiting is still in
            // seen.
            seen.push_back({req.method, req.target, req.get_header_value("Authorization"),
                            req.get_header_value("Content-Type"), req.body});
            if (delay.count() > 0) std::this_thread::sleep_for(delay);
            res.status = status;
            // A Location is set so that a client following redirects would reach port 1. The
            // 11-request count in ConnectionTestFollowsTheAnswer shows it does not follow.
            if (status == 302) res.set_header("Location", "https://127.0.0.1:1/elsewhere");
            if (!retry_after.empty()) res.set_header("Retry-After", retry_after);
            res.set_content(reply, "application/json");
        };
        // Every path answers, for GET (connection test) and POST (send) alike.
        api->svr.Get(".*", handler);
        api->svr.Post(".*", handler);
        api->start();
        // The old override is undone first, then the new one is set, so the base always names the
        // running server's port.
        base.reset();
        base.emplace("TAMRO_TEST_WHATSAPP_BASE", api->base());
    }
    void configure(const std::string& token = kToken, const std::string& id = "1234567890") {
        ok("whatsapp_save_config",
           {{"input", {{"access_token", token}, {"phone_number_id", id}, {"sender_label", "Counter"}, {"verified", true}}}});
    }
    static Json message(const std::string& phone, Json params = Json::array(), Json language = nullptr) {
        Json in{{"to_phone", phone}, {"template_name", "bill_ready"}, {"body_params", params}};
        if (!language.is_null()) in["language"] = language;
        return {{"input", in}};
    }
    // Reads the raw stored settings JSON, token included, straight from app_state.
    std::string stored() { return text("SELECT value FROM app_state WHERE key = 'whatsapp_config_v1'"); }
};

TEST_F(WhatsAppStore, SettingsKeepTheTokenOutOfEveryReplyAndMaskTheId) {
    // With nothing saved, every field of the status is false or null.
    EXPECT_EQ(ok("whatsapp_status").dump(),
              R"({"configured":false,"verified":false,"phone_number_id_masked":null,"sender_label":null})");
    // verified is a required field: a save without it fails at decoding, before any validation.
    EXPECT_EQ(fail("whatsapp_save_config", {{"input", {{"access_token", "t"}, {"phone_number_id", "1"}}}}),
              "decode: invalid args `input` for command `whatsapp_save_config`: missing field `verified`");

    Json saved = ok("whatsapp_save_config",
                    {{"input", {{"access_token", kToken}, {"phone_number_id", "12345678"}, {"verified", true}}}});
    // Only the last four characters of the id show. verified comes back false even though true was
    // sent.
    EXPECT_EQ(saved.dump(), "{\"configured\":true,\"verified\":false,\"phone_number_id_masked\":\"\u2022\u2022\u2022\u2022"
                            "5678\",\"sender_label\":null}");
    // The token itself is stored. Fields that were not given are stored as null, and verified as
    // false.
    EXPECT_EQ(stored(), std::string("{\"access_token\":\"") + kToken +
                            "\",\"phone_number_id\":\"12345678\",\"waba_id\":null,\"sender_label\":null,\"verified\":false}");

    // A blank token keeps the stored one; every other field is replaced.
    Json kept = ok("whatsapp_save_config",
                   {{"input", {{"access_token", "  "}, {"phone_number_id", "123"}, {"sender_label", "Shop"}, {"verified", false}}}});
    // An id of four characters or fewer is fully masked, one bullet per character.
    EXPECT_EQ(kept.dump(),
              "{\"configured\":true,\"verified\":false,\"phone_number_id_masked\":\"\u2022\u2022\u2022\",\"sender_label\":\"Shop\"}");
    EXPECT_NE(stored().find(kToken), std::string::npos);
    // A blank phone-number ID keeps the stored one too, so a later send
    // still has a number to send from.
    Json id_kept = ok("whatsapp_save_config",
                      {{"input", {{"access_token", ""}, {"phone_number_id", " "}, {"sender_label", "Counter"},
                                  {"verified", false}}}});
    EXPECT_EQ(id_kept.dump(), "{\"configured\":true,\"verified\":false,\"phone_number_id_masked\":\"\u2022\u2022"
                              "\u2022\",\"sender_label\":\"Counter\"}");
    // The blank phone-number ID kept the stored "123" while the sender label was replaced.
    EXPECT_EQ(stored(), std::string("{\"access_token\":\"") + kToken +
                            "\",\"phone_number_id\":\"123\",\"waba_id\":null,\"sender_label\":\"Counter\",\"verified\":false}");

    EXPECT_TRUE(ok("whatsapp_clear_config").is_null());
    // Clearing twice succeeds both times, so clearing does not need stored settings.
    EXPECT_TRUE(ok("whatsapp_clear_config").is_null());
    // Nothing stored: a blank token is stored as it is, and counts as not configured.
    EXPECT_EQ(ok("whatsapp_save_config", {{"input", {{"access_token", ""}, {"phone_number_id", "9"}, {"verified", true}}}})["configured"],
              false);

    // A stored value of the wrong shape is reported as malformed by both status and test, not as
    // unconfigured.
    exec("UPDATE app_state SET value = '{\"access_token\":1}' WHERE key = 'whatsapp_config_v1'");
    for (const char* cmd : {"whatsapp_status", "whatsapp_test_connection"})
        EXPECT_EQ(fail(cmd).rfind("validation: WhatsApp config malformed: ", 0), 0u) << cmd;
    // A stored value of only blanks counts as nothing stored.
    exec("UPDATE app_state SET value = '   ' WHERE key = 'whatsapp_config_v1'");
    EXPECT_EQ(ok("whatsapp_status")["configured"], false);
    EXPECT_EQ(fail("whatsapp_test_connection"), "validation: WhatsApp not configured");
}

// All but the last four characters hidden, counting characters, not bytes.
TEST(WhatsAppMask, HidesAllButTheLastFourCharacters) {
    // Masking counts characters, not bytes: "₹12345" is six characters, so two bullets and "2345"
    // remain, although ₹ takes several bytes.
    const std::pair<std::string, std::string> cases[] = {
        {"12345678", "\u2022\u2022\u2022\u20225678"},
        {"1234", "\u2022\u2022\u2022\u2022"},
        {"", ""},
        {"\u20b9\u0967\u0968\u0969\u096a\u096b", "\u2022\u2022\u0968\u0969\u096a\u096b"},  // ₹१२३४५
        {"\u20b912345", "\u2022\u20222345"},
    };
    for (const auto& [id, masked] : cases) EXPECT_EQ(mask_phone_number_id(id), masked) << id;
}

TEST_F(WhatsAppStore, ConnectionTestFollowsTheAnswer) {
    EXPECT_EQ(fail("whatsapp_test_connection"), "validation: WhatsApp not configured");
    configure("");
    EXPECT_EQ(fail("whatsapp_test_connection"), "validation: Access token is empty");
    EXPECT_TRUE(seen.empty());

    configure();
    // A 401 gives the same token message whatever its body, long or short.
    std::string long_body(500, 'x');
    const std::string token = "validation: The WhatsApp service rejected the access token (HTTP 401) \u2014 generate "
                              "a new one in Meta Business Manager and save it in Settings \u2192 WhatsApp";
    const std::string unexpected =
        "validation: The WhatsApp service gave an unexpected reply \u2014 try again later; if it keeps happening, "
        "check the internet connection (a network sign-in page or a proxy may be answering instead)";
    struct Case {
        int status;
        std::string body;
        // An empty error marks the case that must pass.
        std::string error;  // empty: passes
    } cases[] = {
        {401, long_body, token},
        {401, "Unauthorized", token},
        {302, "moved", unexpected + " (HTTP 302)"},
        // A failure of the service is not the token's fault; the token is
        // named only for 401 or Meta's code 190.
        {500, "<html><body>" + std::string(400, 'x') + "</body></html>",
         "validation: The WhatsApp service is unavailable (HTTP 500) \u2014 try again later"},
        {503, "\xff\xfe", "validation: The WhatsApp service is unavailable (HTTP 503) \u2014 try again later"},
        {400, R"({"error":{"code":190,"message":"Session expired"}})",
         "validation: Meta error 190 (HTTP 400): Session expired \u2014 access token has expired or been revoked. "
         "Generate a new one in Meta Business Manager."},
        {403, R"({"error":{"code":10,"message":"Permission denied"}})",
         "validation: Meta error 10 (HTTP 403): Permission denied"},
        // Settings are verified on the service's own answer only, not on a
        // page some network in between puts up.
        {200, "<html><head><title>Sign in to Wi-Fi</title></head></html>", unexpected},
        // An error in a 200 answer is the service's refusal all the same.
        {200, R"({"error":{"code":100,"message":"Unsupported get request"}})",
         "validation: Meta error 100 (HTTP 200): Unsupported get request"},
        {429, R"({"error":{"code":4,"message":"Application request limit reached"}})",
         "validation: Too many requests to the WhatsApp service (HTTP 429): Application request limit reached "
         "\u2014 try again in a few minutes"},
        {200, "{}", ""},
    };
    // Worked: the first 401 clears verified, and the later failures keep it false. The final {200,
    // "{}"} passes and sets it true, which the tail of this test relies on.
    for (const Case& c : cases) {
        status = c.status;
        reply = c.body;
        if (c.error.empty()) EXPECT_TRUE(ok("whatsapp_test_connection").is_null());
        else EXPECT_EQ(fail("whatsapp_test_connection"), c.error) << c.status;
        EXPECT_EQ(ok("whatsapp_status")["verified"], c.error.empty()) << c.status;
    }
    // Eleven cases, one request each. A followed redirect would have made a twelfth.
    ASSERT_EQ(seen.size(), 11u);  // the redirect was not followed
    EXPECT_EQ(seen[0].method, "GET");
    // The connection test is a bodiless GET of /v17.0/me with the token as a Bearer header.
    EXPECT_EQ(seen[0].target, "/v17.0/me");
    EXPECT_EQ(seen[0].authorization, std::string("Bearer ") + kToken);
    EXPECT_EQ(seen[0].body, "");

    // A failed test leaves a verified setting verified, unless the service
    // refused the token itself (ARefusedTokenIsNoLongerVerified).
    status = 500;
    fail("whatsapp_test_connection");
    // The preceding pass had set verified, and the 500 leaves it set.
    EXPECT_EQ(ok("whatsapp_status")["verified"], true);
}

// A token the service refuses (expired, revoked: a 401 or Meta's code 190),
// whether on a test or on a send, leaves the settings no longer verified;
// any other failure leaves them as they were.
TEST_F(WhatsAppStore, ARefusedTokenIsNoLongerVerified) {
    configure();
    const std::string expired = R"({"error":{"code":190,"message":"Session expired"}})";
    struct Case {
        const char* command;
        int status;
        std::string body;
        bool verified_after;
    } cases[] = {
        {"whatsapp_send_template", 401, "Unauthorized", false},
        {"whatsapp_send_template", 400, expired, false},
        {"whatsapp_test_connection", 401, "Unauthorized", false},
        {"whatsapp_test_connection", 400, expired, false},
        {"whatsapp_send_template", 200, expired, false},
        {"whatsapp_test_connection", 200, expired, false},
        {"whatsapp_send_template", 500, "down", true},
        {"whatsapp_send_template", 400, R"({"error":{"code":131026,"message":"m"}})", true},
        {"whatsapp_test_connection", 503, "down", true},
    };
    // Each case first passes a connection test so that verified starts true. The failing command
    // alone then decides it.
    for (const Case& c : cases) {
        status = 200;
        reply = "{}";
        ASSERT_TRUE(ok("whatsapp_test_connection").is_null());
        ASSERT_EQ(ok("whatsapp_status")["verified"], true);
        status = c.status;
        reply = c.body;
        const std::string command = c.command;
        // A send needs message arguments; the connection test takes an empty object.
        Reply r = command == "whatsapp_send_template" ? call(c.command, message("9876543210"))
                                                      : call(c.command, Json::object());
        EXPECT_FALSE(r.ok) << c.command << " " << c.status;
        EXPECT_EQ(ok("whatsapp_status")["verified"], c.verified_after) << c.command << " " << c.status << " " << c.body;
    }
    // The stored settings are otherwise as they were.
    EXPECT_EQ(Json::parse(stored())["access_token"], kToken);
    // Only the verified flag changes; the token and the label stay as they were.
    EXPECT_EQ(Json::parse(stored())["sender_label"], "Counter");
}

// A send that gets no answer in time may still have reached the service:
// the message says so, as for an answer that cannot be read, so nobody
// sends it twice unknowingly. A test that times out has nothing to warn of.
TEST_F(WhatsAppStore, ASendWithoutAnAnswerMayHaveBeenSent) {
    configure();
    // The client waits 300 ms and the server sleeps 900 ms before answering, so both commands time
    // out.
    ScopedEnv quick("TAMRO_TEST_NET_TIMEOUT_MS", "300");
    delay = std::chrono::milliseconds(900);
    // The message names the server by address and port, which change with each loopback server.
    const std::string late = "validation: The WhatsApp service at 127.0.0.1:" + std::to_string(api->port) +
                             " did not answer in time \u2014 try again in a while";
    EXPECT_EQ(fail("whatsapp_send_template", message("9876543210")),
              late + ". The message may have been sent: check on the phone before sending it again.");
    // The same timeout on a test gives the message without the warning about a possible send.
    EXPECT_EQ(fail("whatsapp_test_connection"), late);
}

TEST_F(WhatsAppStore, UntrustedOrUnreachableServersGetNoRequest) {
    configure();
    // The certificate the service shows, and what is said after "The
    // WhatsApp service at 127.0.0.1:port" ("The WhatsApp service's" for
    // another name).
    struct Case {
        const char* cert;
        const char* words;
    } cases[] = {
        {"stranger",
         " did not show a trusted certificate: whoever issued it is not an authority this computer trusts, so "
         "nothing was sent \u2014 on a shop network, ask whoever runs it whether secure connections are intercepted"},
        {"wrongname",
         "'s certificate is not trusted for 127.0.0.1, so nothing was sent \u2014 check the address; on a shop "
         "network, ask whoever runs it whether secure connections are intercepted"},
        {"expired",
         " showed a certificate that has expired by this computer's clock, so nothing was sent \u2014 check this "
         "computer's date and time; if they are right, the certificate must be renewed by whoever runs the WhatsApp "
         "service"},
        {"early",
         " showed a certificate that is not valid yet by this computer's clock, so nothing was sent \u2014 check "
         "this computer's date and time"},
        // From a trusted issuer, for the right name and in date, but not
        // fit to be a server's: told as what it is, blaming nobody.
        {"clientonly",
         " showed a certificate that is not made for a server, so nothing was sent \u2014 whoever runs the "
         "WhatsApp service must give it a certificate made for a server"},
        {"weakkey",
         " showed a certificate whose key is too weak to be trusted, so nothing was sent \u2014 whoever runs the "
         "WhatsApp service must give it a certificate with a stronger key"},
    };
    // Each case starts a new server with another certificate. The port changes, so who is built
    // after serve.
    for (const Case& c : cases) {
        serve(c.cert);
        // The "wrongname" words begin with "'s" and name no address, unlike the rest.
        const std::string who = std::string(c.words).starts_with("'s")
                                    ? "The WhatsApp service"
                                    : "The WhatsApp service at 127.0.0.1:" + std::to_string(api->port);
        EXPECT_EQ(fail("whatsapp_test_connection"), "validation: " + who + c.words) << c.cert;
        EXPECT_EQ(fail("whatsapp_send_template", message("9876543210")), "validation: " + who + c.words) << c.cert;
    }
    // No server recorded a request: each certificate is refused before anything is sent.
    EXPECT_TRUE(seen.empty());
    {
        // Nothing listens on port 1, so the send cannot connect.
        ScopedEnv nowhere("TAMRO_TEST_WHATSAPP_BASE", "https://127.0.0.1:1");
        EXPECT_EQ(fail("whatsapp_send_template", message("9876543210")),
                  "validation: Could not reach the WhatsApp service at 127.0.0.1:1 \u2014 check the address and your "
                  "network");
    }
    {
        // An http base is refused outright, with its own message.
        ScopedEnv plain("TAMRO_TEST_WHATSAPP_BASE", "http://127.0.0.1:1");
        EXPECT_EQ(fail("whatsapp_send_template", message("9876543210")),
                  "validation: Could not reach Meta Graph API: only https addresses are allowed");
    }
}

TEST_F(WhatsAppStore, TemplateRequestsCarryTheNormalisedPhoneAndParameters) {
    // An unconfigured send tells where to set up WhatsApp, unlike the connection test's shorter
    // message.
    EXPECT_EQ(fail("whatsapp_send_template", message("")),
              "validation: WhatsApp not configured. Open Settings \u2192 WhatsApp first.");
    configure();
    struct Case {
        std::string phone;
        // Worked from the table: blanks, dashes and a "+" are dropped, and a ten-digit number, or
        // one with a leading 0, gets 91 in front. Nine or thirteen digits are sent as they stand,
        // and "00 98765 43210" keeps its 00.
        std::string recipient;
    } phones[] = {
        {"98765 43210", "919876543210"}, {"09876543210", "919876543210"}, {"+91 98765-43210", "919876543210"},
        {"987654321", "987654321"},      {"9198765432101", "9198765432101"}, {"00 98765 43210", "009876543210"},
    };
    for (const Case& c : phones) {
        Json r = ok("whatsapp_send_template", message(c.phone));
        // The same id fills both message_id and waba_message_id, and the reply gives the recipient
        // as sent.
        EXPECT_EQ(r.dump(), "{\"message_id\":\"wamid.ABC\",\"waba_message_id\":\"wamid.ABC\",\"recipient\":\"" +
                                c.recipient + "\",\"status\":\"sent\"}");
        EXPECT_EQ(Json::parse(seen.back().body)["to"], c.recipient);
    }
    const Seen& first = seen.front();
    EXPECT_EQ(first.method, "POST");
    EXPECT_EQ(first.target, "/v17.0/1234567890/messages");
    EXPECT_EQ(first.authorization, std::string("Bearer ") + kToken);
    EXPECT_EQ(first.content_type, "application/json");
    // With no parameters, components is an empty array and the language is "en".
    EXPECT_EQ(Json::parse(first.body),
              Json::parse(R"({"messaging_product":"whatsapp","to":"919876543210","type":"template",
                 "template":{"name":"bill_ready","language":{"code":"en"},"components":[]}})"));

    // The language " hi " is trimmed, and the parameters go out in order as text parameters of a
    // body component.
    ok("whatsapp_send_template", message("9876543210", {"Asha", "INV/1", "₹ 120"}, " hi "));
    EXPECT_EQ(Json::parse(seen.back().body)["template"],
              Json::parse(R"({"name":"bill_ready","language":{"code":"hi"},"components":[{"type":"body","parameters":[
                 {"type":"text","text":"Asha"},{"type":"text","text":"INV/1"},{"type":"text","text":"₹ 120"}]}]})"));

    size_t before = seen.size();
    Json blank_name = message("9876543210");
    blank_name["input"]["template_name"] = "  ";
    EXPECT_EQ(fail("whatsapp_send_template", blank_name), "validation: Template name is required");
    EXPECT_EQ(fail("whatsapp_send_template", message("call me")), "validation: Recipient phone is empty");
    // Both refusals come before any request reaches the server.
    EXPECT_EQ(seen.size(), before);
}

TEST_F(WhatsAppStore, AnswersBecomeRepliesOrMessages) {
    configure();
    auto unavailable = [](int status) {
        return "validation: The WhatsApp service is unavailable (HTTP " + std::to_string(status) +
               ") \u2014 try again later";
    };
    const std::string no_id = "validation: The WhatsApp service did not confirm the message: its reply carries no "
                              "message id. The message may have been sent: check on the phone before sending it "
                              "again.";
    std::string hindi(700, 'x');
    // 650 three-byte characters, well over the 500-byte bodies used elsewhere.
    std::string devanagari;
    for (int i = 0; i < 650; ++i) devanagari += "न";
    struct Case {
        int status;
        std::string body;
        // Checked as message_id on success, or as the error's message field on failure.
        std::string outcome;  // the reply's message_id, or the error
    } cases[] = {
        {200, R"({"messages":[{"id":"wamid.1"}]})", "wamid.1"},
        // Only a message id confirms the message; an error in a 200 answer
        // is the service's refusal, told in its words.
        {201, R"({"contacts":[]})", no_id},
        {200, R"({"messages":[]})", no_id},
        {200, R"({"messages":[{"id":""}]})", no_id},
        {200, R"({"messages":[{"message_status":"accepted"}]})", no_id},
        {200, R"({"error":{"code":131030,"message":"(#131030) Recipient phone number not in allowed list"}})",
         "validation: Meta error 131030 (HTTP 200): (#131030) Recipient phone number not in allowed list"},
        {200, R"({"messages":[{"id":"wamid.2"}],"error":{"message":"Rate limit hit"}})",
         "validation: Meta error 0 (HTTP 200): Rate limit hit"},
        {200, "<html>", "validation: The WhatsApp service gave an unexpected reply \u2014 try again later; if it "
                        "keeps happening, check the internet connection (a network sign-in page or a proxy may be "
                        "answering instead). The message may have been sent: check on the phone before sending it "
                        "again."},
        {401, R"({"error":{"code":190,"message":"Session expired"}})",
         "validation: Meta error 190 (HTTP 401): Session expired \u2014 access token has expired or been revoked. "
         "Generate a new one in Meta Business Manager."},
        {400, R"({"error":{"code":131026,"message":"m"}})",
         "validation: Meta error 131026 (HTTP 400): m \u2014 recipient phone number is not on WhatsApp."},
        {400, R"({"error":{"code":131047,"message":"m"}})",
         "validation: Meta error 131047 (HTTP 400): m \u2014 you can only send template messages outside the 24-hour "
         "customer service window. Get the template approved in Meta Business Manager."},
        {400, R"({"error":{"code":132000,"message":"m"}})",
         "validation: Meta error 132000 (HTTP 400): m \u2014 template parameter mismatch. Check that body_params "
         "length matches the {{1}}, {{2}}\u2026 placeholders in the approved template."},
        {404, R"({"error":{"code":132001,"message":"m"}})",
         "validation: Meta error 132001 (HTTP 404): m \u2014 template name not found / not approved for this language."},
        {400, R"({"error":{"message":"no code"}})", "validation: Meta error 0 (HTTP 400): no code"},
        // Markup, plain text and broken text are never passed on: the
        // status is worded instead.
        {500, devanagari, unavailable(500)},
        {503, "<html><head><title>503 Service Unavailable</title></head></html>", unavailable(503)},
        {401, "Unauthorized",
         "validation: The WhatsApp service rejected the access token (HTTP 401) \u2014 generate a new one in Meta "
         "Business Manager and save it in Settings \u2192 WhatsApp"},
        {302, "moved",
         "validation: The WhatsApp service gave an unexpected reply \u2014 try again later; if it keeps happening, "
         "check the internet connection (a network sign-in page or a proxy may be answering instead) (HTTP 302)"},
        {500, "bad \xff", unavailable(500)},
        {500, "overlong \xc0\xaf", unavailable(500)},
        {500, "surrogate \xed\xa0\x80", unavailable(500)},
        {502, "cut \xe2\x82", unavailable(502)},
    };
    // status and reply are plain fields read by the handler, so each case changes the next answer
    // before the call.
    for (const Case& c : cases) {
        status = c.status;
        reply = c.body;
        Reply r = call("whatsapp_send_template", message("9876543210"));
        if (r.ok) {
            EXPECT_EQ(r.value["message_id"], c.outcome) << c.body;
            EXPECT_EQ(r.value["waba_message_id"], c.outcome);
        } else {
            std::string m = r.value.value("message", "");
            EXPECT_EQ(m, c.outcome) << c.status;
        }
    }
}

// Too many requests is told as that, with when to try again (from the
// service's Retry-After when it gives one), on a send and on a test; the
// settings stay verified.
TEST_F(WhatsAppStore, TooManyRequestsSayWhenToTryAgain) {
    configure();
    ASSERT_TRUE(ok("whatsapp_test_connection").is_null());
    // A Meta error with code 130429, carrying a message and a type.
    const std::string limit = R"({"error":{"code":130429,"message":"Rate limit hit","type":"OAuthException"}})";
    struct Case {
        std::string retry_after, body, words;
    } cases[] = {
        {"30", limit, ": Rate limit hit \u2014 try again in 30 seconds"},
        {"1", "", " \u2014 try again in 1 second"},
        {"", "<html>Too Many Requests</html>", " \u2014 try again in a few minutes"},
        {"soon", limit, ": Rate limit hit \u2014 try again in a few minutes"},
    };
    // Worked: a Retry-After of "30" gives "30 seconds" and "1" gives "1 second". An empty or
    // non-numeric value such as "soon" gives "a few minutes". An empty or HTML body adds no ":
    // message" part.
    for (const Case& c : cases) {
        status = 429;
        retry_after = c.retry_after;
        reply = c.body;
        const std::string words = "validation: Too many requests to the WhatsApp service (HTTP 429)" + c.words;
        EXPECT_EQ(fail("whatsapp_send_template", message("9876543210")), words) << c.retry_after;
        EXPECT_EQ(fail("whatsapp_test_connection"), words) << c.retry_after;
    }
    // Being refused for too many requests leaves the settings verified.
    EXPECT_EQ(ok("whatsapp_status")["verified"], true);
}

TEST_F(WhatsAppStore, CredentialsCannotSteerTheRequest) {
    // Line breaks never get as far as the settings; DEL is caught before a request.
    const Json line_break_token = {{"access_token", std::string(kToken) + "\r\nX-Evil: 1"}, {"phone_number_id", "1234"}};
    // A CR LF in the token would start a new header line, so it is refused at save time.
    EXPECT_EQ(fail("whatsapp_save_config", {{"input", line_break_token}}),
              "validation: access_token contains a control character");
    EXPECT_EQ(fail("whatsapp_save_config", {{"input", {{"access_token", kToken}, {"phone_number_id", "12\n34"}}}}),
              "validation: phone_number_id contains a control character");
    // DEL passes the save check, so configure stores it; the send and the test then refuse before
    // any request.
    configure("tok\x7f", "1234");
    EXPECT_EQ(fail("whatsapp_send_template", message("9876543210")),
              "validation: WhatsApp access token or phone-number ID contains invalid characters");
    EXPECT_EQ(fail("whatsapp_test_connection"),
              "validation: WhatsApp access token or phone-number ID contains invalid characters");
    EXPECT_TRUE(seen.empty());

    // An id with a slash or dots is refused when saved, and one stored
    // before that check stays one path segment.
    for (const char* id : {"../../me", "1/2"}) {
        // Such an id is refused when saved through the command.
        EXPECT_EQ(fail("whatsapp_save_config",
                       {{"input", {{"access_token", kToken}, {"phone_number_id", id}, {"verified", false}}}}),
                  "validation: Phone-number ID must be digits only, as Meta shows it");
        configure(kToken, "1234");
        // Writes the id straight into the stored JSON, bypassing the save check, so the send must
        // handle an id that is already stored.
        exec("UPDATE app_state SET value = json_set(value, '$.phone_number_id', '" + std::string(id) +
             "') WHERE key = 'whatsapp_config_v1'");
        ok("whatsapp_send_template", message("9876543210"));
    }
    ASSERT_EQ(seen.size(), 2u);
    // Dots and the slash are percent-encoded, so the id remains a single path segment between
    // /v17.0/ and /messages.
    EXPECT_EQ(seen[0].target, "/v17.0/%2e%2e%2f%2e%2e%2fme/messages");
    EXPECT_EQ(seen[1].target, "/v17.0/1%2f2/messages");
}

// stderr is captured so the token can be searched for in everything printed during the test.
TEST_F(WhatsAppStore, TheTokenNeverLeavesThroughRepliesOrLogs) {
    ::testing::internal::CaptureStderr();
    std::vector<std::string> replies;
    auto keep = [&](const std::string& name, const Json& args) { replies.push_back(call(name, args).value.dump()); };
    configure();
    keep("whatsapp_status", Json::object());
    // A 190 error body under 200, 401 and 500 runs each error path that might echo the request.
    for (int s : {200, 401, 500}) {
        status = s;
        reply = std::string("{\"error\":{\"code\":190,\"message\":\"bad\"}}");
        keep("whatsapp_test_connection", Json::object());
        keep("whatsapp_send_template", message("9876543210"));
    }
    // An unreachable base covers the connection-failure message as well.
    ScopedEnv nowhere("TAMRO_TEST_WHATSAPP_BASE", "https://127.0.0.1:1");
    keep("whatsapp_send_template", message("9876543210"));
    std::string err = ::testing::internal::GetCapturedStderr();
    std::string logs;
    // The logs directory may not exist, in which case only replies and stderr are searched.
    if (std::filesystem::exists(data_dir() + "/logs"))
        for (const auto& e : std::filesystem::directory_iterator(data_dir() + "/logs")) logs += testing::read_file(e.path());
    for (const std::string& r : replies) EXPECT_EQ(r.find("SENTINEL"), std::string::npos) << r;
    EXPECT_EQ(err.find("SENTINEL"), std::string::npos);
    EXPECT_EQ(logs.find("SENTINEL"), std::string::npos);
}

}  // namespace
}  // namespace tamro
