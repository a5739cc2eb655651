#include "domain/reports/stock_reports.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "db/checkpointer.h"
#include "db/store_generation.h"
#include "db/sqlite.h"
#include "domain/core/branch.h"
#include "domain/masters/masters.h"
#include "domain/reports/amounts.h"
#include "domain/reports/local_stamps.h"
#include "util/decimal.h"
#include "util/sqlite_like.h"
#include "util/text.h"
#include "util/text_dict.h"
#include "util/time.h"

namespace tamro {

void to_json(Json& j, const SlowMovingRow& r) {
    JsonObjectWriter w(j, 8);
    w.add("product_id", r.product_id)
        .add("product_name", r.product_name)
        .add("manufacturer", r.manufacturer)
        .add("schedule", r.schedule)
        .add("on_hand_base", r.on_hand_base)
        .add("last_sold_at", r.last_sold_at)
        .add("days_since_last_sale", r.days_since_last_sale)
        .add("stock_value_at_ptr", r.stock_value_at_ptr);
}

namespace {

// A batch's two values: the rate per base unit times the base units, and
// the MRP of a pack over the base units in it times the base units, to 2
// places.
struct BatchValue {
    Decimal cost, at_mrp;
};

Result<BatchValue> value_batch(std::string_view ptr, std::string_view mrp, int64_t qty_base, int64_t conv) {
    const Decimal qty = from_int(qty_base);
    BatchValue v;
    TRY_ASSIGN(v.cost, mul(parse_decimal_or_zero(ptr), qty));
    TRY_ASSIGN(v.at_mrp, mul(parse_decimal_or_zero(mrp), qty));
    if (conv > 1) {
        TRY_ASSIGN(v.at_mrp, quotient_2dp(v.at_mrp, from_int(conv)));
    } else {
        v.at_mrp = round_dp(v.at_mrp, 2);
    }
    return v;
}

struct ValuationTotals {
    Decimal cost, at_mrp;
    int64_t batch_count = 0, qty = 0;

    Status add_batch(const BatchValue& v, int64_t qty_base) {
        TRY_ASSIGN(cost, add(cost, v.cost));
        TRY_ASSIGN(at_mrp, add(at_mrp, v.at_mrp));
        qty += qty_base;
        ++batch_count;
        return {};
    }
    void write(JsonWriter& w) const {
        w.begin_object();
        w.key("batch_count").number(batch_count).key("total_qty_base").number(qty);
        w.key("value_at_cost").string(to_string(cost)).key("value_at_mrp").string(to_string(at_mrp));
        w.end_object();
    }
};

// The columns of a row, in the order both row statements select them:
// p.id, p.name, p.manufacturer, b.id, b.batch_no, b.expiry_date, qty,
// p.base_unit, b.ptr, b.mrp, conv.
struct ValuationRow {
    std::string_view product_id, product_name;
    std::optional<std::string_view> manufacturer;
    std::string_view batch_id, batch_no, expiry_date;
    int64_t qty_base = 0;
    std::string_view base_unit, ptr, mrp;
    int64_t conv = 1;
};

Result<ValuationRow> read_row(const db::Stmt& s) {
    RowReader rd(s);
    ValuationRow r;
    r.product_id = rd.view();
    r.product_name = rd.view();
    r.manufacturer = rd.opt_view();
    r.batch_id = rd.view();
    r.batch_no = rd.view();
    r.expiry_date = rd.view();
    r.qty_base = rd.i64();
    r.base_unit = rd.view();
    // The rates are texts as stored, whatever their kind.
    r.ptr = s.view(8);
    r.mrp = s.view(9);
    rd.col = 10;
    r.conv = std::max<int64_t>(rd.i64(), 1);
    TRY(rd.status());
    return r;
}

void write_row(JsonWriter& w, const ValuationRow& r, const BatchValue& v) {
    w.begin_object().written_key(R"("product_id":)").string(r.product_id);
    w.written_key(R"("product_name":)").string(r.product_name).written_key(R"("manufacturer":)");
    if (r.manufacturer) w.string(*r.manufacturer);
    else w.null();
    w.written_key(R"("batch_id":)").string(r.batch_id).written_key(R"("batch_no":)").string(r.batch_no);
    w.written_key(R"("expiry_date":)").string(r.expiry_date).written_key(R"("qty_base":)").number(r.qty_base);
    w.written_key(R"("base_unit":)").string(r.base_unit).written_key(R"("ptr":)").string(r.ptr);
    w.written_key(R"("mrp":)").string(r.mrp).written_key(R"("value_at_cost":)").string(to_string(v.cost));
    w.written_key(R"("value_at_mrp":)").string(to_string(v.at_mrp)).end_object();
}

// The totals of every batch in stock, from the balance rows' partial index
// alone (quantity, pack factor and both rates are in it).
Result<ValuationTotals> valuation_totals(sqlite3* conn, const std::string& branch) {
    TRY_ASSIGN(db::Stmt s, db::query(conn,
                                     "SELECT sb.ptr, sb.mrp, sb.qty, sb.conv FROM stock_balances sb INDEXED BY "
                                     "idx_stock_balances_in_stock_v2 WHERE sb.branch_id = ?1 AND sb.qty > 0 AND "
                                     "sb.live = 1",
                                     branch));
    ValuationTotals t;
    for (;;) {
        TRY_ASSIGN(bool more, s.step());
        if (!more) break;
        RowReader rd(s);
        rd.col = 2;
        const int64_t qty = rd.i64();
        const int64_t conv = std::max<int64_t>(rd.i64(), 1);
        TRY(rd.status());
        TRY_ASSIGN(BatchValue v, value_batch(s.view(0), s.view(1), qty, conv));
        TRY(t.add_batch(v, qty));
    }
    return t;
}

// Lower case of `text` for the search: ASCII letters folded in place, other
// texts through the full Unicode rules.
std::string_view folded(std::string_view text, std::string& buffer) {
    buffer.assign(text);
    for (char& c : buffer) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            buffer = to_lower(text);
            break;
        }
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    }
    return buffer;
}

// The batches in stock in the report's order with the texts a search reads
// (each folded as the search folds): a search walks this in memory instead
// of every row of three tables. Read whole for one generation of the store
// (db/store_generation.h) and shared by every connection of the process
// that reads that generation, so it never answers for a store that has
// changed and a connection's first search does not read it again.
struct ValuationSearchTexts {
    struct Entry {
        uint32_t text = 0;  // in `texts`: name, manufacturer, batch number
        uint16_t name_len = 0, manufacturer_len = 0, batch_no_len = 0;
        uint32_t id = 0;  // in `ids`
        uint16_t id_len = 0;
    };
    std::string texts, ids;
    std::vector<Entry> entries;

    std::string_view id_of(const Entry& e) const { return std::string_view(ids).substr(e.id, e.id_len); }
    // The first entry from `from` on with the needle inside one of its
    // texts, or entries.size(). One byte search runs over the texts of all
    // entries (they lie one after another in entry order); a hit that runs
    // from one text into the next is passed over.
    size_t next_match(size_t from, std::string_view needle) const {
        if (from >= entries.size()) return entries.size();
        size_t pos = entries[from].text;
        while (pos + needle.size() <= texts.size()) {
            const void* hit = ::memmem(texts.data() + pos, texts.size() - pos, needle.data(), needle.size());
            if (!hit) break;
            const size_t at = static_cast<size_t>(static_cast<const char*>(hit) - texts.data());
            auto after = std::upper_bound(entries.begin(), entries.end(), at,
                                          [](size_t a, const Entry& e) { return a < e.text; });
            const Entry& e = *(after - 1);
            const size_t name_end = e.text + e.name_len, manufacturer_end = name_end + e.manufacturer_len,
                         batch_no_end = manufacturer_end + e.batch_no_len;
            const size_t field_end = at < name_end ? name_end : at < manufacturer_end ? manufacturer_end : batch_no_end;
            if (at + needle.size() <= field_end) return static_cast<size_t>(after - entries.begin()) - 1;
            pos = at + 1;
        }
        return entries.size();
    }
};

std::atomic<int64_t> g_search_text_reads{0};

// The search texts of the branch as `conn` sees the store.
Status read_search_texts(sqlite3* conn, const std::string& branch, ValuationSearchTexts& fresh) {
    ++g_search_text_reads;
    // Three plain passes, each over one table or index in its own order
    // (reading the rows by key instead costs seconds at a big store): the
    // branch's live products, the batches in stock from the balance rows'
    // partial index, the batches' own texts; then the entries are put in
    // the report's order. Ids are interned, texts kept in one buffer.
    struct Span {
        uint32_t at = 0, len = 0;
    };
    std::string arena, buffer;
    {
        // Room for the texts from the start (the largest rowids stand for
        // the tables' sizes, found in one seek each; bounded, since rowids
        // can be set at will): a buffer of tens of megabytes that grows as
        // it is written is copied, and its fresh pages touched, again and
        // again.
        TRY_ASSIGN(int64_t products, db::query_i64(conn, "SELECT COALESCE(max(rowid), 0) FROM products"));
        TRY_ASSIGN(int64_t batches, db::query_i64(conn, "SELECT COALESCE(max(rowid), 0) FROM batches"));
        const int64_t bound = int64_t{1} << 22;
        arena.reserve(static_cast<size_t>(std::clamp<int64_t>(products, 0, bound) * 64 +
                                          std::clamp<int64_t>(batches, 0, bound) * 24));
    }
    auto keep = [&arena](std::string_view t) {
        Span sp{static_cast<uint32_t>(arena.size()), static_cast<uint32_t>(t.size())};
        arena.append(t);
        return sp;
    };
    auto view = [&arena](Span sp) { return std::string_view(arena).substr(sp.at, sp.len); };
    struct Product {
        Span name, folded_name, folded_manufacturer;
    };
    std::vector<Product> products;  // product i is id i + 1 in product_ids
    TextDict product_ids;
    {
        TRY_ASSIGN(db::Stmt s, db::query(conn,
                                         "SELECT id, name, manufacturer FROM products NOT INDEXED WHERE branch_id = "
                                         "?1 AND deleted_at IS NULL",
                                         branch));
        for (;;) {
            TRY_ASSIGN(bool more, s.step());
            if (!more) break;
            RowReader rd(s);
            const std::string_view id = rd.view(), name = rd.view();
            const std::optional<std::string_view> manufacturer = rd.opt_view();
            TRY(rd.status());
            if (product_ids.intern(id) != products.size() + 1) continue;  // an id seen before
            Product p;
            p.name = keep(name);
            p.folded_name = keep(folded(name, buffer));
            if (manufacturer) p.folded_manufacturer = keep(folded(*manufacturer, buffer));
            products.push_back(p);
        }
    }
    struct Batch {
        Span folded_batch_no, expiry;
        uint32_t product = 0;
        bool read = false;
    };
    std::vector<Batch> batches;  // batch i is id i + 1 in batch_ids
    TextDict batch_ids;
    {
        TRY_ASSIGN(db::Stmt s, db::query(conn,
                                         "SELECT sb.batch_id, sb.product_id FROM stock_balances sb INDEXED BY "
                                         "idx_stock_balances_in_stock_v2 WHERE sb.branch_id = ?1 AND sb.qty > 0 AND "
                                         "sb.live = 1",
                                         branch));
        for (;;) {
            TRY_ASSIGN(bool more, s.step());
            if (!more) break;
            const uint32_t product = product_ids.find(s.view(1));
            if (product == 0) continue;  // a product of another branch
            if (batch_ids.intern(s.view(0)) != batches.size() + 1) continue;
            Batch b;
            b.product = product - 1;
            batches.push_back(b);
        }
    }
    {
        TRY_ASSIGN(db::Stmt s, db::query(conn,
                                         "SELECT id, batch_no, expiry_date FROM batches NOT INDEXED WHERE "
                                         "branch_id = ?1",
                                         branch));
        for (;;) {
            TRY_ASSIGN(bool more, s.step());
            if (!more) break;
            const uint32_t n = batch_ids.find(s.view(0));
            if (n == 0) continue;
            RowReader rd(s);
            rd.col = 1;
            const std::string_view batch_no = rd.view(), expiry = rd.view();
            TRY(rd.status());
            Batch& b = batches[n - 1];
            b.folded_batch_no = keep(folded(batch_no, buffer));
            b.expiry = keep(expiry);
            b.read = true;
        }
    }
    // The report's order: name as SQLite's NOCASE compares, expiry, batch id.
    std::vector<uint32_t> order;
    order.reserve(batches.size());
    for (uint32_t i = 0; i < batches.size(); ++i)
        if (batches[i].read) order.push_back(i);
    std::sort(order.begin(), order.end(), [&](uint32_t i, uint32_t j) {
        const Batch &x = batches[i], &y = batches[j];
        if (x.product != y.product) {
            const int c = nocase_compare(view(products[x.product].name), view(products[y.product].name));
            if (c != 0) return c < 0;
        }
        const std::string_view xe = view(x.expiry), ye = view(y.expiry);
        if (xe != ye) return xe < ye;
        return batch_ids.text(i + 1) < batch_ids.text(j + 1);
    });

    fresh.entries.reserve(order.size());
    size_t text_bytes = 0, id_bytes = 0;
    for (uint32_t i : order) {
        const Product& p = products[batches[i].product];
        text_bytes += p.folded_name.len + p.folded_manufacturer.len + batches[i].folded_batch_no.len;
        id_bytes += batch_ids.text(i + 1).size();
    }
    fresh.texts.reserve(text_bytes);
    fresh.ids.reserve(id_bytes);
    auto put = [&](std::string_view f) {
        // A text longer than a length can say is cut; a search never
        // reaches that far into a name.
        f = f.substr(0, std::min<size_t>(f.size(), UINT16_MAX));
        fresh.texts.append(f);
        return static_cast<uint16_t>(f.size());
    };
    for (uint32_t i : order) {
        const Batch& b = batches[i];
        const Product& p = products[b.product];
        const std::string_view id = batch_ids.text(i + 1);
        ValuationSearchTexts::Entry e;
        e.text = static_cast<uint32_t>(fresh.texts.size());
        e.name_len = put(view(p.folded_name));
        e.manufacturer_len = put(view(p.folded_manufacturer));
        e.batch_no_len = put(view(b.folded_batch_no));
        e.id = static_cast<uint32_t>(fresh.ids.size());
        e.id_len = static_cast<uint16_t>(std::min<size_t>(id.size(), UINT16_MAX));
        fresh.ids.append(id.substr(0, e.id_len));
        fresh.entries.push_back(e);
    }
    fresh.texts.shrink_to_fit();
    fresh.ids.shrink_to_fit();
    fresh.entries.shrink_to_fit();
    return {};
}

// What one generation of the store gives every connection of the process
// for one file and branch: the search texts and the totals of every batch,
// each made once by whichever connection first needs it while the others
// wait for it.
struct ValuationShared {
    std::mutex mu;
    std::condition_variable made;
    uint64_t texts_generation = 0, texts_making = 0;
    std::shared_ptr<const ValuationSearchTexts> texts;
    uint64_t totals_generation = 0, totals_making = 0;
    ValuationTotals totals;
};

ValuationShared& shared_for(sqlite3* conn, const std::string& branch) {
    static std::mutex mu;
    // Never destroyed: connections may close during exit.
    static auto* all = new std::unordered_map<std::string, std::unique_ptr<ValuationShared>>();
    const char* file = sqlite3_db_filename(conn, "main");
    std::string key = std::string(file ? file : "") + '\n' + branch;
    std::lock_guard<std::mutex> g(mu);
    std::unique_ptr<ValuationShared>& s = (*all)[key];
    if (!s) s = std::make_unique<ValuationShared>();
    return *s;
}

// The value `make` reads for `generation` (0: a state no other connection
// is known to share, read for this call alone), made once and shared.
template <class T, class Make>
Result<T> shared_value(ValuationShared& sh, uint64_t ValuationShared::*have, uint64_t ValuationShared::*making,
                       T ValuationShared::*value, uint64_t generation, Make make) {
    if (generation == 0) return make();
    {
        std::unique_lock<std::mutex> g(sh.mu);
        // Another connection reading the same generation: its result serves.
        sh.made.wait_for(g, std::chrono::seconds(60), [&] { return sh.*making != generation; });
        if (sh.*have == generation) return sh.*value;
        sh.*making = generation;
    }
    Result<T> got = make();
    std::lock_guard<std::mutex> g(sh.mu);
    if (sh.*making == generation) sh.*making = 0;
    if (got.ok() && sh.*have < generation) {
        sh.*have = generation;
        sh.*value = *got;
    }
    sh.made.notify_all();
    return got;
}

// The search texts of the branch for the generation `conn` reads.
Result<std::shared_ptr<const ValuationSearchTexts>> valuation_search_texts(sqlite3* conn, const std::string& branch,
                                                                           uint64_t generation) {
    return shared_value(shared_for(conn, branch), &ValuationShared::texts_generation,
                        &ValuationShared::texts_making, &ValuationShared::texts, generation,
                        [&]() -> Result<std::shared_ptr<const ValuationSearchTexts>> {
                            auto fresh = std::make_shared<ValuationSearchTexts>();
                            TRY(read_search_texts(conn, branch, *fresh));
                            return std::shared_ptr<const ValuationSearchTexts>(std::move(fresh));
                        });
}

// Starts reading the search texts of `generation` on a connection of its
// own, unless they are there or being read: the page's first search then
// finds them made, or waits for the rest of this read. A store that has
// moved on by the time the reader looks is left to the next search.
void prepare_search_texts(sqlite3* conn, const std::string& branch, uint64_t generation) {
    const char* file = sqlite3_db_filename(conn, "main");
    if (generation == 0 || !file || !*file) return;
    ValuationShared& sh = shared_for(conn, branch);
    {
        std::lock_guard<std::mutex> g(sh.mu);
        if (sh.texts_generation == generation || sh.texts_making != 0) return;
        sh.texts_making = generation;
    }
    auto read = [&sh, path = std::string(file), branch, generation] {
        std::shared_ptr<const ValuationSearchTexts> made;
        sqlite3* h = nullptr;
        // Never made anew: a store removed meanwhile is left removed.
        const int rc = sqlite3_open_v2(path.c_str(), &h, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
        db::Conn own(h);
        if (rc == SQLITE_OK) {
            sqlite3* c = own.get();
            sqlite3_busy_timeout(c, 5000);
            db::GenerationSnapshot snapshot;
            if (db::exec(c, "PRAGMA query_only = 1; PRAGMA mmap_size = 268435456").ok() && snapshot.open(c).ok() &&
                snapshot.generation() == generation) {
                auto fresh = std::make_shared<ValuationSearchTexts>();
                if (read_search_texts(c, branch, *fresh).ok()) made = std::move(fresh);
            }
        }
        std::lock_guard<std::mutex> g(sh.mu);
        if (sh.texts_making == generation) sh.texts_making = 0;
        if (made && sh.texts_generation < generation) {
            sh.texts_generation = generation;
            sh.texts = std::move(made);
        }
        sh.made.notify_all();
    };
    try {
        std::thread(read).detach();
    } catch (const std::system_error&) {
        std::lock_guard<std::mutex> g(sh.mu);
        if (sh.texts_making == generation) sh.texts_making = 0;
        sh.made.notify_all();
    }
}

// The totals of every batch for the generation `conn` reads.
Result<ValuationTotals> shared_valuation_totals(sqlite3* conn, const std::string& branch, uint64_t generation) {
    return shared_value(shared_for(conn, branch), &ValuationShared::totals_generation,
                        &ValuationShared::totals_making, &ValuationShared::totals, generation,
                        [&] { return valuation_totals(conn, branch); });
}

}  // namespace

Result<JsonText> stock_valuation(sqlite3* conn, TextSink* sink) {
    // A long read: when the store's log has grown large behind the ones
    // before it, the log starts afresh first (one after another they would
    // keep it growing).
    db::LongRead long_read(conn);
    TRY_ASSIGN(std::string branch, current_branch_id(conn));
    // The balance rows in stock of live batches of live products (the
    // batch's ledger sum, its rates and the product's pack factor) from
    // their partial index, then each batch's and product's texts.
    TRY_ASSIGN(db::Stmt s,
               db::query(conn,
                         "SELECT p.id, p.name, p.manufacturer, b.id, b.batch_no, b.expiry_date, sb.qty, p.base_unit, "
                         "b.ptr, b.mrp, sb.conv FROM stock_balances sb INDEXED BY idx_stock_balances_in_stock_v2 "
                         "CROSS JOIN batches b ON b.id = sb.batch_id CROSS JOIN products p ON p.id = sb.product_id "
                         "WHERE sb.branch_id = ?1 AND sb.qty > 0 AND sb.live = 1 "
                         "ORDER BY p.name COLLATE NOCASE, b.expiry_date, b.id",
                         branch));
    JsonText out;
    if (sink) {
        // Handed on a piece at a time: room for one piece and a row.
        out.text.reserve(kReplyPiece + 4096);
    } else {
        // A row's text runs to some 350 bytes. Room for them all at once (and
        // for the envelope a transport puts around them) spares the copies and
        // the fresh pages of a text that grows as it is written; room not
        // written to costs nothing.
        TRY_ASSIGN(int64_t batches,
                   db::query_i64(conn,
                                 "SELECT COUNT(*) FROM stock_balances sb INDEXED BY idx_stock_balances_in_stock_v2 "
                                 "WHERE sb.branch_id = ?1 AND sb.qty > 0 AND sb.live = 1",
                                 branch));
        out.text.reserve(static_cast<size_t>(std::max<int64_t>(batches, 0)) * 512 + 256);
    }
    JsonWriter w(out.text);
    w.begin_object().key("rows").begin_array();
    ValuationTotals totals;
    for (;;) {
        TRY_ASSIGN(bool more, s.step());
        if (!more) break;
        TRY_ASSIGN(ValuationRow r, read_row(s));
        TRY_ASSIGN(BatchValue v, value_batch(r.ptr, r.mrp, r.qty_base, r.conv));
        TRY(totals.add_batch(v, r.qty_base));
        write_row(w, r, v);
        if (!pass_on(out.text, sink)) return io_error("the stock valuation was no longer being read");
    }
    w.end_array().key("totals");
    totals.write(w);
    w.end_object();
    return out;
}

int64_t stock_valuation_search_text_reads() { return g_search_text_reads; }

Result<JsonText> stock_valuation_page(sqlite3* conn, const StockValuationQuery& query, bool prepare_search) {
    TRY_ASSIGN(std::string branch, current_branch_id(conn));
    const size_t limit = static_cast<size_t>(query.limit ? std::clamp<int64_t>(*query.limit, 1, 5000) : 500);
    const std::string needle = query.search ? to_lower(trim_ws(*query.search)) : std::string();
    const bool with_totals = query.totals.value_or(!query.after);
    // One read of the store for the page, the search texts and the totals,
    // whose generation tells whether another connection's texts and totals
    // serve.
    db::GenerationSnapshot snapshot;
    TRY(snapshot.open(conn));
    const uint64_t generation = snapshot.generation();

    JsonText out;
    JsonWriter w(out.text);
    w.begin_object().key("rows").begin_array();
    std::string last_id;
    bool more = false;
    if (!needle.empty()) {
        // The batches that match, from the search texts, then each one's row.
        TRY_ASSIGN(std::shared_ptr<const ValuationSearchTexts> st, valuation_search_texts(conn, branch, generation));
        size_t i = 0;
        if (query.after) {
            while (i < st->entries.size() && st->id_of(st->entries[i]) != *query.after) ++i;
            if (i == st->entries.size())
                return validation("The stock changed while the report was open; open it again");
            ++i;
        }
        std::vector<std::string_view> page;
        for (; (i = st->next_match(i, needle)) < st->entries.size(); ++i) {
            if (page.size() == limit) {
                more = true;
                break;
            }
            page.push_back(st->id_of(st->entries[i]));
        }
        TRY_ASSIGN(db::Stmt one, db::prepare(conn,
                                             "SELECT p.id, p.name, p.manufacturer, b.id, b.batch_no, b.expiry_date, "
                                             "sb.qty, p.base_unit, b.ptr, b.mrp, sb.conv FROM batches b CROSS JOIN "
                                             "stock_balances sb ON sb.batch_id = b.id CROSS JOIN products p ON p.id "
                                             "= sb.product_id WHERE b.id = ?1"));
        for (std::string_view id : page) {
            TRY(one.reset());
            TRY(one.bind(1, id));
            TRY_ASSIGN(bool found, one.step());
            if (!found) return db_error(db::kNoRows);
            TRY_ASSIGN(ValuationRow r, read_row(one));
            TRY_ASSIGN(BatchValue v, value_batch(r.ptr, r.mrp, r.qty_base, r.conv));
            write_row(w, r, v);
            last_id.assign(r.batch_id);
        }
    } else {
        // Products in name order from their name index, each one's batches
        // in stock from the balance rows' partial index, sorted by expiry
        // within a name: a page reads its own rows, never the whole stock.
        static constexpr const char* kRows =
            "SELECT p.id, p.name, p.manufacturer, b.id, b.batch_no, b.expiry_date, sb.qty, p.base_unit, b.ptr, "
            "b.mrp, sb.conv FROM products p INDEXED BY idx_products_name CROSS JOIN stock_balances sb INDEXED BY "
            "idx_stock_balances_in_stock_v2 ON sb.branch_id = ?1 AND sb.product_id = p.id AND sb.qty > 0 AND "
            "sb.live = 1 CROSS JOIN batches b ON b.id = sb.batch_id WHERE p.branch_id = ?1 ";
        static constexpr const char* kOrder = "ORDER BY p.name COLLATE NOCASE, b.expiry_date, b.id LIMIT ";
        const int64_t read = static_cast<int64_t>(limit) + 1;
        db::Stmt s;
        if (query.after) {
            // The row the page before ended on: its product's name and its
            // expiry; the page starts past it in the report's order.
            TRY_ASSIGN(db::Stmt last, db::query(conn,
                                                "SELECT p.name, b.expiry_date FROM batches b JOIN products p ON "
                                                "p.id = b.product_id WHERE b.id = ?1 AND b.branch_id = ?2",
                                                *query.after, branch));
            TRY_ASSIGN(bool found, last.step());
            if (!found) return validation("The stock changed while the report was open; open it again");
            const std::string name = last.text(0), expiry = last.text(1);
            TRY_ASSIGN(s, db::query(conn,
                                    std::string(kRows) +
                                        "AND p.name >= ?2 COLLATE NOCASE AND (p.name > ?2 COLLATE NOCASE OR "
                                        "b.expiry_date > ?3 OR (b.expiry_date = ?3 AND b.id > ?4)) " +
                                        kOrder + "?5",
                                    branch, name, expiry, *query.after, read));
        } else {
            TRY_ASSIGN(s, db::query(conn, std::string(kRows) + kOrder + "?2", branch, read));
        }
        size_t written = 0;
        for (;;) {
            TRY_ASSIGN(bool row, s.step());
            if (!row) break;
            if (written == limit) {
                more = true;
                break;
            }
            TRY_ASSIGN(ValuationRow r, read_row(s));
            TRY_ASSIGN(BatchValue v, value_batch(r.ptr, r.mrp, r.qty_base, r.conv));
            write_row(w, r, v);
            last_id.assign(r.batch_id);
            ++written;
        }
    }
    w.end_array().key("totals");
    if (with_totals) {
        TRY_ASSIGN(ValuationTotals t, shared_valuation_totals(conn, branch, generation));
        t.write(w);
    } else {
        w.null();
    }
    w.key("next");
    if (more) w.string(last_id);
    else w.null();
    w.end_object();
    // The first page without a search, once written: its search texts are
    // read meanwhile, for the keystrokes to come.
    if (prepare_search && needle.empty() && !query.after) prepare_search_texts(conn, branch, generation);
    return out;
}

Result<std::vector<SlowMovingRow>> slow_moving_stock(sqlite3* conn, const std::optional<SlowMovingQuery>& query,
                                                     const std::string& today) {
    SlowMovingQuery q = query.value_or(SlowMovingQuery{});
    const int64_t days = q.days_no_sale ? std::clamp<int64_t>(*q.days_no_sale, 1, 3650) : 60;
    const size_t limit = static_cast<size_t>(q.limit ? std::clamp<int64_t>(*q.limit, 1, 2000) : 200);
    TRY_ASSIGN(std::string branch, current_branch_id(conn));
    const std::optional<int64_t> today_days = iso_date_to_days(today);
    // A day that cannot be written selects only products never sold.
    const std::string cutoff = today_days ? days_to_iso_date(*today_days - days).value_or("") : "";

    // Products with stock, from their per-product stock rows (the sum of
    // all their stock rows, and the newest live batch's rate), then the
    // latest sale of each from the stock ledger's (product, kind, time)
    // index: one seek per product. The texts are read for the rows kept.
    TRY_ASSIGN(db::Stmt s,
               db::query(conn,
                         "SELECT p.id, ps.qty, COALESCE(ps.last_ptr, '0'), (SELECT MAX(sl.at) FROM stock_ledger sl "
                         "INDEXED BY idx_stock_ledger_product_kind_at WHERE sl.branch_id = p.branch_id AND "
                         "sl.product_id = p.id AND sl.ref_type = 'SALE') FROM product_stock ps CROSS JOIN products p "
                         "ON p.id = ps.product_id WHERE ps.branch_id = ?1 AND ps.qty > 0 AND p.branch_id = ?1 AND "
                         "p.deleted_at IS NULL AND p.is_active = 1",
                         branch));
    // A product kept is held as little as ranking it needs (its id in one
    // text buffer, its last sale's local day); its row is made only when
    // it is among the rows sent.
    struct Kept {
        Decimal value;
        size_t id_start = 0, id_length = 0;
        int64_t qty = 0;
        std::optional<long long> sold_day;  // when sold, and the day has a date
        std::optional<std::string> sold_text;  // the stamp's own text otherwise
    };
    const std::optional<int64_t> cutoff_day = iso_date_to_days(cutoff);
    LocalStamps clock;
    std::string ids;
    std::vector<Kept> kept;
    for (;;) {
        TRY_ASSIGN(bool more, s.step());
        if (!more) break;
        Kept k;
        if (!s.is_null(3)) {
            const std::string_view stamp = s.view(3);
            k.sold_day = clock.day(stamp);
            if (k.sold_day) {
                // Day numbers are in the order of the dates they name.
                if (!cutoff_day || *k.sold_day >= *cutoff_day) continue;
            } else {
                k.sold_text = clock.date(stamp);
                if (!(*k.sold_text < cutoff)) continue;
            }
        }
        RowReader rd(s);
        const std::string_view id = rd.view();
        k.qty = rd.i64();
        TRY(rd.status());
        TRY_ASSIGN(Decimal value, mul(parse_decimal_or_zero(s.view(2)), from_int(k.qty)));
        k.value = round_dp(value, 2);
        k.id_start = ids.size();
        k.id_length = id.size();
        ids.append(id);
        kept.push_back(std::move(k));
    }
    auto id_of = [&ids](const Kept& k) { return std::string_view(ids).substr(k.id_start, k.id_length); };
    // Highest value first, equal values by product id.
    auto before = [&id_of](const Kept& a, const Kept& b) {
        const int c = compare(a.value, b.value);
        return c != 0 ? c > 0 : id_of(a) < id_of(b);
    };
    if (limit < kept.size()) {
        std::partial_sort(kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(limit), kept.end(), before);
        kept.resize(limit);
    } else {
        std::sort(kept.begin(), kept.end(), before);
    }
    std::vector<SlowMovingRow> out;
    out.reserve(kept.size());
    for (Kept& k : kept) {
        SlowMovingRow& r = out.emplace_back();
        r.product_id = id_of(k);
        r.on_hand_base = k.qty;
        if (k.sold_day) r.last_sold_at = days_to_iso_date(*k.sold_day);
        else r.last_sold_at = std::move(k.sold_text);
        if (r.last_sold_at && today_days) {
            if (std::optional<int64_t> sold = iso_date_to_days(*r.last_sold_at))
                r.days_since_last_sale = *today_days - *sold;
        }
        r.stock_value_at_ptr = to_string(k.value);
    }
    TRY_ASSIGN(db::Stmt texts, db::prepare(conn, "SELECT name, manufacturer, schedule FROM products WHERE id = ?1"));
    for (SlowMovingRow& r : out) {
        TRY(texts.reset());
        TRY(texts.bind(1, r.product_id));
        TRY_ASSIGN(bool found, texts.step());
        if (!found) return db_error(db::kNoRows);
        RowReader rd(texts);
        r.product_name = rd.text();
        r.manufacturer = rd.opt_text();
        r.schedule = rd.opt_text();
        TRY(rd.status());
    }
    return out;
}

}  // namespace tamro
