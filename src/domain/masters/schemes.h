// Discount schemes: standing flat-percentage offers on one product, on one
// manufacturer's products or on everything, optionally within a date window.
// A scheme is only a suggestion for a bill line's discount; nothing applies it
// by itself.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "domain/masters/masters.h"
#include "util/json.h"

namespace tamro {

inline constexpr const char* kSchemeProduct = "flat_pct_product";            // specificity 3
inline constexpr const char* kSchemeManufacturer = "flat_pct_manufacturer";  // specificity 2
inline constexpr const char* kSchemeAll = "flat_pct_all";                    // specificity 1

struct Scheme {
    std::string id;
    std::string branch_id;
    std::string name;
    std::optional<std::string> description;
    std::string scheme_type;
    std::optional<std::string> product_id;
    std::optional<std::string> product_name;  // joined from products
    std::optional<std::string> manufacturer;
    std::string discount_pct;
    std::optional<std::string> valid_from;
    std::optional<std::string> valid_to;
    bool is_active = true;
    std::optional<std::string> notes;
    std::string created_at;
    std::string updated_at;
};
void to_json(Json& j, const Scheme& s);

struct SchemeInput {
    std::string name;
    std::optional<std::string> description;
    std::string scheme_type;
    std::optional<std::string> product_id;
    std::optional<std::string> manufacturer;
    std::string discount_pct;
    std::optional<std::string> valid_from;
    std::optional<std::string> valid_to;
    std::optional<bool> is_active;
    std::optional<std::string> notes;

    static constexpr const char* kName = "SchemeInput";
    static auto fields() {
        using S = SchemeInput;
        return std::make_tuple(field("name", &S::name), field("description", &S::description),
                               field("scheme_type", &S::scheme_type), field("product_id", &S::product_id),
                               field("manufacturer", &S::manufacturer), field("discount_pct", &S::discount_pct),
                               field("valid_from", &S::valid_from), field("valid_to", &S::valid_to),
                               field("is_active", &S::is_active), field("notes", &S::notes));
    }
};

struct SchemeSuggestion {
    std::string scheme_id;
    std::string scheme_name;
    std::string scheme_type;
    std::string discount_pct;
    int64_t specificity = 0;
};
void to_json(Json& j, const SchemeSuggestion& s);

Status validate_scheme_input(const SchemeInput& in);

// Active schemes first, then by name; paused ones left out when only_active.
Result<std::vector<Scheme>> query_schemes(sqlite3* conn, bool only_active);
// The live scheme of the store's branch with this id, or none.
Result<std::optional<Scheme>> read_scheme_by_id(sqlite3* conn, const std::string& id);
Result<Scheme> insert_scheme(sqlite3* conn, const SchemeInput& in);
Result<Scheme> update_scheme_row(sqlite3* conn, const std::string& id, const SchemeInput& in);
Status retire_scheme(sqlite3* conn, const std::string& id);

// The active, in-date, non-zero schemes that fit the product on `on_date`
// (today's local date when absent or blank), most specific first.
Result<std::vector<SchemeSuggestion>> suggest_schemes(sqlite3* conn, const std::string& product_id,
                                                      const std::optional<std::string>& on_date);

}  // namespace tamro
