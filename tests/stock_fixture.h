// A set-up store for the goods-received and stock tests: a real database
// file, the first-run setup done (branch state code 27), a signed-in admin,
// helpers to add suppliers, products and racks, to post goods received notes
// through the command layer, and the book invariants (tests/invariants.h).
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core_fixture.h"
#include "invariants.h"
#include "util/ids.h"
#include "util/json.h"
#include "util/time.h"

namespace tamro::testing {

// Each insert helper below writes `branch_id`, which `SetUp` fills through `set_up_store`, so the
// helpers are only usable once `SetUp` has run.
struct StockStore : CoreStore {
    std::string branch_id;

    void SetUp() override {
        CoreStore::SetUp();
        // Store set-up is skipped when the base set-up already failed fatally, which leaves
        // `branch_id` empty.
        if (!HasFatalFailure()) set_up_store(branch_id);
    }

    // Refused with `message`, nothing left behind, books sound.
    void expect_refused(const std::string& name, const Json& args, const std::string& message) {
        // The footprint is taken before the call and compared after it, so a refusal that still
        // wrote book rows fails the test even when its message is right.
        std::string before = book_footprint(conn());
        EXPECT_EQ(fail(name, args), message);
        EXPECT_EQ(book_footprint(conn()), before) << name << " left rows behind";
        EXPECT_BOOKS_SOUND(conn());
    }

    // A text as an SQL literal: empty is NULL, quotes doubled.
    static std::string sql_text(const std::string& v) {
        // Empty maps to NULL rather than '', so the empty optional fields of `ProductSpec` become
        // NULL columns. For example, O'Neil becomes 'O''Neil'.
        if (v.empty()) return "NULL";
        std::string out = "'";
        for (char c : v) out += c == '\'' ? std::string("''") : std::string(1, c);
        return out + "'";
    }

    std::string supplier(const std::string& name, const std::string& state_code = "27") {
        std::string id = new_id(), now = now_timestamp();
        // `state_code` passes through `sql_text`, so an empty code is stored as NULL, while `name`
        // is spliced in as given.
        exec("INSERT INTO suppliers (id, branch_id, name, state_code, created_at, updated_at) VALUES ('" + id + "', '" +
             branch_id + "', '" + name + "', " + sql_text(state_code) + ", '" + now + "', '" + now + "')");
        return id;
    }
    std::string rack(const std::string& code) {
        std::string id = new_id(), now = now_timestamp();
        // The rack code doubles as its label.
        exec("INSERT INTO racks (id, branch_id, code, label, created_at, updated_at) VALUES ('" + id + "', '" +
             branch_id + "', '" + code + "', '" + code + "', '" + now + "', '" + now + "')");
        return id;
    }
    // `conv` fills `conv_pack_to_base` and `reorder_level` fills `reorder_level_base`. The three
    // empty text fields become NULL through `sql_text`.
    struct ProductSpec {
        std::string name;
        int64_t conv = 1;
        std::string gst_rate = "12";
        std::string schedule;
        std::string generic;
        std::string default_rack;
        int64_t reorder_level = 0;
    };
    std::string product(const ProductSpec& p) {
        std::string id = new_id(), now = now_timestamp();
        // Every product gets HSN 3004, base unit tab and pack unit strip. `gst_rate` is quoted as
        // given, without escaping.
        exec("INSERT INTO products (id, branch_id, name, generic_name, hsn_code, gst_rate, schedule, base_unit, "
             "pack_unit, conv_pack_to_base, reorder_level_base, default_rack_id, created_at, updated_at) VALUES ('" +
             id + "', '" + branch_id + "', " + sql_text(p.name) + ", " + sql_text(p.generic) + ", '3004', '" + p.gst_rate +
             "', " + sql_text(p.schedule) + ", 'tab', 'strip', " + std::to_string(p.conv) + ", " +
             std::to_string(p.reorder_level) + ", " + sql_text(p.default_rack) + ", '" + now + "', '" + now + "')");
        return id;
    }
    // Short form: `product("Paracetamol 500", 10)` gives a 10-tab strip at GST 12, with no
    // schedule, generic or rack.
    std::string product(const std::string& name, int64_t conv = 1, const std::string& gst = "12") {
        return product(ProductSpec{name, conv, gst});
    }

    // One goods-received line in packs, with rates as text: by default rate 10, MRP 15 and expiry
    // 2030-12-31.
    static Json line(const std::string& product_id, const std::string& batch_no, int64_t packs,
                     const std::string& rate = "10", const std::string& mrp = "15",
                     const std::string& expiry = "2030-12-31") {
        return Json{{"product_id", product_id}, {"batch_no", batch_no}, {"expiry_date", expiry},
                    {"pack_qty", packs},        {"pack_rate", rate},    {"mrp", mrp}};
    }
    static Json grn_input(const std::string& supplier_id, const std::string& invoice_no, Json lines) {
        return Json{{"supplier_id", supplier_id}, {"supplier_invoice_no", invoice_no},
                    {"supplier_invoice_date", "2026-04-10"}, {"lines", std::move(lines)}};
    }
    Json post(const Json& input) { return ok("create_grn", {{"input", input}}); }
    // The sum is over the ledger rows, not the kept balance in `stock_balances`, so a batch with
    // no rows reads 0 through COALESCE.
    int64_t on_hand(const std::string& batch_id) {
        return count("SELECT COALESCE(SUM(qty_delta), 0) FROM stock_ledger WHERE batch_id = '" + batch_id + "'");
    }
};

}  // namespace tamro::testing
