/*
 * Keeps the branch's discount schemes and picks the ones that apply to a product on a given day. A
 * scheme targets one product, one manufacturer or every product, and carries a percentage and an
 * optional validity period. validate_scheme_input gates every insert and update, and stored_values
 * then trims the input into the form that is written. Reads and writes are confined to the current
 * branch's live rows, and writes mark the row dirty and advance its version. suggest_schemes reads
 * the active schemes, keeps those in force on the date whose target fits the product, and ranks
 * them from the most to the least specific target.
 */
#include "domain/masters/schemes.h"

#include <algorithm>

#include "domain/core/branch.h"
#include "util/decimal.h"
#include "util/ids.h"
#include "util/input_limits.h"
#include "util/time.h"

namespace tamro {

void to_json(Json& j, const Scheme& s) {
    // Fifteen keys, matching the count given.
    JsonObjectWriter(j, 15)
        .add("id", s.id)
        .add("branch_id", s.branch_id)
        .add("name", s.name)
        .add("description", s.description)
        .add("scheme_type", s.scheme_type)
        .add("product_id", s.product_id)
        .add("product_name", s.product_name)
        .add("manufacturer", s.manufacturer)
        .add("discount_pct", s.discount_pct)
        .add("valid_from", s.valid_from)
        .add("valid_to", s.valid_to)
        .add("is_active", s.is_active)
        .add("notes", s.notes)
        .add("created_at", s.created_at)
        .add("updated_at", s.updated_at);
}

void to_json(Json& j, const SchemeSuggestion& s) {
    JsonObjectWriter(j, 5)
        .add("scheme_id", s.scheme_id)
        .add("scheme_name", s.scheme_name)
        .add("scheme_type", s.scheme_type)
        .add("discount_pct", s.discount_pct)
        .add("specificity", s.specificity);
}

// A retired product still lends its name to the schemes that name it.
static constexpr const char* kSchemeColumns =
    "SELECT s.id, s.branch_id, s.name, s.description, s.scheme_type, s.product_id, p.name, s.manufacturer, "
    "s.discount_pct, s.valid_from, s.valid_to, s.is_active, s.notes, s.created_at, s.updated_at "
    "FROM schemes s LEFT JOIN products p ON p.id = s.product_id";

static Result<Scheme> map_scheme(const db::Stmt& s) {
    RowReader r(s);
    // There is one read per selected column, in select order. product_name is p.name from the
    // join, so it is none when the scheme names no product or when no product row has that id.
    Scheme x{r.text(),     r.text(),     r.text(), r.opt_text(), r.text(),     r.opt_text(), r.opt_text(), r.opt_text(),
             r.text(),     r.opt_text(), r.opt_text(), r.flag(), r.opt_text(), r.text(),     r.text()};
    TRY(r.status());
    return x;
}

static bool is_scheme_type(std::string_view t) {
    // Any other text is rejected, including a differently cased form, and suggest_schemes gives an
    // unknown type no match.
    return t == kSchemeProduct || t == kSchemeManufacturer || t == kSchemeAll;
}

Status validate_scheme_input(const SchemeInput& in) {
    if (is_blank(in.name)) return validation("Scheme name is required");
    TRY(check_length("Scheme name", in.name, kMaxNameChars));
    TRY(check_length("Description", in.description, kMaxNotesChars));
    TRY(check_length("Manufacturer", in.manufacturer, kMaxNameChars));
    TRY(check_length("Notes", in.notes, kMaxNotesChars));
    // The type is compared exactly as sent: " flat_pct_all" is not a type.
    if (!is_scheme_type(in.scheme_type))
        return validation(std::string("Scheme type must be one of [\"") + kSchemeProduct + "\", \"" +
                          kSchemeManufacturer + "\", \"" + kSchemeAll + "\"]");
    // The percentage is trimmed before parsing and is also stored trimmed, so " 5" passes and is
    // written as "5".
    auto pct = parse_decimal(trim_ws(in.discount_pct));
    if (!pct.ok()) return validation("Discount % must be a number");
    if (*pct < from_int(0) || *pct > from_int(100)) return validation("Discount % must be 0–100");
    // Each target field is required only for its own type. A product scheme may also carry a
    // manufacturer, which is stored but not used for matching.
    if (in.scheme_type == kSchemeProduct && !non_empty_trimmed(in.product_id))
        return validation("Product is required for product-targeted schemes");
    if (in.scheme_type == kSchemeManufacturer && !non_empty_trimmed(in.manufacturer))
        return validation("Manufacturer is required for manufacturer-targeted schemes");
    auto from = non_empty_trimmed(in.valid_from);
    auto to = non_empty_trimmed(in.valid_to);
    // The dates are compared as text, which follows the calendar for YYYY-MM-DD strings; either
    // date given alone passes.
    if (from && to && *from > *to) return validation("valid_from must be ≤ valid_to");
    return {};
}

struct StoredScheme {
    std::string name;
    std::optional<std::string> description;
    std::string scheme_type;
    std::optional<std::string> product_id, manufacturer;
    std::string discount_pct;
    std::optional<std::string> valid_from, valid_to;
    bool is_active = true;
    std::optional<std::string> notes;
};

// Runs after validation, so the fields each type requires are already known to be present.
static StoredScheme stored_values(const SchemeInput& in) {
    return StoredScheme{trimmed(in.name),
                        non_empty_trimmed(in.description),
                        trimmed(in.scheme_type),
                        non_empty_trimmed(in.product_id),
                        non_empty_trimmed(in.manufacturer),
                        trimmed(in.discount_pct),
                        non_empty_trimmed(in.valid_from),
                        non_empty_trimmed(in.valid_to),
                        in.is_active.value_or(true),
                        non_empty_trimmed(in.notes)};
}

Result<std::vector<Scheme>> query_schemes(sqlite3* conn, bool only_active) {
    TRY_ASSIGN(std::string branch, current_branch_id(conn));
    // Active schemes come first, then the rest by name ignoring case. With only_active set, the
    // inactive ones are left out.
    TRY_ASSIGN(db::Stmt s, db::query_cached(conn,
                                            std::string(kSchemeColumns) +
                                                " WHERE s.branch_id = ?1 AND s.deleted_at IS NULL AND (?2 = 0 OR "
                                                "s.is_active = 1) ORDER BY s.is_active DESC, s.name COLLATE NOCASE",
                                            branch, only_active));
    return collect_rows<Scheme>(s, map_scheme);
}

Result<std::optional<Scheme>> read_scheme_by_id(sqlite3* conn, const std::string& id) {
    TRY_ASSIGN(std::string branch, current_branch_id(conn));
    TRY_ASSIGN(db::Stmt s,
               db::query_cached(conn, std::string(kSchemeColumns) +
                                          " WHERE s.id = ?1 AND s.branch_id = ?2 AND s.deleted_at IS NULL",
                                id, branch));
    return first_row<Scheme>(s, map_scheme);
}

Result<Scheme> insert_scheme(sqlite3* conn, const SchemeInput& in) {
    TRY(validate_scheme_input(in));
    StoredScheme v = stored_values(in);
    TRY_ASSIGN(std::string branch, current_branch_id(conn));
    std::string id = new_id();
    // ?13 fills both timestamps and version starts at 1. A database failure here passes on
    // unchanged, with no duplicate-name message mapped.
    TRY(db::execute(conn,
                    "INSERT INTO schemes (id, branch_id, name, description, scheme_type, product_id, manufacturer, "
                    "discount_pct, valid_from, valid_to, is_active, notes, created_at, updated_at, version, dirty) "
                    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?13, 1, 1)",
                    id, branch, v.name, v.description, v.scheme_type, v.product_id, v.manufacturer, v.discount_pct,
                    v.valid_from, v.valid_to, v.is_active, v.notes, now_timestamp()));
    return read_back(read_scheme_by_id(conn, id), "scheme vanished after insert");
}

Result<Scheme> update_scheme_row(sqlite3* conn, const std::string& id, const SchemeInput& in) {
    TRY(validate_scheme_input(in));
    StoredScheme v = stored_values(in);
    TRY_ASSIGN(std::string branch, current_branch_id(conn));
    TRY_ASSIGN(int64_t changed,
               db::execute(conn,
                           "UPDATE schemes SET name = ?1, description = ?2, scheme_type = ?3, product_id = ?4, "
                           "manufacturer = ?5, discount_pct = ?6, valid_from = ?7, valid_to = ?8, is_active = ?9, "
                           "notes = ?10, updated_at = ?11, version = version + 1, dirty = 1 WHERE id = ?12 AND "
                           "branch_id = ?13 AND deleted_at IS NULL",
                           v.name, v.description, v.scheme_type, v.product_id, v.manufacturer, v.discount_pct,
                           v.valid_from, v.valid_to, v.is_active, v.notes, now_timestamp(), id, branch));
    // Zero rows means no live scheme of this branch has the id. Validation runs first, so bad
    // input for an unknown id reports the input error.
    if (changed == 0) return record_not_found("Scheme", id);
    return read_back(read_scheme_by_id(conn, id), "scheme vanished after update");
}

Status retire_scheme(sqlite3* conn, const std::string& id) {
    TRY_ASSIGN(std::string branch, current_branch_id(conn));
    TRY_ASSIGN(bool retired, retire_row(conn, "schemes", id, branch, now_timestamp()));
    if (!retired) return record_not_found("Scheme", id);
    return {};
}

// True for a real calendar date written YYYY-MM-DD.
static bool is_calendar_date(std::string_view s) {
    // The layout is checked first: ten characters with dashes at positions 4 and 7. Anything else,
    // such as a one-digit month, is rejected before any digit is read.
    if (s.size() != 10 || s[4] != '-' || s[7] != '-') return false;
    int v[3] = {0, 0, 0};
    const int starts[3] = {0, 5, 8}, lens[3] = {4, 2, 2};
    for (int k = 0; k < 3; ++k) {
        for (int i = 0; i < lens[k]; ++i) {
            char c = s[starts[k] + i];
            if (c < '0' || c > '9') return false;
            // Each of the three fields is read as decimal digits, and a non-digit anywhere fails
            // the whole string.
            v[k] = v[k] * 10 + (c - '0');
        }
    }
    int y = v[0], m = v[1], d = v[2];
    if (m < 1 || m > 12 || d < 1) return false;
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Gregorian leap rule: y = 1900 is divisible by 4 and by 100 but not by 400, so February
    // allows 28 days, while y = 2000 is divisible by 400 and allows 29. Day 0 was already rejected
    // above.
    bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    int max_day = kDays[m - 1] + (m == 2 && leap ? 1 : 0);
    return d <= max_day;
}

// The product's manufacturer, or none: a missing product or a failed read
// simply means the manufacturer schemes cannot match.
static std::optional<std::string> product_manufacturer(sqlite3* conn, const std::string& product_id) {
    // The lookup is by id alone, without the branch test that the scheme reads use.
    auto r = db::query_opt_text(conn, "SELECT manufacturer FROM products WHERE id = ?1 AND deleted_at IS NULL",
                                product_id);
    if (!r.ok()) return std::nullopt;
    return *r;
}

Result<std::vector<SchemeSuggestion>> suggest_schemes(sqlite3* conn, const std::string& product_id,
                                                      const std::optional<std::string>& on_date) {
    TRY_ASSIGN(std::string branch, current_branch_id(conn));
    std::optional<std::string> manufacturer = product_manufacturer(conn, product_id);
    std::optional<std::string> wanted_mfr;
    // The manufacturer is trimmed and lowercased once here, so each manufacturer scheme can be
    // compared without regard to case or surrounding spaces.
    if (manufacturer) wanted_mfr = to_lower(trim_ws(*manufacturer));

    // An absent or blank on_date means today's local date. A given date in the wrong shape is a
    // validation error.
    std::string date = non_empty_trimmed(on_date).value_or(local_date());
    if (!is_calendar_date(date)) return validation("on_date must be YYYY-MM-DD");

    // Only the branch, the active flag and live rows are filtered in SQL; the period, the target
    // and the percentage are tested row by row below.
    TRY_ASSIGN(db::Stmt s, db::query_cached(conn,
                                            "SELECT id, name, scheme_type, discount_pct, product_id, manufacturer, "
                                            "valid_from, valid_to FROM schemes WHERE branch_id = ?1 AND "
                                            "is_active = 1 AND deleted_at IS NULL",
                                            branch));
    std::vector<SchemeSuggestion> out;
    for (;;) {
        TRY_ASSIGN(bool row, s.step());
        if (!row) break;
        // Both ends of the period are inclusive text comparisons: a scheme whose valid_to equals
        // the date still applies, and a blank bound is open.
        if (auto from = non_empty_trimmed(s.opt_text(6)); from && date < *from) continue;
        if (auto to = non_empty_trimmed(s.opt_text(7)); to && date > *to) continue;

        std::string type = s.text(2);
        int64_t specificity = 0;
        // Specificity ranks the match: 1 for every product, 2 for the product's manufacturer and 3
        // for the exact product id. A value of 0 means the scheme does not fit and is skipped.
        if (type == kSchemeAll) {
            specificity = 1;
        } else if (type == kSchemeManufacturer) {
            auto mfr = s.opt_text(5);
            // When the product has no known manufacturer, no manufacturer scheme can match.
            if (wanted_mfr && mfr && to_lower(trim_ws(*mfr)) == *wanted_mfr) specificity = 2;
        } else if (type == kSchemeProduct) {
            auto pid = s.opt_text(4);
            if (pid && *pid == product_id) specificity = 3;
        }
        if (specificity == 0) continue;

        std::string pct = s.text(3);
        auto d = parse_decimal(trim_ws(pct));
        // A zero or unparsable percentage gives no discount and is left out. The percentage
        // returned is the stored text, untrimmed.
        if (!d.ok() || is_zero(*d)) continue;
        out.push_back(SchemeSuggestion{s.text(0), s.text(1), std::move(type), std::move(pct), specificity});
    }
    // Example: if a product scheme, a manufacturer scheme and an every-product scheme are all in
    // force, they come out in that order. The stable sort keeps the read order among schemes of
    // equal specificity.
    std::stable_sort(out.begin(), out.end(),
                     [](const SchemeSuggestion& a, const SchemeSuggestion& b) { return a.specificity > b.specificity; });
    return out;
}

}  // namespace tamro
