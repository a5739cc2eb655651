/*
 * Reads and writes rows of the assets table for the current branch. kSelect and map_asset fix one
 * column order, which listing and registration both read back through. Registration first
 * validates and normalizes the input. It then takes the next document number and inserts the row
 * in one transaction, and returns the row as read back by id. Disposal is a single conditional
 * update. Both writes set dirty = 1 and updated_at.
 */
#include "domain/accounts/assets.h"

#include "db/sqlite.h"
#include "domain/accounts/voucher_rules.h"
#include "domain/core/branch.h"
#include "domain/core/numbering.h"
#include "domain/masters/masters.h"
#include "util/decimal.h"
#include "util/ids.h"
#include "util/input_limits.h"
#include "util/text.h"
#include "util/time.h"

namespace tamro {

void to_json(Json& j, const Asset& a) {
    JsonObjectWriter(j, 15)
        .add("id", a.id)
        .add("branch_id", a.branch_id)
        .add("asset_no", a.asset_no)
        .add("name", a.name)
        .add("category", a.category)
        .add("purchase_date", a.purchase_date)
        .add("purchase_cost", a.purchase_cost)
        .add("depreciation_pct", a.depreciation_pct)
        .add("location", a.location)
        .add("serial_no", a.serial_no)
        .add("notes", a.notes)
        .add("is_active", a.is_active)
        .add("disposed_at", a.disposed_at)
        .add("created_at", a.created_at)
        .add("updated_at", a.updated_at);
}

namespace {

// The column order here must match the reads in map_asset. The trailing space lets a WHERE clause
// be appended.
constexpr const char* kSelect =
    "SELECT id, branch_id, asset_no, name, category, purchase_date, purchase_cost, depreciation_pct, location, "
    "serial_no, notes, is_active, disposed_at, created_at, updated_at FROM assets ";

Result<Asset> map_asset(const db::Stmt& s) {
    RowReader r(s);
    Asset a;
    a.id = r.text();
    a.branch_id = r.text();
    a.asset_no = r.text();
    a.name = r.text();
    a.category = r.text();
    a.purchase_date = r.text();
    a.purchase_cost = r.text();
    a.depreciation_pct = r.text();
    // location, serial_no, notes and disposed_at may be NULL, so they are read as optional.
    a.location = r.opt_text();
    a.serial_no = r.opt_text();
    a.notes = r.opt_text();
    a.is_active = r.flag();
    a.disposed_at = r.opt_text();
    a.created_at = r.text();
    a.updated_at = r.text();
    // Any column read failure is reported once, after all the reads.
    TRY(r.status());
    return a;
}

}  // namespace

Result<std::vector<Asset>> list_asset_rows(sqlite3* conn, const std::optional<AssetListQuery>& query) {
    TRY_ASSIGN(std::string branch, current_branch_id(conn));
    AssetListQuery q = query.value_or(AssetListQuery{});
    // Rows are limited to the current branch, and soft-deleted rows are excluded.
    ListSql sql(std::string(kSelect) + "WHERE branch_id = ", branch);
    sql.sql += " AND deleted_at IS NULL";
    // The category is compared upper-cased, as register_asset stores it.
    if (auto c = non_empty_trimmed(q.category)) sql.sql += " AND category = " + sql.arg(ascii_upper(*c));
    if (q.only_active.value_or(false)) sql.sql += " AND is_active = 1";
    if (auto pattern = like_pattern(q.q)) {
        // One bound pattern serves the name, asset number and serial number.
        std::string p = sql.arg(*pattern);
        sql.sql += " AND (name LIKE " + p + " OR asset_no LIKE " + p + " OR serial_no LIKE " + p + ")";
    }
    // The newest purchase comes first, with ties ordered by name ignoring case.
    sql.sql += " ORDER BY purchase_date DESC, name COLLATE NOCASE";
    TRY_ASSIGN(db::Stmt s, sql.prepare(conn));
    return collect_rows<Asset>(s, map_asset);
}

Result<Asset> register_asset(sqlite3* conn, const AssetInput& in) {
    std::string name = trimmed(in.name);
    // All validation happens before any database access.
    if (name.empty()) return validation("Name is required");
    TRY(check_length("Name", name, kMaxNameChars));
    TRY(check_length("Location", in.location, kMaxNameChars));
    TRY(check_length("Serial no.", in.serial_no, kMaxNameChars));
    TRY(check_length("Notes", in.notes, kMaxNotesChars));
    std::string category = ascii_upper(trim_ws(in.category));
    std::string all;
    // The category is trimmed and upper-cased first, so " computer " is accepted as COMPUTER. all
    // receives the allowed list for the message.
    if (!one_of(category, kAssetCategories, all)) return validation("Category must be one of " + all);
    TRY_ASSIGN(Decimal cost, parse_decimal_field("Purchase cost", in.purchase_cost));
    // Zero cost is allowed. The stored cost is the trimmed input text, not the parsed value.
    if (sign(cost) < 0) return validation("Purchase cost cannot be negative");
    std::string rate = "0";
    if (in.depreciation_pct) {
        TRY_ASSIGN(Decimal pct, parse_decimal_field("Depreciation rate", *in.depreciation_pct));
        // Both ends are inclusive: 0 and 100 pass, and 100.01 fails. Without a rate, "0" is
        // stored.
        if (sign(pct) < 0 || pct > from_int(100)) return validation("Depreciation rate must be between 0 and 100");
        rate = trimmed(*in.depreciation_pct);
    }
    TRY_ASSIGN(std::string purchase_date, business_date(in.purchase_date, "Purchase date"));

    TRY_ASSIGN(std::string branch, current_branch_id(conn));
    std::string id = new_id(), now = now_timestamp();
    // The number is taken inside the same transaction that inserts the row.
    TRY_ASSIGN(db::Tx tx, db::begin(conn));
    TRY_ASSIGN(std::string number, next_document_number_current_fy(conn, branch, kDocAsset, kPrefixAsset));
    // ?13 fills both created_at and updated_at, and is_active defaults to true.
    TRY(db::execute(conn,
                    "INSERT INTO assets (id, branch_id, asset_no, name, category, purchase_date, purchase_cost, "
                    "depreciation_pct, location, serial_no, notes, is_active, created_at, updated_at, dirty) VALUES "
                    "(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?13, 1)",
                    id, branch, number, name, category, purchase_date, trimmed(in.purchase_cost), rate,
                    non_empty_trimmed(in.location), non_empty_trimmed(in.serial_no), non_empty_trimmed(in.notes),
                    in.is_active.value_or(true), now));
    TRY(tx.commit());
    // After the commit, the row is read back by id so the caller gets it as stored.
    TRY_ASSIGN(db::Stmt s, db::query(conn, std::string(kSelect) + "WHERE id = ?1", id));
    TRY_ASSIGN(std::optional<Asset> a, first_row<Asset>(s, map_asset));
    if (!a) return db_error("Query returned no rows");
    return std::move(*a);
}

Status dispose_asset_row(sqlite3* conn, const std::string& id) {
    std::string now = now_timestamp();
    TRY_ASSIGN(std::string branch, current_branch_id(conn));
    // Only a live, not yet disposed asset of the current branch changes. disposed_at and
    // updated_at get the same time.
    TRY_ASSIGN(int64_t changed,
               db::execute(conn,
                    "UPDATE assets SET disposed_at = ?1, updated_at = ?1, is_active = 0, dirty = 1 WHERE id = ?2 AND "
                    "branch_id = ?3 AND deleted_at IS NULL AND disposed_at IS NULL",
                    now, id, branch));
    // A second disposal matches no row, so the first disposal time stays and the call returns
    // record_not_found. An unknown id, or another branch's asset, gives the same result.
    if (changed == 0) return record_not_found("Asset", id);
    return {};
}

}  // namespace tamro
