// Sale bills through the command layer: the worked amounts, batch choice,
// prescription rules, payment legs, refusals, the list, the batch lookup,
// get_bill and cancellation — with the books checked after every step.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bill_fixture.h"
#include "db/migrations.h"
#include "domain/sales/bills.h"
#include "util/time.h"

namespace tamro::testing {
namespace {

using Bills = BillStore;

// Field order used to join one bill line for comparison with WorkedLine::expect; each expect
// string lists its ten values in exactly this order, so reordering or adding a key means rewriting
// every case.
const std::vector<const char*> kLineKeys{"mrp",      "pack_rate",      "discount_pct", "discount_amount", "gst_rate",
                                         "taxable_amount", "cgst_amount", "sgst_amount", "igst_amount",    "line_total"};
// Field order used to join the bill header for comparison with WorkedCase::totals; its twelve keys
// run from the amounts through the payment fields, and every totals string in the cases follows
// it.
const std::vector<const char*> kTotalKeys{"subtotal",    "discount_amount", "taxable_amount", "cgst_amount",
                                          "sgst_amount", "igst_amount",     "round_off",      "grand_total",
                                          "payment_mode", "payment_received", "payment_change", "credit_due"};

// The bill's account legs in writing order, "PARTY:D<amount>" or "PARTY:C<amount>".
std::string legs_of(BillStore& t, const std::string& bill_id, const char* ref_type = "SALE") {
    // The legs come out in rowid order, so the writing order of the ledger rows is part of what is
    // compared. A leg is read as a debit whenever debit is not the text '0', otherwise as a
    // credit. COALESCE turns "no rows" into an empty string, which is what the zero-bill case
    // expects. For example, a cash bill of 224 yields "CASH:D224,INCOME:C224".
    return t.text("SELECT COALESCE(group_concat(x, ','), '') FROM (SELECT party_type || ':' || CASE WHEN debit <> '0' "
                  "THEN 'D' || debit ELSE 'C' || credit END AS x FROM account_ledger WHERE ref_type = '" +
                  std::string(ref_type) + "' AND ref_id = '" + bill_id + "' ORDER BY rowid)");
}

// ---- the worked amounts ---------------------------------------------------------

struct WorkedLine {
    // MRP and GST rate the line's batch is stocked with; a line takes these unless its extra sends
    // a pack_rate or gst_rate.
    std::string batch_mrp, batch_gst;
    // Packs sold on the line.
    int64_t packs;
    Json extra;          // pack_rate / discount_pct / gst_rate as sent
    std::string expect;  // kLineKeys joined by "|"
};
// One bill to post, with its lines, its header expectations and its ledger legs, all written as
// joined strings.
struct WorkedCase {
    const char* name;
    // Chooses the customer whose state code is " 29 " instead of "27"; it only has an effect when
    // with_customer is set, because only then is a customer attached.
    bool inter_state;
    bool with_customer;
    Json payment;  // payment_mode / payment_received as sent
    // Each line gets a product and batch of its own, so no line can draw on another line's stock.
    std::vector<WorkedLine> lines;
    std::string totals;  // kTotalKeys joined by "|"
    // Expected legs_of output; it is empty when the bill writes no ledger rows.
    std::string legs;
};

// Worked example from the first case: 2 packs at 100 give a taxable value of 200; 12 % GST is 24,
// split 12 CGST and 12 SGST; the total is 224 with no round-off. The COD case: 3 × 100 = 300, and
// 12.5 % off is 37.5, leaving 262.5; each 9 % half is 23.625, which goes to the even 23.62; the
// line comes to 309.74 and is rounded off by 0.26 to 310.
TEST_F(Bills, WorkedAmountsLineByLineAndTotals) {
    // Halves round to even throughout, as the names say. 10.05 at 50 % gives a discount of 5.025,
    // stored as 5.02, and a taxable value of 5.03; the round-off of −0.03 then makes the bill 5. A
    // rate of 10.005 × 3 prices at 30.015, which becomes 30.02, while the rate itself is stored as
    // 10.
    const std::vector<WorkedCase> cases = {
        {"MRP 100 x 2 at GST 12, intra-state", false, false, {},
         {{"100.00", "12", 2, {}, "100|100|0|0|12|200|12|12|0|224"}},
         "200|0|200|12|12|0|0|224|CASH|224|0|0", "CASH:D224,INCOME:C224"},
        {"the same line inter-state", true, true, {},
         {{"100.00", "12", 2, {}, "100|100|0|0|12|200|0|0|24|224"}},
         "200|0|200|0|0|24|0|224|CASH|224|0|0", "CASH:D224,INCOME:C224"},
        {"rate 10.05 with 50 % discount: 5.025 goes to even", false, false, {},
         {{"20", "0", 1, {{"pack_rate", "10.05"}, {"discount_pct", "50"}}, "20|10.05|50|5.02|0|5.03|0|0|0|5.03"}},
         "10.05|5.02|5.03|0|0|0|-0.03|5|CASH|5|0|0", "CASH:D5,INCOME:C5"},
        {"taxable 10.25 at GST 5: each half 0.25625 rounds to 0.26", false, false, {},
         {{"10.25", "5", 1, {}, "10.25|10.25|0|0|5|10.25|0.26|0.26|0|10.77"}},
         "10.25|0|10.25|0.26|0.26|0|0.23|11|CASH|11|0|0", "CASH:D11,INCOME:C11"},
        {"exact total 100.50 rounds down to even", false, false, {},
         {{"100.50", "0", 1, {}, "100.5|100.5|0|0|0|100.5|0|0|0|100.5"}},
         "100.5|0|100.5|0|0|0|-0.5|100|CASH|100|0|0", "CASH:D100,INCOME:C100"},
        {"exact total 101.50 rounds up to even", false, false, {},
         {{"101.50", "0", 1, {}, "101.5|101.5|0|0|0|101.5|0|0|0|101.5"}},
         "101.5|0|101.5|0|0|0|0.5|102|CASH|102|0|0", "CASH:D102,INCOME:C102"},
        {"subtotal is before discount", false, false, {},
         {{"100", "0", 1, {{"discount_pct", "10"}}, "100|100|10|10|0|90|0|0|0|90"},
          {"100", "0", 1, {}, "100|100|0|0|0|100|0|0|0|100"}},
         "200|10|190|0|0|0|0|190|CASH|190|0|0", "CASH:D190,INCOME:C190"},
        {"rate 10.005 prices with all its places, stored rounded", false, false, {},
         {{"50", "0", 3, {{"pack_rate", "10.005"}}, "50|10|0|0|0|30.02|0|0|0|30.02"}},
         "30.02|0|30.02|0|0|0|-0.02|30|CASH|30|0|0", "CASH:D30,INCOME:C30"},
        {"GST rate sent overrides the batch's; rate above MRP accepted", false, false, {},
         {{"100", "12", 1, {{"pack_rate", "120"}, {"gst_rate", "5"}}, "100|120|0|0|5|120|3|3|0|126"}},
         "120|0|120|3|3|0|0|126|CASH|126|0|0", "CASH:D126,INCOME:C126"},
        {"a zero rate gives a zero bill with no ledger rows", false, false, {},
         {{"100", "12", 2, {{"pack_rate", "0"}}, "100|0|0|0|12|0|0|0|0|0"}},
         "0|0|0|0|0|0|0|0|CASH|0|0|0", ""},
        {"CASH with 500 received on 224 gives change", false, false, {{"payment_received", "500"}},
         {{"100", "12", 2, {}, "100|100|0|0|12|200|12|12|0|224"}},
         "200|0|200|12|12|0|0|224|CASH|500|276|0", "CASH:D224,INCOME:C224"},
        {"CREDIT with no amount owes everything", false, true, {{"payment_mode", "CREDIT"}},
         {{"100", "12", 2, {}, "100|100|0|0|12|200|12|12|0|224"}},
         "200|0|200|12|12|0|0|224|CREDIT|0|0|224", "CUSTOMER:D224,INCOME:C224"},
        {"CREDIT with 100 received", false, true, {{"payment_mode", "credit"}, {"payment_received", "100"}},
         {{"100", "12", 2, {}, "100|100|0|0|12|200|12|12|0|224"}},
         "200|0|200|12|12|0|0|224|CREDIT|100|0|124", "CUSTOMER:D124,CASH:D100,INCOME:C224"},
        {"CASH underpaid by a registered customer", false, true, {{"payment_received", "100.50"}},
         {{"100", "12", 2, {}, "100|100|0|0|12|200|12|12|0|224"}},
         "200|0|200|12|12|0|0|224|CASH|100.5|0|123.5", "CUSTOMER:D123.5,CASH:D100.5,INCOME:C224"},
        {" upi  goes to the bank", false, false, {{"payment_mode", " upi "}},
         {{"100", "12", 2, {}, "100|100|0|0|12|200|12|12|0|224"}},
         "200|0|200|12|12|0|0|224|UPI|224|0|0", "BANK:D224,INCOME:C224"},
        {"COD with a customer; 23.625 goes to even", false, true, {{"payment_mode", "COD"}},
         {{"100", "18", 3, {{"discount_pct", "12.5"}}, "100|100|12.5|37.5|18|262.5|23.62|23.62|0|309.74"}},
         "300|37.5|262.5|23.62|23.62|0|0.26|310|COD|0|0|310", "CUSTOMER:D310,INCOME:C310"},
    };
    // The second case expects a bill to this customer to be inter-state, so the padded " 29 " must
    // be read as a state other than the local "27".
    std::string local = customer("Local Buyer", "27");
    std::string outside = customer("Karnataka Buyer", " 29 ");
    // Runs across every case, so each line's product and batch get a name no other line uses.
    int n = 0;
    for (const WorkedCase& c : cases) {
        SCOPED_TRACE(c.name);
        Json lines = Json::array();
        for (const WorkedLine& wl : c.lines) {
            std::string p = product("Worked " + std::to_string(++n));
            // Ten packs are stocked at the line's MRP and GST rate; no line in the cases sells
            // more than three.
            stock(p, "W" + std::to_string(n), 10, wl.batch_mrp, wl.batch_gst);
            lines.push_back(bill_line(p, wl.packs, wl.extra));
        }
        // A case with no payment fields starts from an empty object, so customer_id can still be
        // added to it.
        Json extra = c.payment.is_null() ? Json::object() : c.payment;
        if (c.with_customer) extra["customer_id"] = c.inter_state ? outside : local;
        Json b = bill(lines, extra);
        ASSERT_TRUE(b.is_object());
        // The create result is the bare bill header of 33 fields; get_bill adds "lines", which
        // makes 34, as checked in the next test.
        EXPECT_EQ(b.size(), 33u);
        EXPECT_EQ(b["is_inter_state"], c.inter_state);
        EXPECT_EQ(join(b, kTotalKeys), c.totals);
        // The lines are read back through get_bill, because the create result carries only the
        // header.
        Json full = get(b["id"]);
        ASSERT_EQ(full["lines"].size(), c.lines.size());
        // A mismatch is reported with its 1-based line number alongside the case name from
        // SCOPED_TRACE.
        for (size_t i = 0; i < c.lines.size(); ++i)
            EXPECT_EQ(join(full["lines"][i], kLineKeys), c.lines[i].expect) << "line " << i + 1;
        EXPECT_EQ(legs_of(*this, b["id"]), c.legs);
    }
}

// ---- the rows a sale writes ------------------------------------------------------

TEST_F(Bills, PostingWritesLinesStockRowsLegsAndAuditInOneNumber) {
    // Per the batch comment below, ten packs of this product are 30 tablets, so a pack holds 3.
    // Schedule X is used to show that it, unlike H/H1, raises no prescription warning.
    std::string p = product(ProductSpec{"Amoxicillin 500", 3, "12", "X"});
    std::string batch = stock(p, "AMX1", 10);  // 30 tablets
    std::string doc = doctor("Dr. Rao");
    // The salesman row is inserted directly, so the bill can name it by id.
    exec("INSERT INTO salesmen (id, branch_id, name, created_at, updated_at) VALUES ('s-1', '" + branch_id +
         "', 'Ravi', 'now', 'now')");
    // Padded notes are stored as sent (checked below), and the walk-in name and phone become the
    // bill's snapshots.
    Json b = bill(Json::array({bill_line(p, 2, {{"pack_rate", "100"}})}),
                  {{"doctor_id", doc}, {"customer_name", "Walk In"}, {"customer_phone", "98450"},
                   {"notes", " keep "}, {"salesman_id", "s-1"}, {"payment_ref", "ref 9"}});
    std::string id = b["id"];
    // The number series is read from the SALE row of invoice_sequences; the bill number is "INV/",
    // this financial-year text, then a five-digit count starting at 00001.
    std::string fy = text("SELECT substr(financial_year, 3) FROM invoice_sequences WHERE document_type = 'SALE'");
    EXPECT_EQ(b["bill_no"], "INV/" + fy + "/00001");
    EXPECT_EQ(b["bill_date"], local_date());
    EXPECT_EQ(b["doctor_name"], "Dr. Rao");
    EXPECT_EQ(b["customer_name_snapshot"], "Walk In");
    EXPECT_EQ(b["customer_phone_snapshot"], "98450");
    EXPECT_EQ(b["notes"], " keep ");
    EXPECT_EQ(b["salesman_id"], "s-1");
    EXPECT_EQ(b["status"], "POSTED");
    EXPECT_EQ(b["bill_type"], "SALE");
    EXPECT_EQ(b["created_at"], b["updated_at"]);
    // Schedule X needs no prescription: no warning.
    EXPECT_EQ(count("SELECT COUNT(*) FROM compliance_warnings"), 0);
    // 30 tablets less 2 packs × 3 leaves 24, so on_hand counts base units, not packs.
    EXPECT_EQ(on_hand(batch), 24);
    // The stock row takes −6 base units at 100 / 3 = 33.33 per unit, and is stamped with the
    // bill's created_at.
    EXPECT_EQ(text("SELECT qty_delta || '|' || rate || '|' || notes || '|' || (at = '" + b["created_at"].get<std::string>() +
                   "') FROM stock_ledger WHERE ref_type = 'SALE' AND ref_id = '" + id + "'"),
              "-6|33.33|Bill INV/" + fy + "/00001 line 1|1");
    // The payment leg's note comes before the income leg's note, matching the writing order seen
    // in legs_of.
    EXPECT_EQ(text("SELECT group_concat(notes, ',') FROM account_ledger WHERE ref_id = '" + id + "'"),
              "Bill INV/" + fy + "/00001 paid via CASH,Bill INV/" + fy + "/00001 — sales income");
    EXPECT_EQ(text("SELECT action || '|' || table_name FROM audit_log WHERE row_id = '" + id + "'"), "INSERT|bills");
    Json full = get(id);
    // The 33 header fields plus "lines".
    EXPECT_EQ(full.size(), 34u);
    EXPECT_EQ(full["lines"][0]["pack_qty"], 2);
    // base_qty is pack_qty × 3 = 6.
    EXPECT_EQ(full["lines"][0]["base_qty"], 6);
    EXPECT_EQ(full["lines"][0]["schedule"], "X");
    EXPECT_EQ(full["lines"][0]["product_name"], "Amoxicillin 500");
    EXPECT_EQ(full["lines"][0]["batch_no"], "AMX1");
    EXPECT_EQ(full["lines"][0]["hsn_code"], "3004");
    // Each line read back carries 23 fields, including product name, batch number and HSN code
    // joined from their masters.
    EXPECT_EQ(full["lines"][0].size(), 23u);

    // A registered customer: snapshots from the master, the walk-in texts ignored.
    std::string c = customer("Anita Desai", "27", "99001");
    // The customer id and bill date are sent with spaces to show they are trimmed. The walk-in
    // name is ignored once a registered customer is given.
    Json b2 = bill(Json::array({bill_line(p, 1)}),
                   {{"customer_id", " " + c + " "}, {"customer_name", "ignored"}, {"bill_date", " 2024-01-05 "}});
    // The series continues across bills in the same test: this is the second number.
    EXPECT_EQ(b2["bill_no"], "INV/" + fy + "/00002");
    EXPECT_EQ(b2["customer_id"], c);
    EXPECT_EQ(b2["customer_name_snapshot"], "Anita Desai");
    EXPECT_EQ(b2["customer_phone_snapshot"], "99001");
    EXPECT_EQ(b2["bill_date"], "2024-01-05");
}

// ---- batch choice -----------------------------------------------------------------

TEST_F(Bills, AutomaticChoiceTakesTheFirstUnexpiredBatchThatCoversTheLine) {
    std::string p = product("Paracetamol 650");
    // Expired in 2020 but holding 50 packs, so it would come first by expiry date if expiry were
    // not checked.
    std::string expired = stock(p, "OLD", 50, "100", "12", "2020-01-31");
    std::string b5 = stock(p, "B5", 5, "100", "12", "2031-01-31");
    std::string b20 = stock(p, "B20", 20, "100", "12", "2031-06-30");
    std::string b30 = stock(p, "B30", 30, "100", "12", "2032-01-31");

    // 10 units: the batch of 20 (the first that covers the whole line); the
    // expired batch is never chosen although it expires first and has stock.
    Json b = bill(Json::array({bill_line(p, 10)}));
    EXPECT_EQ(get(b["id"])["lines"][0]["batch_id"], b20);
    // 20 less 10 leaves 10, and the expired batch is untouched.
    EXPECT_EQ(on_hand(b20), 10);
    EXPECT_EQ(on_hand(expired), 50);

    // Two lines of one bill: the second is chosen by what the first left.
    b = bill(Json::array({bill_line(p, 8), bill_line(p, 8)}));
    Json lines = get(b["id"])["lines"];
    EXPECT_EQ(lines[0]["batch_id"], b20);
    EXPECT_EQ(lines[1]["batch_id"], b30);
    EXPECT_EQ(on_hand(b20), 2);
    EXPECT_EQ(on_hand(b30), 22);


    // A batch expiring today can still be sold.
    std::string q = product("Cetirizine");
    // Expiry equal to today's local date.
    std::string today_batch = stock(q, "TODAY", 3, "50", "12", local_date());
    b = bill(Json::array({bill_line(q, 1)}));
    EXPECT_EQ(get(b["id"])["lines"][0]["batch_id"], today_batch);

    // Equal expiry dates: the batch created first.
    std::string r = product("Ibuprofen");
    // Both expire on the same day; F1 is stocked first, so it wins the tie.
    std::string first = stock(r, "F1", 5, "10", "12", "2031-03-31");
    stock(r, "F2", 5, "10", "12", "2031-03-31");
    b = bill(Json::array({bill_line(r, 1)}));
    EXPECT_EQ(get(b["id"])["lines"][0]["batch_id"], first);

    // Negative stock allowed: the first unexpired batch whatever it holds.
    allow_negative_stock(true);
    // B5 is the earliest unexpired batch; with negative stock allowed its 5 no longer needs to
    // cover 10, so it ends at −5.
    b = bill(Json::array({bill_line(p, 10)}));
    EXPECT_EQ(get(b["id"])["lines"][0]["batch_id"], b5);
    EXPECT_EQ(on_hand(b5), -5);
    // ...but a product whose only batch has expired is still refused.
    std::string s = product("Only expired");
    stock(s, "EXP", 10, "10", "12", "2022-02-28");
    // The expired batch is skipped even here, so no candidate is left and the line is refused.
    expect_bill_refused(bill_input(Json::array({bill_line(s, 1)})), "validation: Line 1: no stock left");
}

// Named batches are checked against the running total the bill's earlier lines have already taken,
// not against the stored stock alone.
TEST_F(Bills, NamedBatchesAreCheckedAgainstWhatEarlierLinesTook) {
    std::string p = product("Azithromycin");
    std::string a = stock(p, "AZ1", 10);
    // 6 + 4 uses the whole batch; a third line of 1 would take it below zero.
    bill(Json::array({bill_line(p, 6, {{"batch_id", a}}), bill_line(p, 4, {{"batch_id", " " + a + " "}})}));
    EXPECT_EQ(on_hand(a), 0);
    std::string b = stock(p, "AZ2", 10);
    // After the first 6 of AZ2's 10 packs, 4 remain for the second line's 6, hence the message.
    expect_bill_refused(bill_input(Json::array({bill_line(p, 6, {{"batch_id", b}}), bill_line(p, 6, {{"batch_id", b}})})),
                        "validation: Only 4 strips of batch AZ2 left");
    // A named line and an automatic line on the same batch count together too.
    expect_bill_refused(bill_input(Json::array({bill_line(p, 6, {{"batch_id", b}}), bill_line(p, 5)})),
                        "validation: Line 2: only 4 strips left in one batch");
    // 6 named plus 4 chosen automatically empties AZ2 exactly.
    bill(Json::array({bill_line(p, 6, {{"batch_id", b}}), bill_line(p, 4)}));
    EXPECT_EQ(on_hand(b), 0);
    // With negative stock allowed a named batch has no stock test.
    allow_negative_stock(true);
    // With negative stock allowed, a named batch skips the stock test altogether, so 0 − 3 = −3.
    bill(Json::array({bill_line(p, 3, {{"batch_id", b}})}));
    EXPECT_EQ(on_hand(b), -3);
}

// ---- Schedule H/H1 ------------------------------------------------------------------

TEST_F(Bills, ScheduleHStrictRefusesAndSoftModeLogsOneWarningPerLine) {
    std::string h = product(ProductSpec{"Alprazolam", 1, "12", "H"});
    std::string h1 = product(ProductSpec{"Tramadol", 1, "12", "H1"});
    std::string otc = product(ProductSpec{"ORS", 1, "5", "OTC"});
    stock(h, "H-1", 20);
    stock(h1, "H1-1", 20);
    stock(otc, "O-1", 20);
    std::string doc = doctor("Dr. Iyer");
    // All four details a Schedule H/H1 sale needs.
    Json full{{"doctor_id", doc}, {"prescription_no", "RX-7"}, {"prescription_date", "2026-04-01"},
              {"patient_name", "Meera"}};

    struct Case {
        Json header;
        std::string message;
    };
    // Missing details are listed in a fixed order: doctor, prescription no., prescription date,
    // patient name. A name of only spaces counts as missing, and so does an empty doctor id.
    const std::vector<Case> refused = {
        {Json::object(), "validation: Schedule H/H1 sale requires: doctor, prescription no., prescription date, "
                         "patient name"},
        {{{"doctor_id", doc}, {"prescription_no", "RX"}, {"prescription_date", "2026-04-02"}, {"patient_name", "  "}},
         "validation: Schedule H/H1 sale requires: patient name"},
        {{{"doctor_id", ""}, {"prescription_no", "RX"}, {"patient_name", "P"}},
         "validation: Schedule H/H1 sale requires: doctor, prescription date"},
    };
    // The OTC line comes first, so one prescription line anywhere in the bill is enough for a
    // refusal.
    for (const Case& c : refused)
        expect_bill_refused(bill_input(Json::array({bill_line(otc, 1), bill_line(h, 1)}), c.header), c.message);

    // Complete details: posted, no warning. Non-prescription lines need nothing.
    bill(Json::array({bill_line(h, 1), bill_line(h1, 1)}), full);
    // An OTC-only bill posts with no prescription details at all.
    bill(Json::array({bill_line(otc, 1)}));
    EXPECT_EQ(count("SELECT COUNT(*) FROM compliance_warnings"), 0);

    // Soft mode: posted, one warning per prescription line in line order.
    strict_schedule_h(false);
    Json b = bill(Json::array({bill_line(h1, 1), bill_line(otc, 1), bill_line(h, 2)}), {{"patient_name", "Meera"}});
    std::string id = b["id"];
    // Each warning is tied to the bill as a SALE and has no user. Its details JSON gives the line
    // number, product id and schedule, and the warnings are read in the order they were written.
    EXPECT_EQ(text("SELECT group_concat(details_json, ';') FROM (SELECT details_json FROM compliance_warnings WHERE "
                   "document_id = '" + id + "' AND document_type = 'SALE' AND warning_kind = "
                   "'SCHEDULE_H_INCOMPLETE' AND user_id IS NULL ORDER BY rowid)"),
              "{\"line_no\":1,\"product_id\":\"" + h1 + "\",\"schedule\":\"H1\"};{\"line_no\":3,\"product_id\":\"" +
                  h + "\",\"schedule\":\"H\"}");
}

// ---- refusals ----------------------------------------------------------------------------

TEST_F(Bills, RefusalsLeaveNothingBehind) {
    // Ten tablets a pack, so the two packs of MET1 are 20 tablets.
    std::string p = product("Metformin 500", 10);
    std::string other = product("Glimepiride");
    std::string batch = stock(p, "MET1", 2);  // 20 tablets
    std::string other_batch = stock(other, "GLM1", 5);
    // Already expired: it is skipped by automatic choice and refused when named.
    std::string expired = stock(p, "MET-OLD", 5, "100", "12", "2021-06-30");
    std::string retired_product = product("Retired");
    stock(retired_product, "R1", 5);
    // Soft-deleted, so the product counts as not found even though it has stock.
    exec("UPDATE products SET deleted_at = '2026-01-01T00:00:00.000Z' WHERE id = '" + retired_product + "'");
    std::string gone = customer("Gone");
    exec("UPDATE customers SET deleted_at = '2026-01-01T00:00:00.000Z' WHERE id = '" + gone + "'");
    std::string lonely = product("No stock at all");
    bill(Json::array({bill_line(p, 1)}));  // number 1 taken, so a refusal must not take number 2

    // Wraps a single line and optional header fields into a bill input.
    auto one = [&](const Json& l, const Json& extra = Json::object()) {
        return bill_input(Json::array({l}), extra);
    };
    struct Case {
        const char* what;
        Json input;
        std::string message;
    };
    // After bill number 1 took one pack, MET1 holds 1 pack, which is why asking for 3 named or 2
    // automatic is refused. Payment modes are trimmed and upper-cased before the message is built,
    // discount must lie within 0–100, and a missing doctor comes back as a database error rather
    // than a validation error.
    const std::vector<Case> cases = {
        {"no line", bill_input(Json::array()), "validation: At least one line is required"},
        {"blank product", bill_input(Json::array({bill_line(p, 1), bill_line(" ", 1)})),
         "validation: Line 2: product is required"},
        {"zero packs", one(bill_line(p, 0)), "validation: Line 1: quantity must be ≥ 1"},
        {"negative packs", bill_input(Json::array({bill_line(p, 1), bill_line(p, -2)})),
         "validation: Line 2: quantity must be ≥ 1"},
        {"empty discount", one(bill_line(p, 1, {{"discount_pct", ""}})),
         "validation: Line 1 discount % is not a valid number: "},
        {"discount text", one(bill_line(p, 1, {{"discount_pct", "5,5"}})),
         "validation: Line 1 discount % is not a valid number: 5,5"},
        {"discount above 100", one(bill_line(p, 1, {{"discount_pct", "100.01"}})),
         "validation: Line 1: discount % must be 0–100"},
        {"negative discount", one(bill_line(p, 1, {{"discount_pct", "-1"}})),
         "validation: Line 1: discount % must be 0–100"},
        {"unknown customer", one(bill_line(p, 1), {{"customer_id", "nobody"}}),
         "validation: Customer not found or deleted"},
        {"retired customer", one(bill_line(p, 1), {{"customer_id", gone}}), "validation: Customer not found or deleted"},
        {"unknown product", one(bill_line("p-none", 1)), "validation: Product p-none not found or deleted"},
        {"retired product", one(bill_line(retired_product, 1)),
         "validation: Product " + retired_product + " not found or deleted"},
        {"unknown batch", one(bill_line(p, 1, {{"batch_id", "b-none"}})), "validation: Selected batch not found"},
        {"batch of another product", one(bill_line(p, 1, {{"batch_id", other_batch}})),
         "validation: Line 1: batch GLM1 is not a batch of this product"},
        {"expired batch named", one(bill_line(p, 1, {{"batch_id", expired}})),
         "validation: Line 1: batch MET-OLD expired on 2021-06-30 and cannot be sold"},
        {"named batch short", one(bill_line(p, 3, {{"batch_id", batch}})),
         "validation: Only 1 strip of batch MET1 left"},
        {"automatic choice short", one(bill_line(p, 2)), "validation: Line 1: only 1 strip left in one batch"},
        {"product without batches", one(bill_line(lonely, 1)), "validation: Line 1: no stock left"},
        {"pack rate text", one(bill_line(p, 1, {{"pack_rate", "ten"}})),
         "validation: pack rate is not a valid number: ten"},
        {"negative pack rate", one(bill_line(p, 1, {{"pack_rate", "-5"}})),
         "validation: Line 1: pack rate cannot be negative"},
        {"GST rate text", one(bill_line(p, 1, {{"gst_rate", "12%"}})),
         "validation: GST rate is not a valid number: 12%"},
        {"negative GST rate", one(bill_line(p, 1, {{"gst_rate", "-12"}})),
         "validation: Line 1: GST rate cannot be negative"},
        {"unknown payment mode", one(bill_line(p, 1), {{"payment_mode", " cheque "}}),
         "validation: Unsupported payment mode: CHEQUE"},
        {"payment received text", one(bill_line(p, 1), {{"payment_received", "1e3"}}),
         "validation: payment received is not a valid number: 1e3"},
        {"negative payment received", one(bill_line(p, 1), {{"payment_received", "-10"}}),
         "validation: Payment received cannot be negative"},
        {"payment received in fractions of a paisa", one(bill_line(p, 1), {{"payment_received", "112.001"}}),
         "validation: Payment received cannot have more than two decimal places"},
        {"walk-in on credit", one(bill_line(p, 1), {{"payment_mode", "CREDIT"}}),
         "validation: Credit sale requires a registered customer"},
        {"walk-in cash on delivery", one(bill_line(p, 1), {{"payment_mode", "cod"}}),
         "validation: Credit sale requires a registered customer"},
        {"walk-in underpaid", one(bill_line(p, 1), {{"payment_received", "100"}}),
         "validation: Partial payment requires a registered customer"},
        {"doctor that does not exist", one(bill_line(p, 1), {{"doctor_id", "d-none"}}),
         "database error: Doctor not found"},
    };
    // expect_bill_refused compares the exact message for each case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        expect_bill_refused(c.input, c.message);
    }
    // Decoding failures name the record.
    EXPECT_NE(fail("create_bill", {{"input", {{"customer_id", "x"}}}}).find("missing field `lines`"), std::string::npos);
    // A fractional pack_qty fails at decoding, because packs are whole numbers.
    EXPECT_NE(fail("create_bill", {{"input", {{"lines", {{{"product_id", p}, {"pack_qty", 1.5}}}}}}}).find("decode:"),
              std::string::npos);
    // The next good bill takes number 2.
    Json b = bill(Json::array({bill_line(p, 1)}), {{"payment_received", "112.00"}});
    // Compares only the five-digit count at the end of the bill number.
    EXPECT_EQ(b["bill_no"].get<std::string>().substr(b["bill_no"].get<std::string>().size() - 5), "00002");
}

// ---- the list and the batch lookup ------------------------------------------------------

TEST_F(Bills, ListFiltersPagesAndOrders) {
    std::string p = product("Vitamin C");
    stock(p, "VC1", 100);
    std::string c = customer("SHARMA Traders", "27", "98450 12345");
    // b2 and b3 share a date, so their order is settled by creation time.
    Json b1 = bill(Json::array({bill_line(p, 1)}), {{"bill_date", "2026-01-10"}});
    Json b2 = bill(Json::array({bill_line(p, 1)}), {{"bill_date", "2026-01-11"}, {"customer_id", c}});
    Json b3 = bill(Json::array({bill_line(p, 1)}), {{"bill_date", "2026-01-11"}});
    Json b4 = bill(Json::array({bill_line(p, 1)}), {{"bill_date", "2026-01-12"}});
    // The cancelled bill is still listed, with status CANCELLED (checked at the end).
    ok("cancel_bill", {{"id", b4["id"]}});
    // A return bill as the returns module writes it.
    exec("INSERT INTO bills (id, branch_id, bill_no, bill_date, bill_type, status, notes, created_at, updated_at) "
         "VALUES ('ret-1', '" + branch_id + "', 'RET/x/00001', '2026-01-13', 'RETURN', 'POSTED', "
         "'{\"original_bill_id\":\"zzz\"}', '2026-01-13T10:00:00.000Z', '2026-01-13T10:00:00.000Z')");

    // A null query sends no "query" key at all. Every listed row carries the 33 header fields,
    // with is_inter_state as a boolean.
    auto ids = [&](const Json& query) {
        Json rows = ok("list_bills", query.is_null() ? Json::object() : Json{{"query", query}});
        std::string out;
        for (const Json& r : rows) {
            if (!out.empty()) out += ",";
            out += r["id"].get<std::string>();
            EXPECT_EQ(r.size(), 33u);
            EXPECT_TRUE(r["is_inter_state"].is_boolean());
        }
        return out;
    };
    std::string i1 = b1["id"], i2 = b2["id"], i3 = b3["id"], i4 = b4["id"];
    struct Case {
        const char* what;
        Json query;
        std::string expect;
    };
    // The list is ordered newest bill_date first and, within a day, newest created first, so ret-1
    // (dated the 13th) leads. The search text is trimmed and matched without regard to case. Limit
    // 0 becomes 1 and a negative offset becomes 0; offset 3 skips ret-1, b4 and b3. The bill type
    // is trimmed and upper-cased, and a blank type means every type.
    const std::vector<Case> cases = {
        {"no query", nullptr, "ret-1," + i4 + "," + i3 + "," + i2 + "," + i1},
        {"null query", Json{{"q", nullptr}}, "ret-1," + i4 + "," + i3 + "," + i2 + "," + i1},
        {"one day, newest created first", {{"from_date", "2026-01-11"}, {"to_date", "2026-01-11"}}, i3 + "," + i2},
        {"customer", {{"customer_id", c}}, i2},
        {"name in lower case", {{"q", " sharma "}}, i2},
        {"phone digits", {{"q", "12345"}}, i2},
        {"blank q is no search", {{"q", "   "}, {"limit", 2}}, "ret-1," + i4},
        {"limit 0 counts as 1", {{"limit", 0}}, "ret-1"},
        {"negative offset counts as 0", {{"limit", 1}, {"offset", -3}}, "ret-1"},
        {"offset", {{"limit", 2}, {"offset", 3}}, i2 + "," + i1},
        {"sales only", {{"bill_type", "sale"}, {"to_date", "2026-01-12"}}, i4 + "," + i3 + "," + i2 + "," + i1},
        {"returns only", {{"bill_type", " RETURN "}}, "ret-1"},
        {"blank bill type is every type", {{"bill_type", ""}, {"from_date", "2026-01-12"}}, "ret-1," + i4},
    };
    for (const Case& cs : cases) EXPECT_EQ(ids(cs.query), cs.expect) << cs.what;
    // Any bill type other than SALE or RETURN is refused, and the message shows it upper-cased.
    EXPECT_EQ(fail("list_bills", {{"query", {{"bill_type", "estimate"}}}}),
              "validation: Unknown bill type: ESTIMATE (allowed: SALE, RETURN)");
    Json rows = ok("list_bills", {{"query", {{"from_date", "2026-01-12"}, {"to_date", "2026-01-13"}}}});
    EXPECT_EQ(rows[0]["bill_type"], "RETURN");
    // Row 0 is the return dated the 13th and row 1 is the cancelled b4 dated the 12th.
    EXPECT_EQ(rows[1]["status"], "CANCELLED");
}

// The list's search reads the trigram index for texts of three characters or
// more; whatever it reads, the rows must be those of the plain LIKE over every
// live bill, after bills are added, cancelled, renamed and removed, and after
// the index is found out of step and filled afresh.
TEST_F(Bills, SearchFindsWhatThePlainSearchFinds) {
    std::string p = product("Vitamin C");
    stock(p, "VC1", 100);
    std::vector<std::string> ids;
    // The names and phones hold non-ASCII letters, a double quote, and the LIKE wildcards % and _,
    // to test how the index search handles each of them.
    const char* const kCustomers[][2] = {
        {"SHARMA Traders", "98450 12345"}, {"Ramesh Kumar", "9845012"}, {"José Müller", "+91 22 4000"},
        {"ÉCOLE Pharma", "080-2345"},      {"ab\"cd Stores", ""},       {"100% Care", "55_12"},
    };
    for (const auto& [name, phone] : kCustomers) {
        std::string c = customer(name, "27", phone);
        ids.push_back(bill(Json::array({bill_line(p, 1)}), {{"customer_id", c}})["id"]);
    }
    ids.push_back(bill(Json::array({bill_line(p, 1)}))["id"]);  // no customer
    // A cancelled bill stays searchable: the reference search below excludes only soft-deleted
    // rows.
    ok("cancel_bill", {{"id", ids[1]}});
    // The snapshot is renamed behind the command layer, so only the table's triggers can bring the
    // index up to date.
    exec("UPDATE bills SET customer_name_snapshot = 'Kumaran Medicals' WHERE id = '" + ids[2] + "'");
    exec("UPDATE bills SET deleted_at = '2026-01-01T00:00:00.000Z' WHERE id = '" + ids[3] + "'");
    // Both returns are named Sharmila, which contains "sharm" but not "sharma"; ret-2 is then
    // deleted outright, so its index entry must go with it.
    for (const char* id : {"ret-1", "ret-2"})
        exec(std::string("INSERT INTO bills (id, branch_id, bill_no, bill_date, bill_type, status, "
                         "customer_name_snapshot, created_at, updated_at) VALUES ('") + id + "', '" + branch_id +
             "', 'RET/" + id + "', '2026-01-13', 'RETURN', 'POSTED', 'Sharmila', '2026-01-13T10:00:00.000Z', "
             "'2026-01-13T10:00:00.000Z')");
    exec("DELETE FROM bills WHERE id = 'ret-2'");
    std::string bill_no = text("SELECT bill_no FROM bills WHERE id = '" + ids[0] + "'");

    // A limit of 100 lifts the page size above the handful of bills, so every match is returned.
    auto searched = [&](const std::string& q) {
        std::string out;
        for (const Json& r : ok("list_bills", {{"query", {{"q", q}, {"limit", 100}}}}))
            out += r["id"].get<std::string>() + ",";
        return out;
    };
    // The reference search: a plain LIKE with no ESCAPE clause, so % and _ in the text act as
    // wildcards here too, ordered as the list is.
    auto plain = [&](const std::string& q) {
        std::string like = "'%" + q + "%'", out;
        size_t at = 0;
        // Doubles each single quote inside the pattern, but not the outer pair: the search starts
        // after index 0 and stops at the final quote. For "it's" the pattern '%it's%' becomes
        // '%it''s%'.
        while ((at = like.find('\'', at + 1)) != std::string::npos && at + 1 < like.size())
            like.insert(at++, "'");
        // NOCASE is applied only to the name comparison; the number and phone use LIKE's default
        // matching.
        auto s = db::query(conn(), "SELECT id FROM bills WHERE deleted_at IS NULL AND (bill_no LIKE " + like +
                                            " OR customer_name_snapshot LIKE " + like +
                                            " COLLATE NOCASE OR customer_phone_snapshot LIKE " + like +
                                            ") ORDER BY bill_date DESC, created_at DESC");
        EXPECT_TRUE(s.ok());
        while (s.ok() && *s->step()) out += s->text(0) + ",";
        return out;
    };
    // The list mixes texts of three characters or more, which go through the trigram index, with
    // shorter ones such as "ar", "a", "_", "%", "é" and "ÉC". It also covers a quote, wildcards,
    // accents, the full bill number and its last five digits.
    const std::vector<std::string> texts = {
        "sharma", "SHARMA", "arm",  "ar",    "a",     "Kumar",  "kumaran", "Ramesh", "josé",  "JOSÉ",   "Müll",
        "école",  "ÉCOLE",  "cole", "12345", "45 12", "080-",   "2345",    "ab\"cd", "b\"c",  "100%",   "0%",
        "55_1",   "5_1",    "_",    "%",     bill_no, bill_no.substr(bill_no.size() - 5), "zzzz", "Care",
        "it's",   "ders",   "é",    "ÉC",    "h_rma", "ku%ar", "Sharm",
    };
    auto compare = [&](const char* when) {
        for (const std::string& q : texts) EXPECT_EQ(searched(q), plain(q)) << when << ": " << q;
    };
    compare("kept by the triggers");
    // "Sharmila" does not contain "sharma", so only the first customer's bill matches.
    EXPECT_EQ(searched("sharma"), ids[0] + ",");
    // The renamed snapshot is found under its new name.
    EXPECT_EQ(searched("kumaran"), ids[2] + ",");

    // Emptying the index makes it out of step; apply_bill_search_index must notice this and fill
    // it again.
    exec("DELETE FROM bills_search");
    ASSERT_TRUE(db::apply_bill_search_index(conn()).ok());
    // After the refill the index holds one row for every row in bills, including the soft-deleted
    // one.
    EXPECT_EQ(count("SELECT count(*) FROM bills_search"), count("SELECT count(*) FROM bills"));
    compare("filled afresh");
    // Rows that name other bills than their rowids hold are out of step too.
    exec("UPDATE bills_search SET bill_id = 'elsewhere' WHERE rowid = (SELECT max(rowid) FROM bills_search)");
    ASSERT_TRUE(db::apply_bill_search_index(conn()).ok());
    compare("renumbered");
}

// Pieces are three-character windows counted in characters, not bytes ("José" gives "Jos" and
// "osé"), and a repeated window is kept once ("aaaa"). Each piece is wrapped in double quotes,
// with inner quotes doubled. Windows holding % or _ are left out; in "12%45" and "55_12" every
// window holds one, so no piece remains.
TEST(BillSearchPieces, ThreeCharactersInARowQuotedOnce) {
    struct Case {
        std::string text;
        std::vector<std::string> pieces;
    };
    const std::vector<Case> cases = {
        {"ab", {}},
        {"abc", {"\"abc\""}},
        {"aaaa", {"\"aaa\""}},
        {"José", {"\"Jos\"", "\"osé\""}},
        {"éÉé", {"\"éÉé\""}},
        {"a\"bc", {"\"a\"\"b\"", "\"\"\"bc\""}},
        {"12%45", {}},
        {"55_12", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(trigram_phrases(c.text), c.pieces) << c.text;
}

TEST_F(Bills, BatchesForProductListsEveryLiveBatchWithPacksAndDays) {
    // Ten base units a pack.
    std::string p = product("Insulin", 10);
    // Two packs are stocked, and an adjustment below adds 5 base units, making A 25 units: 2 packs
    // and 5 loose.
    std::string a = stock(p, "A", 2, "100", "12", "2031-05-01");
    std::string b = stock(p, "B", 1, "90", "5", "2030-01-01");
    exec("INSERT INTO stock_ledger (id, branch_id, product_id, batch_id, ref_type, ref_id, qty_delta, at, created_at) "
         "VALUES ('adj', '" + branch_id + "', '" + p + "', '" + a + "', 'ADJUSTMENT', 'x', 5, '2026-01-01', "
         "'2026-01-01')");
    std::string yesterday = text("SELECT date('now', '-1 day')");
    // Already expired, yet still listed, with days_to_expiry −1.
    std::string c = stock(p, "C", 1, "90", "5", yesterday);
    allow_negative_stock(true);
    // Two packs of 10 taken from B's 10 units leaves −10: −1 pack and 0 loose.
    bill(Json::array({bill_line(p, 2, {{"batch_id", b}})}));  // B goes to -10
    Json rows = ok("batches_for_product", {{"productId", p}});
    // The rows come by expiry date: C (yesterday), then B (2030), then A (2031).
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0]["batch_id"], c);
    EXPECT_EQ(rows[0]["days_to_expiry"], -1);
    EXPECT_EQ(join(rows[1], {"batch_no", "expiry_date", "mrp", "gst_rate", "stock_base", "stock_packs", "stock_loose"}),
              "B|2030-01-01|90|5|-10|-1|0");
    EXPECT_EQ(join(rows[2], {"batch_no", "stock_base", "stock_packs", "stock_loose"}), "A|25|2|5");
    // Each row carries 9 fields.
    EXPECT_EQ(rows[2].size(), 9u);
    // A factor stored as 0 counts as 1.
    exec("UPDATE products SET conv_pack_to_base = 0 WHERE id = '" + p + "'");
    // With the factor read as 1, A's 25 base units are 25 packs.
    EXPECT_EQ(ok("batches_for_product", {{"productId", p}})[2]["stock_packs"], 25);
    // An unknown product gives an empty list, not an error.
    EXPECT_EQ(ok("batches_for_product", {{"productId", "nothing"}}), Json::array());
}

// An expiry text that is not a date (left by an older version or typed into
// the file) gives an unknown days-to-expiry, not 0, sorts after every
// readable date and never fails the list.
TEST_F(Bills, BatchesForProductListsUnreadableExpiryLastWithUnknownDays) {
    std::string p = product("Amoxicillin");
    struct Case {
        const char* batch_no;
        // Fixture-stocked rows are overwritten directly with these texts.
        const char* expiry;  // stored as it is, bypassing the entry checks
        bool readable;
    };
    const Case cases[] = {
        {"BLANK", "", false},
        {"LATE", "2031-05-01", true},
        {"WORD", "soon", false},
        {"MONTH13", "2030-13-01", false},
        {"SLASHED", "01/05/2030", false},
        {"EARLY", "2030-01-01", true},
    };
    int n = 0;
    for (const Case& c : cases) {
        std::string id = stock(p, c.batch_no, 1);
        // Creation times step by one second per case, so the unreadable dates have a fixed making
        // order to sort by.
        exec("UPDATE batches SET expiry_date = '" + std::string(c.expiry) + "', created_at = '2026-01-01T10:00:0" +
             std::to_string(n++) + "Z' WHERE id = '" + id + "'");
    }
    Json rows = ok("batches_for_product", {{"productId", p}});
    ASSERT_EQ(rows.size(), std::size(cases));
    std::vector<std::string> order;
    for (const Json& r : rows) order.push_back(r["batch_no"].get<std::string>());
    // Readable dates by date; the rest after them in the order they were made.
    EXPECT_EQ(order, (std::vector<std::string>{"EARLY", "LATE", "BLANK", "WORD", "MONTH13", "SLASHED"}));
    for (const Json& r : rows) {
        const std::string no = r["batch_no"];
        // Finds the case for this row by its batch number, since the rows come back in a different
        // order from the cases.
        const Case& c = *std::find_if(std::begin(cases), std::end(cases), [&](const Case& k) { return no == k.batch_no; });
        SCOPED_TRACE(no);
        EXPECT_EQ(r["expiry_date"], c.expiry);
        EXPECT_EQ(r["stock_base"], 1);
        if (c.readable) {
            // The expected days are computed in SQL as julianday(expiry) − julianday(now), cast to
            // an integer.
            EXPECT_EQ(r["days_to_expiry"],
                      count(std::string("SELECT CAST(julianday('") + c.expiry + "') - julianday('now') AS INTEGER)"));
        } else {
            EXPECT_TRUE(r["days_to_expiry"].is_null()) << r.dump();
        }
    }
}

TEST_F(Bills, GetBillOfUnknownIdIsNullAndDoctorNameIsCurrent) {
    // An unknown id returns null rather than a refusal.
    EXPECT_TRUE(ok("get_bill", {{"id", "none"}}).is_null());
    std::string p = product("Pantoprazole");
    stock(p, "P1", 10);
    std::string d = doctor("Dr. Old");
    std::string c = customer("Ravi", "27");
    Json b = bill(Json::array({bill_line(p, 1)}), {{"doctor_id", d}, {"customer_id", c}});
    // The doctor's name is changed after the bill is posted, and get_bill reports the new name.
    // The customer's name is also changed, but the bill keeps the snapshot it took at posting.
    exec("UPDATE doctors SET name = 'Dr. New' WHERE id = '" + d + "'");
    exec("UPDATE customers SET name = 'Ravi K' WHERE id = '" + c + "'");
    Json g = get(b["id"]);
    EXPECT_EQ(g["doctor_name"], "Dr. New");
    EXPECT_EQ(g["customer_name_snapshot"], "Ravi");
    Json w = bill(Json::array({bill_line(p, 1)}));
    // A bill with no doctor reads back with both the doctor's id and name as null.
    EXPECT_TRUE(get(w["id"])["doctor_id"].is_null());
    EXPECT_TRUE(get(w["id"])["doctor_name"].is_null());
}

// ---- cancellation ----------------------------------------------------------------------------

TEST_F(Bills, CancelPutsStockAndMoneyBackWhereTheyWere) {
    std::string p = product("Atorvastatin", 10);
    std::string q = product("Losartan");
    exec("UPDATE products SET hsn_code = '' WHERE id = '" + q + "'");  // an imported product without one
    std::string a = stock(p, "AT1", 5);
    std::string b = stock(q, "LS1", 5);
    std::string c = customer("Kiran", "27");
    // Stock per batch before the sale, to be compared after the cancellation.
    std::string before_stock = text("SELECT group_concat(batch_id || ':' || qty, ',') FROM (SELECT batch_id, "
                                    "SUM(qty_delta) qty FROM stock_ledger GROUP BY batch_id ORDER BY batch_id)");

    // 2 × 100 plus one pack of q comes to 336 with GST. The 100 received by UPI goes to the bank,
    // and 236 is left on the customer.
    Json sale = bill(Json::array({bill_line(p, 2, {{"pack_rate", "100"}}), bill_line(q, 1)}),
                     {{"customer_id", c}, {"payment_mode", "UPI"}, {"payment_received", "100"}});
    std::string id = sale["id"];
    EXPECT_EQ(legs_of(*this, id), "CUSTOMER:D236,BANK:D100,INCOME:C336");
    Json cancelled = ok("cancel_bill", {{"id", id}});
    expect_sound();
    EXPECT_EQ(cancelled["status"], "CANCELLED");
    // Cancelling clears the amount owed but keeps the grand total as it was.
    EXPECT_EQ(cancelled["credit_due"], "0");
    EXPECT_EQ(cancelled.size(), 33u);
    EXPECT_EQ(cancelled["grand_total"], sale["grand_total"]);
    EXPECT_NE(cancelled["updated_at"], sale["updated_at"]);
    // The cancel legs mirror the sale's legs in the same order, each with debit and credit
    // swapped.
    EXPECT_EQ(legs_of(*this, id, "SALE_CANCEL"), "CUSTOMER:C236,BANK:C100,INCOME:D336");
    EXPECT_EQ(text("SELECT group_concat(batch_id || ':' || qty, ',') FROM (SELECT batch_id, SUM(qty_delta) qty FROM "
                   "stock_ledger GROUP BY batch_id ORDER BY batch_id)"),
              before_stock);
    std::string bill_no = sale["bill_no"];
    // One cancelling stock row per line, stamped with the cancel's updated_at and no user.
    EXPECT_EQ(count("SELECT COUNT(*) FROM stock_ledger WHERE ref_type = 'SALE_CANCEL' AND ref_id = '" + id +
                    "' AND notes = 'Bill " + bill_no + " CANCELLED' AND at = '" +
                    cancelled["updated_at"].get<std::string>() + "' AND user_id IS NULL"),
              2);
    // Two packs × 10 = 20 base units go back at 100 / 10 = 10 each.
    EXPECT_EQ(text("SELECT qty_delta || '|' || rate FROM stock_ledger WHERE ref_type = 'SALE_CANCEL' AND batch_id = '" +
                   a + "'"),
              "20|10");
    // Only the customer leg carries the party id.
    EXPECT_EQ(count("SELECT COUNT(*) FROM account_ledger WHERE ref_type = 'SALE_CANCEL' AND notes = 'Bill " + bill_no +
                    " CANCELLED' AND party_id IS " + "'" + c + "'"),
              1);
    EXPECT_EQ(text("SELECT action FROM audit_log WHERE row_id = '" + id + "' ORDER BY rowid DESC LIMIT 1"), "CANCEL");
    // A cancelled bill stays readable with its lines.
    Json g = get(id);
    EXPECT_EQ(g["status"], "CANCELLED");
    ASSERT_EQ(g["lines"].size(), 2u);
    // Each line carries its own product's HSN code, blank where the product has none.
    EXPECT_EQ(g["lines"][0]["hsn_code"], "3004");
    EXPECT_EQ(g["lines"][1]["hsn_code"], "");
    // A's five packs of 10 are back to 50 units.
    EXPECT_EQ(on_hand(a), 50);
    EXPECT_EQ(on_hand(b), 5);

    // A zero bill (no ledger rows) still cancels.
    Json zero = bill(Json::array({bill_line(q, 1, {{"pack_rate", "0"}})}));
    EXPECT_EQ(ok("cancel_bill", {{"id", zero["id"]}})["status"], "CANCELLED");
    expect_sound();
}

TEST_F(Bills, CancelRefusalsInTheirOrder) {
    std::string p = product("Dolo");
    stock(p, "D1", 100);
    auto sale = [&]() { return bill(Json::array({bill_line(p, 1)}))["id"].get<std::string>(); };
    // Each of these bills is later given exactly one reason that blocks its cancellation; twice is
    // cancelled first.
    std::string returned = sale(), irn = sale(), ewb = sale(), twice = sale();
    std::string free_after = sale();
    // A credit bill a receipt has settled in part.
    std::string ravi = customer("Ravi Kumar");
    std::string allocated =
        bill(Json::array({bill_line(p, 1)}), {{"customer_id", ravi}, {"payment_mode", "CREDIT"}})["id"];
    // This customer's only bill is the credit one, so the receipt of 1 is allocated to it.
    ok("create_receipt", {{"input", {{"customer_id", ravi}, {"amount", "1"}, {"payment_mode", "CASH"}}}});
    std::string now = now_timestamp();
    // The return names the bill it returns in the original_bill_id field of its notes JSON.
    exec("INSERT INTO bills (id, branch_id, bill_no, bill_date, bill_type, status, notes, created_at, updated_at) "
         "VALUES ('ret-1', '" + branch_id + "', 'RET/1', '2026-01-01', 'RETURN', 'POSTED', '{\"original_bill_id\":\"" +
         returned + "\",\"lines\":[]}', '" + now + "', '" + now + "')");
    // A soft-deleted return does not block.
    exec("INSERT INTO bills (id, branch_id, bill_no, bill_date, bill_type, status, notes, created_at, updated_at, "
         "deleted_at) VALUES ('ret-2', '" + branch_id + "', 'RET/2', '2026-01-01', 'RETURN', 'POSTED', "
         "'{\"original_bill_id\":\"" + free_after + "\"}', '" + now + "', '" + now + "', '" + now + "')");
    // Inserts an e-invoice or e-way record for a bill with the given status.
    auto record = [&](const char* table, const std::string& rid, const std::string& bill_id, const char* status) {
        exec(std::string("INSERT INTO ") + table + " (id, branch_id, bill_id, bill_no, status, created_at) VALUES ('" +
             rid + "', '" + branch_id + "', '" + bill_id + "', 'n', '" + status + "', '" + now + "')");
    };
    record("einvoice_records", "e1", irn, "GENERATED");
    // FAILED and CANCELLED records, and the soft-deleted return, are all attached to free_after;
    // the final cancel shows that none of them blocks.
    record("einvoice_records", "e2", free_after, "FAILED");
    record("einvoice_records", "e3", free_after, "CANCELLED");
    record("eway_bill_records", "w1", ewb, "GENERATED");
    record("eway_bill_records", "w2", free_after, "CANCELLED");
    ok("cancel_bill", {{"id", twice}});
    expect_sound();

    struct Case {
        std::string id;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"missing", "not found: Bill not found"},
        {"ret-1", "validation: Only sale bills can be cancelled"},
        {twice, "validation: Bill is already cancelled"},
        {returned, "validation: A sales return has already been posted against this bill — it can no longer be "
                   "cancelled."},
        {allocated, "validation: A receipt has been allocated against this bill. Cancel that receipt first "
                    "(Accounting → Receipts), then cancel the bill."},
        {irn, "validation: An IRN is registered for this bill. Cancel the IRN first (invoice page → Cancel IRN), then "
              "cancel the bill."},
        {ewb, "validation: An e-way bill is active for this bill. Cancel it first (invoice page → Cancel EWB), then "
              "cancel the bill."},
    };
    // Each refusal leaves the bill invariants intact, which bill_invariant_failures reports as an
    // empty string.
    for (const Case& c : cases) {
        expect_refused("cancel_bill", {{"id", c.id}}, c.message);
        EXPECT_EQ(bill_invariant_failures(conn()), "");
    }
    EXPECT_EQ(ok("cancel_bill", {{"id", free_after}})["status"], "CANCELLED");
    expect_sound();
}

// ---- amendment: the replaced bill cancelled and the new one posted together ----------------

// Every figure an amendment could move: bill states, stock per batch, money
// per party, the number series and the row counts.
std::string figures(BillStore& t) {
    // Joins the book footprint with each bill's status and amount due by bill number, the stock
    // per batch, and the debit and credit sums per party. Two calls that give equal strings mean
    // none of these figures moved.
    return book_footprint(t.conn()) + " | " +
           t.text("SELECT COALESCE(group_concat(x, ','), '') FROM (SELECT bill_no || ':' || status || ':' || "
                  "credit_due AS x FROM bills ORDER BY bill_no)") +
           " | " +
           t.text("SELECT COALESCE(group_concat(x, ','), '') FROM (SELECT batch_id || ':' || SUM(qty_delta) AS x "
                  "FROM stock_ledger GROUP BY batch_id ORDER BY batch_id)") +
           " | " +
           t.text("SELECT COALESCE(group_concat(x, ','), '') FROM (SELECT party_type || ':' || "
                  "COALESCE(party_id, '') || ':' || dec_sum(debit) || ':' || dec_sum(credit) AS x FROM "
                  "account_ledger GROUP BY party_type, party_id ORDER BY party_type, party_id)");
}

TEST_F(Bills, AmendmentCancelsTheOldBillAndPostsTheNewOneTogether) {
    std::string p = product("Cetirizine 10", 10);
    // Ten tablets a pack, so 5 packs are 50 tablets, and the old bill takes all of them.
    std::string batch = stock(p, "CZ10", 5);  // 50 tablets
    std::string c = customer("Asha");
    Json old = bill(Json::array({bill_line(p, 5)}), {{"customer_id", c}, {"payment_mode", "CREDIT"}});
    ASSERT_EQ(on_hand(batch), 0);

    // The whole batch went on the old bill: the new one can only be posted
    // because the old bill's stock is back before its lines are checked.
    Json amended = bill(Json::array({bill_line(p, 4)}),
                        {{"customer_id", c}, {"payment_mode", "CREDIT"}, {"replaces_bill_id", old["id"]}});
    EXPECT_EQ(amended["status"], "POSTED");
    EXPECT_NE(amended["bill_no"], old["bill_no"]);
    Json was = get(old["id"]);
    EXPECT_EQ(was["status"], "CANCELLED");
    EXPECT_EQ(was["credit_due"], "0");
    // The old bill's 50 come back and the new 4 packs take 40, leaving 10.
    EXPECT_EQ(on_hand(batch), 10);
    // The old credit bill's cancellation mirrors its sale: the customer is credited and income
    // debited by its grand total.
    EXPECT_EQ(legs_of(*this, old["id"], "SALE_CANCEL"), "CUSTOMER:C" + old["grand_total"].get<std::string>() +
                                                            ",INCOME:D" + old["grand_total"].get<std::string>());
    // The old bill's INSERT, then its CANCEL, then the new bill's INSERT.
    EXPECT_EQ(text("SELECT group_concat(action, ',') FROM (SELECT action FROM audit_log WHERE row_id IN ('" +
                   old["id"].get<std::string>() + "', '" + amended["id"].get<std::string>() + "') ORDER BY rowid)"),
              "INSERT,CANCEL,INSERT");
}

TEST_F(Bills, RefusedAmendmentLeavesTheOldBillPostedAndEveryFigureAsItWas) {
    std::string p = product("Cetirizine 10", 10);
    std::string h = product(ProductSpec{"Alprazolam", 10, "12", "H"});
    std::string batch = stock(p, "CZ10", 5);
    stock(h, "AL1", 5);
    strict_schedule_h(true);
    std::string c = customer("Asha");
    Json old = bill(Json::array({bill_line(p, 3)}), {{"customer_id", c}, {"payment_mode", "CREDIT"}});
    std::string old_id = old["id"];
    // settled takes 1 pack and stays posted throughout; its only role is to hold that stock.
    Json settled = bill(Json::array({bill_line(p, 1)}), {{"customer_id", c}, {"payment_mode", "CREDIT"}});
    // Cancelled at once, so its pack is back in stock and it can serve as an already-cancelled
    // target.
    std::string cancelled = bill(Json::array({bill_line(p, 1)}))["id"];
    ok("cancel_bill", {{"id", cancelled}});
    expect_sound();

    // Builds a credit bill for Asha that replaces the given bill.
    auto amend = [&](Json lines, const std::string& replaces) {
        return bill_input(std::move(lines),
                          {{"customer_id", c}, {"payment_mode", "CREDIT"}, {"replaces_bill_id", replaces}});
    };
    struct Case {
        const char* what;
        Json input;
        std::string message;
    };
    // CZ10's 5 packs less the old 3 and the settled 1 leave 1; with the old bill's 3 counted back,
    // 4 are available, so asking for 5 is refused. The remaining cases check that line checks and
    // the replaced bill's state are still enforced inside an amendment.
    const std::vector<Case> cases = {
        // 3 packs back from the old bill, 1 still on the settled one: 4 left.
        {"more than the batch holds even with the old bill's stock back", amend(Json::array({bill_line(p, 5)}), old_id),
         "validation: Line 1: only 4 strips left in one batch"},
        {"named batch short", amend(Json::array({bill_line(p, 5, {{"batch_id", batch}})}), old_id),
         "validation: Only 4 strips of batch CZ10 left"},
        {"schedule H details missing", amend(Json::array({bill_line(h, 1)}), old_id),
         "validation: Schedule H/H1 sale requires: doctor, prescription no., prescription date, patient name"},
        {"negative rate", amend(Json::array({bill_line(p, 1, {{"pack_rate", "-5"}})}), old_id),
         "validation: Line 1: pack rate cannot be negative"},
        {"replaced bill unknown", amend(Json::array({bill_line(p, 1)}), "no-such-bill"), "not found: Bill not found"},
        {"replaced bill already cancelled", amend(Json::array({bill_line(p, 1)}), cancelled),
         "validation: Bill is already cancelled"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Taken afresh before each case, so one refusal's effect cannot mask another's.
        std::string before = figures(*this);
        expect_bill_refused(c.input, c.message);
        EXPECT_EQ(figures(*this), before);
        EXPECT_EQ(get(old_id)["status"], "POSTED");
    }
    // A receipt settling the replaced bill blocks the amendment as it blocks
    // a cancellation.
    ok("create_receipt", {{"input", {{"customer_id", c}, {"amount", "1"}, {"payment_mode", "CASH"}}}});
    // Whichever bill the receipt was allocated to is the one the amendment then tries to replace.
    std::string settled_first = text("SELECT bill_id FROM receipt_allocations LIMIT 1");
    std::string before = figures(*this);
    expect_bill_refused(amend(Json::array({bill_line(p, 1)}), settled_first),
                        "validation: A receipt has been allocated against this bill. Cancel that receipt first "
                        "(Accounting → Receipts), then cancel the bill.");
    EXPECT_EQ(figures(*this), before);
    (void)settled;
}

}  // namespace
}  // namespace tamro::testing
