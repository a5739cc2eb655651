// Posting a sale bill and cancelling one.
//
// post_sale_bill opens its write transaction before it reads anything, so
// what it checks (stock above all) is what it writes against, even with
// another process posting on the same file. Inside it: the bill it replaces
// is cancelled first (when amending), then the lines, branch policies,
// customer, products, batches, prescription rules, amounts and payment are
// checked, and the bill, its lines, one SALE stock row per line, the account
// legs and any compliance warnings are written together with the bill
// number. cancel_sale_bill refuses a bill that something depends on and
// otherwise mirrors what the sale wrote.
#pragma once

#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/sales/bills.h"
#include "util/error.h"
#include "util/json.h"
#include "util/process.h"
#include "util/record.h"

namespace tamro {

// ---- posting a sale ----------------------------------------------------------------

struct BillLineInput {
    std::string product_id;
    std::optional<std::string> batch_id;  // none or blank: the automatic choice
    int64_t pack_qty = 0;
    std::optional<std::string> pack_rate;  // none or blank: the batch's MRP
    std::optional<std::string> discount_pct;
    std::optional<std::string> gst_rate;  // none or blank: the batch's GST rate

    static constexpr const char* kName = "BillLineInput";
    static auto fields() {
        using L = BillLineInput;
        return std::make_tuple(field("product_id", &L::product_id), field("batch_id", &L::batch_id),
                               field("pack_qty", &L::pack_qty), field("pack_rate", &L::pack_rate),
                               field("discount_pct", &L::discount_pct), field("gst_rate", &L::gst_rate));
    }
};

struct BillInput {
    std::optional<std::string> bill_date;
    std::optional<std::string> customer_id;
    std::optional<std::string> customer_name;
    std::optional<std::string> customer_phone;
    std::optional<std::string> doctor_id;
    std::optional<std::string> prescription_no;
    std::optional<std::string> prescription_date;
    std::optional<std::string> patient_name;
    std::optional<std::string> patient_address;
    std::optional<std::string> payment_mode;
    std::optional<std::string> payment_received;
    std::optional<std::string> payment_ref;
    std::optional<std::string> notes;
    std::optional<std::string> salesman_id;
    // The posted sale bill this one replaces (an amendment): cancelled in
    // the same transaction, or left as it was when this bill is refused.
    std::optional<std::string> replaces_bill_id;
    std::vector<BillLineInput> lines;

    static constexpr const char* kName = "BillInput";
    static auto fields() {
        using B = BillInput;
        return std::make_tuple(
            field("bill_date", &B::bill_date), field("customer_id", &B::customer_id),
            field("customer_name", &B::customer_name), field("customer_phone", &B::customer_phone),
            field("doctor_id", &B::doctor_id), field("prescription_no", &B::prescription_no),
            field("prescription_date", &B::prescription_date), field("patient_name", &B::patient_name),
            field("patient_address", &B::patient_address), field("payment_mode", &B::payment_mode),
            field("payment_received", &B::payment_received), field("payment_ref", &B::payment_ref),
            field("notes", &B::notes), field("salesman_id", &B::salesman_id),
            field("replaces_bill_id", &B::replaces_bill_id), field("lines", &B::lines));
    }
};

// Checks, prices and posts one sale bill in one write transaction (number,
// bill, lines, stock rows, account legs, compliance warnings) and reads it
// back; every check is read inside that transaction. With replaces_bill_id
// the replaced bill is cancelled first in the same transaction (its stock is
// back before the new lines are checked; cancel_sale_bill's refusals apply).
// A refused bill writes nothing, consumes no number and cancels nothing.
Result<Bill> post_sale_bill(sqlite3* conn, const BillInput& in);

// ---- cancelling a sale ---------------------------------------------------------------

// Refuses a bill something depends on (a return, a receipt allocation, a live
// e-invoice or e-way bill, or one being generated now); otherwise mirrors its
// SALE stock and account rows under SALE_CANCEL, marks it CANCELLED with no
// credit due, and reads it back.
Result<Bill> cancel_sale_bill(sqlite3* conn, const std::string& bill_id);

// A generation of a bill's IRN or e-way bill is claimed by a row of
// gsp_generations before its request leaves for the provider, and the row
// is removed once the outcome is kept (domain/gst/gsp_bill.h). The claim
// keeps the bill from being cancelled, and the document from being
// generated twice, while it holds: while its process runs, and for at most
// kGenerationClaimStale (a generation is one call of at most a minute and a
// look-up of as long).
inline constexpr std::chrono::minutes kGenerationClaimStale{10};

// Whether a claim of `owner` made at `claimed_at` no longer holds: made
// more than kGenerationClaimStale ago (or ahead of this computer's clock by
// as much, or at a time that cannot be read), or its process is proved
// gone (process_gone).
bool generation_claim_stale(const ProcessMark& owner, std::string_view claimed_at);

}  // namespace tamro
