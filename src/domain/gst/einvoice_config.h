// The GST service provider's connection settings: one JSON record in
// app_state, shared by the e-invoice and e-way bill calls. The access token
// goes only into the stored record and the provider's requests; no reply or
// log carries it.
#pragma once

#include <sqlite3.h>

#include <optional>
#include <string>
#include <string_view>

#include "util/error.h"
#include "util/json.h"
#include "util/record.h"

namespace tamro {

struct EInvoiceConfig {
    std::string base_url;
    std::optional<std::string> endpoint_generate;  // null or blank: "Invoice/Generate"
    std::optional<std::string> endpoint_cancel;    // null or blank: "Invoice/Cancel"
    std::string access_token;
    std::string gstin;
    bool sandbox = false;   // stored and reported only
    bool verified = false;  // every save stores false

    static constexpr const char* kName = "EInvoiceConfig";
    static auto fields() {
        return std::make_tuple(field("base_url", &EInvoiceConfig::base_url),
                               field("endpoint_generate", &EInvoiceConfig::endpoint_generate),
                               field("endpoint_cancel", &EInvoiceConfig::endpoint_cancel),
                               field("access_token", &EInvoiceConfig::access_token),
                               field("gstin", &EInvoiceConfig::gstin),
                               field("sandbox", &EInvoiceConfig::sandbox),
                               field("verified", &EInvoiceConfig::verified));
    }
};

// The stored record, or none (no row, a failed read, or only white space).
// A value that is not a record fails with "E-invoice config malformed: ...".
Result<std::optional<EInvoiceConfig>> load_einvoice_config(sqlite3* conn);

// The record as stored: compact JSON, keys in declaration order.
std::string einvoice_config_text(const EInvoiceConfig& cfg);
Status store_einvoice_config(sqlite3* conn, const EInvoiceConfig& cfg);
Status clear_einvoice_config(sqlite3* conn);

// Base URL, token and GSTIN are all non-empty (blanks count as content).
bool einvoice_configured(const EInvoiceConfig& cfg);

// The token is sent as a bearer header, so the provider is only ever
// reached over TLS.
Status check_gsp_base_url(std::string_view base_url);

// The seller's GSTIN the provider is sent: 15 characters once trimmed.
Status check_seller_gstin(std::string_view gstin);

// The typed settings before they are stored: each text within its bound, an
// https base URL, and a GSTIN of 15 characters (a blank one leaves the
// settings unconfigured and passes).
Status check_einvoice_settings(const EInvoiceConfig& cfg);

// {configured, verified, sandbox, base_url, gstin, endpoint_generate,
// endpoint_cancel}; never the token.
Json einvoice_status_json(const std::optional<EInvoiceConfig>& cfg);

}  // namespace tamro
