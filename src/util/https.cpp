/*
 * Sends HTTPS GET and POST requests through libcurl and turns each transport failure into a
 * sentence for the user that names the peer. https_request checks the peer's certificate chain and
 * host name, refuses every scheme but https, follows no redirects and caps the body at kMaxBody.
 * On failure it first asks refused_certificate_words, which reads OpenSSL's verification result
 * from the handle through certificate_fault and openssl_verdict. If that finds no certificate
 * fault, it falls back to transfer_failure_words, which sorts by libcurl code alone.
 * init_curl_once must run before any libcurl handle is made, and two environment variables let
 * tests replace the timeouts and the CA file.
 */
#include "util/https.h"

#include <curl/curl.h>
#include <openssl/x509_vfy.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <utility>

#include "util/utf8.h"

namespace tamro::net {

namespace {

// The limit is 4 × 1024 × 1024 = 4194304 bytes. A longer body stops the transfer, and
// https_request then reports body_too_large instead of an error if a status had arrived.
constexpr size_t kMaxBody = 4 * 1024 * 1024;

// Shared between https_request and on_body through CURLOPT_WRITEDATA; out points at the response
// body being filled.
struct Sink {
    std::string* out;
    bool overflow = false;
};

// This is the libcurl write callback. Returning anything other than len makes libcurl abort the
// transfer with an error. For example, with 4194300 bytes already held, a 16-byte chunk would make
// 4194316, so overflow is set, 0 is returned and none of that chunk is appended.
size_t on_body(char* data, size_t size, size_t n, void* user) {
    auto* s = static_cast<Sink*>(user);
    size_t len = size * n;
    if (s->out->size() + len > kMaxBody) {
        s->overflow = true;
        return 0;
    }
    s->out->append(data, len);
    return len;
}

void init_curl_once() {
    static std::once_flag ready;
    // curl_global_init must run before any other libcurl call and must not run concurrently.
    // call_once gives it exactly one run, even when the first requests start on several threads.
    std::call_once(ready, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The host and port of an https address, for the failure words.
std::pair<std::string, long> host_and_port(const std::string& url) {
    // If the address cannot be parsed, the whole text is returned as the host with port 0, so
    // peer_at leaves the port out.
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> u(curl_url(), curl_url_cleanup);
    if (!u || curl_url_set(u.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return {url, 0};
    std::string host;
    long port = 443;
    char* part = nullptr;
    if (curl_url_get(u.get(), CURLUPART_HOST, &part, 0) == CURLUE_OK) {
        host = part;
        curl_free(part);
    }
    // CURLU_DEFAULT_PORT yields the scheme's default port when the address gives none, so a plain
    // https address reports 443, and one written with port 8443 reports 8443.
    if (curl_url_get(u.get(), CURLUPART_PORT, &part, CURLU_DEFAULT_PORT) == CURLUE_OK) {
        port = std::strtol(part, nullptr, 10);
        curl_free(part);
    }
    return {host, port};
}

// "the GST provider at host:port", as every failure names the peer.
std::string peer_at(std::string_view peer, std::string_view host, long port) {
    // For example, peer "the GST provider", host h and port 443 give "the GST provider at h:443";
    // with port 0 the result is only "the GST provider at h".
    return std::string(peer) + " at " + std::string(host) + (port > 0 ? ":" + std::to_string(port) : "");
}

// OpenSSL's verdict on a chain (its X509_V_* codes) as a fault. libcurl
// sets the verdict to X509_V_ERR_UNSPECIFIED when the handshake starts and
// to OpenSSL's own once the chain has been checked; the host name is checked
// after a chain that passed, so a name that fails leaves that first value (or
// 0). OpenSSL names the first fault it meets: it builds the chain first (an
// issuer it cannot find or does not trust), then checks what each
// certificate is made for and the strength of its key, and the dates last.
// So a certificate from a trusted issuer on a computer whose clock is wrong
// gets a date verdict, one from an unknown issuer does not. A certificate of
// the chain out of date (not only the server's own) gets the same date
// verdicts, and so would a revocation list out of date, were one loaded: the
// clock is the thing to check in every one. Only the verdicts that mean an
// issuer this computer does not trust blame the issuer; a verdict not sorted
// here is a refusal of unknown reason.
CertificateFault openssl_verdict(long verdict) {
    switch (verdict) {
        case X509_V_OK:
        case X509_V_ERR_UNSPECIFIED:
        case X509_V_ERR_HOSTNAME_MISMATCH:
        // X509_V_OK lands here because a chain that passed leaves only the name check to fail, as
        // described above.
        case X509_V_ERR_IP_ADDRESS_MISMATCH: return CertificateFault::kOtherName;
        case X509_V_ERR_CERT_HAS_EXPIRED:
        case X509_V_ERR_CRL_HAS_EXPIRED: return CertificateFault::kExpired;
        case X509_V_ERR_CERT_NOT_YET_VALID:
        case X509_V_ERR_CRL_NOT_YET_VALID: return CertificateFault::kNotYetValid;
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
        case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
        case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
        case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
        case X509_V_ERR_CERT_UNTRUSTED:
        case X509_V_ERR_CERT_REJECTED: return CertificateFault::kUntrustedIssuer;
        case X509_V_ERR_INVALID_PURPOSE: return CertificateFault::kNotForServers;
        case X509_V_ERR_EE_KEY_TOO_SMALL:
        case X509_V_ERR_CA_KEY_TOO_SMALL: return CertificateFault::kWeakKey;
        case X509_V_ERR_CA_MD_TOO_WEAK: return CertificateFault::kWeakSignature;
        default: return CertificateFault::kUnknown;
    }
}

// Only ASCII letters in text are lowered, so word must already be written in lower case for a
// match.
bool contains_lower(std::string_view text, std::string_view word) {
    std::string low(text);
    for (char& ch : low)
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    return low.find(word) != std::string::npos;
}

// Whether the verdict can be read as OpenSSL's: only from libcurl built on
// OpenSSL; another TLS library (libcurl's GnuTLS build) has codes of its own.
bool openssl_handle(void* curl) {
    // CURLINFO_TLS_SSL_PTR reports which TLS backend the handle used. A null handle, or any other
    // backend, gives false, so a verdict code is never read as OpenSSL's when it is not.
    curl_tlssessioninfo* tls = nullptr;
    return curl && curl_easy_getinfo(static_cast<CURL*>(curl), CURLINFO_TLS_SSL_PTR, &tls) == CURLE_OK && tls &&
           tls->backend == CURLSSLBACKEND_OPENSSL;
}

}  // namespace

// Returns 0 when no OpenSSL verdict can be read. certificate_fault_words treats 0 as "no code to
// show".
long certificate_verdict(void* curl) {
    long verdict = 0;
    if (!openssl_handle(curl) ||
        curl_easy_getinfo(static_cast<CURL*>(curl), CURLINFO_SSL_VERIFYRESULT, &verdict) != CURLE_OK)
        return 0;
    return verdict;
}

// A nullopt result means the failure is not a certificate refusal, and the caller falls back to
// transfer_failure_words. Verification failures read OpenSSL's verdict from the handle. A connect
// error is sorted only by the phrases in libcurl's error text, because it carries no chain
// verdict. A verification failure without an OpenSSL handle becomes kUnknown.
std::optional<CertificateFault> certificate_fault(void* curl, int curl_code, std::string_view error_text) {
    switch (static_cast<CURLcode>(curl_code)) {
        case CURLE_PEER_FAILED_VERIFICATION:
#if LIBCURL_VERSION_NUM < 0x073e00
        case CURLE_SSL_CACERT:
#endif
            // Falls through to the verdict lookup after the switch.
            break;
        case CURLE_SSL_CONNECT_ERROR:
            // OpenSSL's own reasons for a certificate it will not use at its
            // security level, when it refuses one outside the chain's check.
            if (contains_lower(error_text, "ee key too small") || contains_lower(error_text, "ca key too small"))
                return CertificateFault::kWeakKey;
            if (contains_lower(error_text, "ca md too weak")) return CertificateFault::kWeakSignature;
            // Any other connect error is not treated as a certificate fault, so
            // transfer_failure_words reports it as a secure connection that could not be set up.
            return std::nullopt;
        default: return std::nullopt;
    }
    long verdict = 0;
    if (!openssl_handle(curl) ||
        curl_easy_getinfo(static_cast<CURL*>(curl), CURLINFO_SSL_VERIFYRESULT, &verdict) != CURLE_OK)
        return CertificateFault::kUnknown;
    return openssl_verdict(verdict);
}

std::string certificate_fault_words(CertificateFault fault, const CertificatePeer& peer) {
    return certificate_fault_words(fault, peer, 0);
}

// peer.at names the peer together with its address, and peer.who names it alone. peer.host and
// peer.name_advice are read only for kOtherName.
std::string certificate_fault_words(CertificateFault fault, const CertificatePeer& peer, long verdict) {
    const std::string at(peer.at);
    const std::string who(peer.who);
    switch (fault) {
        case CertificateFault::kUntrustedIssuer:
            return at + " did not show a trusted certificate: whoever issued it is not an authority this computer "
                        "trusts, so nothing was sent \u2014 on a shop network, ask whoever runs it whether secure "
                        "connections are intercepted";
        case CertificateFault::kExpired:
            return at + " showed a certificate that has expired by this computer's clock, so nothing was sent "
                        "\u2014 check this computer's date and time; if they are right, the certificate must be "
                        "renewed by whoever runs " + who;
        case CertificateFault::kNotYetValid:
            return at + " showed a certificate that is not valid yet by this computer's clock, so nothing was "
                        "sent \u2014 check this computer's date and time";
        case CertificateFault::kOtherName:
            return who + "'s certificate is not trusted for " + std::string(peer.host) + ", so nothing was sent "
                   "\u2014 " + std::string(peer.name_advice);
        case CertificateFault::kNotForServers:
            return at + " showed a certificate that is not made for a server, so nothing was sent \u2014 whoever "
                        "runs " + who + " must give it a certificate made for a server";
        case CertificateFault::kWeakKey:
            return at + " showed a certificate whose key is too weak to be trusted, so nothing was sent \u2014 "
                        "whoever runs " + who + " must give it a certificate with a stronger key";
        case CertificateFault::kWeakSignature:
            return at + " showed a certificate signed in a way too weak to be trusted, so nothing was sent "
                        "\u2014 whoever runs " + who + " must give it a certificate signed in a stronger way";
        case CertificateFault::kUnknown: break;
    }
    // Reached for kUnknown. A verdict N above 0 adds " (certificate check code N)" to the
    // sentence.
    return at + " showed a certificate that was refused" +
           (verdict > 0 ? " (certificate check code " + std::to_string(verdict) + ")" : std::string()) +
           ", so nothing was sent";
}

std::optional<std::string> refused_certificate_words(void* curl, int curl_code, const CertificatePeer& peer,
                                                     std::string_view error_text) {
    std::optional<CertificateFault> fault = certificate_fault(curl, curl_code, error_text);
    if (!fault) return std::nullopt;
    // The verdict code is passed only for kUnknown, since every other fault already states its
    // reason in words.
    return certificate_fault_words(*fault, peer, *fault == CertificateFault::kUnknown ? certificate_verdict(curl) : 0);
}

// Used when no handle verdict applies. The resolve messages name the host without a port, because
// no connection was made.
std::string transfer_failure_words(int curl_code, std::string_view peer, std::string_view host, long port) {
    const std::string who(peer);
    const std::string at = peer_at(peer, host, port);
    switch (static_cast<CURLcode>(curl_code)) {
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
            return "could not find " + who + " " + std::string(host) +
                   " \u2014 check the address and your internet connection";
        case CURLE_COULDNT_CONNECT:
            return "could not reach " + at + " \u2014 check the address and your network";
        case CURLE_OPERATION_TIMEDOUT:
            return at + " did not answer in time \u2014 try again in a while";
        case CURLE_PEER_FAILED_VERIFICATION:
#if LIBCURL_VERSION_NUM < 0x073e00
        case CURLE_SSL_CACERT:
#endif
            // Without the handle, the reason is not known (certificate_fault).
            return certificate_fault_words(CertificateFault::kUnknown, {peer, at, host, {}});
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
            return at + " did not show a trusted certificate, so nothing was sent \u2014 check the address; on "
                        "a shop network, ask whoever runs it whether secure connections are intercepted";
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_USE_SSL_FAILED:
            return "a secure connection to " + at + " could not be set up \u2014 check the address and port";
        case CURLE_PARTIAL_FILE:
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
        case CURLE_GOT_NOTHING:
        case CURLE_HTTP2:
        case CURLE_HTTP2_STREAM:
            return "the connection to " + at + " broke off before its answer was complete \u2014 try again";
        case CURLE_WEIRD_SERVER_REPLY:
        case CURLE_UNSUPPORTED_PROTOCOL:
            return at + " answered in a way that is not understood \u2014 check the address";
        default:
            return "could not talk to " + at + " \u2014 try again in a while";
    }
}

// True for codes where the request may already have been sent, and acted on, before the failure,
// so a retry could repeat it. Resolve, connect and certificate failures give false.
bool request_may_have_arrived(int curl_code) {
    switch (static_cast<CURLcode>(curl_code)) {
        case CURLE_OPERATION_TIMEDOUT:
        case CURLE_PARTIAL_FILE:
        case CURLE_RECV_ERROR:
        case CURLE_GOT_NOTHING:
        case CURLE_HTTP2:
        case CURLE_HTTP2_STREAM: return true;
        default: return false;
    }
}

std::string sentence_case(std::string text) {
    // Only an ASCII lower-case first byte is raised; for example, "could not find" becomes "Could
    // not find", and any other first byte, including a UTF-8 lead byte, is left as it is.
    if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 'a' + 'A');
    return text;
}

// The variable must be a whole positive decimal number. Values such as "250ms", "0" or "-5" leave
// the fallback in use. When the variable is valid, it replaces both the overall timeout and the
// connect timeout.
long net_timeout_ms(long fallback) {
    if (const char* v = std::getenv("TAMRO_TEST_NET_TIMEOUT_MS")) {
        char* end = nullptr;
        long ms = std::strtol(v, &end, 10);
        if (end && *end == '\0' && ms > 0) return ms;
    }
    return fallback;
}

// An empty result means the variable is unset, and https_request then keeps libcurl's default CA
// store.
std::string test_ca_file() {
    const char* v = std::getenv("TAMRO_TEST_CA_FILE");
    return v ? std::string(v) : std::string();
}

// Flags bytes 0 to 31 and 127 (DEL); bytes from 128 up pass, so UTF-8 text is not flagged.
bool has_control_chars(std::string_view s) {
    for (unsigned char c : s)
        if (c < 32 || c == 127) return true;
    return false;
}

std::string first_chars(std::string_view s, size_t n) { return std::string(s.substr(0, utf8_prefix_size(s, n))); }

// Keeps ASCII letters, digits, '-', '_' and '~', and percent-encodes every other byte, including
// '/', so the value stays one path segment. For example, "a b/ü" becomes "a%20b%2F%C3%BC". A '.'
// is encoded too, so ".." becomes "%2E%2E".
std::string encode_path_segment(std::string_view s) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                    c == '_' || c == '~';
        if (keep) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        }
    }
    return out;
}

Result<std::string> build_https_url(std::string_view base, const std::string& path) {
    init_curl_once();
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> u(curl_url(), curl_url_cleanup);
    if (!u) return internal("could not start the HTTP client");
    std::string b(base);
    CURLUcode rc = curl_url_set(u.get(), CURLUPART_URL, b.c_str(), 0);
    if (rc != CURLUE_OK) return internal(std::string("bad address: ") + curl_url_strerror(rc));
    char* scheme = nullptr;
    if (curl_url_get(u.get(), CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK) return internal("bad address");
    std::string sch = scheme;
    curl_free(scheme);
    if (sch != "https") return internal("only https addresses are allowed");
    // Setting CURLUPART_PATH replaces whatever path base had instead of appending to it, so path
    // must be the whole path.
    rc = curl_url_set(u.get(), CURLUPART_PATH, path.c_str(), 0);
    if (rc != CURLUE_OK) return internal(std::string("bad path: ") + curl_url_strerror(rc));
    char* full = nullptr;
    rc = curl_url_get(u.get(), CURLUPART_URL, &full, 0);
    if (rc != CURLUE_OK) return internal(std::string("bad address: ") + curl_url_strerror(rc));
    std::string out = full;
    curl_free(full);
    return out;
}

// Only transport failures become errors, as Validation errors whose text names the peer. Any HTTP
// status, 4xx and 5xx included, comes back as a response. failure_code, if given, receives the
// libcurl code only on such a failure.
Result<HttpsResponse> https_request(const HttpsRequest& req, int* failure_code) {
    init_curl_once();
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) return internal("could not start the HTTP client");
    HttpsResponse resp;
    Sink sink{&resp.body};
    char errbuf[CURL_ERROR_SIZE] = {0};
    curl_slist* headers = nullptr;
    for (const std::string& h : req.headers) headers = curl_slist_append(headers, h.c_str());
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> hold(headers, curl_slist_free_all);

    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, req.url.c_str());
    // Allowing only https, together with FOLLOWLOCATION off, means a redirect comes back as its
    // 3xx response instead of being followed to another scheme or host.
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    // The value 2 makes libcurl check that the certificate matches the host name; 1 would not
    // check the name.
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    std::string ca = test_ca_file();
    if (!ca.empty()) {
        curl_easy_setopt(c, CURLOPT_CAINFO, ca.c_str());
        // Both the CA file and the CA directory are replaced, so only the test CA is trusted.
        curl_easy_setopt(c, CURLOPT_CAPATH, nullptr);
    }
    // For example, with no environment override, timeout_ms 0 gives 30000 ms, and
    // connect_timeout_ms 10000 gives min(30000, 10000) = 10000 ms. The connect limit never exceeds
    // the overall one.
    long limit = net_timeout_ms(req.timeout_ms > 0 ? req.timeout_ms : 30000);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, limit);
    if (req.connect_timeout_ms > 0)
        curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, std::min(limit, net_timeout_ms(req.connect_timeout_ms)));
    // An empty proxy name turns off libcurl's reading of the *_proxy variables.
    if (req.no_proxy) curl_easy_setopt(c, CURLOPT_PROXY, "");
    // Keeps libcurl from using signals for its timeouts, which it needs when requests run on more
    // than one thread.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    // errbuf lives in this frame until perform returns. refused_certificate_words reads it as
    // OpenSSL's error text.
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
    if (req.method == "POST") {
        curl_easy_setopt(c, CURLOPT_POST, 1L);
        // libcurl does not copy POSTFIELDS; req.body stays alive through perform. The explicit
        // size lets the body contain NUL bytes.
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, req.body.data());
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.body.size()));
    } else {
        // Any method other than "POST" is sent as a GET.
        curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    }
    CURLcode rc = curl_easy_perform(c);
    // The status stays 0 when no response line arrived.
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &resp.status);
    // An overflow with a nonzero status means the server answered and only its body was too long,
    // which is handled as success with body_too_large. An overflow before any status is a failure.
    if (rc != CURLE_OK && !(sink.overflow && resp.status != 0)) {
        if (failure_code) *failure_code = rc;
        auto [host, port] = host_and_port(req.url);
        const std::string at = peer_at(req.peer, host, port);
        // The certificate wording is tried first, because only it can read the handle's verdict;
        // otherwise the generic words for the code are used.
        if (auto words = refused_certificate_words(c, rc, {req.peer, at, host, req.name_advice}, errbuf))
            return validation(std::move(*words));
        return validation(transfer_failure_words(rc, req.peer, host, port));
    }
    curl_off_t retry_after = 0;
    if (curl_easy_getinfo(c, CURLINFO_RETRY_AFTER, &retry_after) == CURLE_OK && retry_after > 0)
        resp.retry_after_s = static_cast<long>(std::min<curl_off_t>(retry_after, 7 * 24 * 3600));
    if (sink.overflow) {
        // The partial body is dropped, so callers never see a truncated body, only the
        // body_too_large flag.
        resp.body.clear();
        resp.body_too_large = true;
    }
    return resp;
}

}  // namespace tamro::net
