#include "domain/reports/gst_period.h"

#include <algorithm>
#include <numeric>
#include <optional>
#include <unordered_map>
#include <utility>

#include "db/read_snapshot.h"
#include "db/sqlite.h"
#include "domain/reports/period.h"
#include "util/id_table.h"
#include "util/text.h"

namespace tamro {

std::string canonical_rate_text(std::string_view stored) {
    std::string_view t = trim_ws(stored);
    auto d = parse_decimal(t);
    if (!d.ok()) return std::string(t);
    return to_string(normalize(*d));
}

uint32_t GstProductRates::key(const GstPeriodLine& l) {
    // Rates repeat from line to line and are few: the last one first, then
    // the list.
    if (last_rate_ >= rates_.size() || rates_[last_rate_] != l.rate) {
        auto it = std::find(rates_.begin(), rates_.end(), l.rate);
        if (it == rates_.end()) it = rates_.insert(it, l.rate);
        last_rate_ = static_cast<uint32_t>(it - rates_.begin());
    }
    if (l.product_key >= first_.size()) first_.resize(l.product_key + 1, {kNone, kNone});
    auto& first = first_[l.product_key];
    if (first.first == last_rate_) return first.second;
    const auto next = static_cast<uint32_t>(pairs_.size());
    if (first.first == kNone) {
        first = {last_rate_, next};
    } else {
        auto [it, added] = others_.try_emplace((static_cast<uint64_t>(l.product_key) << 32) | last_rate_, next);
        if (!added) return it->second;
    }
    pairs_.emplace_back(l.product_key, last_rate_);
    return next;
}

namespace {

// The columns every statement below returns, in this order.
constexpr int kDocId = 0, kDocNo = 1, kDocDate = 2, kInterState = 3, kDocTotal = 4, kOrigId = 5, kOrigNo = 6,
              kOrigDate = 7, kPartyId = 8, kPartyName = 9, kGstin = 10, kStateCode = 11, kLineNo = 12,
              kProductId = 13, kRate = 14, kPackQty = 15, kBaseQty = 16, kTaxable = 17;

constexpr std::string_view kNoParty = "NULL, NULL, NULL, NULL, NULL, NULL, NULL, ";
constexpr std::string_view kNoDetails = "NULL, NULL, 0, NULL, ";

// The line's columns from kLineNo on, each left out as NULL (an integer as
// 0) when not asked for: every column costs each row.
std::string line_columns(std::string_view t, const GstPeriodFields& fields) {
    const std::string p = std::string(t) + ".";
    const bool listing = fields.details && fields.listing;
    std::string sql = listing ? p + "line_no, " : "0, ";
    sql += fields.products ? p + "product_id, " : "NULL, ";
    sql += p + "gst_rate, " + p + "pack_qty, ";
    sql += listing ? p + "base_qty, " : "0, ";
    for (const char* c : {"taxable_amount", "cgst_amount", "sgst_amount", "igst_amount"}) sql += p + c + ", ";
    return sql + p + "line_total";
}

// Bills of one type with their live lines, driven from the period's bills:
// the buyer (and a return's original bill) read once per bill by its key,
// then the bill's lines in line order; CROSS JOIN keeps the planner from
// starting anywhere else, so a bill's lines come together even unsorted. Both
// indexes hold every column read (but a return's notes), so neither table
// is read, and their order is the statement's: nothing is sorted.
std::string bill_lines_sql(std::string_view bill_type, const DateBounds& bounds, const GstPeriodFields& fields) {
    const bool is_return = bill_type == kGstLineReturn;
    std::string sql = "SELECT b.id, ";
    sql += fields.details ? "b.bill_no, b.bill_date, b.is_inter_state, b.grand_total, " : kNoDetails;
    if (!fields.parties)
        sql += kNoParty;
    else
        sql += std::string(is_return ? "o.id, o.bill_no, o.bill_date, " : "NULL, NULL, NULL, ") +
               (fields.listing ? "b.customer_id, COALESCE(c.name, b.customer_name_snapshot, ''), " : "NULL, '', ") +
               "c.gstin, c.state_code, ";
    sql += line_columns("bl", fields);
    sql += " FROM bills b INDEXED BY idx_bills_posted_period ";
    if (fields.parties) {
        sql += "LEFT JOIN customers c INDEXED BY sqlite_autoindex_customers_1 ON c.id = b.customer_id ";
        if (is_return)
            sql +=
                "LEFT JOIN bills o INDEXED BY sqlite_autoindex_bills_1 ON o.id = (CASE WHEN json_valid(b.notes) THEN "
                "json_extract(b.notes, '$.original_bill_id') END) ";
    }
    sql += "CROSS JOIN bill_lines bl INDEXED BY idx_bill_lines_period ON bl.bill_id = b.id AND bl.deleted_at IS NULL ";
    sql += "WHERE b.branch_id = ?1 AND b.bill_type = '";
    sql += bill_type;
    sql += "' AND b.deleted_at IS NULL AND b.status = 'POSTED'" + period_sql(bounds, "b.bill_date");
    // A live bill's number is its branch's alone, so the order is by date,
    // number and line; the bills' index's other columns and the row's
    // number are named too, which tells the planner that each bill comes
    // once, so that it takes a bill's lines in their index's order instead
    // of sorting them.
    if (fields.in_order)
        sql += " ORDER BY b.bill_date, b.bill_no, b.id, b.customer_id, b.is_inter_state, b.grand_total, "
               "b.customer_name_snapshot, b.rowid, bl.line_no";
    return sql;
}

std::string purchase_return_lines_sql(const DateBounds& bounds, const GstPeriodFields& fields) {
    std::string sql = "SELECT pr.id, ";
    sql += fields.details ? "pr.return_no, pr.return_date, pr.is_inter_state, pr.grand_total, " : kNoDetails;
    if (!fields.parties)
        sql += kNoParty;
    else
        sql += std::string("g.id, g.grn_no, g.supplier_invoice_date, ") +
               (fields.listing ? "pr.supplier_id, COALESCE(s.name, ''), " : "NULL, '', ") + "s.gstin, s.state_code, ";
    sql += line_columns("l", fields);
    sql += " FROM purchase_returns pr ";
    if (fields.parties) sql += "LEFT JOIN suppliers s ON s.id = pr.supplier_id LEFT JOIN grns g ON g.id = pr.grn_id ";
    sql += "CROSS JOIN purchase_return_lines l ON l.purchase_return_id = pr.id ";
    sql += "WHERE pr.branch_id = ?1 AND pr.deleted_at IS NULL AND pr.status = 'POSTED'" +
           period_sql(bounds, "pr.return_date");
    if (fields.in_order) sql += " ORDER BY pr.return_date, pr.return_no, l.line_no";
    return sql;
}

// A hash of texts that also finds a key by a view of it, without a copy.
struct TextHash {
    using is_transparent = void;
    size_t operator()(std::string_view t) const { return std::hash<std::string_view>{}(t); }
};

// What one read carries from statement to statement.
struct ReadState {
    ReadState(const GstPeriodFields& f, const GstLineVisit& v) : fields(f), visit(v) {}
    const GstPeriodFields& fields;
    const GstLineVisit& visit;
    uint32_t next_doc = 0;
    // The products met, keyed by their number here; with hsn_first each
    // one's HSN group is its entry's value.
    IdTable product_keys{!fields.hsn_first};
    GstPeriodProducts products;
    // With hsn_first: the HSN groups by code (each product's is its tag).
    std::unordered_map<std::string, uint32_t, TextHash, std::equal_to<>> hsn_groups;
    // The first stored rate texts met with their canonical forms: a period
    // has a handful, and a line's rate is mostly not its predecessor's.
    std::vector<std::pair<std::string, std::string>> rate_texts;

    uint32_t hsn_group(std::string_view code) {
        if (auto it = hsn_groups.find(code); it != hsn_groups.end()) return it->second;
        const auto group = static_cast<uint32_t>(products.hsn_groups.size());
        hsn_groups.emplace(std::string(code), group);
        products.hsn_groups.emplace_back(code);
        return group;
    }
};

void assign_opt(std::optional<std::string>& to, const db::Stmt& s, int col) {
    if (s.is_null(col))
        to.reset();
    else if (to)
        to->assign(s.view(col));
    else
        to.emplace(s.view(col));
}

Status visit_lines(sqlite3* conn, std::string_view kind, const std::string& sql, const std::string& branch,
                   const DateBounds& bounds, ReadState& r) {
    TRY_ASSIGN(db::Stmt s, query_period(conn, sql, branch, bounds));
    GstPeriodLine l;
    l.kind = std::string(kind);
    bool first = true, have_rate = false;
    // A line goes to `visit` once the next row is stepped to: the slot of
    // its product's key, asked for when the line was read, has reached the
    // cache by then. A big catalogue's keys miss it at nearly every line.
    bool pending = false;
    IdTable::Key key, next_key;  // the pending line's product and the next row's
    for (;;) {
        TRY_ASSIGN(bool more, s.step());
        if (more && r.fields.products) {
            next_key = IdTable::key(s.view(kProductId));
            r.product_keys.prefetch(next_key);
        }
        if (pending) {
            if (r.fields.products) {
                IdTable::Entry& e = r.product_keys.entry(l.product_id, key);
                l.product_key = e.number;
                if (r.fields.hsn_first) {
                    // A product the catalogue lacks has the code "".
                    if (e.value == IdTable::kNoValue) e.value = r.hsn_group("");
                    l.hsn_key = e.value;
                }
            }
            r.visit(l);
        }
        if (!more) break;
        // The document's own columns change only from one document to the next.
        if (first || s.view(kDocId) != l.doc_id) {
            first = false;
            l.doc_seq = r.next_doc++;
            l.doc_id.assign(s.view(kDocId));
            l.doc_no.assign(s.view(kDocNo));
            l.doc_date.assign(s.view(kDocDate));
            TRY_ASSIGN(int64_t inter, stored_int(s, kInterState, "is_inter_state"));
            l.is_inter_state = inter != 0;
            l.doc_total = parse_decimal_or_zero(s.view(kDocTotal));
            if (r.fields.parties) {
                assign_opt(l.orig_id, s, kOrigId);
                assign_opt(l.orig_no, s, kOrigNo);
                assign_opt(l.orig_date, s, kOrigDate);
                assign_opt(l.party_id, s, kPartyId);
                l.party_name.assign(s.view(kPartyName));
                l.party_gstin.assign(trim_ws(s.view(kGstin)));
                if (s.is_null(kStateCode))
                    l.party_state_code.reset();
                else
                    l.party_state_code.emplace(trim_ws(s.view(kStateCode)));
            }
        }
        TRY_ASSIGN(l.line_no, stored_int(s, kLineNo, "line_no"));
        if (r.fields.products) {
            l.product_id.assign(s.view(kProductId));
            key = next_key;
        }
        if (!have_rate || s.view(kRate) != l.gst_rate) {
            const std::string_view stored = s.view(kRate);
            auto it = std::find_if(r.rate_texts.begin(), r.rate_texts.end(),
                                   [&](const auto& t) { return t.first == stored; });
            if (it != r.rate_texts.end()) {
                l.gst_rate.assign(it->first);
                l.rate.assign(it->second);
            } else {
                l.gst_rate.assign(stored);
                l.rate = canonical_rate_text(stored);
                if (r.rate_texts.size() < 32) r.rate_texts.emplace_back(l.gst_rate, l.rate);
            }
            have_rate = true;
        }
        TRY_ASSIGN(l.pack_qty, stored_int(s, kPackQty, "pack_qty"));
        TRY_ASSIGN(l.base_qty, stored_int(s, kBaseQty, "base_qty"));
        Decimal* amounts[] = {&l.taxable, &l.cgst, &l.sgst, &l.igst, &l.line_total};
        for (int i = 0; i < 5; ++i) *amounts[i] = parse_decimal_or_zero(s.view(kTaxable + i));
        pending = true;
    }
    return {};
}

// The texts of the products met, from the index that holds them by id.
// Many products (a fifth of the catalogue or more) are read in one walk
// over the id range they span, each row's id looked up among those met;
// fewer are looked up one by one in id order, where neighbouring ids
// share their index pages.
Status read_product_texts(sqlite3* conn, IdTable& keys, GstPeriodProducts& p) {
    const size_t n = keys.size();
    std::string_view lowest, highest;
    for (uint32_t k = 0; k < n; ++k) {
        const std::string_view id = keys.text(k);
        if (k == 0 || id < lowest) lowest = id;
        if (k == 0 || id > highest) highest = id;
    }
    p.hsn_codes.assign_empty(n);
    p.units.assign_empty(n);
    if (n == 0) return {};
    // The names come in id order, not in the keys': kept as they come,
    // with each key's place among them (a product the store lacks has the
    // empty name kept last).
    std::vector<uint32_t> name_at(n, UINT32_MAX);
    auto take = [&](uint32_t k, const db::Stmt& s, int col) {
        name_at[k] = static_cast<uint32_t>(p.names.size());
        p.names.push_back(s.view(col));
        p.hsn_codes.set(k, s.view(col + 1));
        p.units.set(k, s.view(col + 2));
    };
    auto put_names = [&] {
        const auto none = static_cast<uint32_t>(p.names.size());
        p.names.push_back("");
        for (uint32_t& at : name_at)
            if (at == UINT32_MAX) at = none;
        p.names.number_as(std::move(name_at));
        // The ids as the table numbered them: its own texts, handed over.
        std::string ids;
        std::vector<size_t> ends;
        keys.take_texts(ids, ends);
        p.ids.assign(std::move(ids), std::move(ends));
    };
    // The catalogue's size: the largest rowid stands for it, found in one
    // seek (rowids run from 1 up as products are added; gaps only make the
    // walk look dearer than it is, never change what is read). Counting the
    // rows would read the whole table.
    TRY_ASSIGN(int64_t catalogue, db::query_i64(conn, "SELECT COALESCE(max(rowid), 0) FROM products"));
    if (static_cast<int64_t>(n) * 5 >= catalogue) {
        TRY_ASSIGN(db::Stmt s, db::query(conn, "SELECT id, name, hsn_code, COALESCE(pack_unit, base_unit) FROM products "
                                         "INDEXED BY idx_products_gst_texts WHERE id >= ?1 AND id <= ?2",
                                         std::string(lowest), std::string(highest)));
        for (size_t left = n; left > 0;) {
            TRY_ASSIGN(bool more, s.step());
            if (!more) break;
            if (auto k = keys.find(s.view(0))) {
                take(*k, s, 1);
                --left;
            }
        }
        put_names();
        return {};
    }
    std::vector<uint32_t> by_id(n);
    std::iota(by_id.begin(), by_id.end(), 0u);
    std::sort(by_id.begin(), by_id.end(), [&](uint32_t a, uint32_t b) { return keys.text(a) < keys.text(b); });
    TRY_ASSIGN(db::Stmt s, db::prepare(conn, "SELECT name, hsn_code, COALESCE(pack_unit, base_unit) FROM products "
                                         "INDEXED BY idx_products_gst_texts WHERE id = ?1"));
    for (uint32_t k : by_id) {
        TRY(s.reset());
        TRY(s.bind(1, keys.text(k)));
        TRY_ASSIGN(bool found, s.step());
        if (found) take(k, s, 0);
    }
    put_names();
    return {};
}

// Every product's key and HSN group, in one pass over the catalogue before
// the lines. Codes repeat from row to row: the last one is checked first.
Status read_catalogue_hsn(sqlite3* conn, ReadState& r) {
    // Room for the whole catalogue from the start (the largest rowid stands
    // for its size, found in one seek; bounded, since rowids can be set at
    // will), so that the table is not rebuilt while it fills.
    TRY_ASSIGN(int64_t rows, db::query_i64(conn, "SELECT COALESCE(max(rowid), 0) FROM products"));
    r.product_keys.reserve(static_cast<size_t>(std::clamp<int64_t>(rows, 0, int64_t{1} << 22)));
    TRY_ASSIGN(db::Stmt s, db::query(conn, "SELECT id, hsn_code FROM products"));
    // As with the lines, a row is entered once the next one is stepped to,
    // its slot asked for meanwhile.
    std::string id, code, last_code;
    uint32_t last_group = UINT32_MAX;
    bool pending = false;
    IdTable::Key key, next_key;
    for (;;) {
        TRY_ASSIGN(bool more, s.step());
        if (more) {
            next_key = IdTable::key(s.view(0));
            r.product_keys.prefetch(next_key);
        }
        if (pending) {
            IdTable::Entry& e = r.product_keys.entry(id, key);
            if (e.value == IdTable::kNoValue) {
                if (last_group == UINT32_MAX || code != last_code) {
                    last_group = r.hsn_group(code);
                    last_code = code;
                }
                e.value = last_group;
            }
        }
        if (!more) break;
        id.assign(s.view(0));
        key = next_key;
        code.assign(s.view(1));
        pending = true;
    }
    return {};
}

}  // namespace

Result<GstPeriodProducts> read_gst_period(sqlite3* conn, const std::string& branch_id, const DateBounds& bounds,
                                          const GstLineVisit& visit) {
    return read_gst_period(conn, branch_id, bounds, GstPeriodFields{}, visit);
}

Result<GstPeriodProducts> read_gst_period(sqlite3* conn, const std::string& branch_id, const DateBounds& bounds,
                                          const GstPeriodFields& fields, const GstLineVisit& visit) {
    // One read transaction over the whole read, unless the caller has one:
    // the lines of every kind and the products' texts come from the same
    // state of the store, and the look-ups after the lines do not each open one.
    db::ReadSnapshot snapshot;
    TRY(snapshot.open(conn));
    ReadState r{fields, visit};
    const bool hsn_first = fields.products && fields.hsn_first;
    if (hsn_first) TRY(read_catalogue_hsn(conn, r));
    TRY(visit_lines(conn, kGstLineSale, bill_lines_sql(kGstLineSale, bounds, fields), branch_id, bounds, r));
    TRY(visit_lines(conn, kGstLineReturn, bill_lines_sql(kGstLineReturn, bounds, fields), branch_id, bounds, r));
    TRY(visit_lines(conn, kGstLinePurchaseReturn, purchase_return_lines_sql(bounds, fields), branch_id, bounds, r));
    if (fields.products && !hsn_first) TRY(read_product_texts(conn, r.product_keys, r.products));
    return std::move(r.products);
}

}  // namespace tamro
