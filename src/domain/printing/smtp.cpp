#include "domain/printing/smtp.h"

#include <curl/curl.h>
#include <gmime/gmime.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <utility>

#include "domain/printing/settings.h"
#include "util/https.h"
#include "util/lazy_libs.h"
#include "util/text.h"

namespace tamro {

namespace {

constexpr const char* kKey = "smtp_config_v1";
// How long a server's greeting is waited for (a mail server greets at once).
constexpr long kGreetingLimitMs = 5000;

Json config_json(const SmtpConfig& c) {
    return Json{{"host", c.host},          {"port", c.port},           {"username", c.username},
                {"password", c.password},  {"from_email", c.from_email}, {"from_name", c.from_name},
                {"tls_mode", c.tls_mode},  {"verified", c.verified}};
}

// ---- the SMTP connection over libcurl -------------------------------------

struct Curl {
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> h{nullptr, curl_easy_cleanup};
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url{nullptr, curl_url_cleanup};
    char errbuf[CURL_ERROR_SIZE] = {0};
    std::string host;
    uint16_t port = 0;
    bool wants_login = false;
    bool implicit_tls = false;
    bool ehlo_answered = false;   // the server has answered EHLO at least once
    bool login_offered = false;   // by the server's last EHLO answer
    bool stopped_for_login = false;  // the message was held back: no login offered
    bool data_started = false;    // the server said 354: the message was being sent
    bool greeted = false;         // the server has said anything at all
    bool starttls_offered = false;  // by the server's last EHLO answer
    bool no_greeting = false;     // given up waiting for the greeting
    bool over_time = false;       // given up at the time limit (the farewell included)
    bool login_refused = false;   // the server refused the user name or password for good (5xx to AUTH)
    long limit_ms = 0;            // the whole conversation's time limit
    long greeting_ms = 0;         // how long the greeting is waited for
    std::chrono::steady_clock::time_point started;
    std::string last_reply;       // the server's last reply line, without its line end
    std::string refusal;          // its refusal (code 400 or above) since its last positive reply (QUIT may follow it)

    std::string describe(CURLcode rc) const { return errbuf[0] ? errbuf : curl_easy_strerror(rc); }
};

size_t discard(char*, size_t size, size_t n, void*) { return size * n; }

// Follows what the server says: its last reply line (for the reason of a
// refusal), whether its last EHLO answer offers a login, and whether the
// message itself was under way. Only the server's side is looked at;
// nothing of what the client sends (the login travels there) is kept.
int watch_server(CURL*, curl_infotype type, char* data, size_t size, void* user) {
    if (type != CURLINFO_HEADER_IN) return 0;
    auto* c = static_cast<Curl*>(user);
    c->greeted = true;
    std::string_view line(data, size);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    c->last_reply.assign(line.substr(0, 200));
    if (line.size() >= 3 && (line[0] == '4' || line[0] == '5') && std::isdigit(static_cast<unsigned char>(line[1])))
        c->refusal = c->last_reply;
    else if (line.size() >= 3 && (line[0] == '2' || line[0] == '3') && line.rfind("221", 0) != 0)
        c->refusal.clear();  // a step the server took: an earlier refusal (EHLO before HELO) is not the cause
    if (line.rfind("220", 0) == 0) {
        c->login_offered = false;  // greeting, or TLS started: a new EHLO follows
        c->starttls_offered = false;
    } else if (line.rfind("354", 0) == 0) {
        c->data_started = true;
    } else if (line.size() >= 3 && line.rfind("250", 0) == 0) {
        if (line.size() > 8) {
            std::string word(line.substr(4, 4));
            for (char& ch : word) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
            if (word == "AUTH") c->login_offered = true;
        }
        if (line.size() >= 12) {
            std::string word(line.substr(4, 8));
            for (char& ch : word) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
            if (word == "STARTTLS") c->starttls_offered = true;
        }
        if (line.size() == 3 || line[3] == ' ') c->ehlo_answered = true;  // the last line of a reply
    }
    return 0;
}

// Keeps the conversation to its limits: a server that sends no greeting
// within a few seconds is not waited for (an SSL port says nothing until
// the client speaks TLS), and the farewell after a failure does not get a
// time limit of its own on top of the conversation's.
int watch_clock(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* c = static_cast<Curl*>(user);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - c->started)
                  .count();
    if (!c->greeted && ms > c->greeting_ms) {
        c->no_greeting = true;
        return 1;
    }
    if (ms > c->limit_ms + 500) {
        c->over_time = true;
        return 1;
    }
    return 0;
}

// The checks and set-up of a connection with these settings; opens nothing.
Status configure_transport(const SmtpConfig& cfg, Curl& c) {
    if (is_blank(cfg.host)) return validation("SMTP host is required");
    if (is_blank(cfg.from_email)) return validation("From-email is required");
    if (net::has_control_chars(cfg.host)) return validation("TLS params: the host name contains control characters");

    static std::once_flag ready;
    std::call_once(ready, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    c.h.reset(curl_easy_init());
    c.url.reset(curl_url());
    if (!c.h || !c.url) return validation("SMTP relay: could not start the mail client (libcurl)");

    // The address is put together by libcurl's URL parser from its parts;
    // the credentials never go into it.
    bool implicit_tls = cfg.tls_mode == "SSL";
    c.host = cfg.host;
    c.port = cfg.port;
    c.implicit_tls = implicit_tls;
    std::string host = cfg.host;
    if (host.find(':') != std::string::npos && host.front() != '[') host = "[" + host + "]";
    CURLUcode rc = curl_url_set(c.url.get(), CURLUPART_SCHEME, implicit_tls ? "smtps" : "smtp", 0);
    if (rc == CURLUE_OK) rc = curl_url_set(c.url.get(), CURLUPART_HOST, host.c_str(), 0);
    if (rc == CURLUE_OK) rc = curl_url_set(c.url.get(), CURLUPART_PORT, std::to_string(cfg.port).c_str(), 0);
    if (rc != CURLUE_OK) return validation(std::string("SMTP relay: ") + curl_url_strerror(rc));

    CURL* h = c.h.get();
    curl_easy_setopt(h, CURLOPT_CURLU, c.url.get());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, c.errbuf);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_FORBID_REUSE, 1L);
    long limit = net::net_timeout_ms();
    c.limit_ms = limit;
    c.greeting_ms = std::min(limit, kGreetingLimitMs);
    c.started = std::chrono::steady_clock::now();
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, watch_clock);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &c);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, limit);
    curl_easy_setopt(h, CURLOPT_SERVER_RESPONSE_TIMEOUT, (limit + 999) / 1000);
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, limit);
    curl_easy_setopt(h, CURLOPT_USE_SSL, cfg.tls_mode == "NONE" ? static_cast<long>(CURLUSESSL_NONE)
                                                                 : static_cast<long>(CURLUSESSL_ALL));
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    std::string ca = net::test_ca_file();
    if (!ca.empty()) {
        curl_easy_setopt(h, CURLOPT_CAINFO, ca.c_str());
        curl_easy_setopt(h, CURLOPT_CAPATH, nullptr);
    }
    if (!cfg.username.empty()) {
        c.wants_login = true;
        curl_easy_setopt(h, CURLOPT_USERNAME, cfg.username.c_str());
        curl_easy_setopt(h, CURLOPT_PASSWORD, cfg.password.c_str());
    }
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, discard);
    curl_easy_setopt(h, CURLOPT_DEBUGFUNCTION, watch_server);
    curl_easy_setopt(h, CURLOPT_DEBUGDATA, &c);
    curl_easy_setopt(h, CURLOPT_VERBOSE, 1L);
    return {};
}

// The server's reply code at the start of its last line, or 0.
int reply_code(const std::string& line) {
    if (line.size() < 3 || !std::isdigit(static_cast<unsigned char>(line[0])) ||
        !std::isdigit(static_cast<unsigned char>(line[1])) || !std::isdigit(static_cast<unsigned char>(line[2])))
        return 0;
    return std::stoi(line.substr(0, 3));
}

// Whether the port answers a TLS handshake: what a server that waits
// silently for the client to speak first (implicit TLS) does. Asked only
// after no greeting came, with a short limit of its own.
bool port_speaks_tls(const Curl& c) {
    std::string host = c.host;
    if (host.find(':') != std::string::npos && host.front() != '[') host = "[" + host + "]";
    auto url = net::build_https_url("https://" + host + ":" + std::to_string(c.port), "/");
    if (!url.ok()) return false;
    net::HttpsRequest req;
    req.url = *url;
    req.timeout_ms = std::min(c.limit_ms, 3000L);
    req.no_proxy = true;
    int code = 0;
    auto resp = net::https_request(req, &code);
    if (resp.ok()) return true;
    // A handshake that got as far as a certificate, or an answer that is no
    // web page (the mail server's greeting inside TLS), is TLS spoken.
    switch (code) {
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_WEIRD_SERVER_REPLY:
        case CURLE_UNSUPPORTED_PROTOCOL:
        case CURLE_SSL_ISSUER_ERROR: return true;
        default: return false;
    }
}

// What went wrong, in the shopkeeper's words, from libcurl's result and
// what the server last said.
std::string failure_cause(const Curl& c, CURLcode rc) {
    std::string where = c.host + " port " + std::to_string(c.port);
    int code = reply_code(c.refusal);
    if (c.no_greeting || (!c.greeted && rc == CURLE_OPERATION_TIMEDOUT)) {
        if (!c.implicit_tls && port_speaks_tls(c))
            return "the mail server at " + where + " waits for a secure connection from the start: this port "
                   "expects SSL: choose SSL";
        return "the mail server at " + where + " did not answer in time (it sent no greeting)";
    }
    if (c.data_started && (rc == CURLE_OPERATION_TIMEDOUT || c.over_time))
        return "the mail server took the message but did not confirm it in time: it may have been delivered \u2014 "
               "check with the recipient before sending it again";
    const std::string at = "the mail server at " + where;
    if (auto words = net::refused_certificate_words(
            c.h.get(), rc, {"the mail server", at, c.host, "check the host name; it must be the name on the server's certificate"},
            c.errbuf))
        return *words;
    switch (rc) {
        case CURLE_OPERATION_TIMEDOUT:
            return "the mail server at " + where + " did not answer in time";
        case CURLE_SSL_CONNECT_ERROR:
            if (c.implicit_tls && !c.ehlo_answered)
                return "a secure (SSL) connection to " + where +
                       " could not be set up; if this port uses STARTTLS, choose STARTTLS";
            return "a secure (TLS) connection to " + where + " could not be set up \u2014 check the port and the "
                   "security setting";
        case CURLE_USE_SSL_FAILED:
            if (code >= 400) return "the mail server at " + where + " refused a secure connection (STARTTLS): " + c.refusal;
            return "the mail server at " + where + " does not offer a secure connection (STARTTLS); choose the "
                   "security it uses";
        case CURLE_LOGIN_DENIED:
            if (code >= 400 && code < 500)
                return "the server could not check the user name and password just now (" + c.refusal +
                       ") \u2014 try again in a while";
            return "the server refused the user name or password" + (code ? " (" + c.refusal + ")" : "");
        default: break;
    }
    std::string detail = c.describe(rc);
    if (!c.ehlo_answered && code >= 400) return "the mail server refused the connection: " + c.refusal;
    if (detail.rfind("RCPT failed", 0) == 0 && code >= 400) return "the server refused the recipient: " + c.refusal;
    if (detail.rfind("MAIL failed", 0) == 0 && code >= 400) return "the server refused the sender: " + c.refusal;
    // Refused at DATA, before the message went, or at its end.
    if ((c.data_started || detail.rfind("DATA failed", 0) == 0) && code >= 400)
        return "the server refused the message: " + c.refusal;
    if (c.data_started || rc == CURLE_SEND_ERROR || rc == CURLE_RECV_ERROR || rc == CURLE_GOT_NOTHING) {
        if (code >= 400) return "the mail server refused: " + c.refusal;
        if (c.data_started) return "the mail server closed the connection while sending";
        return "the mail server at " + where + " closed the connection";
    }
    if (code >= 400) return "the mail server refused: " + c.refusal;
    if (rc == CURLE_WEIRD_SERVER_REPLY && !c.last_reply.empty())
        return "the mail server gave an unexpected answer: " + c.last_reply;
    return net::transfer_failure_words(rc, "the mail server", c.host, c.port);
}

// Runs the conversation; the first real failure (name, connection, TLS,
// greeting, time-out, refusal) as it happened. With a user name set, a
// server whose EHLO answer offers no login fails it: libcurl would
// otherwise go on without logging in, and the message is held back (see
// read_upload).
std::optional<std::string> perform(Curl& c) {
    CURLcode rc = curl_easy_perform(c.h.get());
    const std::string kNoLogin = c.starttls_offered && !c.implicit_tls
                                     ? "the server offers a login only over a secure connection: choose STARTTLS"
                                     : "the server offers no login (AUTH) on this connection";
    if (c.stopped_for_login || (rc == CURLE_OK && c.wants_login && !c.login_offered)) return kNoLogin;
    if (rc == CURLE_OK) return std::nullopt;
    // A temporary refusal (454) says nothing about the user name or password.
    c.login_refused = rc == CURLE_LOGIN_DENIED && reply_code(c.refusal) >= 500;
    // Sender or recipient refused after an EHLO answer without a login
    // (a server that wants one says so only then): the missing login is
    // the cause.
    std::string detail = c.describe(rc);
    bool envelope_refused = detail.rfind("MAIL failed", 0) == 0 || detail.rfind("RCPT failed", 0) == 0;
    if (envelope_refused && c.wants_login && c.ehlo_answered && !c.login_offered) return kNoLogin;
    return failure_cause(c, rc);
}

struct Upload {
    std::string_view rest;
    Curl* c;
};

size_t read_upload(char* out, size_t size, size_t n, void* user) {
    auto* u = static_cast<Upload*>(user);
    if (u->c->wants_login && !u->c->login_offered) {
        u->c->stopped_for_login = true;
        return CURL_READFUNC_ABORT;
    }
    size_t len = std::min(size * n, u->rest.size());
    std::memcpy(out, u->rest.data(), len);
    u->rest.remove_prefix(len);
    return len;
}

// ---- the message, with GMime ------------------------------------------------

template <class T>
struct GObjectPtr {
    T* p = nullptr;
    explicit GObjectPtr(T* x = nullptr) : p(x) {}
    GObjectPtr(GObjectPtr&& o) noexcept : p(std::exchange(o.p, nullptr)) {}
    GObjectPtr(const GObjectPtr&) = delete;
    GObjectPtr& operator=(const GObjectPtr&) = delete;
    ~GObjectPtr() {
        if (p) g_object_unref(p);
    }
    T* get() const { return p; }
};

bool gmime_ready() {
    static const bool ready = [] {
        if (!lazy::gmime_loaded()) return false;
        g_mime_init();
        return true;
    }();
    return ready;
}

// One mailbox: exactly one address, not a group, "local@domain".
Result<GObjectPtr<InternetAddressList>> parse_mailbox(const std::string& text) {
    if (net::has_control_chars(text)) return internal("the address contains a line break or control character");
    GObjectPtr<InternetAddressList> list(internet_address_list_parse(nullptr, text.c_str()));
    if (!list.get() || internet_address_list_length(list.get()) == 0) return internal("no address found");
    if (internet_address_list_length(list.get()) != 1) return internal("more than one address");
    InternetAddress* a = internet_address_list_get_address(list.get(), 0);
    if (!G_TYPE_CHECK_INSTANCE_TYPE(a, internet_address_mailbox_get_type())) return internal("a group is not a mailbox");
    std::string addr = internet_address_mailbox_get_addr(reinterpret_cast<InternetAddressMailbox*>(a));
    size_t at = addr.rfind('@');
    if (at == std::string::npos || at == 0 || at + 1 == addr.size())
        return internal("\"" + addr + "\" is not of the form name@domain");
    if (addr.find_first_of(" \t<>") != std::string::npos) return internal("\"" + addr + "\" is not a mail address");
    return list;
}

std::string mailbox_addr(InternetAddressList* list) {
    InternetAddress* a = internet_address_list_get_address(list, 0);
    return internet_address_mailbox_get_addr(reinterpret_cast<InternetAddressMailbox*>(a));
}

// A display name as a mailbox text carries it: quoted when it holds a
// character that would otherwise end or split the name ("Sharma Medicals,
// Pune" is one name, not two addresses).
std::string display_name(const std::string& name) {
    if (name.find_first_of("()<>@,;:\\\".[]") == std::string::npos) return name;
    std::string out = "\"";
    for (char ch : name) {
        if (ch == '"' || ch == '\\') out.push_back('\\');
        out.push_back(ch);
    }
    return out + "\"";
}

// Quoted-printable or base64 for anything that is not plain 7-bit text.
void encode_for_7bit(GMimePart* part) {
    g_mime_part_set_content_encoding(part,
                                     g_mime_part_get_best_content_encoding(part, GMIME_ENCODING_CONSTRAINT_7BIT));
}

}  // namespace

// ---- settings -----------------------------------------------------------------

Result<std::optional<SmtpConfig>> load_smtp_config(sqlite3* conn) {
    std::optional<std::string> text = read_setting(conn, kKey);
    if (!text) return std::optional<SmtpConfig>{};
    Json j;
    try {
        j = Json::parse(*text);
    } catch (const Json::parse_error& e) {
        return validation(std::string("SMTP config malformed: ") + e.what());
    }
    SmtpConfig cfg;
    if (auto why = decode_value(j, cfg)) return validation("SMTP config malformed: " + *why);
    return std::optional<SmtpConfig>(std::move(cfg));
}

Status save_smtp_config(sqlite3* conn, const SmtpConfig& cfg) { return write_setting(conn, kKey, config_json(cfg).dump()); }

Result<bool> clear_smtp_config(sqlite3* conn) { return remove_setting(conn, kKey); }

std::string mask_username(std::string_view u) {
    if (u.empty()) return "";
    size_t at = u.find('@');
    if (at != std::string_view::npos)
        return net::first_chars(u.substr(0, at), 2) + "***@" + std::string(u.substr(at + 1));
    if (u.size() > 4) return net::first_chars(u, 2) + "***";
    return "***";
}

Json smtp_status_json(const std::optional<SmtpConfig>& cfg) {
    if (!cfg)
        return Json{{"configured", false}, {"verified", false}, {"host", nullptr},     {"port", nullptr},
                    {"from_email", nullptr}, {"from_name", nullptr}, {"username_masked", nullptr}, {"tls_mode", nullptr}};
    return Json{{"configured", true},
                {"verified", cfg->verified},
                {"host", cfg->host},
                {"port", cfg->port},
                {"from_email", cfg->from_email},
                {"from_name", cfg->from_name},
                {"username_masked", mask_username(cfg->username)},
                {"tls_mode", cfg->tls_mode}};
}

SmtpConfig merge_smtp_config(SmtpConfig input, const std::optional<SmtpConfig>& stored) {
    if (stored) {
        if (is_blank(input.username)) input.username = stored->username;
        if (is_blank(input.password)) input.password = stored->password;
    }
    input.verified = false;
    return input;
}

// ---- conversation ---------------------------------------------------------------

Status smtp_probe(const SmtpConfig& cfg, bool* login_refused) {
    Curl c;
    TRY(configure_transport(cfg, c));
    curl_easy_setopt(c.h.get(), CURLOPT_CUSTOMREQUEST, "NOOP");
    if (auto why = perform(c)) {
        if (login_refused) *login_refused = c.login_refused;
        return validation("SMTP test failed: " + *why);
    }
    return {};
}

Result<OutgoingMail> build_mail(const SmtpConfig& cfg, const SendEmailInput& in, const Attachment* attachment,
                                bool require_subject) {
    if (is_blank(in.to)) return validation("Recipient email is required");
    if (require_subject && is_blank(in.subject)) return validation("Subject is required");
    if (!gmime_ready()) return validation("Build email: the mail library (GMime 3) could not be loaded");

    std::string sender = cfg.from_name && !cfg.from_name->empty()
                             ? display_name(*cfg.from_name) + " <" + cfg.from_email + ">"
                             : cfg.from_email;
    auto from = parse_mailbox(sender);
    if (!from.ok()) return validation("From-address invalid: " + from.error().detail);
    auto to = parse_mailbox(trimmed(in.to));
    if (!to.ok()) return validation("Recipient address invalid: " + to.error().detail);

    std::string subject = trimmed(in.subject);
    if (net::has_control_chars(subject)) return validation("Build email: the subject contains a line break");

    GObjectPtr<GMimeTextPart> text(g_mime_text_part_new_with_subtype(in.html.value_or(false) ? "html" : "plain"));
    g_mime_text_part_set_text(text.get(), in.body.c_str());
    g_mime_text_part_set_charset(text.get(), "utf-8");
    encode_for_7bit(reinterpret_cast<GMimePart*>(text.get()));

    GObjectPtr<GMimeMessage> msg(g_mime_message_new(TRUE));
    internet_address_list_add(g_mime_message_get_from(msg.get()),
                              internet_address_list_get_address(from->get(), 0));
    internet_address_list_add(g_mime_message_get_to(msg.get()), internet_address_list_get_address(to->get(), 0));
    g_mime_message_set_subject(msg.get(), subject.c_str(), "utf-8");
    GDateTime* now = g_date_time_new_now_local();
    g_mime_message_set_date(msg.get(), now);
    g_date_time_unref(now);
    std::string from_addr = mailbox_addr(from->get());
    std::string domain = from_addr.substr(from_addr.rfind('@') + 1);
    char* id = g_mime_utils_generate_message_id(domain.c_str());
    g_mime_message_set_message_id(msg.get(), id);
    g_free(id);

    if (!attachment) {
        g_mime_message_set_mime_part(msg.get(), reinterpret_cast<GMimeObject*>(text.get()));
    } else {
        GMimeContentType* type = g_mime_content_type_parse(nullptr, attachment->content_type.c_str());
        std::string media = type && g_mime_content_type_get_media_type(type) ? g_mime_content_type_get_media_type(type) : "";
        std::string sub = type && g_mime_content_type_get_media_subtype(type) ? g_mime_content_type_get_media_subtype(type) : "";
        if (type) g_object_unref(type);
        if (media.empty() || sub.empty() || attachment->content_type.find('/') == std::string::npos)
            return internal("PDF mime: \"" + attachment->content_type + "\" is not a content type");
        GObjectPtr<GMimePart> file(g_mime_part_new_with_type(media.c_str(), sub.c_str()));
        GObjectPtr<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(attachment->bytes.data(), attachment->bytes.size()));
        GObjectPtr<GMimeDataWrapper> data(g_mime_data_wrapper_new_with_stream(stream.get(), GMIME_CONTENT_ENCODING_DEFAULT));
        g_mime_part_set_content(file.get(), data.get());
        g_mime_object_set_disposition(reinterpret_cast<GMimeObject*>(file.get()), "attachment");
        g_mime_part_set_filename(file.get(), attachment->file_name.c_str());
        g_mime_part_set_content_encoding(file.get(), GMIME_CONTENT_ENCODING_BASE64);
        GObjectPtr<GMimeMultipart> mixed(g_mime_multipart_new_with_subtype("mixed"));
        g_mime_multipart_add(mixed.get(), reinterpret_cast<GMimeObject*>(text.get()));
        g_mime_multipart_add(mixed.get(), reinterpret_cast<GMimeObject*>(file.get()));
        g_mime_message_set_mime_part(msg.get(), reinterpret_cast<GMimeObject*>(mixed.get()));
    }

    GMimeFormatOptions* opts = g_mime_format_options_new();
    g_mime_format_options_set_newline_format(opts, GMIME_NEWLINE_FORMAT_DOS);
    char* bytes = g_mime_object_to_string(reinterpret_cast<GMimeObject*>(msg.get()), opts);
    g_mime_format_options_free(opts);
    if (!bytes) return validation("Build email: the message could not be written");
    OutgoingMail out{from_addr, mailbox_addr(to->get()), bytes};
    g_free(bytes);
    return out;
}

Result<Json> send_mail(const SmtpConfig& cfg, const SendEmailInput& in, const OutgoingMail& mail,
                       bool* login_refused) {
    Curl c;
    TRY(configure_transport(cfg, c));
    CURL* h = c.h.get();
    std::string from = "<" + mail.envelope_from + ">";
    curl_slist* rcpt = curl_slist_append(nullptr, ("<" + mail.envelope_to + ">").c_str());
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> hold(rcpt, curl_slist_free_all);
    Upload up{mail.bytes, &c};
    curl_easy_setopt(h, CURLOPT_MAIL_FROM, from.c_str());
    curl_easy_setopt(h, CURLOPT_MAIL_RCPT, rcpt);
    curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(h, CURLOPT_READFUNCTION, read_upload);
    curl_easy_setopt(h, CURLOPT_READDATA, &up);
    curl_easy_setopt(h, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(mail.bytes.size()));
    if (auto why = perform(c)) {
        if (login_refused) *login_refused = c.login_refused;
        return validation("Send failed: " + *why);
    }
    return Json{{"recipient", in.to}, {"subject", in.subject}};
}

}  // namespace tamro
