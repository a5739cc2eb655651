#include "domain/gst/gstr1.h"

#include <algorithm>
#include <memory>
#include <tuple>

#include "db/sqlite.h"
#include "domain/core/branch.h"
#include "domain/gst/gsp.h"
#include "domain/reports/period.h"
#include "util/text.h"
#include "util/utf8.h"

namespace tamro {

namespace {

using DocJson = nlohmann::json;  // objects keep their keys in byte order

// One sale or sales return of the period with its sums per canonical rate.
struct GstrDoc {
    bool is_return = false;
    std::string no;
    std::string date;
    bool inter_state = false;
    Decimal total;
    std::string gstin;  // trimmed; empty for a walk-in
    std::string pos;
    std::optional<std::string> orig_no;
    std::optional<std::string> orig_date;
    std::map<std::string, RateTotals> rates;  // every rate but 0 %
    bool nil_only = false;                    // every line at 0 %: reported under nil alone
    Decimal nil_taxable;                      // the lines at 0 %
};

struct HsnSums {
    Decimal qty, value, taxable, igst, cgst, sgst;
};

// The HSN sums of (product, rate) pairs while the lines are read, by a
// number given to each pair. A year of a big catalogue makes a few hundred
// thousand of them: amounts of at most two decimals (nearly all) are summed
// as whole paise in 64 bits, 56 bytes a pair instead of six exact decimals'
// 192, kept in blocks that are never moved. A pair given an amount of more
// decimals, or whose sums would leave 64 bits, keeps exact sums from then on.
class HsnPairSums {
public:
    uint32_t add_pair() {
        if (size_ % kBlock == 0) blocks_.push_back(std::make_unique<Sums[]>(kBlock));
        return static_cast<uint32_t>(size_++);
    }

    Status add(uint32_t pair, const GstPeriodLine& l, bool negate) {
        Sums& s = at(pair);
        if (s.exact == kInPaise) {
            int64_t next[6];
            bool fits = l.pack_qty != INT64_MIN &&
                        !__builtin_add_overflow(s.qty, negate ? -l.pack_qty : l.pack_qty, &next[0]);
            const Decimal* amounts[5] = {&l.line_total, &l.taxable, &l.igst, &l.cgst, &l.sgst};
            for (int i = 0; i < 5 && fits; ++i) {
                int64_t v = 0;
                fits = in_paise(*amounts[i], v) &&
                       !(negate ? __builtin_sub_overflow(s.paise[i], v, &next[i + 1])
                                : __builtin_add_overflow(s.paise[i], v, &next[i + 1]));
            }
            if (fits) {
                s.qty = next[0];
                std::copy(next + 1, next + 6, s.paise);
                return {};
            }
            s.exact = static_cast<uint32_t>(exact_.size());
            exact_.push_back(sums_in_paise(s));
        }
        HsnSums& h = exact_[s.exact];
        std::pair<Decimal*, Decimal> parts[] = {{&h.qty, from_int(l.pack_qty)}, {&h.value, l.line_total},
                                                {&h.taxable, l.taxable},       {&h.igst, l.igst},
                                                {&h.cgst, l.cgst},             {&h.sgst, l.sgst}};
        for (auto& [to, v] : parts) {
            TRY_ASSIGN(*to, negate ? tamro::sub(*to, v) : tamro::add(*to, v));
        }
        return {};
    }

    HsnSums sums(uint32_t pair) const {
        const Sums& s = at(pair);
        return s.exact == kInPaise ? sums_in_paise(s) : exact_[s.exact];
    }

private:
    static constexpr size_t kBlock = 4096;
    static constexpr uint32_t kInPaise = UINT32_MAX;
    struct Sums {
        int64_t qty = 0;
        int64_t paise[5] = {};      // value, taxable, igst, cgst, sgst
        uint32_t exact = kInPaise;  // else its place in exact_
    };
    Sums& at(uint32_t pair) { return blocks_[pair / kBlock][pair % kBlock]; }
    const Sums& at(uint32_t pair) const { return blocks_[pair / kBlock][pair % kBlock]; }
    // An amount in whole paise, when it has at most two decimals and fits.
    static bool in_paise(Decimal d, int64_t& out) {
        if (d.scale < 0 || d.scale > 2 || d.coef > INT64_MAX / 100 || d.coef < INT64_MIN / 100) return false;
        out = static_cast<int64_t>(d.coef) * (d.scale == 0 ? 100 : d.scale == 1 ? 10 : 1);
        return true;
    }
    static HsnSums sums_in_paise(const Sums& s) {
        return HsnSums{from_int(s.qty),          Decimal{s.paise[0], 2}, Decimal{s.paise[1], 2},
                       Decimal{s.paise[2], 2}, Decimal{s.paise[3], 2}, Decimal{s.paise[4], 2}};
    }
    std::vector<std::unique_ptr<Sums[]>> blocks_;
    size_t size_ = 0;
    std::vector<HsnSums> exact_;
};
struct HsnBucket : HsnSums {
    std::string desc;  // the name of the first product folded in
};

// (HSN code, rate, unit quantity code)
using HsnKey = std::tuple<std::string, std::string, std::string>;

// Invoices to unregistered buyers between states above this value are
// reported one by one (B2CL) rather than summed per state (B2CS).
constexpr int64_t kB2clAbove = 100000;

// One series of numbers of the documents-issued table.
struct DocSeries {
    std::string from, to;
    int64_t from_run = 0, to_run = 0;
    int64_t total = 0, cancelled = 0;
};

// The period's outward supplies, grouped as the return wants them.
struct Gstr1Period {
    std::map<std::string, std::vector<GstrDoc>> b2b;   // upper-cased GSTIN -> invoices in bill order
    std::map<std::string, std::vector<GstrDoc>> cdnr;  // upper-cased GSTIN -> credit notes in order
    std::map<std::string, std::vector<GstrDoc>> b2cl;  // place of supply -> invoices in bill order
    std::vector<GstrDoc> cdnur;                         // credit notes against B2CL invoices, in order
    std::vector<const GstrDoc*> b2b_in_order;          // the invoices as the bills came
    std::vector<const GstrDoc*> cdnr_in_order;
    // (place of supply, rate, supply type) -> sums, sales less returns
    std::map<std::tuple<std::string, std::string, std::string>, RateTotals, std::less<>> b2cs;
    std::map<HsnKey, HsnBucket> hsn_b2b;  // lines of invoices and notes of registered buyers
    std::map<HsnKey, HsnBucket> hsn_b2c;  // every other line
    // Nil-rated supplies (lines at 0 %), sales less returns, by supply
    // type in kNilSupplyTypes order.
    Decimal nil[4];
    size_t returns = 0;
    Decimal returns_taxable;
};

// The nil-rated table's supply types: between states or within the state,
// to registered or unregistered buyers.
constexpr const char* kNilSupplyTypes[4] = {"INTRB2B", "INTRAB2B", "INTRB2C", "INTRAB2C"};
size_t nil_supply_type(bool inter_state, bool registered) { return (registered ? 0 : 2) + (inter_state ? 0 : 1); }


Status add_into(Decimal& into, Decimal v, bool negate) {
    TRY_ASSIGN(into, negate ? sub(into, v) : add(into, v));
    return {};
}

// The running number of a document number: its digits after the last "/"
// (or the whole text), -1 when they are not all digits.
int64_t running_number(std::string_view no) {
    size_t slash = no.rfind('/');
    std::string_view run = slash == std::string_view::npos ? no : no.substr(slash + 1);
    auto v = run.size() > 0 && run.size() <= 18 ? read_whole_number(run) : std::nullopt;
    return v && run[0] != '-' && run[0] != '+' ? *v : -1;
}

// The documents issued in the period, per series: the number without its
// running part ("INV/26-27/") names the series; from and to are its lowest
// and highest running numbers.
Status read_doc_series(sqlite3* conn, const std::string& branch, const DateBounds& bounds, const std::string& sql,
                       std::map<std::string, DocSeries, std::less<>>& out) {
    TRY_ASSIGN(db::Stmt s, query_period(conn, sql, branch, bounds));
    // A period's numbers mostly run in one series: the last one's sums are
    // kept at hand.
    DocSeries* last = nullptr;
    std::string_view last_series;
    for (;;) {
        TRY_ASSIGN(bool more, s.step());
        if (!more) break;
        const std::string_view no = s.view(0);
        const size_t slash = no.rfind('/');
        const std::string_view series = slash == std::string_view::npos ? std::string_view() : no.substr(0, slash + 1);
        if (!last || series != last_series) {
            auto it = out.find(series);
            if (it == out.end()) it = out.emplace(std::string(series), DocSeries{}).first;
            last = &it->second;
            last_series = it->first;
        }
        DocSeries& d = *last;
        const int64_t run = running_number(no);
        if (d.total == 0 || run < d.from_run || (run == d.from_run && no < d.from)) {
            d.from.assign(no);
            d.from_run = run;
        }
        if (d.total == 0 || run > d.to_run || (run == d.to_run && no > d.to)) {
            d.to.assign(no);
            d.to_run = run;
        }
        ++d.total;
        if (s.view(1) == "CANCELLED") ++d.cancelled;
    }
    return {};
}

// The period's posted sales to registered buyers that have no live line:
// invoices all the same, with no items. The lines' reader never meets
// them; they are read from the posted bills' index, which holds every
// column read, with the buyer by its key and the lines' index asked only
// whether the bill has one (no table row of a bill or line is read), and
// put among the buyer's invoices in bill order. The lines are asked after
// the buyer (their question names the buyer's GSTIN, so the planner cannot
// ask it sooner): only bills to registered buyers pay for it.
Status add_bills_without_lines(sqlite3* conn, const std::string& branch, const DateBounds& bounds,
                               const std::optional<std::string>& store_state, Gstr1Period& p) {
    const std::string sql =
        "SELECT b.bill_no, b.bill_date, b.is_inter_state, b.grand_total, c.gstin, c.state_code FROM bills b INDEXED "
        "BY idx_bills_posted_period CROSS JOIN customers c INDEXED BY sqlite_autoindex_customers_1 ON c.id = "
        "b.customer_id WHERE b.branch_id = ?1 AND b.bill_type = 'SALE' AND b.deleted_at IS NULL AND b.status = "
        "'POSTED'" +
        period_sql(bounds, "b.bill_date") +
        " AND b.customer_id IS NOT NULL AND c.gstin IS NOT NULL AND NOT EXISTS (SELECT 1 FROM bill_lines bl INDEXED "
        "BY idx_bill_lines_period WHERE bl.bill_id = b.id AND bl.deleted_at IS NULL AND c.gstin IS NOT NULL)";
    TRY_ASSIGN(db::Stmt s, query_period(conn, sql, branch, bounds));
    for (;;) {
        TRY_ASSIGN(bool more, s.step());
        if (!more) break;
        GstrDoc d;
        d.gstin = trimmed(s.view(4));
        if (d.gstin.size() != 15) continue;
        d.no = s.text(0);
        d.date = s.text(1);
        TRY_ASSIGN(int64_t inter, stored_int(s, 2, "is_inter_state"));
        d.inter_state = inter != 0;
        d.total = parse_decimal_or_zero(s.view(3));
        std::optional<std::string> state;
        if (!s.is_null(5)) state = trimmed(s.view(5));
        TRY_ASSIGN(d.pos, place_of_supply(state, store_state));
        std::vector<GstrDoc>& list = p.b2b[ascii_upper(d.gstin)];
        auto at = std::upper_bound(list.begin(), list.end(), d, [](const GstrDoc& a, const GstrDoc& b) {
            return std::tie(a.date, a.no) < std::tie(b.date, b.no);
        });
        list.insert(at, std::move(d));
    }
    return {};
}

// The documents-issued table: sale invoices, credit notes (sales returns)
// and delivery challans dated in the period, cancelled ones counted apart.
struct DocIssue {
    int doc_num;
    const char* doc_typ;
    std::map<std::string, DocSeries, std::less<>> series;
};

Result<std::vector<DocIssue>> read_doc_issue(sqlite3* conn, const GstrExportInput& in) {
    TRY_ASSIGN(DateBounds bounds, gstr_bounds(in));
    TRY_ASSIGN(std::string branch, current_branch_id(conn));
    std::vector<DocIssue> out{{1, "Invoices for outward supply", {}},
                              {5, "Credit Note", {}},
                              {12, "Delivery Challan in cases other than by way of supply", {}}};
    // The posted bills and the others each from an index of their own that
    // holds every column read.
    for (const auto& [type, into] : {std::pair{"'SALE'", &out[0].series}, std::pair{"'RETURN'", &out[1].series}}) {
        TRY(read_doc_series(conn, branch, bounds,
                            std::string("SELECT bill_no, 'POSTED' FROM bills INDEXED BY idx_bills_posted_period WHERE "
                                        "branch_id = ?1 AND bill_type = ") +
                                type + " AND deleted_at IS NULL AND status = 'POSTED'" +
                                period_sql(bounds, "bill_date"),
                            *into));
        TRY(read_doc_series(conn, branch, bounds,
                            std::string("SELECT bill_no, status FROM bills INDEXED BY idx_bills_unposted WHERE "
                                        "branch_id = ?1 AND bill_type = ") +
                                type + " AND deleted_at IS NULL AND status <> 'POSTED'" +
                                period_sql(bounds, "bill_date"),
                            *into));
    }
    TRY(read_doc_series(conn, branch, bounds,
                        "SELECT dc_no, status FROM delivery_challans WHERE branch_id = ?1 AND deleted_at IS NULL" +
                            period_sql(bounds, "dc_date"),
                        out[2].series));
    return out;
}

Result<Gstr1Period> read_gstr1_period(sqlite3* conn, const GstrExportInput& in) {
    TRY_ASSIGN(DateBounds bounds, gstr_bounds(in));
    TRY_ASSIGN(std::string branch, current_branch_id(conn));
    TRY_ASSIGN(std::optional<std::string> store_state,
               db::query_opt_text(conn, "SELECT state_code FROM branches WHERE id = ?1", branch));

    Gstr1Period p;
    // Whether a return to an unregistered buyer in another state takes back
    // from a B2CL invoice: the bill it returns against went to another state
    // and was worth more than the B2CL limit.
    auto against_b2cl = [&](const GstrDoc& d, const std::optional<std::string>& orig_id) -> Result<bool> {
        if (!d.is_return || !d.gstin.empty() || !d.inter_state || !orig_id) return false;
        TRY_ASSIGN(db::Stmt o, db::query(conn, "SELECT grand_total, is_inter_state FROM bills WHERE id = ?1 AND "
                                               "branch_id = ?2", *orig_id, branch));
        TRY_ASSIGN(bool found, o.step());
        if (!found) return false;
        TRY_ASSIGN(int64_t inter, stored_int(o, 1, "is_inter_state"));
        return inter != 0 && compare(parse_decimal_or_zero(o.view(0)), from_int(kB2clAbove)) > 0;
    };
    GstrDoc doc;
    std::optional<std::string> doc_orig_id;
    std::optional<uint32_t> doc_seq;  // the document being gathered
    // HSN sums per product and rate while reading, folded by HSN code after.
    // A pair's sums are made when a line of its tab first comes: most
    // pairs are met in one tab only.
    GstProductRates hsn_keys;
    constexpr uint32_t kNoSums = UINT32_MAX;
    std::vector<uint32_t> hsn_place[2];  // pair -> in hsn_sums; [1]: lines of registered buyers
    HsnPairSums hsn_sums;
    Status failure;
    auto finish = [&]() -> Status {
        if (!doc_seq) return {};
        if (doc.is_return) {
            ++p.returns;
            Decimal taxable;
            for (const auto& [rate, t] : doc.rates) {
                TRY_ASSIGN(taxable, add(taxable, t.taxable));
            }
            TRY_ASSIGN(taxable, add(taxable, doc.nil_taxable));
            TRY_ASSIGN(p.returns_taxable, add(p.returns_taxable, taxable));
        }
        TRY_ASSIGN(bool b2cl_note, against_b2cl(doc, doc_orig_id));
        if (doc.nil_only) {
            // Its lines are all on the nil-rated table.
        } else if (doc.gstin.size() == 15) {
            auto& list = (doc.is_return ? p.cdnr : p.b2b)[ascii_upper(doc.gstin)];
            list.push_back(std::move(doc));
        } else if (b2cl_note) {
            p.cdnur.push_back(std::move(doc));
        } else if (!doc.is_return && doc.inter_state && compare(doc.total, from_int(kB2clAbove)) > 0) {
            p.b2cl[doc.pos].push_back(std::move(doc));
        } else {
            const std::string_view supply = doc.inter_state ? "INTER" : "INTRA";
            for (const auto& [rate, t] : doc.rates) {
                // Found by views of the key's texts: a new row alone copies them.
                const std::tuple<std::string_view, std::string_view, std::string_view> key{doc.pos, rate, supply};
                auto it = p.b2cs.find(key);
                if (it == p.b2cs.end()) it = p.b2cs.emplace(key, RateTotals{}).first;
                TRY(doc.is_return ? subtract_rate_totals(it->second, t) : add_rate_totals(it->second, t));
            }
        }
        doc = GstrDoc{};
        doc_orig_id.reset();
        doc_seq.reset();
        return {};
    };
    auto on_line = [&](const GstPeriodLine& l) -> Status {
        if (l.kind == kGstLinePurchaseReturn) return {};
        const bool is_return = l.kind == kGstLineReturn;
        if (doc_seq != l.doc_seq) {
            TRY(finish());
            doc_seq = l.doc_seq;
            doc.is_return = is_return;
            doc.no = l.doc_no;
            doc.date = l.doc_date;
            doc.inter_state = l.is_inter_state;
            doc.total = l.doc_total;
            doc.gstin = l.party_gstin;
            TRY_ASSIGN(doc.pos, place_of_supply(l.party_state_code, store_state));
            doc.orig_no = l.orig_no;
            doc.orig_date = l.orig_date;
            doc_orig_id = l.orig_id;
            doc.nil_only = true;
        }
        if (l.rate == "0") {
            // Nil-rated: reported apart from the taxed supplies, as 3B does.
            TRY_ASSIGN(doc.nil_taxable, add(doc.nil_taxable, l.taxable));
            TRY(add_into(p.nil[nil_supply_type(l.is_inter_state, l.party_gstin.size() == 15)], l.taxable, is_return));
        } else {
            doc.nil_only = false;
            TRY(add_rate_totals(doc.rates[l.rate], RateTotals{l.taxable, l.cgst, l.sgst, l.igst}));
        }
        const uint32_t k = hsn_keys.key(l);
        std::vector<uint32_t>& place = hsn_place[l.party_gstin.size() == 15 ? 1 : 0];
        if (k >= place.size()) place.resize(std::max<size_t>(k + 1, place.size() * 2), kNoSums);
        if (place[k] == kNoSums) place[k] = hsn_sums.add_pair();
        return hsn_sums.add(place[k], l, is_return);
    };
    // The return names no line by its number and no party by its name.
    TRY_ASSIGN(GstPeriodProducts products,
               read_gst_period(conn, branch, bounds, GstPeriodFields{.listing = false}, [&](const GstPeriodLine& l) {
                   if (failure.ok()) failure = on_line(l);
               }));
    TRY(failure);
    TRY(finish());
    TRY(add_bills_without_lines(conn, branch, bounds, store_state, p));
    for (int section = 0; section < 2; ++section) {
        for (uint32_t k = 0; k < hsn_place[section].size(); ++k) {
            if (hsn_place[section][k] == kNoSums) continue;
            const HsnSums from = hsn_sums.sums(hsn_place[section][k]);
            if (is_zero(from.qty) && is_zero(from.value) && is_zero(from.taxable) && is_zero(from.igst) &&
                is_zero(from.cgst) && is_zero(from.sgst))
                continue;
            const uint32_t product = hsn_keys.product_key(k);
            HsnKey key{products.hsn_codes[product], hsn_keys.rate(k), gst_unit_code(products.units[product])};
            HsnBucket& into = (section == 1 ? p.hsn_b2b : p.hsn_b2c)[key];
            if (into.desc.empty()) into.desc = hsn_description(products.names[product]);
            std::pair<Decimal*, Decimal> parts[] = {{&into.qty, from.qty},         {&into.value, from.value},
                                                    {&into.taxable, from.taxable}, {&into.igst, from.igst},
                                                    {&into.cgst, from.cgst},       {&into.sgst, from.sgst}};
            for (auto& [to, v] : parts) TRY(add_into(*to, v, false));
        }
    }
    for (auto& [ctin, list] : p.b2b)
        for (const GstrDoc& d : list) p.b2b_in_order.push_back(&d);
    for (auto& [ctin, list] : p.cdnr)
        for (const GstrDoc& d : list) p.cdnr_in_order.push_back(&d);
    auto by_date_no = [](const GstrDoc* a, const GstrDoc* b) {
        return std::tie(a->date, a->no) < std::tie(b->date, b->no);
    };
    std::stable_sort(p.b2b_in_order.begin(), p.b2b_in_order.end(), by_date_no);
    std::stable_sort(p.cdnr_in_order.begin(), p.cdnr_in_order.end(), by_date_no);
    std::stable_sort(p.cdnur.begin(), p.cdnur.end(),
                     [](const GstrDoc& a, const GstrDoc& b) { return std::tie(a.date, a.no) < std::tie(b.date, b.no); });
    return p;
}

double rate_number(const std::string& rate) { return decimal_to_double(parse_decimal_or_zero(rate)); }

// The items of an inter-state document to an unregistered buyer (B2CL
// invoices and the credit notes against them): rates with a taxable value,
// IGST only.
DocJson igst_items_json(const GstrDoc& d) {
    DocJson itms = DocJson::array();
    int64_t n = 0;
    for (const auto& [rate, t] : d.rates) {
        if (is_zero(t.taxable)) continue;
        itms.push_back(DocJson{{"itm_det",
                                {{"csamt", 0},
                                 {"iamt", decimal_to_f64_2dp(t.igst)},
                                 {"rt", rate_number(rate)},
                                 {"txval", decimal_to_f64_2dp(t.taxable)}}},
                               {"num", ++n}});
    }
    return itms;
}

// The items of an invoice or credit note: rates with a taxable value.
DocJson items_json(const GstrDoc& d) {
    DocJson itms = DocJson::array();
    int64_t num = 0;
    for (const auto& [rate, t] : d.rates) {
        if (is_zero(t.taxable)) continue;
        DocJson det = {{"camt", decimal_to_f64_2dp(t.cgst)},   {"csamt", 0},
                       {"iamt", decimal_to_f64_2dp(t.igst)},   {"rt", rate_number(rate)},
                       {"samt", decimal_to_f64_2dp(t.sgst)},   {"txval", decimal_to_f64_2dp(t.taxable)}};
        itms.push_back(DocJson{{"itm_det", std::move(det)}, {"num", ++num}});
    }
    return itms;
}

std::string period_fp(const GstrExportInput& in) {
    if (in.fp && !is_blank(*in.fp)) return trimmed(*in.fp);
    if (!in.from_date) return "";
    const std::string& f = *in.from_date;
    if (f.size() < 10 || f[4] != '-') return "";
    return f.substr(5, 2) + f.substr(0, 4);
}

std::string store_gstin(sqlite3* conn) {
    auto branch = current_branch_id(conn);
    if (!branch.ok()) return "";
    auto g = db::query_opt_text(conn, "SELECT gstin FROM branches WHERE id = ?1", branch.value());
    return g.ok() && g.value() ? *g.value() : "";
}

void append_amount(std::string& out, Decimal d) { out += shortest_number_text(decimal_to_f64_2dp(d)); }

// The last cells of a CSV row of a B2CL invoice or of a credit note against
// one, at one rate: taxable value, IGST, the document's value; then the
// row's end.
void append_igst_row_end(std::string& out, const RateTotals& t, Decimal value) {
    append_amount(out, t.taxable);
    out += ',';
    append_amount(out, t.igst);
    out += ',';
    append_amount(out, value);
    out += '\n';
}

void append_totals(std::string& out, const RateTotals& t) {
    for (Decimal d : {t.taxable, t.cgst, t.sgst, t.igst}) {
        out += ',';
        append_amount(out, d);
    }
}

}  // namespace

std::string gst_unit_code(std::string_view unit) {
    std::string u;
    for (char c : trim_ws(unit)) {
        if (c == '.' || c == ' ') continue;
        u.push_back((c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c);
    }
    static const std::pair<const char*, const char*> kCodes[] = {
        {"tab", "NOS"},    {"tabs", "NOS"},    {"tablet", "NOS"},   {"tablets", "NOS"}, {"cap", "NOS"},
        {"caps", "NOS"},   {"capsule", "NOS"}, {"capsules", "NOS"}, {"strip", "NOS"},   {"strips", "NOS"},
        {"str", "NOS"},    {"nos", "NOS"},     {"no", "NOS"},       {"number", "NOS"},  {"vial", "NOS"},
        {"vials", "NOS"},  {"amp", "NOS"},     {"ampoule", "NOS"},  {"inj", "NOS"},     {"sachet", "NOS"},
        {"sachets", "NOS"}, {"pcs", "PCS"},    {"pc", "PCS"},       {"piece", "PCS"},   {"pieces", "PCS"},
        {"btl", "BTL"},    {"bottle", "BTL"},  {"bottles", "BTL"},  {"bot", "BTL"},     {"box", "BOX"},
        {"boxes", "BOX"},  {"tube", "TUB"},    {"tubes", "TUB"},    {"tub", "TUB"},     {"pack", "PAC"},
        {"packs", "PAC"},  {"pkt", "PAC"},     {"packet", "PAC"},   {"pac", "PAC"},     {"ml", "MLT"},
        {"mlt", "MLT"},    {"l", "LTR"},       {"ltr", "LTR"},      {"litre", "LTR"},   {"liter", "LTR"},
        {"g", "GMS"},      {"gm", "GMS"},      {"gms", "GMS"},      {"gram", "GMS"},    {"grams", "GMS"},
        {"kg", "KGS"},     {"kgs", "KGS"},     {"can", "CAN"},      {"bag", "BAG"},     {"set", "SET"},
        {"unit", "UNT"},   {"units", "UNT"},   {"roll", "ROL"},     {"rolls", "ROL"},   {"doz", "DOZ"},
        {"dozen", "DOZ"},  {"pair", "PRS"},    {"pairs", "PRS"},    {"jar", "OTH"},
    };
    for (const auto& [name, code] : kCodes)
        if (u == name) return code;
    return "OTH";
}

std::string hsn_description(std::string_view name) {
    std::string_view t = trim_ws(name);
    return trimmed(t.substr(0, utf8_prefix_size(t, 30)));
}

Json gstr1_reply(const Gstr1Json& r) {
    Json summary = Json::object();
    summary["b2b_invoice_count"] = r.b2b_invoice_count;
    summary["b2cs_row_count"] = r.b2cs_row_count;
    summary["hsn_row_count"] = r.hsn_row_count;
    summary["hsn_b2b_row_count"] = r.hsn_b2b_row_count;
    summary["hsn_b2c_row_count"] = r.hsn_b2c_row_count;
    summary["b2cl_invoice_count"] = r.b2cl_invoice_count;
    summary["doc_issue_row_count"] = r.doc_issue_row_count;
    summary["fp"] = r.fp;
    summary["gstin"] = r.gstin;
    summary["cdnr_note_count"] = r.cdnr_note_count;
    summary["cdnur_note_count"] = r.cdnur_note_count;
    Json reply = Json::object();
    reply["json"] = r.json;
    reply["summary"] = std::move(summary);
    return reply;
}

Result<Gstr1Json> build_gstr1_json(sqlite3* conn, const GstrExportInput& in) {
    TRY_ASSIGN(Gstr1Period p, read_gstr1_period(conn, in));
    Gstr1Json out;
    out.fp = period_fp(in);
    out.gstin = store_gstin(conn);

    DocJson b2b = DocJson::array();
    for (const auto& [ctin, invoices] : p.b2b) {
        DocJson inv = DocJson::array();
        for (const GstrDoc& d : invoices) {
            inv.push_back(DocJson{{"idt", gstr_date(d.date)},
                                  {"inum", d.no},
                                  {"inv_typ", "R"},
                                  {"itms", items_json(d)},
                                  {"pos", d.pos},
                                  {"rchrg", "N"},
                                  {"val", decimal_to_f64_2dp(d.total)}});
            ++out.b2b_invoice_count;
        }
        b2b.push_back(DocJson{{"ctin", ctin}, {"inv", std::move(inv)}});
    }
    DocJson cdnr = DocJson::array();
    for (const auto& [ctin, notes] : p.cdnr) {
        DocJson nt = DocJson::array();
        for (const GstrDoc& d : notes) {
            nt.push_back(DocJson{{"inv_typ", "R"},
                                 {"itms", items_json(d)},
                                 {"nt_dt", gstr_date(d.date)},
                                 {"nt_num", d.no},
                                 {"ntty", "C"},
                                 {"pos", d.pos},
                                 {"rchrg", "N"},
                                 {"val", decimal_to_f64_2dp(d.total)}});
            ++out.cdnr_note_count;
        }
        cdnr.push_back(DocJson{{"ctin", ctin}, {"nt", std::move(nt)}});
    }
    DocJson b2cs = DocJson::array();
    for (const auto& [key, t] : p.b2cs) {
        const auto& [pos, rate, supply] = key;
        b2cs.push_back(DocJson{{"camt", decimal_to_f64_2dp(t.cgst)},
                               {"csamt", 0},
                               {"iamt", decimal_to_f64_2dp(t.igst)},
                               {"pos", pos},
                               {"rt", rate_number(rate)},
                               {"samt", decimal_to_f64_2dp(t.sgst)},
                               {"sply_ty", supply},
                               {"txval", decimal_to_f64_2dp(t.taxable)},
                               {"typ", "OE"}});
    }
    out.b2cs_row_count = p.b2cs.size();
    DocJson b2cl = DocJson::array();
    for (const auto& [pos, invoices] : p.b2cl) {
        DocJson inv = DocJson::array();
        for (const GstrDoc& d : invoices) {
            inv.push_back(DocJson{{"idt", gstr_date(d.date)},
                                  {"inum", d.no},
                                  {"itms", igst_items_json(d)},
                                  {"val", decimal_to_f64_2dp(d.total)}});
            ++out.b2cl_invoice_count;
        }
        b2cl.push_back(DocJson{{"inv", std::move(inv)}, {"pos", pos}});
    }
    DocJson cdnur = DocJson::array();
    for (const GstrDoc& d : p.cdnur) {
        cdnur.push_back(DocJson{{"itms", igst_items_json(d)},
                                {"nt_dt", gstr_date(d.date)},
                                {"nt_num", d.no},
                                {"ntty", "C"},
                                {"pos", d.pos},
                                {"typ", "B2CL"},
                                {"val", decimal_to_f64_2dp(d.total)}});
        ++out.cdnur_note_count;
    }
    DocJson nil_rows = DocJson::array();
    for (size_t i = 0; i < 4; ++i) {
        if (is_zero(p.nil[i])) continue;
        nil_rows.push_back(DocJson{{"expt_amt", 0},
                                   {"ngsup_amt", 0},
                                   {"nil_amt", decimal_to_f64_2dp(p.nil[i])},
                                   {"sply_ty", kNilSupplyTypes[i]}});
    }
    auto hsn_rows = [](const std::map<HsnKey, HsnBucket>& rows) {
        DocJson list = DocJson::array();
        int64_t num = 0;
        for (const auto& [key, h] : rows) {
            const auto& [code, rate, uqc] = key;
            list.push_back(DocJson{{"camt", decimal_to_f64_2dp(h.cgst)},
                                   {"csamt", 0},
                                   {"desc", h.desc},
                                   {"hsn_sc", code},
                                   {"iamt", decimal_to_f64_2dp(h.igst)},
                                   {"num", ++num},
                                   {"qty", decimal_to_double(h.qty)},
                                   {"rt", rate_number(rate)},
                                   {"samt", decimal_to_f64_2dp(h.sgst)},
                                   {"txval", decimal_to_f64_2dp(h.taxable)},
                                   {"uqc", uqc},
                                   {"val", decimal_to_f64_2dp(h.value)}});
        }
        return list;
    };
    out.hsn_b2b_row_count = p.hsn_b2b.size();
    out.hsn_b2c_row_count = p.hsn_b2c.size();
    out.hsn_row_count = out.hsn_b2b_row_count + out.hsn_b2c_row_count;
    TRY_ASSIGN(std::vector<DocIssue> issued, read_doc_issue(conn, in));
    DocJson doc_det = DocJson::array();
    for (const DocIssue& d : issued) {
        if (d.series.empty()) continue;
        DocJson docs = DocJson::array();
        int64_t num = 0;
        for (const auto& [series, x] : d.series) {
            docs.push_back(DocJson{{"cancel", x.cancelled},
                                   {"from", x.from},
                                   {"net_issue", x.total - x.cancelled},
                                   {"num", ++num},
                                   {"to", x.to},
                                   {"totnum", x.total}});
            ++out.doc_issue_row_count;
        }
        doc_det.push_back(DocJson{{"doc_num", d.doc_num}, {"doc_typ", d.doc_typ}, {"docs", std::move(docs)}});
    }
    DocJson doc = {{"b2b", std::move(b2b)},
                   {"b2cl", std::move(b2cl)},
                   {"b2cs", std::move(b2cs)},
                   {"cdnr", std::move(cdnr)},
                   {"cdnur", std::move(cdnur)},
                   {"cur_gt", in.cur_gt.value_or(0.0)},
                   {"doc_issue", DocJson{{"doc_det", std::move(doc_det)}}},
                   {"fp", out.fp},
                   {"gstin", out.gstin},
                   {"gt", in.gt.value_or(0.0)},
                   {"hash", "hash"},
                   {"hsn", DocJson{{"hsn_b2b", hsn_rows(p.hsn_b2b)}, {"hsn_b2c", hsn_rows(p.hsn_b2c)}}},
                   {"nil", DocJson{{"inv", std::move(nil_rows)}}},
                   {"version", kGstr1Version}};
    out.json = Json(doc);
    return out;
}

Result<std::string> build_gstr1_csv(sqlite3* conn, const GstrExportInput& in) {
    TRY_ASSIGN(Gstr1Period p, read_gstr1_period(conn, in));
    std::string s;
    s += "# GSTR-1 review export\n";
    s += "# Generated by Tamro · review before uploading to GST portal\n";
    s += "\n";
    s += "# B2B (registered customers)\n";
    s += "Bill no,Bill date,Customer GSTIN,POS,Rate %,Taxable,CGST,SGST,IGST,Invoice value\n";
    auto doc_rows = [&](const GstrDoc& d, bool with_original) {
        for (const auto& [rate, t] : d.rates) {
            append_csv_text(s, d.no);
            s += ',';
            append_csv_text(s, gstr_date(d.date));
            s += ',';
            append_csv_text(s, d.gstin);
            s += ',';
            append_csv_text(s, d.pos);
            if (with_original) {
                s += ',';
                append_csv_text(s, d.orig_no.value_or(""));
                s += ',';
                append_csv_text(s, gstr_date(d.orig_date.value_or("")));
            }
            s += ',';
            append_csv_text(s, rate);
            append_totals(s, t);
            s += ',';
            append_amount(s, d.total);
            s += '\n';
        }
    };
    for (const GstrDoc* d : p.b2b_in_order) doc_rows(*d, false);
    s += "# B2B invoice count: " + std::to_string(p.b2b_in_order.size()) + "\n";
    s += "\n";
    s += "# B2CL (inter-state invoices to unregistered customers above ₹1,00,000)\n";
    s += "Bill no,Bill date,POS,Rate %,Taxable,IGST,Invoice value\n";
    size_t b2cl_count = 0;
    for (const auto& [pos, invoices] : p.b2cl) {
        for (const GstrDoc& d : invoices) {
            ++b2cl_count;
            for (const auto& [rate, t] : d.rates) {
                for (const std::string& f : {d.no, gstr_date(d.date), pos, rate}) {
                    append_csv_text(s, f);
                    s += ',';
                }
                append_igst_row_end(s, t, d.total);
            }
        }
    }
    s += "# B2CL invoice count: " + std::to_string(b2cl_count) + "\n";
    s += "\n";
    if (p.returns > 0) {
        // Returns change the filed figures: say by how much, and list the
        // credit notes to registered buyers the JSON carries under cdnr.
        s += "# CDNR (credit notes to registered customers)\n";
        s += "Note no,Note date,Customer GSTIN,POS,Original bill no,Original bill date,Rate %,Taxable,CGST,SGST,"
             "IGST,Note value\n";
        for (const GstrDoc* d : p.cdnr_in_order) doc_rows(*d, true);
        s += "# CDNR note count: " + std::to_string(p.cdnr_in_order.size()) + "\n";
        s += "\n";
        s += "# CDNUR (credit notes against B2CL invoices)\n";
        s += "Note no,Note date,POS,Original bill no,Original bill date,Rate %,Taxable,IGST,Note value\n";
        for (const GstrDoc& d : p.cdnur) {
            for (const auto& [rate, t] : d.rates) {
                for (const std::string& f : {d.no, gstr_date(d.date), d.pos, d.orig_no.value_or(""),
                                             gstr_date(d.orig_date.value_or("")), rate}) {
                    append_csv_text(s, f);
                    s += ',';
                }
                append_igst_row_end(s, t, d.total);
            }
        }
        s += "# CDNUR note count: " + std::to_string(p.cdnur.size()) + "\n";
        s += "# Sales returns netted: " + std::to_string(p.returns) + ", taxable " +
             to_string_fixed(p.returns_taxable, 2) +
             " (registered ones and those against B2CL above, the others taken off B2CS; all off HSN)\n";
        s += "\n";
    }
    s += "# B2CS (unregistered customers, per place-of-supply + rate)\n";
    s += "POS,Supply type,Rate %,Taxable,CGST,SGST,IGST\n";
    std::map<std::tuple<std::string, std::string, std::string>, const RateTotals*> by_supply;
    for (const auto& [key, t] : p.b2cs) by_supply[{std::get<0>(key), std::get<2>(key), std::get<1>(key)}] = &t;
    for (const auto& [key, t] : by_supply) {
        const auto& [pos, supply, rate] = key;
        append_csv_text(s, pos);
        s += ',';
        s += supply;
        s += ',';
        append_csv_text(s, rate);
        append_totals(s, *t);
        s += '\n';
    }
    s += "# B2CS row count: " + std::to_string(p.b2cs.size()) + "\n";
    s += "\n";
    s += "# Nil rated (lines at 0 %, per supply type; not in the sections above)\n";
    s += "Supply type,Nil rated,Exempted,Non-GST\n";
    for (size_t i = 0; i < 4; ++i) {
        if (is_zero(p.nil[i])) continue;
        s += kNilSupplyTypes[i];
        s += ',';
        append_amount(s, p.nil[i]);
        s += ",0,0\n";
    }
    s += "\n";
    auto hsn_tab = [&](const char* title, const std::map<HsnKey, HsnBucket>& rows) {
        s += title;
        s += "HSN,Description,UQC,Rate %,Qty,Taxable,CGST,SGST,IGST,Total value\n";
        for (const auto& [key, h] : rows) {
            const auto& [code, rate, uqc] = key;
            append_csv_text(s, code);
            s += ',';
            append_csv_text(s, h.desc);
            s += ',';
            s += uqc;
            s += ',';
            append_csv_text(s, rate);
            s += ',';
            s += to_string(h.qty);
            for (Decimal d : {h.taxable, h.cgst, h.sgst, h.igst, h.value}) {
                s += ',';
                append_amount(s, d);
            }
            s += '\n';
        }
    };
    hsn_tab("# HSN summary - B2B (registered customers)\n", p.hsn_b2b);
    s += "\n";
    hsn_tab("# HSN summary - B2C (unregistered customers)\n", p.hsn_b2c);
    s += "\n";
    TRY_ASSIGN(std::vector<DocIssue> issued, read_doc_issue(conn, in));
    s += "# Documents issued\n";
    s += "Document type,From,To,Total,Cancelled,Net issued\n";
    for (const DocIssue& d : issued) {
        for (const auto& [series, x] : d.series) {
            append_csv_text(s, d.doc_typ);
            s += ',';
            append_csv_text(s, x.from);
            s += ',';
            append_csv_text(s, x.to);
            s += ',' + std::to_string(x.total) + ',' + std::to_string(x.cancelled) + ',' +
                 std::to_string(x.total - x.cancelled) + '\n';
        }
    }
    return s;
}

}  // namespace tamro
