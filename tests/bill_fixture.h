// A set-up store for the bill tests: the stock store (branch state 27, a
// signed-in admin, goods received through create_grn) plus customers,
// doctors, a stock helper that returns the new batch, a bill helper, and the
// bill invariants that must hold after every command, refused or not.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "invariants.h"
#include "stock_fixture.h"

namespace tamro::testing {

// One text per broken invariant of the bills; empty when all hold.
inline std::string bill_invariant_failures(sqlite3* conn) {
    // Each entry pairs a failure text with a query counting offending rows, so zero means the rule
    // holds. The customer-leg rule skips sales that have receipt allocations or a return whose
    // notes name them as original_bill_id. The series rule takes the last five characters of
    // bill_no as the number and ties a bill to a year through financial_year from its third
    // character, between slashes. The return rule maps each return line to its sold line by
    // position in the notes' lines array, treating invalid notes as having no lines.
    static const CountCheck kChecks[] = {
        {"grand_total differs from the lines' totals plus round_off",
         "SELECT COUNT(*) FROM bills b WHERE b.bill_type = 'SALE' AND dec_cmp(b.grand_total, dec_add((SELECT "
         "dec_sum(line_total) FROM bill_lines l WHERE l.bill_id = b.id), b.round_off)) <> 0"},
        // A sale rounds its own total; a return's round-off also settles the
        // rounding of the earlier returns of its bill (the return tests bound it).
        {"round_off outside ±0.50",
         "SELECT COUNT(*) FROM bills WHERE bill_type = 'SALE' AND (dec_cmp(round_off, '0.5') > 0 OR "
         "dec_cmp(round_off, '-0.5') < 0)"},
        {"header totals differ from the lines' sums",
         "SELECT COUNT(*) FROM bills b WHERE b.bill_type = 'SALE' AND EXISTS (SELECT 1 FROM (SELECT "
         "dec_sum(discount_amount) d, dec_sum(taxable_amount) t, dec_sum(cgst_amount) c, dec_sum(sgst_amount) s, "
         "dec_sum(igst_amount) i FROM bill_lines WHERE bill_id = b.id) x WHERE dec_cmp(x.d, b.discount_amount) <> 0 "
         "OR dec_cmp(x.t, b.taxable_amount) <> 0 OR dec_cmp(x.c, b.cgst_amount) <> 0 OR dec_cmp(x.s, b.sgst_amount) "
         "<> 0 OR dec_cmp(x.i, b.igst_amount) <> 0)"},
        {"a sale's stock rows differ from its lines",
         "SELECT COUNT(*) FROM bill_lines l JOIN bills b ON b.id = l.bill_id WHERE b.bill_type = 'SALE' AND "
         "(SELECT COALESCE(SUM(qty_delta), 0) FROM stock_ledger sl WHERE sl.ref_type = 'SALE' AND sl.ref_id = b.id "
         "AND sl.batch_id = l.batch_id) <> -(SELECT SUM(base_qty) FROM bill_lines l2 WHERE l2.bill_id = b.id AND "
         "l2.batch_id = l.batch_id)"},
        {"a sale's income leg differs from its grand total",
         "SELECT COUNT(*) FROM bills b WHERE b.bill_type = 'SALE' AND dec_cmp(b.grand_total, (SELECT dec_sum(credit) "
         "FROM account_ledger a WHERE a.ref_type = 'SALE' AND a.ref_id = b.id AND a.party_type = 'INCOME')) <> 0"},
        {"a posted sale's customer leg differs from its credit due",
         "SELECT COUNT(*) FROM bills b WHERE b.bill_type = 'SALE' AND b.status = 'POSTED' AND NOT EXISTS (SELECT 1 "
         "FROM receipt_allocations ra WHERE ra.bill_id = b.id) AND NOT EXISTS (SELECT 1 FROM bills r WHERE "
         "r.bill_type = 'RETURN' AND r.notes LIKE '%\"original_bill_id\":\"' || b.id || '\"%') AND dec_cmp("
         "b.credit_due, (SELECT dec_sum(debit) FROM account_ledger a WHERE a.ref_type = 'SALE' AND a.ref_id = b.id AND "
         "a.party_type = 'CUSTOMER')) <> 0"},
        {"a cancelled bill's stock does not net to zero",
         "SELECT COUNT(*) FROM (SELECT sl.ref_id, sl.batch_id FROM stock_ledger sl JOIN bills b ON b.id = sl.ref_id "
         "WHERE b.status = 'CANCELLED' AND sl.ref_type IN ('SALE', 'SALE_CANCEL') GROUP BY sl.ref_id, sl.batch_id "
         "HAVING SUM(sl.qty_delta) <> 0)"},
        {"a cancelled bill's money does not net to zero per party",
         "SELECT COUNT(*) FROM (SELECT a.ref_id FROM account_ledger a JOIN bills b ON b.id = a.ref_id WHERE b.status "
         "= 'CANCELLED' AND a.ref_type IN ('SALE', 'SALE_CANCEL') GROUP BY a.ref_id, a.party_type, a.party_id HAVING "
         "dec_cmp(dec_sum(a.debit), dec_sum(a.credit)) <> 0)"},
        {"a cancelled bill still has credit due",
         "SELECT COUNT(*) FROM bills WHERE status = 'CANCELLED' AND dec_cmp(credit_due, '0') <> 0"},
        {"sale numbers have a gap or an excess",
         "SELECT COUNT(*) FROM invoice_sequences s WHERE s.document_type = 'SALE' AND (s.current_value <> (SELECT "
         "COUNT(*) FROM bills b WHERE b.bill_type = 'SALE' AND b.bill_no LIKE '%/' || substr(s.financial_year, 3) || '/%') OR "
         "EXISTS (SELECT 1 FROM bills b WHERE b.bill_type = 'SALE' AND b.bill_no LIKE '%/' || substr(s.financial_year, 3) || "
         "'/%' AND CAST(substr(b.bill_no, length(b.bill_no) - 4) AS INTEGER) > s.current_value))"},
        {"a sale bill outside every number series",
         "SELECT (SELECT COUNT(*) FROM bills WHERE bill_type = 'SALE') - (SELECT COALESCE(SUM(current_value), 0) "
         "FROM invoice_sequences WHERE document_type = 'SALE')"},
        {"a batch below zero although the branch does not allow it",
         "SELECT COUNT(*) FROM (SELECT sl.batch_id FROM stock_ledger sl GROUP BY sl.batch_id HAVING SUM(qty_delta) < "
         "0) WHERE (SELECT allow_negative_stock FROM branches ORDER BY created_at LIMIT 1) = 0"},
        {"a sold line returned beyond what it sold, or on another batch",
         "SELECT COUNT(*) FROM (SELECT json_extract(j.value, '$.orig_line_id') AS orig, SUM(rl.pack_qty) AS packs, "
         "MAX(rl.batch_id <> sl.batch_id OR rl.product_id <> sl.product_id) AS moved FROM bills rb JOIN "
         "json_each(CASE WHEN json_valid(rb.notes) THEN rb.notes ELSE '{}' END, '$.lines') j JOIN bill_lines rl ON "
         "rl.bill_id = rb.id AND rl.line_no = j.key + 1 JOIN bill_lines sl ON sl.id = json_extract(j.value, "
         "'$.orig_line_id') WHERE rb.bill_type = 'RETURN' AND rb.deleted_at IS NULL GROUP BY orig) r JOIN "
         "bill_lines s ON s.id = r.orig WHERE r.packs > s.pack_qty OR r.moved"},
        {"a bill line of a batch of another product",
         "SELECT COUNT(*) FROM bill_lines l JOIN batches bt ON bt.id = l.batch_id WHERE bt.product_id <> l.product_id"},
    };
    return count_check_failures(conn, kChecks);
}

struct BillStore : StockStore {
    // The one supplier named on every goods received note that stock posts.
    std::string supplier_id;

    void SetUp() override {
        // Must run first: the inserts below use branch_id and the connection that the stock
        // fixture prepares.
        StockStore::SetUp();
        supplier_id = supplier("Mehta Pharma Distributors");
    }

    // Inserts the row directly rather than through a command and returns its fresh id; the state
    // code defaults to 27, the branch's own state, so a plain customer is same-state.
    std::string customer(const std::string& name, const std::string& state_code = "27",
                         const std::string& phone = "") {
        std::string id = new_id(), now = now_timestamp();
        exec("INSERT INTO customers (id, branch_id, name, phone, state_code, created_at, updated_at) VALUES ('" + id +
             "', '" + branch_id + "', '" + name + "', " + sql_text(phone) + ", " + sql_text(state_code) + ", '" + now +
             "', '" + now + "')");
        return id;
    }
    // Same direct insert as customer, with only a name.
    std::string doctor(const std::string& name) {
        std::string id = new_id(), now = now_timestamp();
        exec("INSERT INTO doctors (id, branch_id, name, created_at, updated_at) VALUES ('" + id + "', '" + branch_id +
             "', '" + name + "', '" + now + "', '" + now + "')");
        return id;
    }

    // A batch of `packs` packs received on its own goods received note.
    std::string stock(const std::string& product_id, const std::string& batch_no, int64_t packs,
                      const std::string& mrp = "100", const std::string& gst = "12",
                      const std::string& expiry = "2030-12-31") {
        // Each call posts its own goods received note holding this single line; the "50" argument
        // is the same for every batch, and the GST slab is set afterwards over whatever line put
        // there.
        Json l = line(product_id, batch_no, packs, "50", mrp, expiry);
        l["gst_rate"] = gst;
        // The counter is static, so it is shared by every fixture instance and keeps rising across
        // tests in one run; each note gets a supplier invoice number not used before in the
        // process, even for a repeated batch_no.
        static int invoice = 0;
        post(grn_input(supplier_id, "INV-" + std::to_string(++invoice) + "-" + batch_no, Json::array({l})));
        // The batch is looked up by product and batch number, so each batch of a product needs its
        // own batch_no for this to return the batch just received.
        return text("SELECT id FROM batches WHERE product_id = '" + product_id + "' AND batch_no = '" + batch_no +
                    "'");
    }

    // Keys of extra are copied after the two base keys, so they add fields such as batch_id and
    // can also replace them: extra {"pack_qty": 3} sends 3 packs whatever packs says.
    static Json bill_line(const std::string& product_id, int64_t packs, const Json& extra = Json::object()) {
        Json l{{"product_id", product_id}, {"pack_qty", packs}};
        for (auto it = extra.begin(); it != extra.end(); ++it) l[it.key()] = it.value();
        return l;
    }
    // Same merge for the bill header: extra carries customer_id or payment fields, and a "lines"
    // key in it would replace the lines given.
    Json bill_input(Json lines, const Json& extra = Json::object()) {
        Json in{{"lines", std::move(lines)}};
        for (auto it = extra.begin(); it != extra.end(); ++it) in[it.key()] = it.value();
        return in;
    }
    // Posts create_bill through ok and checks the books and the bill invariants straight after, so
    // every bill made through this helper is verified at once.
    Json bill(Json lines, const Json& extra = Json::object()) {
        Json b = ok("create_bill", {{"input", bill_input(std::move(lines), extra)}});
        expect_sound();
        return b;
    }
    Json get(const std::string& id) { return ok("get_bill", {{"id", id}}); }

    // EXPECT rather than ASSERT, so a broken rule is reported and the test goes on.
    void expect_sound() {
        EXPECT_BOOKS_SOUND(conn());
        EXPECT_EQ(bill_invariant_failures(conn()), "") << "bill invariants";
    }
    // A refusal must also leave the bill invariants holding; the books check is not run here.
    void expect_bill_refused(const Json& input, const std::string& message) {
        expect_refused("create_bill", {{"input", input}}, message);
        EXPECT_EQ(bill_invariant_failures(conn()), "") << "bill invariants";
    }
    // Updates every branch row, so the flag holds whichever branch is read; the negative-stock
    // invariant reads the earliest-created one.
    void allow_negative_stock(bool allow) {
        exec(std::string("UPDATE branches SET allow_negative_stock = ") + (allow ? "1" : "0"));
    }
    // Same whole-table update, for the strict Schedule H flag.
    void strict_schedule_h(bool strict) {
        exec(std::string("UPDATE branches SET enforce_schedule_h_strict = ") + (strict ? "1" : "0"));
    }
};

// The values of `keys` in `obj` joined by "|": texts as they stand, other
// values as JSON, so a whole row of amounts compares as one string.
inline std::string join(const Json& obj, const std::vector<const char*>& keys) {
    // Separators go only between values, so {"a": "1.5", "b": 2} with keys a, b gives "1.5|2"; at
    // throws on a missing key instead of adding an empty part.
    std::string out;
    for (const char* k : keys) {
        if (!out.empty()) out += "|";
        out += obj.at(k).is_string() ? obj.at(k).get<std::string>() : obj.at(k).dump();
    }
    return out;
}

}  // namespace tamro::testing
