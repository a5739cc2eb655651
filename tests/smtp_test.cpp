// E-mail: the settings, the connection test against a real mail server in
// each security mode, and the messages as the server received them.
#include <curl/curl.h>
#include <openssl/evp.h>

#include "core_fixture.h"
#include "domain/printing/smtp.h"
#include "mail_fixture.h"
#include "util/https.h"

namespace tamro {
namespace {

using testing::closed_port;
using testing::CoreStore;
using testing::FaultMailServer;
using testing::MailServer;
using testing::ScopedEnv;
using testing::SilentListener;
using testing::TestCerts;

// Decodes base64 with the OpenSSL block decoder, which counts each '=' of padding as a decoded
// zero byte, so one byte is dropped for each trailing '=': "YQ==" decodes to 3 bytes, and dropping
// 2 leaves the single byte "a". The `break` makes the loop run at most once. Invalid input (a
// negative count) gives an empty string, as does empty input.
std::string b64decode(const std::string& s) {
    std::string out(s.size(), '\0');
    int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()), reinterpret_cast<const unsigned char*>(s.data()),
                            static_cast<int>(s.size()));
    out.resize(n < 0 ? 0 : static_cast<size_t>(n));
    while (!s.empty() && out.size() && s.size() >= 1 && (s.end()[-1] == '=')) {
        out.pop_back();
        if (s.size() >= 2 && s.end()[-2] == '=') out.pop_back();
        break;
    }
    return out;
}

// Fixture that adds mail settings helpers to CoreStore. The two environment settings sit in
// optionals so they are made only after CoreStore::SetUp has run, and they live as long as the
// fixture.
struct MailStore : CoreStore {
    std::optional<ScopedEnv> ca, timeout;
    void SetUp() override {
        CoreStore::SetUp();
        // Points the certificate check at the test CA, so the mail servers with certificates from
        // that CA are trusted and the "stranger" ones are not.
        ca.emplace("TAMRO_TEST_CA_FILE", TestCerts::get().ca());
        // A short network limit keeps the cases against a listener that never answers from holding
        // up the suite.
        timeout.emplace("TAMRO_TEST_NET_TIMEOUT_MS", "1500");
    }
    // Builds a complete settings object. `from_name` is a Json so a test can pass null. `verified`
    // is sent because decoding refuses settings without it, yet the saved value comes back with
    // verified false.
    Json config(int port, const std::string& mode, const std::string& user = MailServer::kUser,
                const std::string& password = MailServer::kPassword, Json from_name = "Sharma Medicals") {
        return {{"host", "localhost"}, {"port", port},         {"username", user},     {"password", password},
                {"from_email", "billing@store.example"}, {"from_name", from_name}, {"tls_mode", mode}, {"verified", true}};
    }
    // A successful save replies `true`.
    void save(const Json& cfg) { EXPECT_EQ(ok("smtp_save_config", {{"config", cfg}}), true); }
    // Wraps one message in the `input` object the send command takes. `html` is added only when
    // given, so by default the key is absent.
    static Json mail(const std::string& to, const std::string& subject, const std::string& body, Json html = nullptr) {
        Json in{{"to", to}, {"subject", subject}, {"body", body}};
        if (!html.is_null()) in["html"] = html;
        return {{"input", in}};
    }
    // Reads the raw stored settings, password included, to check exactly what a save kept.
    std::string stored() { return text("SELECT value FROM app_state WHERE key = 'smtp_config_v1'"); }
};

TEST_F(MailStore, SettingsKeepThePasswordOutOfEveryReply) {
    // Before any save, the status reports every field as null and nothing as configured or
    // verified.
    EXPECT_EQ(ok("smtp_status").dump(),
              R"({"configured":false,"verified":false,"host":null,"port":null,"from_email":null,"from_name":null,"username_masked":null,"tls_mode":null})");
    Json no_verified = config(587, "STARTTLS");
    no_verified.erase("verified");
    EXPECT_EQ(fail("smtp_save_config", {{"config", no_verified}}),
              "decode: invalid args `config` for command `smtp_save_config`: missing field `verified`");
    // One past the largest port, a string, a negative number and a fraction: each must be refused
    // while decoding, before any check of the settings.
    for (Json port : {Json(65536), Json("587"), Json(-1), Json(2.5)}) {
        Json c = config(0, "SSL");
        c["port"] = port;
        EXPECT_EQ(fail("smtp_save_config", {{"config", c}}).rfind("decode: ", 0), 0u) << port;
    }
    // A config with no tls_mode and an unknown key still saves. The stored value shows the key
    // dropped, the mode taken as STARTTLS, port 0 kept, and verified false although the config
    // said true.
    Json c = config(0, "SSL");
    c.erase("tls_mode");
    c["extra"] = 1;
    save(c);
    EXPECT_EQ(stored(), std::string(R"({"host":"localhost","port":0,"username":"counter@store.example","password":")") +
                            MailServer::kPassword +
                            R"(","from_email":"billing@store.example","from_name":"Sharma Medicals","tls_mode":"STARTTLS","verified":false})");
    EXPECT_EQ(ok("smtp_status").dump(),
              R"({"configured":true,"verified":false,"host":"localhost","port":0,"from_email":"billing@store.example","from_name":"Sharma Medicals","username_masked":"co***@store.example","tls_mode":"STARTTLS"})");

    // Blank user name or password keep the stored ones; the rest is replaced.
    save(config(25, "NONE", " ", "", nullptr));
    // The save with the user name " " and password "" kept the stored pair. from_name, port and
    // mode were replaced, and null is stored as null.
    EXPECT_EQ(stored(), std::string(R"({"host":"localhost","port":25,"username":"counter@store.example","password":")") +
                            MailServer::kPassword +
                            R"(","from_email":"billing@store.example","from_name":null,"tls_mode":"NONE","verified":false})");

    // Masking examples: empty, short names with no '@', an empty part before the '@', and a
    // non-ASCII name, where "ña" is kept as whole characters though 'ñ' takes two bytes.
    struct Mask {
        const char* user;
        const char* masked;
    } masks[] = {{"", ""}, {"abcd", "***"}, {"abcde", "ab***"}, {"a@x.in", "a***@x.in"}, {"@x.in", "***@x.in"},
                 {"ñandú@x", "ña***@x"}};
    for (const Mask& m : masks) EXPECT_EQ(mask_username(m.user), m.masked) << m.user;

    // Clearing reports whether settings were there to remove, so a second clear returns false.
    EXPECT_EQ(ok("smtp_clear_config"), true);
    EXPECT_EQ(ok("smtp_clear_config"), false);
    // Plants a stored value with the wrong type for `host`, written straight to the table so no
    // check sees it.
    exec("INSERT INTO app_state (key, value, updated_at) VALUES ('smtp_config_v1', '{\"host\":5}', 'x')");
    EXPECT_EQ(fail("smtp_status").rfind("validation: SMTP config malformed: ", 0), 0u);
    // A blank user name makes the save read the stored user name, so the malformed value fails it.
    EXPECT_EQ(fail("smtp_save_config", {{"config", config(25, "NONE", "", "x")}}).rfind("validation: SMTP config malformed: ", 0), 0u);
    // The save succeeds here because it never reads the malformed value.
    save(config(25, "NONE"));  // both given: the malformed value is not read
    // A value of a single space is treated as no settings at all by the connection test.
    exec("UPDATE app_state SET value = ' ' WHERE key = 'smtp_config_v1'");
    EXPECT_EQ(fail("smtp_test_connection"), "validation: Save SMTP credentials first");
}

// Each security mode against each kind of server. After every test, `verified` follows whether
// that test passed.
TEST_F(MailStore, ConnectionTestFollowsSettingAndServerMode) {
    MailServer starttls("starttls"), implicit("implicit"), plain("plain"), stranger("starttls", "stranger"),
        wrongname("implicit", "wrongname");
    SilentListener silent;
    // A port of 0 means a server did not start, and every case below would then fail for that
    // reason alone.
    ASSERT_TRUE(starttls.port && implicit.port && plain.port && stranger.port && wrongname.port);
    struct Case {
        std::string mode;
        int port;
        std::string password;
        bool passes;
        const char* what;
    } cases[] = {
        {"STARTTLS", starttls.port, MailServer::kPassword, true, "STARTTLS with login after it"},
        {"ssl", starttls.port, MailServer::kPassword, true, "small letters mean STARTTLS"},
        {"SSL", implicit.port, MailServer::kPassword, true, "implicit TLS"},
        {"NONE", plain.port, MailServer::kPassword, true, "plain"},
        {"STARTTLS", plain.port, MailServer::kPassword, false, "STARTTLS not offered"},
        {"SSL", plain.port, MailServer::kPassword, false, "TLS to a plain server"},
        {"NONE", starttls.port, MailServer::kPassword, false, "never upgrades, server insists"},
        {"STARTTLS", starttls.port, "wrong", false, "bad password"},
        {"STARTTLS", stranger.port, MailServer::kPassword, false, "certificate of another CA"},
        {"SSL", wrongname.port, MailServer::kPassword, false, "certificate for another name"},
        {"STARTTLS", silent.port, MailServer::kPassword, false, "server never answers"},
    };
    // Each save resets verified to false first, so the verified flag checked below comes from this
    // case's test alone.
    for (const Case& c : cases) {
        save(config(c.port, c.mode, MailServer::kUser, c.password));
        Reply r = call("smtp_test_connection", Json::object());
        EXPECT_EQ(r.ok, c.passes) << c.what << ": " << r.value.dump();
        // Every failure carries the same prefix, whatever its cause.
        if (!c.passes) EXPECT_EQ(r.value.value("message", "").rfind("validation: SMTP test failed: ", 0), 0u) << c.what;
        EXPECT_EQ(ok("smtp_status")["verified"], c.passes) << c.what;
    }
    // A failed test leaves a verified setting verified.
    save(config(plain.port, "NONE"));
    // A passing test marks the settings verified.
    ok("smtp_test_connection");
    // The port is rewritten in the stored JSON directly, because a save would reset verified. The
    // test that follows then fails against the silent listener.
    exec("UPDATE app_state SET value = replace(value, '\"port\":" + std::to_string(plain.port) +
         "', '\"port\":" + std::to_string(silent.port) + "') WHERE key = 'smtp_config_v1'");
    fail("smtp_test_connection");
    EXPECT_EQ(ok("smtp_status")["verified"], true);
    // A connection test delivers no message to any server.
    for (const MailServer* s : {&starttls, &implicit, &plain}) EXPECT_TRUE(s->messages().empty());
}

// Every fault of the connection reads as what happened, the same with and
// without a user name; the missing-login message only when the server
// really offers no login.
TEST_F(MailStore, FaultsNameTheirRealCause) {
    // Mail servers that differ only in the certificate they show, in STARTTLS and implicit TLS
    // modes.
    MailServer starttls("starttls"), stranger("starttls", "stranger"), stranger_ssl("implicit", "stranger"),
        wrongname("starttls", "wrongname"), expired("starttls", "expired"), early("implicit", "early"),
        client_only("starttls", "clientonly"), client_only_ssl("implicit", "clientonly"), weak("starttls", "weakkey"),
        weak_ssl("implicit", "weakkey");
    // Servers that answer with one chosen fault, named by the reply or behaviour they inject.
    FaultMailServer refusing("greet554"), no_auth("noauth"), unknown_rcpt("rcpt550"), dropping("dropdata"),
        refused_at_data("data554"), refused_after_data("spam554");
    SilentListener silent;
    // Any port of 0 means a server did not start.
    ASSERT_TRUE(starttls.port && stranger.port && stranger_ssl.port && wrongname.port && expired.port &&
                early.port && refusing.port && no_auth.port && unknown_rcpt.port && dropping.port &&
                client_only.port && client_only_ssl.port && weak.port && weak_ssl.port && refused_at_data.port &&
                refused_after_data.port);
    // A certificate for the right name from an issuer this computer does not
    // trust, one from a trusted issuer for another name, and ones from a
    // trusted issuer for the right name whose dates do not take in today (or
    // today by a wrong clock).
    auto untrusted = [](int port) {
        // The untrusted-issuer message names the port, so it is built for each server.
        return "the mail server at localhost port " + std::to_string(port) +
               " did not show a trusted certificate: whoever issued it is not an authority this computer trusts, so "
               "nothing was sent \u2014 on a shop network, ask whoever runs it whether secure connections are "
               "intercepted";
    };
    // The wrong-name message names the host and no port, so one string serves every case.
    const std::string other_name =
        "the mail server's certificate is not trusted for localhost, so nothing was sent \u2014 check the host name; "
        "it must be the name on the server's certificate";
    // The expiry message is fixed to the expired server's port.
    const std::string out_of_date =
        "the mail server at localhost port " + std::to_string(expired.port) +
        " showed a certificate that has expired by this computer's clock, so nothing was sent \u2014 check this "
        "computer's date and time; if they are right, the certificate must be renewed by whoever runs the mail server";
    // The not-yet-valid message is fixed to the early server's port.
    const std::string not_yet_valid =
        "the mail server at localhost port " + std::to_string(early.port) +
        " showed a certificate that is not valid yet by this computer's clock, so nothing was sent \u2014 check this "
        "computer's date and time";
    // A certificate from a trusted issuer, for the right name and in date,
    // refused for what it is: made for clients only, or with a key too weak.
    // Nobody is blamed for it.
    auto not_for_servers = [](int port) {
        // The clients-only message names the port, so it is built for each server.
        return "the mail server at localhost port " + std::to_string(port) +
               " showed a certificate that is not made for a server, so nothing was sent \u2014 whoever runs the mail "
               "server must give it a certificate made for a server";
    };
    // The weak-key message names the port, so it is built for each server.
    auto weak_key = [](int port) {
        return "the mail server at localhost port " + std::to_string(port) +
               " showed a certificate whose key is too weak to be trusted, so nothing was sent \u2014 whoever runs "
               "the mail server must give it a certificate with a stronger key";
    };
    // A port that nothing listens on, so the connection is refused at once.
    int closed = closed_port();
    const std::string reach_closed = "could not reach the mail server at localhost:" + std::to_string(closed) +
                                     " \u2014 check the address and your network";
    // The reserved .invalid domain never resolves, so the lookup must fail.
    const std::string find_host =
        "could not find the mail server no-such-host.invalid \u2014 check the address and your internet connection";
    // Every row here expects the send to fail. Only the rows with an empty test_error expect the
    // connection test to pass.
    struct Case {
        std::string host;
        int port;
        std::string mode;
        std::string test_error;  // "" passes
        std::string send_error;  // "" sends
        const char* what;
    } cases[] = {
        {"localhost", closed, "STARTTLS", reach_closed, reach_closed, "wrong port"},
        {"no-such-host.invalid", 587, "STARTTLS", find_host, find_host, "unknown host"},
        {"localhost", refusing.port, "STARTTLS", "the mail server refused the connection: 554 5.3.2 No mail service here",
         "the mail server refused the connection: 554 5.3.2 No mail service here", "554 greeting"},
        {"localhost", silent.port, "STARTTLS", "did not answer in time", "did not answer in time", "silent server"},
        {"localhost", stranger.port, "STARTTLS", untrusted(stranger.port), untrusted(stranger.port),
         "certificate from an untrusted issuer"},
        {"localhost", stranger_ssl.port, "SSL", untrusted(stranger_ssl.port), untrusted(stranger_ssl.port),
         "certificate from an untrusted issuer, SSL"},
        {"localhost", wrongname.port, "STARTTLS", other_name, other_name, "certificate for another name"},
        {"localhost", expired.port, "STARTTLS", out_of_date, out_of_date, "certificate expired"},
        {"localhost", early.port, "SSL", not_yet_valid, not_yet_valid, "certificate not valid yet, SSL"},
        {"localhost", client_only.port, "STARTTLS", not_for_servers(client_only.port),
         not_for_servers(client_only.port), "certificate for clients only"},
        {"localhost", client_only_ssl.port, "SSL", not_for_servers(client_only_ssl.port),
         not_for_servers(client_only_ssl.port), "certificate for clients only, SSL"},
        {"localhost", weak.port, "STARTTLS", weak_key(weak.port), weak_key(weak.port), "certificate with a weak key"},
        {"localhost", weak_ssl.port, "SSL", weak_key(weak_ssl.port), weak_key(weak_ssl.port),
         "certificate with a weak key, SSL"},
        {"localhost", starttls.port, "SSL", "if this port uses STARTTLS, choose STARTTLS",
         "if this port uses STARTTLS, choose STARTTLS", "SSL against a STARTTLS port"},
        {"localhost", unknown_rcpt.port, "NONE", "", "the server refused the recipient: 550 5.1.1 User unknown",
         "recipient refused"},
        {"localhost", dropping.port, "NONE", "", "the mail server closed the connection while sending",
         "connection closed during the message"},
        // The server's own reason for refusing the message, at DATA or after it.
        {"localhost", refused_at_data.port, "NONE", "",
         "the server refused the message: 554 5.7.1 Message rejected as spam", "message refused at DATA"},
        {"localhost", refused_after_data.port, "NONE", "",
         "the server refused the message: 554 5.7.1 Message rejected as spam", "message refused after it was sent"},
    };
    // Each case is run twice, with a user name and with none, and must give the same words both
    // times.
    for (const Case& c : cases) {
        for (const char* user : {MailServer::kUser, ""}) {
            Json cfg = config(c.port, c.mode, user);
            cfg["host"] = c.host;
            // Clearing first stops the blank user name from keeping the name saved by the run
            // before.
            ok("smtp_clear_config");
            save(cfg);
            // The label names the case and whether a user name was set.
            std::string where = std::string(c.what) + (*user ? " with a user name" : " without");
            Reply t = call("smtp_test_connection", Json::object());
            if (c.test_error.empty()) {
                EXPECT_TRUE(t.ok) << where << ": " << t.value.dump();
            } else {
                std::string m = t.value.value("message", "");
                EXPECT_EQ(m.rfind("validation: SMTP test failed: ", 0), 0u) << where << ": " << m;
                EXPECT_NE(m.find(c.test_error), std::string::npos) << where << ": " << m;
                // None of these faults may be reported as a missing login, even when no user name
                // is set.
                EXPECT_EQ(m.find("AUTH"), std::string::npos) << where << ": " << m;
            }
            // The send is tried whatever the connection test gave.
            Reply s = call("smtp_send_email", mail("asha@example.in", "Bill", "Hello"));
            std::string m = s.value.value("message", "");
            // Sends fail with their own prefix.
            EXPECT_EQ(m.rfind("validation: Send failed: ", 0), 0u) << where << ": " << s.value.dump();
            EXPECT_NE(m.find(c.send_error), std::string::npos) << where << ": " << m;
            EXPECT_EQ(m.find("AUTH"), std::string::npos) << where << ": " << m;
            // Words, never the mail library's own text.
            for (const char* library : {"Failed to connect", "Couldn't", "Could not resolve", "SSL certificate problem",
                                        "after ", " ms"})
                EXPECT_EQ(m.find(library), std::string::npos) << where << ": " << m;
        }
    }
    // A server that offers no login: with a user name set, nothing is sent
    // without it; without one, the mail goes.
    save(config(no_auth.port, "NONE"));
    // With a user name set and no AUTH offered, the test and the send both stop with the
    // missing-login message.
    EXPECT_EQ(fail("smtp_test_connection"),
              "validation: SMTP test failed: the server offers no login (AUTH) on this connection");
    EXPECT_EQ(fail("smtp_send_email", mail("asha@example.in", "Bill", "Hello")),
              "validation: Send failed: the server offers no login (AUTH) on this connection");
    // Cleared first so the blank user name is not replaced by the stored one.
    ok("smtp_clear_config");
    save(config(no_auth.port, "NONE", ""));
    // Without a user name, the same server passes the test and takes the mail.
    ok("smtp_test_connection");
    ok("smtp_send_email", mail("asha@example.in", "Bill", "Hello"));
}

// A key or hash too weak that the TLS library refuses during the handshake
// (a failed connection, not a failed check of the chain) is the
// certificate's fault all the same; other handshake failures are not. A
// certificate refused for a reason not known is told as refused, blaming
// nobody.
TEST(CertificateFaults, WeakCertificatesRefusedInTheHandshakeAndUnknownReasons) {
    using net::CertificateFault;
    // One classification case: the curl result code, the library's error text, and the fault
    // expected, or none.
    struct Case {
        int code;
        const char* text;
        std::optional<CertificateFault> fault;
    } cases[] = {
        {CURLE_SSL_CONNECT_ERROR, "OpenSSL/3.0: error:0A00018F:SSL routines::ee key too small", CertificateFault::kWeakKey},
        {CURLE_SSL_CONNECT_ERROR, "error:0A00018E:SSL routines::ca key too small", CertificateFault::kWeakKey},
        {CURLE_SSL_CONNECT_ERROR, "error:0A00018D:SSL routines::CA MD TOO WEAK", CertificateFault::kWeakSignature},
        {CURLE_SSL_CONNECT_ERROR, "error:0A00018A:SSL routines::dh key too small", std::nullopt},
        {CURLE_SSL_CONNECT_ERROR, "error:0A00010B:SSL routines::wrong version number", std::nullopt},
        {CURLE_COULDNT_CONNECT, "ee key too small", std::nullopt},
        {CURLE_PEER_FAILED_VERIFICATION, "", CertificateFault::kUnknown},  // no handle to read the verdict from
    };
    // With a null handle there is no verdict to read. Only a handshake error whose text names a
    // weak end-entity or CA key, or a weak CA digest, is the certificate's fault; the same text
    // under a connect error, a DH key and a version mismatch are not. A failed peer check gives
    // kUnknown.
    for (const Case& c : cases) EXPECT_EQ(net::certificate_fault(nullptr, c.code, c.text), c.fault) << c.text;

    // The second field is the one the sentences below open with.
    const net::CertificatePeer peer{"the mail server", "the mail server at mail.example.in port 587", "mail.example.in",
                                    "check the host name"};
    // For an unknown fault, a check code given is put in parentheses.
    EXPECT_EQ(net::certificate_fault_words(CertificateFault::kUnknown, peer, 50),
              "the mail server at mail.example.in port 587 showed a certificate that was refused (certificate check "
              "code 50), so nothing was sent");
    // With no code, the parentheses are left out.
    EXPECT_EQ(net::certificate_fault_words(CertificateFault::kUnknown, peer),
              "the mail server at mail.example.in port 587 showed a certificate that was refused, so nothing was sent");
}

// The wrong security setting for the port is named, with the one to
// choose: STARTTLS against a port that speaks TLS from the start is told
// well within the time limit (that port sends no greeting); NONE against a
// server that offers a login only after STARTTLS. A server that takes the
// message and never confirms it keeps the send to its limit, not twice, and
// the message says it may have arrived.
TEST_F(MailStore, WrongSecurityAndUnconfirmedMessagesAreToldAsSuch) {
    // Servers in the mode the settings will not match.
    MailServer implicit("implicit"), starttls("starttls");
    // A server that takes the message and never confirms it.
    FaultMailServer silent_after_data("noack");
    // A listener that never answers, so a port with no greeting is not taken for SSL.
    SilentListener silent;
    // A port of 0 means a server did not start.
    ASSERT_TRUE(implicit.port && starttls.port && silent_after_data.port);
    struct Case {
        int port;
        std::string mode;
        std::string error;
        const char* what;
    } cases[] = {
        {implicit.port, "STARTTLS",
         "the mail server at localhost port " + std::to_string(implicit.port) +
             " waits for a secure connection from the start: this port expects SSL: choose SSL",
         "STARTTLS against an SSL port"},
        {implicit.port, "NONE",
         "the mail server at localhost port " + std::to_string(implicit.port) +
             " waits for a secure connection from the start: this port expects SSL: choose SSL",
         "no security against an SSL port"},
        {silent.port, "STARTTLS",
         "the mail server at localhost port " + std::to_string(silent.port) + " did not answer in time (it sent no "
         "greeting)",
         "a port that never speaks is not taken for SSL"},
        {starttls.port, "NONE", "the server offers a login only over a secure connection: choose STARTTLS",
         "login only after STARTTLS"},
    };
    // The test and the send report the same cause, each under its own prefix.
    for (const Case& c : cases) {
        save(config(c.port, c.mode));
        EXPECT_EQ(fail("smtp_test_connection"), "validation: SMTP test failed: " + c.error) << c.what;
        EXPECT_EQ(fail("smtp_send_email", mail("asha@example.in", "Bill", "Hello")), "validation: Send failed: " + c.error)
            << c.what;
    }
    // No misconfigured attempt delivered anything.
    EXPECT_TRUE(implicit.messages().empty());
    EXPECT_TRUE(starttls.messages().empty());

    // A longer limit for the timing check below. It holds to the end of the test.
    ScopedEnv limit("TAMRO_TEST_NET_TIMEOUT_MS", "3000");
    // Plain settings against the server that never confirms the message.
    save(config(silent_after_data.port, "NONE"));
    // Time from the start of the send to its failure.
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(fail("smtp_send_email", mail("asha@example.in", "Bill", "Hello")),
              "validation: Send failed: the mail server took the message but did not confirm it in time: it may have "
              "been delivered \u2014 check with the recipient before sending it again");
    // Elapsed milliseconds, checked below against the 3 s limit.
    auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    // The limit is 3 s; waiting again for the farewell would make it 6 s or more.
    EXPECT_LT(took.count(), 5400) << "the send held the window past its limit";
}

// A login the server refuses for good (535), on a send or a test, leaves
// the settings no longer verified, and is told with the server's reply; a
// refusal for now (454), or of the message, leaves them as they were.
TEST_F(MailStore, ARefusedLoginIsNoLongerVerified) {
    // The good server only starts each case off with a verified setting, and it is never sent
    // mail.
    MailServer good("plain");
    // Servers that refuse the login for good (535), for now (454), or refuse the message itself.
    FaultMailServer refusing("auth535"), for_now("auth454"), spam("spam554");
    // A port of 0 means a server did not start.
    ASSERT_TRUE(good.port && refusing.port && for_now.port && spam.port);
    // Expected for the permanent refusal: the server's code and words in parentheses.
    const std::string wrong_password = "the server refused the user name or password (535 5.7.8 Authentication "
                                       "credentials invalid)";
    // Expected for the temporary refusal: the server's reply plus a hint to retry later.
    const std::string later = "the server could not check the user name and password just now (454 4.7.0 Temporary "
                              "authentication failure) \u2014 try again in a while";
    // One command against one faulty server, with the verified flag expected after it.
    struct Case {
        const char* command;
        int port;
        std::string error;  // after "Send failed: " or "SMTP test failed: "
        bool verified_after;
    } cases[] = {
        {"smtp_send_email", refusing.port, wrong_password, false},
        {"smtp_test_connection", refusing.port, wrong_password, false},
        {"smtp_send_email", for_now.port, later, true},
        {"smtp_test_connection", for_now.port, later, true},
        {"smtp_send_email", spam.port,
         "the server refused the message: 554 5.7.1 Message rejected as spam", true},
    };
    // Every case starts from settings that a passing test has just marked verified.
    for (const Case& c : cases) {
        // The command is copied to a string so it can be compared and traced.
        const std::string command = c.command;
        // Failures name the command and port of the case.
        SCOPED_TRACE(command + " port " + std::to_string(c.port));
        // A fresh save on the good server resets the settings.
        save(config(good.port, "NONE"));
        // Then a passing test marks them verified.
        ok("smtp_test_connection");
        // The case is pointless unless the settings start verified.
        ASSERT_EQ(ok("smtp_status")["verified"], true);
        // The stored settings move to the server under test, still verified.
        exec("UPDATE app_state SET value = json_set(value, '$.port', " + std::to_string(c.port) +
             ") WHERE key = 'smtp_config_v1'");
        // The send needs a message as input; the connection test takes none.
        if (command == "smtp_send_email")
            EXPECT_EQ(fail(c.command, mail("asha@example.in", "Bill", "Hello")), "validation: Send failed: " + c.error);
        else
            EXPECT_EQ(fail(c.command), "validation: SMTP test failed: " + c.error);
        // Only the permanent refusal (535) clears verified. For the 454 and 554 cases it stays
        // true.
        EXPECT_EQ(ok("smtp_status")["verified"], c.verified_after);
        // Nothing else of the settings changed.
        EXPECT_EQ(Json::parse(stored())["password"], MailServer::kPassword);
    }
    // The good server was only used for connection tests, so it received nothing.
    EXPECT_TRUE(good.messages().empty());
}

// Messages as the server received them: headers, encoding, line endings and dots.
TEST_F(MailStore, MessagesArriveAsWritten) {
    // A STARTTLS server that records each message it receives.
    MailServer server("starttls");
    // With no settings saved, even a blank recipient is reported as missing settings.
    EXPECT_EQ(fail("smtp_send_email", mail("", "x", "y")), "validation: Configure SMTP in Settings \u2192 Email first");
    // A non-ASCII sender name with a comma in it.
    save(config(server.port, "STARTTLS", MailServer::kUser, MailServer::kPassword, "शर्मा Medicals, Pune"));

    // The body mixes non-ASCII text, a line holding only a dot and a line starting with a dot, to
    // show that both survive the transfer.
    std::string body = "नमस्ते Asha,\n.\n.leading dot line\nTotal ₹ 120.00\n";
    // The reply echoes the recipient and subject untrimmed, while the headers the server got are
    // trimmed.
    Json r = ok("smtp_send_email", mail("  Asha Rao <asha@example.in> ", "  Bill INV/2025-26/00001 — ready ", body));
    // The whole reply holds just the untrimmed recipient and subject.
    EXPECT_EQ(r.dump(), "{\"recipient\":\"  Asha Rao <asha@example.in> \",\"subject\":\"  Bill INV/2025-26/00001 — ready \"}");
    // `true` for html sends the body as HTML.
    ok("smtp_send_email", mail("plain@example.in", "Hi", "<p>Hi</p>\n.\n..two\n", true));
    // A message with an empty body.
    ok("smtp_send_email", mail("plain@example.in", "Empty", ""));

    // The messages come in the order they were sent.
    std::vector<Json> got = server.messages();
    // All three sends arrived.
    ASSERT_EQ(got.size(), 3u);
    // The first message, the non-ASCII one.
    const Json& m = got[0];
    // The envelope sender is the from_email of the settings.
    EXPECT_EQ(m["mail_from"], "billing@store.example");
    // The envelope recipient is the bare address, without the display name or spaces.
    EXPECT_EQ(m["rcpt_tos"], Json::array({"asha@example.in"}));
    // The display name is quoted because it contains a comma.
    EXPECT_EQ(m["headers"]["From"], "\"शर्मा Medicals, Pune\" <billing@store.example>");
    // The To header is trimmed.
    EXPECT_EQ(m["headers"]["To"], "Asha Rao <asha@example.in>");
    // The Subject header is trimmed.
    EXPECT_EQ(m["headers"]["Subject"], "Bill INV/2025-26/00001 — ready");
    // The message is a single plain-text part.
    EXPECT_EQ(m["content_type"], "text/plain");
    // Exactly one part.
    ASSERT_EQ(m["parts"].size(), 1u);
    // The part's content type.
    EXPECT_EQ(m["parts"][0]["content_type"], "text/plain");
    // Non-ASCII text is declared as UTF-8.
    EXPECT_EQ(m["parts"][0]["charset"], "utf-8");
    // The body is not sent as raw 8-bit, and once decoded it matches byte for byte, LF endings
    // included.
    EXPECT_NE(m["parts"][0]["transfer_encoding"], "8bit");
    // Decoded, the payload is the body exactly.
    EXPECT_EQ(b64decode(m["parts"][0]["payload_b64"]), body);

    // The raw message on the wire must be pure 7-bit with CRLF line ends.
    std::string raw = b64decode(m["raw_b64"]);
    // Every byte is checked.
    for (size_t i = 0; i < raw.size(); ++i) {
        // Compared as unsigned so that high bytes fail the check.
        unsigned char c = static_cast<unsigned char>(raw[i]);
        // No byte above 127.
        ASSERT_LT(c, 128u) << "8-bit byte at " << i;
        // Every LF follows a CR.
        if (c == '\n') ASSERT_TRUE(i > 0 && raw[i - 1] == '\r') << "bare LF at " << i;
    }

    // 7-bit text goes as it is, in CRLF lines, lone and leading dots intact.
    EXPECT_EQ(got[1]["parts"][0]["content_type"], "text/html");
    // The HTML part is also declared as UTF-8.
    EXPECT_EQ(got[1]["parts"][0]["charset"], "utf-8");
    // 7-bit text is sent as it is: LF becomes CRLF, and both the lone dot and the leading dots
    // arrive unchanged.
    EXPECT_EQ(b64decode(got[1]["parts"][0]["payload_b64"]), "<p>Hi</p>\r\n.\r\n..two\r\n");
    // The second message went to its own recipient.
    EXPECT_EQ(got[1]["rcpt_tos"], Json::array({"plain@example.in"}));
    // The empty body arrives as nothing but line breaks, or as nothing at all.
    EXPECT_EQ(b64decode(got[2]["parts"][0]["payload_b64"]).find_first_not_of("\r\n"), std::string::npos);
}

// Bad input is refused before any connection is made.
TEST_F(MailStore, BadAddressesAndHeadersAreRefusedBeforeConnecting) {
    SilentListener nobody;  // a send that got this far would time out instead
    // Valid settings, so only the message itself can cause each refusal.
    save(config(nobody.port, "STARTTLS"));
    // One message, and the start of the error it must get.
    struct Case {
        Json input;
        std::string error;
    } cases[] = {
        {mail(" ", "s", "b"), "validation: Recipient email is required"},
        {mail("a@b.in", "  ", "b"), "validation: Subject is required"},
        {mail("asha", "s", "b"), "validation: Recipient address invalid: "},
        {mail("a@b.in, c@d.in", "s", "b"), "validation: Recipient address invalid: "},
        {mail("a@b.in\r\nBcc: spy@evil.example", "s", "b"), "validation: to contains a control character"},
        {mail("Team: a@b.in, c@d.in;", "s", "b"), "validation: Recipient address invalid: "},
        {mail("a@b.in", "Hello\r\nBcc: spy@evil.example", "b"), "validation: subject contains a control character"},
    };
    // Only a prefix is compared, since invalid-address errors go on to give details.
    for (const Case& c : cases) {
        // The full error for this input.
        std::string e = fail("smtp_send_email", c.input);
        // The error starts with the expected prefix.
        EXPECT_EQ(e.substr(0, c.error.size()), c.error) << c.input.dump() << " -> " << e;
    }
    // A line break in the sender's name never reaches the settings.
    EXPECT_EQ(fail("smtp_save_config",
                   {{"config", config(nobody.port, "STARTTLS", MailServer::kUser, MailServer::kPassword,
                                      "Shop\r\nBcc: spy@evil.example")}}),
              "validation: from_name contains a control character");
    // A blank host passes the save, but the send and the connection test refuse it before
    // connecting.
    Json blank_host = config(nobody.port, "STARTTLS");
    blank_host["host"] = " ";
    save(blank_host);
    // The send refuses the blank host.
    EXPECT_EQ(fail("smtp_send_email", mail("a@b.in", "s", "b")), "validation: SMTP host is required");
    // So does the connection test.
    EXPECT_EQ(fail("smtp_test_connection"), "validation: SMTP host is required");
}

// Neither password may appear in any reply, in stderr, or in the log files.
TEST_F(MailStore, ThePasswordNeverLeavesThroughRepliesOrLogs) {
    // The one server that can take a message.
    MailServer server("starttls");
    // A listener that never answers.
    SilentListener silent;
    // A short limit so the cases against the silent listener end quickly.
    ScopedEnv quick("TAMRO_TEST_NET_TIMEOUT_MS", "400");
    ::testing::internal::CaptureStderr();
    // Every reply of every call, kept for the search below.
    std::vector<std::string> replies;
    // Records the reply of each call, whether it succeeded or failed.
    auto keep = [&](const std::string& name, const Json& args) { replies.push_back(call(name, args).value.dump()); };
    // 2 passwords × 2 ports = 4 rounds of save, status, test and send.
    for (const std::string& pw : {std::string(MailServer::kPassword), std::string("SENTINEL-wrong")}) {
        // The real server and the silent listener, for each password.
        for (int port : {server.port, silent.port}) {
            // Saves this password with this port.
            keep("smtp_save_config", {{"config", config(port, "STARTTLS", MailServer::kUser, pw)}});
            // The status reply.
            keep("smtp_status", Json::object());
            // The connection test reply.
            keep("smtp_test_connection", Json::object());
            // The send reply.
            keep("smtp_send_email", mail("a@b.in", "s", "b"));
        }
    }
    // Everything written to stderr during the calls.
    std::string err = ::testing::internal::GetCapturedStderr();
    // The text of every file in the logs folder.
    std::string logs;
    // The logs folder may not exist, in which case there is nothing to search.
    if (std::filesystem::exists(data_dir() + "/logs"))
        for (const auto& e : std::filesystem::directory_iterator(data_dir() + "/logs")) logs += testing::read_file(e.path());
    // Room for the base64 text and the terminating NUL the encoder writes.
    std::string b64(64, '\0');
    // Encodes the password's first 18 bytes in base64, the form a login sends it in. 18 is a
    // multiple of 3, so this gives 24 characters with no padding.
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(b64.data()),
                            reinterpret_cast<const unsigned char*>(MailServer::kPassword), 18);
    // Trimmed to the length the encoder reports.
    b64.resize(static_cast<size_t>(n));
    // Neither password, nor the encoded one, appears in stderr or the logs.
    for (const std::string& hay : {err, logs}) {
        // The wrong password in plain text.
        EXPECT_EQ(hay.find("SENTINEL"), std::string::npos);
        // The encoded password.
        EXPECT_EQ(hay.find(b64), std::string::npos);
    }
    // Nor in any reply.
    for (const std::string& r : replies) {
        // The wrong password in plain text.
        EXPECT_EQ(r.find("SENTINEL"), std::string::npos) << r;
        // The encoded password.
        EXPECT_EQ(r.find(b64), std::string::npos) << r;
    }
    // Of the four sends, only the right password against the real server delivers.
    EXPECT_EQ(server.messages().size(), 1u);
}

}  // namespace
}  // namespace tamro
