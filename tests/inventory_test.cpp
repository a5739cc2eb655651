// The stock list and the stock summary through the command layer: a GRN →
// stock list scenario with the books checked after each step, the list's
// order, filters and paging, and the summary over every batch in stock.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <future>
#include <random>
#include <set>

#include "db/state.h"
#include "domain/stock/inventory.h"
#include "domain/stock/stock_list_cache.h"
#include "domain/stock/stock_list_warmup.h"
#include "stock_fixture.h"
#include "util/sqlite_like.h"
#include "util/time.h"

namespace tamro::testing {
namespace {

struct Inventory : StockStore {
    // A batch written directly (for expiry dates relative to today and
    // texts the commands would refuse), with an optional opening quantity.
    std::string batch(const std::string& product_id, const std::string& no, const std::string& expiry, int64_t qty,
                      const std::string& mrp = "50", const std::string& ptr = "3.2", const std::string& rack = "") {
        std::string id = new_id(), now = now_timestamp();
        exec("INSERT INTO batches (id, branch_id, product_id, batch_no, expiry_date, mrp, ptr, gst_rate, rack_id, "
             "created_at, updated_at) VALUES ('" + id + "', '" + branch_id + "', '" + product_id + "', '" + no +
             "', '" + expiry + "', '" + mrp + "', '" + ptr + "', '12', " + sql_text(rack) + ", '" + now + "', '" +
             now + "')");
        if (qty != 0)
            exec("INSERT INTO stock_ledger (id, branch_id, product_id, batch_id, ref_type, ref_id, qty_delta, at, "
                 "created_at) VALUES ('" + new_id() + "', '" + branch_id + "', '" + product_id + "', '" + id +
                 "', 'OPENING', '" + id + "', " + std::to_string(qty) + ", '" + now + "', '" + now + "')");
        return id;
    }
    std::string day(int days) { return text("SELECT date('now', '" + std::to_string(days) + " days')"); }

    std::vector<std::string> listed(const Json& query, const char* key = "batch_no") {
        std::vector<std::string> out;
        for (const auto& r : ok("list_stock", {{"query", query}})) out.push_back(r[key].get<std::string>());
        return out;
    }
};
using V = std::vector<std::string>;

TEST_F(Inventory, GrnToStockListScenario) {
    EXPECT_BOOKS_SOUND(conn());
    EXPECT_TRUE(ok("list_stock", {{"query", nullptr}}).empty());
    std::string sup = supplier("Apex");
    std::string dolo = product(ProductSpec{"Dolo 650", 15, "12", "H", "Paracetamol"});
    std::string azee = product("Azee", 3, "5");

    Json l1 = line(dolo, "D1", 2, "30", "45", day(40));
    l1["free_qty_packs"] = 1;
    post(grn_input(sup, "INV-1", Json::array({l1, line(azee, "A1", 1, "70", "110", day(200))})));
    EXPECT_BOOKS_SOUND(conn());
    Json rows = ok("list_stock", {{"query", nullptr}});
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]["batch_no"], "D1");
    EXPECT_EQ(rows[0]["qty_base"], 45);
    EXPECT_EQ(rows[0]["qty_packs"], 3);
    EXPECT_EQ(rows[0]["qty_loose"], 0);
    EXPECT_EQ(rows[0]["days_to_expiry"], 39);
    EXPECT_EQ(rows[0]["ptr"], "2");
    EXPECT_EQ(rows[0]["mrp"], "45");
    EXPECT_EQ(rows[0]["generic_name"], "Paracetamol");
    EXPECT_TRUE(rows[0]["rack_code"].is_null());
    EXPECT_EQ(rows[0].size(), 18u);

    // A second note adds to the same batch; a refused one changes nothing.
    post(grn_input(sup, "INV-2", Json::array({line(dolo, "D1", 1, "31", "46", day(90))})));
    EXPECT_BOOKS_SOUND(conn());
    expect_refused("create_grn", {{"input", grn_input(sup, "INV-2", Json::array({line(dolo, "D1", 1)}))}},
                   "validation: This supplier invoice number is already recorded for this supplier");
    rows = ok("list_stock", {{"query", {{"q", "para"}}}});
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["qty_base"], 60);
    EXPECT_EQ(rows[0]["days_to_expiry"], 39);  // the batch keeps its first expiry

    Json s = ok("stock_summary");
    EXPECT_EQ(s["total_skus"], 2);
    EXPECT_EQ(s["total_batches"], 2);
    EXPECT_EQ(s["total_qty_base"], 63);
    EXPECT_EQ(s["stock_value_at_mrp"], "290");  // 4 × 45 + 1 × 110
    EXPECT_EQ(s["stock_value_at_ptr"], "190.00");  // 60 × 2 + 3 × 23.3333 = 189.9999, rounded to 2 places
    EXPECT_EQ(s["batches_expiring_60d"], 1);
    EXPECT_BOOKS_SOUND(conn());
}

TEST_F(Inventory, OrderUnknownExpiryLastAndPaging) {
    std::string a = product("alpha"), b = product("Beta", 10), c = product("GAMMA");
    batch(c, "c-today", day(0), 1);
    batch(a, "a-tomorrow", day(1), 1);   // also 0 days: sorts by name with today's
    batch(b, "b-expired", day(-10), -3);  // negative stock
    batch(a, "a-later", day(30), 0);
    batch(b, "b-bad", "31/12/2030", 5);   // SQLite cannot read it
    batch(a, "a-bad", "soon", 2);
    EXPECT_EQ(listed(nullptr), (V{"b-expired", "a-tomorrow", "c-today", "a-later", "a-bad", "b-bad"}));
    Json rows = ok("list_stock", {{"query", {{"q", "b-"}}}});
    EXPECT_EQ(rows[0]["days_to_expiry"], -10);
    EXPECT_EQ(rows[0]["qty_packs"], -1);
    EXPECT_EQ(rows[0]["qty_loose"], 7);
    EXPECT_TRUE(rows[1]["days_to_expiry"].is_null());
    EXPECT_EQ(listed({{"limit", 0}}), (V{"b-expired"}));
    EXPECT_EQ(listed({{"limit", 2}, {"offset", 1}}), (V{"a-tomorrow", "c-today"}));
    EXPECT_EQ(listed({{"limit", 2}, {"offset", 4}}), (V{"a-bad", "b-bad"}));
    EXPECT_EQ(listed({{"limit", 100000}, {"offset", -5}}).size(), 6u);
    EXPECT_TRUE(listed({{"offset", 6}}).empty());
    // The summary does not fail on the unreadable dates either.
    Json s = ok("stock_summary");
    EXPECT_EQ(s["total_batches"], 4);
    EXPECT_EQ(s["batches_expiring_30d"], 2);
}

// A page that ends inside a day of many batches holds that day's first
// batches by name (then expiry text, then batch), whatever order the day's
// batches come in; the pages join up without gaps or repeats.
TEST_F(Inventory, PageEndingInsideABusyDay) {
    std::mt19937 rng(7);
    std::vector<std::string> names;
    for (int i = 0; i < 40; ++i) names.push_back((i % 3 ? "prod " : "Prod ") + std::to_string(100 + (i * 37) % 40));
    std::shuffle(names.begin(), names.end(), rng);
    batch(product("Early"), "early", day(-30), 1);
    for (size_t i = 0; i < names.size(); ++i) batch(product(names[i]), "d-" + names[i], day(-5), 1);
    batch(product("Aaa later"), "later", day(10), 1);
    V all = listed({{"limit", 1000}});
    ASSERT_EQ(all.size(), 42u);
    V sorted(all.begin() + 1, all.end() - 1);
    EXPECT_TRUE(std::is_sorted(sorted.begin(), sorted.end(), [](const std::string& a, const std::string& b) {
        return nocase_compare(a, b) < 0;
    }));
    for (Json q : {Json{{"limit", 3}}, Json{{"limit", 4}, {"offset", 2}}, Json{{"limit", 5}, {"only_in_stock", true}},
                   Json{{"limit", 2}, {"expiring_within_days", 60}, {"only_in_stock", true}}}) {
        int64_t off = q.value("offset", 0), lim = q["limit"];
        EXPECT_EQ(listed(q), V(all.begin() + off, all.begin() + off + lim)) << q.dump();
    }
    V paged;
    for (int off = 0; off < 42; off += 4) {
        V page = listed({{"limit", 4}, {"offset", off}});
        paged.insert(paged.end(), page.begin(), page.end());
    }
    EXPECT_EQ(paged, all);
}

TEST_F(Inventory, Filters) {
    std::string r1 = rack("R1"), r2 = rack("R2");
    std::string para = product(ProductSpec{"Crocin", 1, "12", "H1", "PARAcetamol", r1});
    std::string amox = product(ProductSpec{"Mox", 1, "12", "H", "", r2});
    std::string vit = product(ProductSpec{"Vitamin C"});
    batch(para, "P-OWN", day(10), 5, "50", "3.2", r2);  // own rack R2 wins over the product's R1
    batch(para, "P-DEF", day(20), 0);                    // no rack: found under R1, shows none
    batch(amox, "M-1", day(-6), 4);
    batch(amox, "M-2", day(3), -1);
    batch(vit, "xPARAx", day(400), 3);
    std::string gone = batch(vit, "GONE", day(5), 9);
    exec("UPDATE batches SET deleted_at = 'x' WHERE id = '" + gone + "'");

    EXPECT_EQ(listed({{"q", "  para "}}), (V{"P-OWN", "P-DEF", "xPARAx"}));
    EXPECT_EQ(listed({{"q", "   "}}).size(), 5u);
    EXPECT_EQ(listed({{"schedule", " H1 "}}), (V{"P-OWN", "P-DEF"}));
    EXPECT_TRUE(listed({{"schedule", "h1"}}).empty());
    EXPECT_EQ(listed({{"only_in_stock", true}}), (V{"M-1", "P-OWN", "xPARAx"}));
    EXPECT_EQ(listed({{"expiring_within_days", 0}}), (V{"M-1"}));
    EXPECT_EQ(listed({{"expiring_within_days", -5}}), (V{"M-1"}));
    EXPECT_TRUE(listed({{"expiring_within_days", -7}}).empty());
    EXPECT_EQ(listed({{"expiring_within_days", 9}}), (V{"M-1", "M-2", "P-OWN"}));
    EXPECT_EQ(listed({{"rack_id", r1}}), (V{"P-DEF"}));
    Json own = ok("list_stock", {{"query", {{"rack_id", " " + r2 + " "}}}});
    ASSERT_EQ(own.size(), 3u);  // M-1, M-2 by default rack; P-OWN by its own
    EXPECT_EQ(own[2]["batch_no"], "P-OWN");
    EXPECT_EQ(own[2]["rack_code"], "R2");
    EXPECT_TRUE(own[0]["rack_code"].is_null());
    EXPECT_EQ(listed({{"rack_id", r2}, {"only_in_stock", true}, {"schedule", "H"}}), (V{"M-1"}));
    // Deleted products are never listed; inactive ones are.
    exec("UPDATE products SET is_active = 0 WHERE id = '" + vit + "'");
    EXPECT_EQ(listed({{"q", "xpara"}}), (V{"xPARAx"}));
    exec("UPDATE products SET deleted_at = 'x' WHERE id = '" + vit + "'");
    EXPECT_TRUE(listed({{"q", "xpara"}}).empty());
    std::string msg = fail("list_stock", {{"query", {{"limit", "ten"}}}});
    EXPECT_NE(msg.find("decode: "), std::string::npos);
}

TEST_F(Inventory, SummaryCountsEveryBatchWithExactSums) {
    Json empty = ok("stock_summary");
    EXPECT_EQ(empty.dump(),
              R"({"total_skus":0,"total_batches":0,"total_qty_base":0,"stock_value_at_mrp":"0",)"
              R"("stock_value_at_ptr":"0","batches_expiring_30d":0,"batches_expiring_60d":0,)"
              R"("batches_expiring_90d":0,"batches_expired":0,"low_stock_skus":0})");
    // 25 tablets in strips of 10 at MRP 50, ptr 3.2: 2 whole strips → 100; 25 × 3.2 → 80.
    std::string p = product(ProductSpec{"Dolo", 10, "12", "", "", "", 30});
    batch(p, "X", day(-10), 25);
    batch(p, "EMPTY", day(5), 0);
    batch(p, "BAD", day(5), 1, "n/a", "0.1");  // an MRP that is not a number adds nothing
    Json s = ok("stock_summary");
    EXPECT_EQ(s["total_batches"], 2);
    EXPECT_EQ(s["stock_value_at_mrp"], "100");
    EXPECT_EQ(s["stock_value_at_ptr"], "80.1");
    // The expired batch counts apart, in no near-expiry window.
    EXPECT_EQ(s["batches_expired"], 1);
    EXPECT_EQ(s["batches_expiring_30d"], 1);
    EXPECT_EQ(s["batches_expiring_90d"], 1);
    EXPECT_EQ(s["low_stock_skus"], 1);  // 26 below 30

    // More than 5000 batches in stock: every one counts; 0.01 × 6000 sums exactly.
    std::string q = product("Bulk");
    exec("BEGIN");
    for (int i = 0; i < 6000; ++i) batch(q, "B" + std::to_string(i), day(100 + i % 50), 1, "0.01", "0.01");
    exec("COMMIT");
    s = ok("stock_summary");
    EXPECT_EQ(s["total_batches"], 6002);
    EXPECT_EQ(s["total_skus"], 2);
    EXPECT_EQ(s["total_qty_base"], 6026);
    EXPECT_EQ(s["stock_value_at_mrp"], "160.00");
    EXPECT_EQ(s["stock_value_at_ptr"], "140.10");
    EXPECT_BOOKS_SOUND(conn());

    // A failed low-stock count fails the command rather than reporting 0.
    exec("DROP INDEX idx_product_stock_low");
    EXPECT_NE(fail("stock_summary", Json::object()).find("database error"), std::string::npos);
}

// A search text is answered from the connection's snapshot of the batches;
// inside a transaction the plain walk answers. Both give the same rows in
// the same order, and the same batches as LIKE itself picks.
TEST_F(Inventory, SearchTextMatchesThePlainWalkExactly) {
    set_stock_search_walk_limit(std::chrono::milliseconds(0));
    struct Restore {
        ~Restore() { set_stock_search_walk_limit(std::chrono::milliseconds(25)); }
    } restore;
    std::string r1 = rack("R1");
    struct P {
        const char* name;
        const char* generic;
        const char* schedule;
    };
    const P products[] = {{"50% Off Cream", "", "OTC"},      {"Para_Cet", "Paracetamol", "H"},
                          {"PARAXCET", "", "H"},             {"Ägypten Öl", "äpfel", "G"},
                          {"Crème Brûlée", "CRÈME", "H1"},   {"zeta", "Zinc_%", "X"},
                          {"Ab\\c", "", ""},                 {"plain", "a'b", "H"}};
    std::vector<std::string> ids;
    for (const P& p : products) ids.push_back(product(ProductSpec{p.name, 10, "12", p.schedule, p.generic}));
    exec("UPDATE products SET default_rack_id = '" + r1 + "' WHERE name = 'zeta'");
    const char* nos[] = {"B%1", "b_2", "ÄX-9", "äx-9", "x_y%z", "LOT", "lot", "Ñ1"};
    int k = 0;
    for (size_t i = 0; i < ids.size(); ++i)
        for (int j = 0; j < 3; ++j, ++k) {
            int days = (k * 37) % 200 - 20;
            std::string expiry = k % 11 == 5 ? "not a date" : day(days);
            batch(ids[i], std::string(nos[k % 8]) + "-" + std::to_string(k), expiry, (k % 4) - 1, "50", "3.2",
                  k % 5 == 0 ? r1 : "");
        }
    exec("UPDATE batches SET deleted_at = 'x' WHERE batch_no = 'LOT-5'");
    exec("UPDATE products SET manufacturer = 'Acme Labs' WHERE name IN ('zeta', 'Para_Cet')");
    std::string gone = product(ProductSpec{"Gone Para", 10, "12", "H", "Paracetamol"});
    batch(gone, "LOT-GONE", day(5), 4, "50", "3.2", "");
    exec("UPDATE products SET deleted_at = 'x' WHERE id = '" + gone + "'");

    const char* texts[] = {"%",   "_",    "a",     "A",      "para",  "PARA_",  "%off", "50%",   "a%c",  "_%_",
                           "ä",   "Ä",    "äpfel", "ÄPFEL",  "crème", "CRÈME",  "ñ",    "b_2",   "B%1",  "x_y",
                           "\\",  "a'b",  "zinc_", "lot",    "-1",    "__-__",  "%%%",  "é",     "nomatch"};
    std::vector<Json> filters = {Json::object(),
                                 {{"only_in_stock", true}},
                                 {{"schedule", "H"}},
                                 {{"expiring_within_days", 30}},
                                 {{"rack_id", r1}},
                                 {{"limit", 3}, {"offset", 2}},
                                 {{"only_in_stock", true}, {"schedule", "OTC"}, {"expiring_within_days", 150}}};
    // On a connection that keeps no snapshot the rows are found from the
    // text, no snapshot read: the same answers.
    std::map<std::string, Json> found;
    set_stock_search_keeps_no_snapshot(conn());
    for (const char* t : texts)
        for (const Json& f : filters) {
            Json query = f;
            query["q"] = t;
            found[query.dump()] = ok("list_stock", {{"query", query}});
        }
    EXPECT_EQ(stock_search_snapshot_reads(conn()), 0);
    {
        std::string path = sqlite3_db_filename(conn(), "main");
        auto c = open_database(path);
        ASSERT_TRUE(c.ok());
        app->db.conn = std::move(c).value();
    }
    for (const char* t : texts)
        for (const Json& f : filters) {
            Json query = f;
            query["q"] = t;
            SCOPED_TRACE(query.dump());
            Json fast = ok("list_stock", {{"query", query}});
            exec("BEGIN");
            Json plain = ok("list_stock", {{"query", query}});
            exec("ROLLBACK");
            EXPECT_EQ(fast, plain);
            EXPECT_EQ(found[query.dump()], plain);
            if (f.empty()) {
                // The same batches as LIKE picks over the whole table.
                std::set<std::string> like, got;
                auto s = db::query(conn(),
                                   "SELECT b.id FROM batches b JOIN products p ON p.id = b.product_id WHERE "
                                   "b.deleted_at IS NULL AND p.deleted_at IS NULL AND (p.name LIKE ?1 OR "
                                   "p.generic_name LIKE ?1 OR b.batch_no LIKE ?1)",
                                   "%" + std::string(t) + "%");
                ASSERT_TRUE(s.ok());
                while (*s->step()) like.insert(s->text(0));
                for (const auto& r : fast) got.insert(r["batch_id"].get<std::string>());
                EXPECT_EQ(got, like);
            }
        }

    // A column of a type the row reader refuses: the same answer both ways,
    // the refusal included, and batches that are not listed are not read.
    exec("UPDATE products SET pack_unit = X'4142' WHERE name = 'zeta'");
    for (const char* t : {"zeta", "para", "%"})
        for (const Json& f : {Json::object(), Json{{"schedule", "H"}}}) {
            Json query = f;
            query["q"] = t;
            SCOPED_TRACE(query.dump());
            Reply fast = call("list_stock", {{"query", query}});
            exec("BEGIN");
            Reply plain = call("list_stock", {{"query", query}});
            exec("ROLLBACK");
            EXPECT_EQ(fast.ok, plain.ok);
            EXPECT_EQ(fast.value, plain.value);
            // Only the listings that include zeta's batches are refused.
            EXPECT_EQ(fast.ok, std::string(t) == "para" || f.contains("schedule"));
        }
    exec("UPDATE products SET pack_unit = 'strip' WHERE name = 'zeta'");

    // Changes by this connection and by another one are seen by the next search.
    EXPECT_EQ(listed({{"q", "renamed"}}).size(), 0u);
    exec("UPDATE products SET name = 'Renamed' WHERE id = '" + ids[7] + "'");
    EXPECT_EQ(listed({{"q", "renamed"}}).size(), 3u);
    exec_elsewhere("UPDATE batches SET batch_no = 'FROM-ELSEWHERE' WHERE batch_no = 'LOT-13'");
    EXPECT_EQ(listed({{"q", "elsewhere"}}), (V{"FROM-ELSEWHERE"}));
    // With time to walk, a changed store is answered by the walk: the same.
    set_stock_search_walk_limit(std::chrono::milliseconds(10000));
    exec("UPDATE batches SET batch_no = 'LOT-13' WHERE batch_no = 'FROM-ELSEWHERE'");
    EXPECT_EQ(listed({{"q", "lot-13"}}), (V{"LOT-13"}));
}

// Many batches on one expiry day and a page smaller than the day: the
// snapshot gives the day's first batches by name, as the plain walk does.
TEST_F(Inventory, APageOfACrowdedDayMatchesThePlainWalk) {
    set_stock_search_walk_limit(std::chrono::milliseconds(0));
    struct Restore {
        ~Restore() { set_stock_search_walk_limit(std::chrono::milliseconds(25)); }
    } restore;
    const char* names[] = {"Zinc", "alpha", "Beta", "beta", "Gamma", "delta", "Alpha", "epsilon", "Äther", "omega"};
    int k = 0;
    for (const char* name : names) {
        std::string p = product(ProductSpec{name, 10, "12", "", ""});
        for (int j = 0; j < 3; ++j, ++k)
            batch(p, "L" + std::to_string((k * 7) % 30), j == 2 && k % 2 ? day(5) : day(40), k % 3 == 0 ? 0 : 2);
    }
    for (const char* q : {"a", "%", "l"})
        for (const Json& f : {Json{{"limit", 3}}, Json{{"limit", 4}, {"offset", 5}}, Json{{"limit", 50}},
                              Json{{"limit", 2}, {"only_in_stock", true}}}) {
            Json query = f;
            query["q"] = q;
            SCOPED_TRACE(query.dump());
            Json fast = ok("list_stock", {{"query", query}});
            exec("BEGIN");
            Json plain = ok("list_stock", {{"query", query}});
            exec("ROLLBACK");
            EXPECT_EQ(fast, plain);
            EXPECT_FALSE(fast.empty());
        }
}

// Every way a page is answered (the walk by expiry and name, the quick
// query of a connection that keeps no snapshot, the snapshot) lists what
// the list's defining statement lists, on days of many batches under two
// expiry dates each (today's and tomorrow's are both 0 days away), names
// that tie without regard to case (their batches ordered by the expiry's
// text, then the batch), and after products are renamed (the
// walk orders by the name the balance row keeps) and deleted.
TEST_F(Inventory, EveryPathListsWhatTheDefiningStatementLists) {
    set_stock_search_walk_limit(std::chrono::milliseconds(0));
    struct Restore {
        ~Restore() { set_stock_search_walk_limit(std::chrono::milliseconds(25)); }
    } restore;
    const char* names[] = {"amox", "Zeta", "AMOX", "beta", "Amox", "Äpfel", "delta 2", "Delta 10", "gamma", "alpha"};
    std::vector<std::string> prods;
    for (const char* n : names) prods.push_back(product(ProductSpec{n, 10, "12", "", std::string(n) + " salt"}));
    // The same expiry written with a time: it sorts after the plain date
    // among batches of the same name, though made first (the lowest id).
    batch(prods[0], "T1", day(-3) + " 00:00:00", 2);
    const int days[] = {0, 1, -3, 20, 0, 1};
    int k = 0;
    for (size_t i = 0; i < prods.size(); ++i)
        for (int j = 0; j < 6; ++j, ++k)
            batch(prods[i], "N" + std::to_string((k * 17) % 23), j == 5 && i % 4 == 0 ? "soon" : day(days[j]),
                  k % 5 == 0 ? 0 : (k % 7 == 0 ? -3 : 4 + k % 3));
    exec("UPDATE batches SET deleted_at = 'x' WHERE batch_no = 'N4'");

    // The statement the list is defined by; rows of unknown expiry last,
    // ties in batch order.
    auto defined = [&](const Json& q) {
        const std::string pattern = q.contains("q") ? "%" + q["q"].get<std::string>() + "%" : "";
        auto s = db::query(
            conn(),
            "SELECT b.id, CAST(julianday(b.expiry_date) - julianday('now') AS INTEGER) AS days_to_expiry, "
            "COALESCE(SUM(sl.qty_delta), 0) AS qty_base FROM batches b JOIN products p ON p.id = b.product_id "
            "LEFT JOIN stock_ledger sl ON sl.batch_id = b.id WHERE b.branch_id = ?1 AND b.deleted_at IS NULL AND "
            "p.deleted_at IS NULL AND (?2 = '' OR p.name LIKE ?2 COLLATE NOCASE OR p.generic_name LIKE ?2 COLLATE "
            "NOCASE OR b.batch_no LIKE ?2 COLLATE NOCASE) GROUP BY b.id HAVING (?3 = 0 OR qty_base > 0) AND (?4 "
            "IS NULL OR days_to_expiry <= ?4) ORDER BY days_to_expiry IS NULL, days_to_expiry, p.name COLLATE "
            "NOCASE, b.expiry_date, b.id LIMIT ?5 OFFSET ?6",
            branch_id, pattern, static_cast<int64_t>(q.value("only_in_stock", false)),
            q.contains("expiring_within_days") ? std::optional<int64_t>(q["expiring_within_days"].get<int64_t>())
                                               : std::nullopt,
            q.value("limit", int64_t{1000}), q.value("offset", int64_t{0}));
        V out;
        while (*s->step()) out.push_back(s->text(0));
        return out;
    };
    std::vector<Json> queries;
    for (const Json& f : {Json::object(), Json{{"only_in_stock", true}}, Json{{"expiring_within_days", 0}},
                          Json{{"expiring_within_days", 30}, {"only_in_stock", true}}, Json{{"q", "a"}},
                          Json{{"q", "MOX"}, {"only_in_stock", true}}, Json{{"q", "n1"}, {"expiring_within_days", 1}}})
        for (const Json& page : {Json{{"limit", 1}}, Json{{"limit", 3}}, Json{{"limit", 4}, {"offset", 5}},
                                 Json{{"limit", 7}, {"offset", 11}}, Json{{"limit", 50}}}) {
            Json q = f;
            q.update(page);
            queries.push_back(q);
        }
    auto reopen = [&] {
        auto c = open_database(sqlite3_db_filename(conn(), "main"));
        ASSERT_TRUE(c.ok());
        app->db.conn = std::move(c).value();
    };
    auto expect_every_path = [&](const std::string& step) {
        std::map<std::string, V> quick;
        reopen();
        set_stock_search_keeps_no_snapshot(conn());
        for (const Json& q : queries) quick[q.dump()] = listed(q, "batch_id");
        EXPECT_EQ(stock_search_snapshot_reads(conn()), 0);
        reopen();  // keeps a snapshot
        for (const Json& q : queries) {
            SCOPED_TRACE(step + ", " + q.dump());
            const V want = defined(q);
            EXPECT_EQ(quick[q.dump()], want);
            EXPECT_EQ(listed(q, "batch_id"), want);
            exec("BEGIN");
            EXPECT_EQ(listed(q, "batch_id"), want);
            exec("ROLLBACK");
        }
    };
    expect_every_path("as made");
    exec("UPDATE products SET name = 'aaa first' WHERE name = 'Zeta'");
    ok("update_product", {{"id", prods[3]},
                          {"input", {{"name", "AMOX"}, {"hsn_code", "3004"}, {"gst_rate", "12"}, {"base_unit", "tab"},
                                     {"conv_pack_to_base", 10}}}});
    ok("delete_product", {{"id", prods[8]}});
    expect_every_path("renamed and deleted");
    EXPECT_EQ(count("SELECT COUNT(*) FROM stock_balances k JOIN products p ON p.id = k.product_id WHERE k.name IS NOT "
                    "p.name"),
              0);
}

// This connection's writes are patched into the search snapshot, whatever
// makes them: after every step of a seeded run of commands and direct
// writes, each filter's page from the snapshot equals the plain walk's.
// Only another connection's write, or more writes than a patch takes, read
// the snapshot whole again.
TEST_F(Inventory, SearchSnapshotFollowsEveryWrite) {
    set_stock_search_walk_limit(std::chrono::milliseconds(0));
    struct Restore {
        ~Restore() { set_stock_search_walk_limit(std::chrono::milliseconds(25)); }
    } restore;
    std::mt19937_64 rng(20261212);
    std::string r1 = rack("R1"), r2 = rack("R2"), sup = supplier("Apex");
    std::vector<std::string> prods = {
        product(ProductSpec{"Paracetamol 500", 10, "12", "H", "Paracetamol", r1}),
        product(ProductSpec{"Para Syrup", 1, "12", "OTC", "", ""}),
        product(ProductSpec{"Amoxil", 10, "12", "H1", "Amoxicillin", r2}),
        product(ProductSpec{"Zinc", 15, "12", "G", "Zinc sulphate", ""}),
        product(ProductSpec{"alpha para", 1, "12", "", "", r1}),
    };
    int invoice = 0;
    // Lines on random products; batch numbers repeat, so some lines add to
    // a batch already there. Expiry dates repeat too (ties in the order).
    auto grn = [&](int lines) {
        Json ls = Json::array();
        for (int i = 0; i < lines; ++i)
            ls.push_back(line(prods[rng() % prods.size()], "L" + std::to_string(rng() % 9), 1 + rng() % 5, "10", "15",
                              day(5 + static_cast<int>(rng() % 8) * 30)));
        post(grn_input(sup, "INV-" + std::to_string(++invoice), ls));
    };
    Json first = Json::array();
    for (const auto& p : prods) first.push_back(line(p, "L0", 5, "10", "15", day(95)));
    post(grn_input(sup, "INV-0", first));
    grn(8);
    std::string odd = batch(prods[1], "ODD", "soon", 3);
    std::string past = batch(prods[0], "PAST", day(-12), 2, "50", "3.2", r2);
    batch(prods[3], "NONE", day(40), 0);

    // With no search text the snapshot answers too once a search has read it.
    const std::vector<Json> filters = {
        Json::object(),
        {{"only_in_stock", true}},
        {{"schedule", "H1"}},
        {{"rack_id", r2}},
        {{"expiring_within_days", 30}, {"limit", 4}},
        {{"q", "a"}},
        {{"q", "para"}},
        {{"q", "%"}, {"only_in_stock", true}},
        {{"q", "a"}, {"schedule", "H"}},
        {{"q", "l"}, {"expiring_within_days", 60}},
        {{"q", "a"}, {"rack_id", r1}},
        {{"q", "l"}, {"limit", 3}, {"offset", 2}},
        {{"q", "a"}, {"only_in_stock", true}, {"schedule", "H1"}, {"expiring_within_days", 365}},
    };
    auto expect_same = [&](const std::string& step) {
        for (const Json& f : filters) {
            Json fast = ok("list_stock", {{"query", f}});
            exec("BEGIN");
            Json plain = ok("list_stock", {{"query", f}});
            exec("ROLLBACK");
            EXPECT_EQ(fast, plain) << "after " << step << ", " << f.dump();
        }
    };
    auto any_batch = [&] {
        return text("SELECT id FROM batches WHERE deleted_at IS NULL ORDER BY id LIMIT 1 OFFSET " +
                    std::to_string(rng() % 5));
    };
    expect_same("the first read");
    int64_t reads = stock_search_snapshot_reads(conn());
    EXPECT_EQ(reads, 1);

    grn(5);
    expect_same("a goods received note");
    Json bill = ok("create_bill", {{"input", {{"lines", Json::array({{{"product_id", prods[1]}, {"pack_qty", 1}},
                                                                      {{"product_id", prods[3]}, {"pack_qty", 1}}})}}}});
    expect_same("a bill");
    std::string adj_batch = text("SELECT id FROM batches WHERE product_id = '" + prods[2] + "' LIMIT 1");
    Json adj = ok("create_stock_adjustment",
                  {{"input", {{"reason", "CYCLE_COUNT"},
                              {"lines", Json::array({{{"product_id", prods[2]}, {"batch_id", adj_batch},
                                                      {"counted_qty", 0}}})}}}});
    expect_same("an adjustment");
    ok("cancel_stock_adjustment", {{"id", adj["id"]}});
    expect_same("the adjustment's cancellation");
    ok("cancel_bill", {{"id", bill["id"]}});
    expect_same("the bill's cancellation");
    EXPECT_EQ(call("create_bill", {{"input", {{"lines", Json::array({{{"product_id", prods[1]}, {"pack_qty", 1}},
                                                                      {{"product_id", prods[4]}, {"pack_qty", 100000}}})}}}})
                  .ok,
              false);
    expect_same("a refused bill");

    Json renamed = {{"name", "Crocin Advance"}, {"generic_name", "PARA-cetamol"}, {"hsn_code", "3004"},
                    {"gst_rate", "12"},          {"base_unit", "tab"},             {"schedule", "H1"},
                    {"conv_pack_to_base", 15},   {"default_rack_id", r2}};
    ok("update_product", {{"id", prods[0]}, {"input", renamed}});
    expect_same("a product renamed, its schedule, pack and rack changed");
    renamed["is_active"] = false;
    ok("update_product", {{"id", prods[0]}, {"input", renamed}});
    expect_same("a product retired");
    ok("delete_product", {{"id", prods[3]}});
    expect_same("a product deleted");

    exec("UPDATE batches SET rack_id = '" + r1 + "' WHERE id = '" + past + "'");
    exec("UPDATE batches SET rack_id = NULL WHERE id = '" + any_batch() + "'");
    expect_same("batches moved between racks");
    ok("update_rack", {{"id", r1}, {"input", {{"code", "TOP"}, {"label", "Top"}}}});
    expect_same("a rack's code changed");
    exec("UPDATE batches SET expiry_date = '" + day(1) + "' WHERE id = '" + any_batch() + "'");
    expect_same("a batch's expiry changed");
    exec("UPDATE batches SET expiry_date = '" + day(300) + "', batch_no = 'MOVED' WHERE id = '" + odd + "'");
    expect_same("a batch of unknown expiry given one");
    exec("UPDATE batches SET deleted_at = 'x' WHERE id = '" + any_batch() + "'");
    expect_same("a batch deleted");

    // Writes rolled back leave the rows as they were.
    Json before = ok("list_stock", {{"query", {{"q", "a"}}}});
    exec("BEGIN");
    std::string temp = batch(prods[1], "TEMP", day(2), 9);
    exec("UPDATE products SET name = 'Gone Para' WHERE id = '" + prods[4] + "'");
    exec("UPDATE racks SET code = 'TMP' WHERE id = '" + r2 + "'");
    EXPECT_EQ(ok("list_stock", {{"query", {{"q", "TEMP"}}}}).size(), 1u);
    exec("ROLLBACK");
    EXPECT_EQ(ok("list_stock", {{"query", {{"q", "a"}}}}), before);
    expect_same("writes rolled back");
    EXPECT_EQ(stock_search_snapshot_reads(conn()), reads);  // every step above patched

    // Another connection's write: read whole again, then patched as before.
    exec_elsewhere("UPDATE products SET generic_name = 'elsewhere' WHERE id = '" + prods[2] + "'");
    expect_same("another connection's write");
    EXPECT_EQ(stock_search_snapshot_reads(conn()), ++reads);
    grn(3);
    expect_same("a goods received note after the new read");
    EXPECT_EQ(stock_search_snapshot_reads(conn()), reads);

    // More writes than a patch takes.
    exec("BEGIN");
    for (int i = 0; i < 2100; ++i) batch(prods[1], "BULK" + std::to_string(i), day(i % 90), 1);
    exec("COMMIT");
    expect_same("many writes");
    EXPECT_EQ(stock_search_snapshot_reads(conn()), ++reads);
    EXPECT_BOOKS_SOUND(conn());
}

// The snapshot read in the background on a connection of its own: taken
// by the first search with this connection's writes patched in (those made
// before the reader's transaction, which it saw too, and those made after
// it finished), without a read on this connection; dropped after another
// connection's write, and when a search reads it whole first.
TEST_F(Inventory, SearchSnapshotReadInTheBackground) {
    set_stock_search_walk_limit(std::chrono::milliseconds(0));
    struct Restore {
        ~Restore() { set_stock_search_walk_limit(std::chrono::milliseconds(25)); }
    } restore;
    std::string r1 = rack("R1"), sup = supplier("Apex");
    std::vector<std::string> prods = {
        product(ProductSpec{"Paracetamol 500", 10, "12", "H", "Paracetamol", r1}),
        product(ProductSpec{"Para Syrup", 1, "12", "OTC", "", ""}),
        product(ProductSpec{"Amoxil", 10, "12", "H1", "Amoxicillin", ""}),
    };
    int invoice = 0;
    auto grn = [&](const std::string& no, int days) {
        Json ls = Json::array();
        for (const auto& p : prods) ls.push_back(line(p, no, 2, "10", "15", day(days)));
        post(grn_input(sup, "INV-" + std::to_string(++invoice), ls));
    };
    grn("A0", 90);
    grn("B0", 30);
    const std::vector<Json> filters = {
        Json::object(), {{"q", "a"}}, {{"q", "para"}, {"only_in_stock", true}}, {{"q", "l"}, {"rack_id", r1}},
        {{"q", "%"}, {"expiring_within_days", 60}}, {{"q", "a"}, {"schedule", "H1"}, {"limit", 2}, {"offset", 1}},
    };
    auto expect_same = [&](const std::string& step) {
        for (const Json& f : filters) {
            Json fast = ok("list_stock", {{"query", f}});
            exec("BEGIN");
            Json plain = ok("list_stock", {{"query", f}});
            exec("ROLLBACK");
            EXPECT_EQ(fast, plain) << step << ", " << f.dump();
        }
    };
    auto reopen = [&] {
        std::string path = sqlite3_db_filename(conn(), "main");
        auto c = open_database(path);
        ASSERT_TRUE(c.ok());
        app->db.conn = std::move(c).value();  // the old connection's reader is joined
    };

    // Holds the reader before its transaction until opened (at the latest
    // when the test ends, so that closing the connection can join it).
    struct Gate {
        std::promise<void> go;
        std::shared_future<void> opened = go.get_future().share();
        bool open = false;
        void release() {
            if (!open) go.set_value();
            open = true;
        }
        std::function<void()> hold() {
            return [f = opened] { f.wait(); };
        }
        ~Gate() { release(); }
    };
    Gate gate;
    start_stock_search_warmup(app->db, gate.hold());
    grn("C0", 60);
    ok("update_product", {{"id", prods[0]},
                          {"input", {{"name", "Crocin"}, {"generic_name", "Para"}, {"hsn_code", "3004"},
                                     {"gst_rate", "12"}, {"base_unit", "tab"}, {"conv_pack_to_base", 10}}}});
    gate.release();
    ASSERT_TRUE(wait_stock_search_warmup(conn()));
    ok("create_bill", {{"input", {{"lines", Json::array({{{"product_id", prods[1]}, {"pack_qty", 1}}})}}}});
    ok("update_rack", {{"id", r1}, {"input", {{"code", "TOP"}, {"label", "Top"}}}});
    exec("UPDATE batches SET expiry_date = '" + day(5) + "' WHERE batch_no = 'A0' AND product_id = '" + prods[2] + "'");
    batch(prods[2], "LATE", day(10), 4);
    expect_same("taken with writes before and after the read");
    EXPECT_EQ(stock_search_snapshot_reads(conn()), 0);
    grn("D0", 20);
    expect_same("a later write");
    EXPECT_EQ(stock_search_snapshot_reads(conn()), 0);

    // Another connection's write after the read.
    reopen();
    start_stock_search_warmup(app->db);
    ASSERT_TRUE(wait_stock_search_warmup(conn()));
    exec_elsewhere("UPDATE products SET name = 'Elsewhere' WHERE id = '" + prods[1] + "'");
    expect_same("dropped after another connection's write");
    EXPECT_EQ(stock_search_snapshot_reads(conn()), 1);

    // A search while the reader has not read yet finds its rows from the
    // text, never reading a second snapshot; the reader's is taken after.
    reopen();
    Gate gate2;
    start_stock_search_warmup(app->db, gate2.hold());
    expect_same("searched before the reader read");
    EXPECT_EQ(stock_search_snapshot_reads(conn()), 0);
    gate2.release();
    EXPECT_TRUE(wait_stock_search_warmup(conn()));
    expect_same("the reader's snapshot taken");
    EXPECT_EQ(stock_search_snapshot_reads(conn()), 0);
    reopen();
    EXPECT_BOOKS_SOUND(conn());
}

// The summary remembered between calls always equals one computed afresh
// (inside a transaction nothing is remembered): after commands, direct
// writes, a rolled-back write and a write by another connection.
TEST_F(Inventory, SummaryFollowsEveryStockWrite) {
    std::string p = product(ProductSpec{"Dolo", 10, "12", "", "", "", 30});
    auto fresh = [&] {
        exec("BEGIN");
        Json s = ok("stock_summary");
        exec("ROLLBACK");
        return s;
    };
    auto expect_fresh = [&](int64_t batches) {
        Json s = ok("stock_summary");
        EXPECT_EQ(s, fresh());
        EXPECT_EQ(s["total_batches"], batches);
        EXPECT_EQ(ok("stock_summary"), s);  // and again, from memory
    };
    expect_fresh(0);
    std::string a = batch(p, "A", day(10), 25);
    expect_fresh(1);
    std::string sup = supplier("Apex");
    post(grn_input(sup, "INV-1", Json::array({line(p, "G1", 2, "30", "45", day(70))})));
    expect_fresh(2);
    EXPECT_EQ(ok("stock_summary")["batches_expiring_90d"], 2);
    exec("UPDATE batches SET expiry_date = '" + day(200) + "' WHERE id = '" + a + "'");
    expect_fresh(2);
    EXPECT_EQ(ok("stock_summary")["batches_expiring_90d"], 1);
    exec("UPDATE batches SET mrp = '60' WHERE id = '" + a + "'");
    expect_fresh(2);

    // A write rolled back leaves the figures as they were.
    Json before = ok("stock_summary");
    exec("BEGIN");
    batch(p, "TEMP", day(1), 7);
    EXPECT_EQ(ok("stock_summary")["total_batches"], 3);
    exec("ROLLBACK");
    EXPECT_EQ(ok("stock_summary"), before);
    expect_fresh(2);

    // Another connection's committed stock row.
    EXPECT_EQ(ok("stock_summary")["low_stock_skus"], 0);  // 25 + 20 units, level 30
    std::string sql = "INSERT INTO stock_ledger (id, branch_id, product_id, batch_id, ref_type, ref_id, qty_delta, "
                      "at, created_at) VALUES ('" + new_id() + "', '" + branch_id + "', '" + p + "', '" + a +
                      "', 'ADJUSTMENT', '" + a + "', -25, 'now', 'now')";
    exec_elsewhere(sql);
    expect_fresh(1);
    EXPECT_EQ(ok("stock_summary")["low_stock_skus"], 1);  // 20 units left
    EXPECT_BOOKS_SOUND(conn());
}

}  // namespace
}  // namespace tamro::testing
