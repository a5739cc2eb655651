// The GST lines of a period, read in one place for every tax summary and
// return: the lines of live posted sale bills and sales returns by bill date,
// and of live posted purchase returns by return date. Each line carries its
// document, the party, its product and the rate the line was taxed at, both
// as stored and in canonical form (12, 12.0 and 12.00 are one rate "12").
//
// A product's texts (name, HSN code) are not on the lines: the read numbers
// the products it meets and looks their texts up once each, in id order,
// after the last line. Summaries keep their sums per product and rate and
// fold them by HSN code at the end; a random look-up per line costs a period
// of a big store several times the read of the lines themselves.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "util/date_range.h"
#include "util/decimal.h"
#include "util/error.h"

struct sqlite3;

namespace tamro {

inline constexpr std::string_view kGstLineSale = "SALE";
inline constexpr std::string_view kGstLineReturn = "RETURN";
inline constexpr std::string_view kGstLinePurchaseReturn = "PURCHASE_RETURN";

struct GstPeriodLine {
    std::string kind;  // kGstLineSale, kGstLineReturn or kGstLinePurchaseReturn

    // The document: bill, return bill or purchase return; its date is the
    // business day it belongs to (bill date, return date). doc_seq numbers
    // the documents of one read from 0 in the order they come, across kinds.
    uint32_t doc_seq = 0;
    std::string doc_id;
    std::string doc_no;
    std::string doc_date;
    bool is_inter_state = false;
    Decimal doc_total;  // the document's grand total

    // What a return takes back from: the sale bill of a sales return, the
    // goods received note of a purchase return (its number; the supplier's
    // invoice date). Absent for sales and for a purchase return without one.
    std::optional<std::string> orig_id;
    std::optional<std::string> orig_no;
    std::optional<std::string> orig_date;

    // The buyer (customer) or, for a purchase return, the supplier. GSTIN and
    // state code are trimmed; the GSTIN is empty for a walk-in or a party
    // without one, the state code absent when not recorded.
    std::optional<std::string> party_id;
    std::string party_name;
    std::string party_gstin;
    std::optional<std::string> party_state_code;

    int64_t line_no = 0;
    std::string product_id;
    uint32_t product_key = 0;  // the product's place in the read's GstPeriodProducts
    uint32_t hsn_key = 0;      // with hsn_first: the product's place in GstPeriodProducts::hsn_groups
    std::string gst_rate;   // the line's rate as stored
    std::string rate;       // canonical_rate_text(gst_rate)
    int64_t pack_qty = 0;
    int64_t base_qty = 0;
    // Stored amounts; a text that is not a number reads as zero. Positive as
    // stored for every kind: a return takes them off.
    Decimal taxable, cgst, sgst, igst, line_total;
};

// Texts numbered from 0, kept one after another in one buffer: a list of
// a whole catalogue's ids or names without a string (and mostly an
// allocation) for each. Texts kept in another order than their numbers'
// are numbered through a list of where each one is.
class PackedTexts {
public:
    void reserve(size_t count, size_t bytes) {
        ends_.reserve(count);
        bytes_.reserve(bytes);
    }
    // Texts already one after another in `bytes`, each ending where `ends`
    // says.
    void assign(std::string bytes, std::vector<size_t> ends) {
        bytes_ = std::move(bytes);
        ends_ = std::move(ends);
    }
    void push_back(std::string_view t) {
        bytes_.append(t);
        ends_.push_back(bytes_.size());
    }
    // From now on text k is the one kept order[k]-th.
    void number_as(std::vector<uint32_t> order) { order_ = std::move(order); }
    size_t size() const { return order_.empty() ? ends_.size() : order_.size(); }
    bool empty() const { return size() == 0; }
    size_t bytes() const { return bytes_.size(); }
    std::string_view operator[](size_t k) const {
        if (!order_.empty()) k = order_[k];
        const size_t start = k ? ends_[k - 1] : 0;
        return std::string_view(bytes_).substr(start, ends_[k] - start);
    }
    std::string_view at(size_t k) const {
        (void)(order_.empty() ? ends_.at(k) : ends_.at(order_.at(k)));
        return (*this)[k];
    }

private:
    std::string bytes_;
    std::vector<size_t> ends_;
    std::vector<uint32_t> order_;  // empty: texts kept in their numbers' order
};

// Texts numbered from 0 of which few are distinct (HSN codes, units): each
// distinct text kept once.
class SharedTexts {
public:
    // n numbers, each with the text "", then each number's own.
    void assign_empty(size_t n) { places_.assign(n, place("")); }
    void set(size_t k, std::string_view t) { places_[k] = place(t); }
    size_t size() const { return places_.size(); }
    bool empty() const { return places_.empty(); }
    const std::string& operator[](size_t k) const { return distinct_[places_[k]]; }
    const std::string& at(size_t k) const { return distinct_[places_.at(k)]; }

private:
    struct Hash {
        using is_transparent = void;
        size_t operator()(std::string_view t) const { return std::hash<std::string_view>{}(t); }
    };
    uint32_t place(std::string_view t) {
        if (auto it = index_.find(t); it != index_.end()) return it->second;
        const auto at = static_cast<uint32_t>(distinct_.size());
        distinct_.emplace_back(t);
        index_.emplace(std::string(t), at);
        return at;
    }
    std::vector<uint32_t> places_;
    std::vector<std::string> distinct_;
    std::unordered_map<std::string, uint32_t, Hash, std::equal_to<>> index_;
};

// The products a read's lines named, each once, by product_key (the order
// they were first met). A product the lines name but the store lacks has
// empty texts.
struct GstPeriodProducts {
    PackedTexts ids;
    PackedTexts names;     // as stored
    SharedTexts hsn_codes;  // as stored
    SharedTexts units;      // the pack's unit, else the base unit, as stored

    // With hsn_first the products' texts were read before the lines, and
    // ids, names and hsn_codes stay empty: the distinct HSN codes as stored (a
    // product the store lacks has ""), numbered by the lines' hsn_key.
    std::vector<std::string> hsn_groups;
};

// Dense numbers from 0 for the (product, canonical rate) pairs of a read's
// lines, in the order first met, so that a summary keeps its sums per pair
// in a vector and folds them by the products' HSN codes after the read.
class GstProductRates {
public:
    uint32_t key(const GstPeriodLine& l);
    size_t size() const { return pairs_.size(); }
    uint32_t product_key(uint32_t key) const { return pairs_[key].first; }
    const std::string& rate(uint32_t key) const { return rates_[pairs_[key].second]; }

private:
    static constexpr uint32_t kNone = UINT32_MAX;
    std::vector<std::string> rates_;
    std::vector<std::pair<uint32_t, uint32_t>> pairs_;  // (product key, place in rates_)
    // A product's lines nearly always carry one rate: its first pair is
    // found by the product's key alone; the others in the map.
    std::vector<std::pair<uint32_t, uint32_t>> first_;  // product key -> (place in rates_, key)
    std::unordered_map<uint64_t, uint32_t> others_;
    uint32_t last_rate_ = 0;
};

// A rate as a number written without trailing zeros ("12.00" -> "12",
// "2.50" -> "2.5", " 5 " -> "5"); a text that is not a number stays as
// trimmed, so it still forms a group of its own.
std::string canonical_rate_text(std::string_view stored);

// What a reader needs besides the amounts, the rate and the document's id
// and number in the read; each left out makes the read lighter. Without
// products the lines have no product (id or key) and the read returns no
// products; without parties they have no party and no original document;
// without details no document number, date, inter-state flag or total and
// no line number or base quantity; out of order, the documents of a kind
// come in any order, each document's lines still one after another.
// With hsn_first (and products) the whole catalogue's HSN codes are read
// before the lines, in one pass, and each line carries its product's HSN
// group: for a period naming a good part of the catalogue, a summary by HSN
// code then keeps a handful of sums instead of one per product.
// Without listing (what a list of the lines shows beside its sums) the
// lines carry no line number, base quantity, party id or party name.
struct GstPeriodFields {
    bool products = true;
    bool in_order = true;
    bool parties = true;
    bool details = true;
    bool hsn_first = false;
    bool listing = true;
};

// Calls `visit` for each line of the branch's period: sales, then sales
// returns, then purchase returns, each by date, document number and line
// number. The bounds are business days, both inclusive, and only those given
// filter. Returns the products the lines named. Any database failure ends
// the read with `Db`.
using GstLineVisit = std::function<void(const GstPeriodLine&)>;
Result<GstPeriodProducts> read_gst_period(sqlite3* conn, const std::string& branch_id, const DateBounds& bounds,
                                          const GstLineVisit& visit);
Result<GstPeriodProducts> read_gst_period(sqlite3* conn, const std::string& branch_id, const DateBounds& bounds,
                                          const GstPeriodFields& fields, const GstLineVisit& visit);

}  // namespace tamro
