// The asset register: the store's fixed assets, numbered AST, created once
// and later disposed of. Depreciation is stored as entered; nothing computes
// it and nothing here posts to the ledger.
#pragma once

#include <sqlite3.h>

#include <optional>
#include <string>
#include <vector>

#include "util/error.h"
#include "util/json.h"
#include "util/record.h"

namespace tamro {

// In the order the refusal lists them.
inline constexpr const char* kAssetCategories[] = {"FURNITURE", "COMPUTER", "REFRIGERATOR", "VEHICLE", "OTHER"};

struct Asset {
    std::string id;
    std::string branch_id;
    std::string asset_no;
    std::string name;
    std::string category;
    std::string purchase_date;
    std::string purchase_cost;
    std::string depreciation_pct;
    std::optional<std::string> location;
    std::optional<std::string> serial_no;
    std::optional<std::string> notes;
    bool is_active = true;
    std::optional<std::string> disposed_at;
    std::string created_at;
    std::string updated_at;
};
void to_json(Json& j, const Asset& a);

struct AssetInput {
    std::string name;
    std::string category;
    std::string purchase_date;
    std::string purchase_cost;
    std::optional<std::string> depreciation_pct;
    std::optional<std::string> location;
    std::optional<std::string> serial_no;
    std::optional<std::string> notes;
    std::optional<bool> is_active;

    static constexpr const char* kName = "AssetInput";
    static auto fields() {
        using A = AssetInput;
        return std::make_tuple(field("name", &A::name), field("category", &A::category),
                               field("purchase_date", &A::purchase_date), field("purchase_cost", &A::purchase_cost),
                               field("depreciation_pct", &A::depreciation_pct), field("location", &A::location),
                               field("serial_no", &A::serial_no), field("notes", &A::notes),
                               field("is_active", &A::is_active));
    }
};

struct AssetListQuery {
    std::optional<std::string> q;
    std::optional<std::string> category;
    std::optional<bool> only_active;

    static constexpr const char* kName = "AssetListQuery";
    static auto fields() {
        using Q = AssetListQuery;
        return std::make_tuple(field("q", &Q::q), field("category", &Q::category),
                               field("only_active", &Q::only_active));
    }
};

Result<std::vector<Asset>> list_asset_rows(sqlite3* conn, const std::optional<AssetListQuery>& q);
Result<Asset> register_asset(sqlite3* conn, const AssetInput& in);
// Marks the live asset disposed; the first disposal's time is kept, and an
// id that matches no asset is not an error.
Status dispose_asset_row(sqlite3* conn, const std::string& id);

}  // namespace tamro
