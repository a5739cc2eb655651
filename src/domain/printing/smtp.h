// Outgoing mail: the SMTP settings, the connection over libcurl, and the
// messages built with GMime. The network steps take no lock; the commands
// hold the connection only while they read or write the settings.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "util/error.h"
#include "util/json.h"
#include "util/record.h"

namespace tamro {

struct SmtpConfig {
    std::string host;
    uint16_t port = 0;
    std::string username;
    std::string password;
    std::string from_email;
    std::optional<std::string> from_name;
    std::string tls_mode = "STARTTLS";
    bool verified = false;

    static constexpr const char* kName = "SmtpConfig";
    static auto fields() {
        return std::make_tuple(field("host", &SmtpConfig::host), field("port", &SmtpConfig::port),
                               field("username", &SmtpConfig::username), field("password", &SmtpConfig::password),
                               field("from_email", &SmtpConfig::from_email),
                               field("from_name", &SmtpConfig::from_name),
                               field_default("tls_mode", &SmtpConfig::tls_mode),
                               field("verified", &SmtpConfig::verified));
    }
};

struct SendEmailInput {
    std::string to;
    std::string subject;
    std::string body;
    std::optional<bool> html;

    static constexpr const char* kName = "SendEmailInput";
    static auto fields() {
        return std::make_tuple(field("to", &SendEmailInput::to), field("subject", &SendEmailInput::subject),
                               field("body", &SendEmailInput::body), field("html", &SendEmailInput::html));
    }
};

struct Attachment {
    std::string file_name;
    std::string content_type;
    std::string_view bytes;
};

Result<std::optional<SmtpConfig>> load_smtp_config(sqlite3* conn);
Status save_smtp_config(sqlite3* conn, const SmtpConfig& cfg);
Result<bool> clear_smtp_config(sqlite3* conn);

// {configured, verified, host, port, from_email, from_name, username_masked, tls_mode}
Json smtp_status_json(const std::optional<SmtpConfig>& cfg);
std::string mask_username(std::string_view username);

// The new settings as they will be stored: a blank user name or password
// keeps the stored one; verified is always false.
SmtpConfig merge_smtp_config(SmtpConfig input, const std::optional<SmtpConfig>& stored);

// Connects as the settings say (TLS, login), sends NOOP and QUIT.
// `login_refused`, when given, is set when the server refused the user name
// or password for good (a 535): the settings are no longer verified.
Status smtp_probe(const SmtpConfig& cfg, bool* login_refused = nullptr);

// The message's bytes (CRLF lines) and its one envelope recipient and sender.
struct OutgoingMail {
    std::string envelope_from;
    std::string envelope_to;
    std::string bytes;
};

// Checks the input and builds the message: single-part without an
// attachment, multipart/mixed with one. require_subject: smtp_send_email
// refuses a blank subject; the invoice mail sends it empty.
Result<OutgoingMail> build_mail(const SmtpConfig& cfg, const SendEmailInput& in, const Attachment* attachment,
                                bool require_subject);

// Delivers a built message with the settings; {recipient, subject}.
// `login_refused` as for smtp_probe.
Result<Json> send_mail(const SmtpConfig& cfg, const SendEmailInput& in, const OutgoingMail& mail,
                       bool* login_refused = nullptr);

}  // namespace tamro
