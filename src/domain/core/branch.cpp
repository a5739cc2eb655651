/*
 * Reads and updates the store's branch row, which holds both its details and its billing policy.
 * lookup picks the oldest branch not deleted, and the two id functions differ only in the kind of
 * error they give when there is none. check_store_info and check_policy trim and validate input
 * without touching the database. write_store_info and write_policy update disjoint column sets,
 * raise version, set dirty and then return the row freshly read through read_branch and
 * map_branch_row.
 */
#include "domain/core/branch.h"

#include <algorithm>
#include <array>
#include <utility>

#include "db/sqlite.h"
#include "db/rows.h"
#include "util/text.h"
#include "domain/core/numbering.h"
#include "util/input_limits.h"
#include "util/text.h"
#include "util/time.h"

namespace tamro {

// Deleted branches are ignored; with several live branches the one created first wins.
static constexpr const char* kFirstLiveBranch =
    "SELECT id FROM branches WHERE deleted_at IS NULL ORDER BY created_at LIMIT 1";

// An empty optional means no live branch exists; the callers below turn that into their own error.
static Result<std::optional<std::string>> lookup(sqlite3* conn) {
    TRY_ASSIGN(db::Stmt s, db::prepare_cached(conn, kFirstLiveBranch));
    TRY_ASSIGN(bool row, s.step());
    if (!row) return std::optional<std::string>{};
    return std::optional<std::string>(s.text(0));
}

// Same lookup as first_branch_id, but a missing branch is reported as a validation error rather
// than a database error.
Result<std::string> current_branch_id(sqlite3* conn) {
    TRY_ASSIGN(auto id, lookup(conn));
    if (!id) return validation("Setup not completed — no branch found");
    return *id;
}

Result<std::string> first_branch_id(sqlite3* conn) {
    TRY_ASSIGN(auto id, lookup(conn));
    if (!id) return db_error("Setup not completed — no branch found");
    return *id;
}

void to_json(Json& j, const Branch& b) {
    // The 17 passed here equals the number of keys added below.
    JsonObjectWriter(j, 17)
        .add("id", b.id)
        .add("name", b.name)
        .add("code", b.code)
        .add("gstin", b.gstin)
        .add("state_code", b.state_code)
        .add("drug_license_no", b.drug_license_no)
        .add("drug_license_expiry", b.drug_license_expiry)
        .add("address", b.address)
        .add("phone", b.phone)
        .add("email", b.email)
        .add("owner_name", b.owner_name)
        .add("fy_start_month", b.fy_start_month)
        .add("invoice_prefix", b.invoice_prefix)
        .add("default_currency", b.default_currency)
        .add("enforce_schedule_h_strict", b.enforce_schedule_h_strict)
        .add("allow_negative_stock", b.allow_negative_stock)
        .add("gst_rounding_scope", b.gst_rounding_scope);
}

// RowReader takes columns in order, so these reads must follow the column order of the SELECT in
// read_branch; any read failure surfaces through r.status().
static Result<Branch> map_branch_row(const db::Stmt& s) {
    RowReader r(s);
    Branch b;
    b.id = r.text();
    b.name = r.text();
    b.code = r.text();
    b.gstin = r.opt_text();
    b.state_code = r.opt_text();
    b.drug_license_no = r.opt_text();
    b.drug_license_expiry = r.opt_text();
    b.address = r.opt_text();
    b.phone = r.opt_text();
    b.email = r.opt_text();
    b.owner_name = r.opt_text();
    b.fy_start_month = r.i64();
    b.invoice_prefix = r.text();
    b.default_currency = r.text();
    b.enforce_schedule_h_strict = r.flag();
    b.allow_negative_stock = r.flag();
    b.gst_rounding_scope = r.text();
    TRY(r.status());
    return b;
}

Result<Branch> read_branch(sqlite3* conn, const std::string& id) {
    TRY_ASSIGN(db::Stmt s,
               db::query_cached(conn,
                                "SELECT id, name, code, gstin, state_code, drug_license_no, drug_license_expiry, "
                                "address, phone, email, owner_name, fy_start_month, invoice_prefix, default_currency, "
                                "enforce_schedule_h_strict, allow_negative_stock, gst_rounding_scope "
                                "FROM branches WHERE id = ?1",
                                id));
    // An unknown id also gives the setup message, not a separate not-found error.
    TRY_ASSIGN(auto b, first_row<Branch>(s, map_branch_row));
    if (!b) return db_error("Setup not completed — no branch found");
    return std::move(*b);
}

Result<StoreInfoUpdate> check_store_info(const StoreInfoUpdate& in) {
    StoreInfoUpdate out;
    out.name = trimmed(in.name);
    if (out.name.empty()) return validation("Store name is required");
    // Optional fields pass through non_empty_trimmed, and GSTIN length is checked only when one is
    // present; size() counts bytes, so exactly 15 bytes pass.
    out.gstin = non_empty_trimmed(in.gstin);
    if (out.gstin && out.gstin->size() != 15) return validation("GSTIN must be exactly 15 characters");
    out.state_code = non_empty_trimmed(in.state_code);
    if (out.state_code && !is_state_code(*out.state_code)) return validation("State code must be 2 digits");
    out.drug_license_no = non_empty_trimmed(in.drug_license_no);
    out.drug_license_expiry = non_empty_trimmed(in.drug_license_expiry);
    out.address = non_empty_trimmed(in.address);
    out.phone = non_empty_trimmed(in.phone);
    out.email = non_empty_trimmed(in.email);
    out.owner_name = non_empty_trimmed(in.owner_name);
    // Lengths are checked on the trimmed values; drug_license_expiry and state_code get no length
    // check here, and phone and email share the name limit.
    TRY(check_length("Store name", out.name, kMaxNameChars));
    TRY(check_length("Address", out.address, kMaxAddressChars));
    TRY(check_length("Owner name", out.owner_name, kMaxNameChars));
    TRY(check_length("Phone", out.phone, kMaxNameChars));
    TRY(check_length("Email", out.email, kMaxNameChars));
    TRY(check_length("Drug licence no.", out.drug_license_no, kMaxNameChars));
    return out;
}

// The prefixes of the other document series. A sale prefix equal to one of
// them would give sales the numbers of those documents: with "RET", every
// sales return would collide with a sale's number.
struct ReservedPrefix {
    const char* prefix;
    const char* documents;
};
static constexpr std::array<ReservedPrefix, 12> kReservedPrefixes{{
    {"RET", "sales returns"},
    {"GRN", "goods received notes"},
    {kPrefixPurchaseOrder, "purchase orders"},
    {kPrefixPurchaseReturn, "purchase returns"},
    {kPrefixStockAdjustment, "stock adjustments"},
    {kPrefixDeliveryChallan, "delivery challans"},
    {kPrefixEstimate, "estimates"},
    {kPrefixReceipt, "receipts"},
    {kPrefixPayment, "payments"},
    {kPrefixExpense, "expenses"},
    {kPrefixJournal, "journal vouchers"},
    {kPrefixAsset, "assets"},
}};

// Only A to Z are folded, so "ret" matches "RET" while other bytes must be identical.
static bool equals_ascii_nocase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto low = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
               return low(x) == low(y);
           });
}

Result<PolicyUpdate> check_policy(const PolicyUpdate& in) {
    // Month and scope are checked as given; the scope is case-sensitive, so "line" is refused.
    if (in.fy_start_month < 1 || in.fy_start_month > 12) return validation("FY start month must be 1–12");
    if (in.gst_rounding_scope != "LINE" && in.gst_rounding_scope != "INVOICE")
        return validation("GST rounding scope must be LINE or INVOICE");
    // Copying the input keeps every policy field; only the prefix is replaced by its trimmed form.
    PolicyUpdate out = in;
    out.invoice_prefix = trimmed(in.invoice_prefix);
    if (out.invoice_prefix.empty()) return validation("Invoice prefix is required");
    // PREFIX/26-27/000001 is 16 characters, the most GST allows a bill number.
    const bool alnum = std::all_of(out.invoice_prefix.begin(), out.invoice_prefix.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    });
    // "INV" passes, while "INVX" fails for length and "A-1" fails for the hyphen.
    if (out.invoice_prefix.size() > 3 || !alnum)
        return validation("Invoice prefix: up to 3 letters or digits, so bill numbers stay within 16 characters");
    // The comparison ignores case, so "grn" is refused as well, naming goods received notes.
    for (const auto& r : kReservedPrefixes) {
        if (equals_ascii_nocase(out.invoice_prefix, r.prefix))
            return validation("Invoice prefix " + std::string(r.prefix) + " is already used for " + r.documents +
                              "; choose another prefix");
    }
    return out;
}

Result<Branch> write_store_info(sqlite3* conn, const std::string& id, const StoreInfoUpdate& in) {
    // No check is made that a row matched; for an unknown id the UPDATE changes nothing and
    // read_branch then returns the setup error.
    TRY(db::execute(conn,
                    "UPDATE branches SET name = ?1, gstin = ?2, state_code = ?3, drug_license_no = ?4, "
                    "drug_license_expiry = ?5, address = ?6, phone = ?7, email = ?8, owner_name = ?9, "
                    "updated_at = ?10, version = version + 1, dirty = 1 WHERE id = ?11",
                    in.name, in.gstin, in.state_code, in.drug_license_no, in.drug_license_expiry, in.address, in.phone,
                    in.email, in.owner_name, now_timestamp(), id));
    return read_branch(conn, id);
}

// Only policy columns are written, so store details saved by write_store_info are left alone;
// version and dirty change as in that function.
Result<Branch> write_policy(sqlite3* conn, const std::string& id, const PolicyUpdate& in) {
    TRY(db::execute(conn,
                    "UPDATE branches SET enforce_schedule_h_strict = ?1, allow_negative_stock = ?2, "
                    "gst_rounding_scope = ?3, fy_start_month = ?4, invoice_prefix = ?5, updated_at = ?6, "
                    "version = version + 1, dirty = 1 WHERE id = ?7",
                    in.enforce_schedule_h_strict, in.allow_negative_stock, in.gst_rounding_scope, in.fy_start_month,
                    in.invoice_prefix, now_timestamp(), id));
    return read_branch(conn, id);
}

}  // namespace tamro
