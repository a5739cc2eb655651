// A set-up store for the purchasing tests (adjustments, purchase orders,
// purchase returns, opening stock, cold chain): a real database file, the
// first-run setup done, a signed-in admin, and helpers that add suppliers
// and products, build stock through opening stock, and check the books
// after every step.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core_fixture.h"
#include "domain/stock/stock.h"
#include "invariants.h"
#include "util/ids.h"
#include "util/json.h"
#include "util/time.h"

namespace tamro::testing {

struct PurchasingStore : CoreStore {
    std::string branch_id;

    void SetUp() override {
        CoreStore::SetUp();
        if (!HasFatalFailure()) set_up_store(branch_id);
    }

    // ---- masters ------------------------------------------------------------

    std::string supplier(const std::string& name, const std::string& state_code = "27",
                         const std::string& email = "") {
        std::string id = new_id(), now = now_timestamp();
        std::string state = state_code.empty() ? "NULL" : "'" + state_code + "'";
        std::string mail = email.empty() ? "NULL" : "'" + email + "'";
        exec("INSERT INTO suppliers (id, branch_id, name, state_code, email, created_at, updated_at) VALUES ('" + id +
             "', '" + branch_id + "', '" + name + "', " + state + ", " + mail + ", '" + now + "', '" + now + "')");
        return id;
    }

    struct ProductSpec {
        std::string name;
        int64_t conv = 1;
        std::string gst_rate = "12";
        int64_t reorder_level = 0;
        std::string default_supplier;  // empty: none
        bool active = true;
    };
    std::string product(const ProductSpec& p) {
        std::string id = new_id(), now = now_timestamp();
        std::string sup = p.default_supplier.empty() ? "NULL" : "'" + p.default_supplier + "'";
        exec("INSERT INTO products (id, branch_id, name, hsn_code, gst_rate, base_unit, conv_pack_to_base, "
             "reorder_level_base, default_supplier_id, is_active, created_at, updated_at) VALUES ('" +
             id + "', '" + branch_id + "', '" + p.name + "', '3004', '" + p.gst_rate + "', 'tab', " +
             std::to_string(p.conv) + ", " + std::to_string(p.reorder_level) + ", " + sup + ", " +
             (p.active ? "1" : "0") + ", '" + now + "', '" + now + "')");
        return id;
    }
    std::string product(const std::string& name, int64_t conv = 1, const std::string& gst = "12") {
        ProductSpec p;
        p.name = name;
        p.conv = conv;
        p.gst_rate = gst;
        return product(p);
    }

    // ---- stock -----------------------------------------------------------------

    // A new batch holding `packs` packs, through opening stock; returns its id.
    std::string stock_batch(const std::string& product_id, const std::string& batch_no, int64_t packs,
                            const std::string& pack_rate = "100", const std::string& mrp = "150") {
        Json line{{"product_id", product_id}, {"batch_no", batch_no},  {"expiry_date", "2030-12-31"},
                  {"mrp", mrp},               {"pack_rate", pack_rate}, {"pack_qty", packs}};
        ok("create_opening_stock", {{"input", {{"lines", Json::array({line})}}}});
        return text("SELECT id FROM batches WHERE product_id = '" + product_id + "' AND batch_no = '" + batch_no +
                    "'");
    }
    int64_t on_hand(const std::string& batch_id) {
        return count("SELECT COALESCE(SUM(qty_delta), 0) FROM stock_ledger WHERE batch_id = '" + batch_id + "'");
    }

    // ---- the books -------------------------------------------------------------

    // A goods received note of one supplier; each line is {product, batch_no,
    // packs, pack_rate} plus any GrnLineInput fields in `extra`.
    Json grn(const std::string& supplier_id, const Json& lines) {
        static int invoice = 0;
        Json in{{"supplier_id", supplier_id},
                {"supplier_invoice_no", "INV-" + std::to_string(++invoice)},
                {"supplier_invoice_date", "2026-01-15"},
                {"lines", lines}};
        Json r = ok("create_grn", {{"input", in}});
        expect_books_sound();
        return r;
    }
    static Json grn_line(const std::string& product_id, const std::string& batch_no, int64_t packs,
                         const std::string& pack_rate = "100", const Json& extra = Json::object()) {
        Json l{{"product_id", product_id}, {"batch_no", batch_no}, {"expiry_date", "2030-06-30"},
               {"pack_qty", packs},        {"pack_rate", pack_rate}, {"mrp", "150"}};
        for (auto& [k, v] : extra.items()) l[k] = v;
        return l;
    }

    // ---- the books -------------------------------------------------------------

    // Everything a command could leave behind, as one comparable text.
    std::string footprint() {
        return book_footprint(conn()) + " docs=" +
               text("SELECT COALESCE(group_concat(status, ','), '') FROM (SELECT status FROM purchase_returns UNION "
                    "ALL SELECT status FROM stock_adjustments)");
    }

    // The invariants that must hold after every command, refused or not.
    void expect_books_sound() {
        EXPECT_BOOKS_SOUND(conn());
        // A cancelled return nets to zero in money, per party; a cancelled
        // return or adjustment nets to zero in stock.
        EXPECT_EQ(count("SELECT COUNT(*) FROM (SELECT pr.id, al.party_type FROM purchase_returns pr JOIN "
                        "account_ledger al ON al.ref_id = pr.id WHERE pr.status = 'CANCELLED' GROUP BY pr.id, "
                        "al.party_type HAVING dec_cmp(dec_sum(al.debit), dec_sum(al.credit)) <> 0)"),
                  0);
        EXPECT_EQ(count("SELECT COUNT(*) FROM (SELECT d.id FROM (SELECT id FROM purchase_returns WHERE status = "
                        "'CANCELLED' UNION ALL SELECT id FROM stock_adjustments WHERE status = 'CANCELLED') d JOIN "
                        "stock_ledger sl ON sl.ref_id = d.id GROUP BY d.id HAVING SUM(sl.qty_delta) <> 0)"),
                  0);
        // A posted return's stock rows are exactly its lines.
        EXPECT_EQ(count("SELECT COUNT(*) FROM purchase_returns pr WHERE pr.status = 'POSTED' AND (SELECT "
                        "COALESCE(SUM(qty_delta), 0) FROM stock_ledger WHERE ref_id = pr.id) <> -(SELECT "
                        "COALESCE(SUM(base_qty), 0) FROM purchase_return_lines WHERE purchase_return_id = pr.id)"),
                  0);
    }

    // A refused command: its message, nothing left behind, books sound.
    void expect_refused(const std::string& name, const Json& args, const std::string& message) {
        std::string before = footprint();
        EXPECT_EQ(fail(name, args), message);
        EXPECT_EQ(footprint(), before) << name << " left rows behind";
        expect_books_sound();
    }
};

}  // namespace tamro::testing
