// The program's one HTTPS client (messaging, and the GST exports later).
//
// Every request verifies the server's certificate chain and host name,
// follows no redirect, speaks only https, and gives up after 30 seconds.
// Nothing about a request (its headers carry credentials) is logged.
//
// Test-only settings, read from the environment on each request:
//   TAMRO_TEST_CA_FILE         a PEM file that replaces the system's trust
//                              store for every TLS connection of the program
//   TAMRO_TEST_NET_TIMEOUT_MS  the time limit in milliseconds instead of 30 s
//                              (and of a request's own limits)
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.h"

namespace tamro::net {

struct HttpsRequest {
    std::string peer = "the server";      // who is called, as a failure names it ("the GST provider")
    std::string method = "GET";           // GET or POST
    std::string url;                      // https://host[:port]/path, built with build_https_url
    std::vector<std::string> headers;     // "Name: value" lines, already checked for line breaks
    std::string body;                     // sent with POST
    long timeout_ms = 0;                  // the whole exchange; 0: 30 s
    long connect_timeout_ms = 0;          // establishing the connection; 0: the whole limit
    bool no_proxy = false;                // true: never a proxy, whatever the environment says
    // What to check when the server shows a certificate for another name.
    std::string name_advice = "check the address; on a shop network, ask whoever runs it whether secure "
                              "connections are intercepted";
};

struct HttpsResponse {
    long status = 0;
    std::string body;
    bool body_too_large = false;  // the body went past what is kept; `body` is then empty
    // The seconds a Retry-After header asks to wait (given as seconds or as
    // a date), or 0 when the answer has none.
    long retry_after_s = 0;
};

// A failure to get any answer (name resolution, connection, TLS, time-out,
// a reply cut short) is a Validation error worded by transfer_failure_words,
// or by certificate_fault_words when the server's certificate was refused;
// every answer, whatever its status, is a response.
// `failure_code`, when given, receives libcurl's result code of a failure.
Result<HttpsResponse> https_request(const HttpsRequest& req, int* failure_code = nullptr);

// What kept an exchange from getting its answer, in the shopkeeper's words,
// from libcurl's result code: `peer` is who was called ("the mail server"),
// `host` and `port` where. Never the library's own text.
std::string transfer_failure_words(int curl_code, std::string_view peer, std::string_view host, long port);

// What was wrong with the certificate a server showed.
enum class CertificateFault {
    kUntrustedIssuer,  // its chain does not lead to an authority this computer trusts
    kExpired,          // it, or a certificate of its chain, ran out before this computer's date
    kNotYetValid,      // it, or a certificate of its chain, starts after this computer's date
    kOtherName,        // a good certificate, for another name than the one called
    kNotForServers,    // made for another use than a server's (a certificate for clients only)
    kWeakKey,          // its key, or its issuer's, is too short to be trusted
    kWeakSignature,    // signed with a hash too weak to be trusted
    kUnknown,          // refused for another reason, or the TLS library's reason cannot be read
};

// The certificate fault behind libcurl's failure `curl_code` on the handle
// `curl` (a CURL*, after its transfer), or none when the failure was not a
// refused certificate. `error_text`, libcurl's error buffer when the caller
// keeps one, tells a key or hash too weak that the TLS library refused
// during the handshake rather than in its check of the chain.
std::optional<CertificateFault> certificate_fault(void* curl, int curl_code, std::string_view error_text = {});

// OpenSSL's verdict on the chain (its X509_V_* code) kept by libcurl for the
// handle, or 0 when there is none to read.
long certificate_verdict(void* curl);

// Who a certificate fault is told about, in the words of its caller.
struct CertificatePeer {
    std::string_view who;          // "the mail server"
    std::string_view at;           // who and where: "the mail server at mail.example.in port 587"
    std::string_view host;         // the name that was called
    std::string_view name_advice;  // what to check when the certificate is for another name
};

// A certificate fault in the shopkeeper's words: a certificate out of date
// sends them to this computer's date and time, an unknown issuer to whoever
// runs the network, another name to `name_advice`; a certificate not made
// for a server or with a key or signature too weak says so, and one refused
// for another reason says only that, blaming nobody. `verdict`, when not 0,
// is OpenSSL's code for the last, for whoever looks into it.
std::string certificate_fault_words(CertificateFault fault, const CertificatePeer& peer);
std::string certificate_fault_words(CertificateFault fault, const CertificatePeer& peer, long verdict);

// The words for a transfer that failed on the handle `curl` with
// `curl_code` because the server's certificate was refused, or none when it
// failed for another reason: certificate_fault and certificate_fault_words.
std::optional<std::string> refused_certificate_words(void* curl, int curl_code, const CertificatePeer& peer,
                                                     std::string_view error_text = {});

// Whether a failure of that code came after the request may have reached
// the peer (no answer in time, an answer cut short): what it asked for may
// have been done.
bool request_may_have_arrived(int curl_code);

// The text with its first letter in capitals, to stand as a sentence.
std::string sentence_case(std::string text);

// base ("https://host[:port]", no path) joined with a path whose variable
// parts went through encode_path_segment, through libcurl's URL parser. A
// base that is not https is refused.
Result<std::string> build_https_url(std::string_view base, const std::string& path);

// Percent-encoding of one path segment: only A-Z a-z 0-9 - _ ~ stay, so a
// "/" or ".." in it cannot move the request elsewhere.
std::string encode_path_segment(std::string_view s);

// True when s holds a control character (below 32, or 127).
bool has_control_chars(std::string_view s);

// The first n characters of UTF-8 text (never cut inside a character).
std::string first_chars(std::string_view s, size_t n);

// The time limit of every network exchange, in milliseconds: `fallback`
// unless the test setting names one.
long net_timeout_ms(long fallback = 30000);

// The PEM file replacing the trust store, or empty for the system's.
std::string test_ca_file();

}  // namespace tamro::net
