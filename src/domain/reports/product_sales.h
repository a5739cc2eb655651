// Sales of a period broken down by product, manufacturer, salt and hour of
// the day: the best sellers, the ABC classes of revenue, and the three
// breakdowns. Every line-based report stands on one reading of the period's
// posted sale lines, summed per product.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "util/date_range.h"
#include "util/json.h"
#include "util/json_writer.h"
#include "util/record.h"

struct sqlite3;

namespace tamro {

// The argument `query` of report_top_products.
struct TopProductsQuery {
    std::optional<std::string> from_date;
    std::optional<std::string> to_date;
    std::optional<int64_t> limit;  // default 50, clamped to 1..500

    static constexpr const char* kName = "TopProductsQuery";
    static auto fields() {
        return std::make_tuple(field("from_date", &TopProductsQuery::from_date),
                               field("to_date", &TopProductsQuery::to_date), field("limit", &TopProductsQuery::limit));
    }
};

struct ProductSalesRow {
    std::string product_id;
    std::string product_name;
    std::optional<std::string> manufacturer;
    int64_t bill_count = 0;  // distinct bills with a line of the product
    int64_t total_pack_qty = 0;
    int64_t total_base_qty = 0;
    std::string revenue;  // lines' line_total, rounded to 2 places
    std::string taxable;  // lines' taxable_amount, rounded to 2 places
};

struct AbcRow {
    std::string product_id;
    std::string product_name;
    std::optional<std::string> manufacturer;
    std::string revenue;
    std::string revenue_share_pct;
    std::string cumulative_share_pct;
    std::string klass;  // "A", "B" or "C"; the key "class"
};

struct AbcAnalysis {
    std::optional<std::string> from_date;
    std::optional<std::string> to_date;
    std::string total_revenue;
    int64_t a_count = 0, b_count = 0, c_count = 0;
    std::vector<AbcRow> rows;
};

struct ManufacturerSalesRow {
    std::string manufacturer;  // trimmed of spaces, "(unspecified)" when none
    int64_t product_count = 0;
    int64_t bill_count = 0;
    int64_t total_pack_qty = 0;
    std::string revenue;  // rounded to 2 places
};

struct SaltSalesRow {
    std::string salt;  // the generic name trimmed of spaces, "(unspecified)" when none
    int64_t bill_count = 0;
    int64_t line_count = 0;
    int64_t total_pack_qty = 0;
    int64_t total_base_qty = 0;
    std::string taxable_amount;  // exact sums, not rounded
    std::string line_total;
};

struct HourlySalesRow {
    int64_t hour = 0;
    int64_t bill_count = 0;
    std::string revenue;  // exactly two decimals
};

void to_json(Json& j, const ProductSalesRow& r);
// {"from_date", "to_date", "total_revenue", "a_count", "b_count", "c_count",
// "rows": [{"product_id", "product_name", "manufacturer", "revenue",
// "revenue_share_pct", "cumulative_share_pct", "class"}, ...]}: written
// straight as text, the rows being up to 10,000.
JsonText abc_analysis_text(const AbcAnalysis& a);
void to_json(Json& j, const ManufacturerSalesRow& r);
void to_json(Json& j, const SaltSalesRow& r);
void to_json(Json& j, const HourlySalesRow& r);

// Rows kept by each report.
inline constexpr int64_t kTopProductsDefault = 50;
inline constexpr int64_t kTopProductsMax = 500;
inline constexpr size_t kAbcMaxRows = 10'000;

// The products sold on the posted sale bills of the period (bounds already
// checked), highest revenue first, equal revenues by product id; at most
// `row_count` rows.
Result<std::vector<ProductSalesRow>> aggregate_product_sales(sqlite3* conn, const DateBounds& bounds,
                                                             size_t row_count);

// Amounts that are not numbers count as zero throughout. Bounds must be
// real dates written YYYY-MM-DD.
Result<std::vector<ProductSalesRow>> top_products(sqlite3* conn, const std::optional<TopProductsQuery>& query);

// Every product sold is classed against the total of all of them; `rows`
// keeps the first 10,000.
Result<AbcAnalysis> abc_analysis(sqlite3* conn, const std::optional<DateRange>& range);

// Highest revenue (line total for salts) first, equal amounts by the key text.
Result<std::vector<ManufacturerSalesRow>> manufacturer_wise_sales(sqlite3* conn,
                                                                  const std::optional<DateRange>& range);
Result<std::vector<SaltSalesRow>> salt_wise_sales(sqlite3* conn, const std::optional<DateRange>& range);

// 24 rows, hour 0 to 23 of the store's local clock at which each bill was
// entered.
Result<std::vector<HourlySalesRow>> hourly_sales(sqlite3* conn, const std::optional<DateRange>& range);

}  // namespace tamro
