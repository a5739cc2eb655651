// Receipts, payments, expenses, journal vouchers and post-dated cheques
// through the command layer on a real store, every invariant of the books
// checked after each step, refused or not.
#include <gtest/gtest.h>

#include <random>

#include "accounts_fixture.h"
#include "domain/accounts/payment_modes.h"

namespace tamro::testing {
namespace {

// The fixture adds no members: every helper below (customer, credit_bill, step, ok, legs, due,
// allocations, expect_refused, count, text) comes from AccountsStore.
struct Vouchers : AccountsStore {};

// Credit bills, the receipt that settles them oldest first, a return on a
// settled bill, the bill that cannot be cancelled while a receipt holds it,
// and each voucher cancelled; cheques cleared both ways, bounced, cancelled.
TEST_F(Vouchers, ScenarioThroughSalesAndVouchers) {
    std::string asha = customer("Asha Patil");
    // Two bills share the same date and the third is a day later. Settling by date, then by
    // creation, puts 300 before 500 and the 400 bill last, so a receipt of 1000 pays 300 + 500 and
    // 200 of the 400.
    Json b300 = credit_bill(asha, "300", "2026-03-01");
    Json b500 = credit_bill(asha, "500", "2026-03-01");
    Json b400 = credit_bill(asha, "400", "2026-03-02");

    // The mode is given in lower case as "cash"; the stored receipt reports it as CASH.
    Json r = step("create_receipt", {{"input", receipt_input(asha, "1000", "cash")}});
    EXPECT_EQ(join(r, {"amount", "payment_mode", "status", "customer_name"}), "1000|CASH|POSTED|Asha Patil");
    EXPECT_EQ(r.at("receipt_no").get<std::string>().rfind("RCT/", 0), 0u);
    // Worked: 1000 − 300 = 700, then 700 − 500 = 200, then 400 − 200 leaves 200 due on the last
    // bill.
    EXPECT_EQ(due(b300.at("id")) + "," + due(b500.at("id")) + "," + due(b400.at("id")), "0,0,200");
    EXPECT_EQ(allocations(r.at("id")), "300,500,200");
    // Each leg reads party:side plus amount. The receipt credits the customer 1000 and debits cash
    // 1000, so the ledger balances.
    EXPECT_EQ(legs("RECEIPT", r.at("id")), "CUSTOMER:C1000,CASH:D1000");
    // The ledger notes are ordered by created_at, then id, so the cash leg's note comes before the
    // customer leg's note.
    EXPECT_EQ(text("SELECT group_concat(notes, '|') FROM (SELECT notes FROM account_ledger WHERE ref_id = '" +
                   r.at("id").get<std::string>() + "' ORDER BY created_at, id)"),
              "Receipt " + r.at("receipt_no").get<std::string>() + " via CASH|Receipt " +
                  r.at("receipt_no").get<std::string>() + " from customer");
    // Exactly one audit row is expected for the receipt insert. The bills created above are in
    // another table and are not counted.
    EXPECT_EQ(count("SELECT COUNT(*) FROM audit_log WHERE table_name = 'receipts' AND action = 'INSERT'"), 1);

    // A return on the settled 500 bill is refunded in cash: nothing is owed on it.
    std::string line500 = get(b500.at("id")).at("lines").at(0).at("id");
    // One pack of the settled 500 bill's first line is returned. Because nothing is owed on that
    // bill, the expected legs take 500 from CASH rather than from the customer's account.
    Json ret = step("create_sales_return",
                    {{"input", {{"original_bill_id", b500.at("id")},
                                {"lines", Json::array({{{"original_line_id", line500}, {"return_pack_qty", 1}}})}}}});
    EXPECT_EQ(legs("SALE_RETURN", ret.at("id")), "CASH:C500,INCOME:D500");

    // The message is compared in full, arrow included. Any change to its wording breaks this
    // check.
    expect_refused("cancel_bill", {{"id", b300.at("id")}},
                   "validation: A receipt has been allocated against this bill. Cancel that receipt first (Accounting → "
                   "Receipts), then cancel the bill.");
    Json rc = step("cancel_receipt", {{"id", r.at("id")}});
    EXPECT_EQ(rc.at("status"), "CANCELLED");
    // Cancelling the receipt gives back exactly what it took: each bill is back to its full total
    // and no allocation rows remain.
    EXPECT_EQ(due(b300.at("id")) + "," + due(b500.at("id")) + "," + due(b400.at("id")), "300,500,400");
    EXPECT_EQ(count("SELECT COUNT(*) FROM receipt_allocations"), 0);
    // The cancel posts under its own ref type, RECEIPT_CANCEL, with each side of the original legs
    // swapped.
    EXPECT_EQ(legs("RECEIPT_CANCEL", r.at("id")), "CUSTOMER:D1000,CASH:C1000");
    expect_refused("cancel_receipt", {{"id", r.at("id")}}, "validation: Receipt already cancelled");
    // Once the receipt holding it is cancelled, the same bill cancel that was refused above now
    // succeeds.
    step("cancel_bill", {{"id", b300.at("id")}});

    // The mixed-case mode "Cheque" puts the payment's other leg on BANK, in line with
    // ledger_party_for_payment_mode in VoucherModeRules.
    Json p = step("create_payment", {{"input", payment_input(supplier_id, "500", "Cheque")}});
    EXPECT_EQ(legs("PAYMENT", p.at("id")), "SUPPLIER:D500,BANK:C500");
    EXPECT_EQ(step("cancel_payment", {{"id", p.at("id")}}).at("status"), "CANCELLED");
    EXPECT_EQ(legs("PAYMENT_CANCEL", p.at("id")), "SUPPLIER:C500,BANK:D500");
    expect_refused("cancel_payment", {{"id", p.at("id")}}, "validation: Payment already cancelled");

    // Blanks around the amount and the category are trimmed. The category and the mode are stored
    // in upper case.
    Json e = step("create_expense", {{"input", expense_input(" 1500 ", " rent ", "upi")}});
    // substr(0, 18) keeps "1500|RENT|UPI|EXP/" (4+1+4+1+3+1+4 characters), so only the voucher
    // number's prefix is checked, not its running part.
    EXPECT_EQ(join(e, {"amount", "category", "payment_mode", "voucher_no"}).substr(0, 18), "1500|RENT|UPI|EXP/");
    EXPECT_EQ(legs("EXPENSE", e.at("id")), "BANK:C1500,EXPENSE:D1500");
    step("cancel_expense", {{"id", e.at("id")}});
    EXPECT_EQ(legs("EXPENSE_CANCEL", e.at("id")), "BANK:D1500,EXPENSE:C1500");
    expect_refused("cancel_expense", {{"id", e.at("id")}}, "validation: Expense already cancelled");

    // A balanced pair: the customer line debits 50 and the " cash " line credits 50. The cash
    // line's type has blanks around it and carries the party id "till-1".
    Json j = step("create_journal_voucher",
                  {{"input", journal_input(Json::array({jline("customer", asha, "50", nullptr),
                                                         jline(" cash ", "till-1", nullptr, "50")}),
                                           "Cash short")}});
    EXPECT_EQ(j.at("total_amount"), "50");
    EXPECT_EQ(j.at("lines").at(0).at("party_name"), "Asha Patil");
    // The id given for the cash line is not kept; only the customer line resolves to a named
    // party.
    EXPECT_TRUE(j.at("lines").at(1).at("party_id").is_null());
    EXPECT_EQ(legs("JOURNAL", j.at("id")), "CUSTOMER:D50,CASH:C50");
    Json jc = step("cancel_journal_voucher", {{"id", j.at("id")}});
    EXPECT_EQ(jc.at("status"), "CANCELLED");
    // A cancelled voucher still returns both of its lines.
    EXPECT_EQ(jc.at("lines").size(), 2u);
    EXPECT_EQ(legs("JOURNAL_CANCEL", j.at("id")), "CUSTOMER:C50,CASH:D50");
    // Unlike the other vouchers, this message does not name the voucher type.
    expect_refused("cancel_journal_voucher", {{"id", j.at("id")}}, "validation: Already cancelled");

    // Cheques: a received one clears into a receipt that settles the oldest
    // open bill; an issued one into a payment; one bounces, one is cancelled.
    Json in = step("create_pdc", {{"input", pdc_input("100200", " received ", "customer", asha, "450")}});
    // Cheque types and party types are accepted in any case and with blanks around them: "
    // received " and "customer" above, "ISSUED" and "SUPPLIER" here.
    Json out = step("create_pdc", {{"input", pdc_input("900100", "ISSUED", "SUPPLIER", supplier_id, "1200")}});
    Json bounce = step("create_pdc", {{"input", pdc_input("100201", "RECEIVED", "CUSTOMER", asha, "75")}});
    Json drop = step("create_pdc", {{"input", pdc_input("100202", "RECEIVED", "CUSTOMER", asha, "80")}});
    // The 300 bill is cancelled by now, so the oldest open bill is the 500 one. Clearing 450
    // leaves 50 due on it, and the sales return did not reduce that due.
    Json cleared = step("pdc_mark_cleared", {{"id", in.at("id")}});
    EXPECT_EQ(join(cleared, {"status", "party_name"}), "CLEARED|Asha Patil");
    EXPECT_TRUE(cleared.at("payment_id").is_null());
    Json cr = ok("get_receipt", {{"id", cleared.at("receipt_id")}});
    // The receipt made by clearing carries mode CHEQUE, the cheque number as its reference, and a
    // note naming the cheque.
    EXPECT_EQ(join(cr, {"amount", "payment_mode", "payment_ref", "notes"}), "450|CHEQUE|100200|PDC 100200 cleared");
    EXPECT_EQ(due(b500.at("id")) + "," + due(b400.at("id")), "50,400");
    Json paid = step("pdc_mark_cleared", {{"id", out.at("id")}});
    EXPECT_EQ(legs("PAYMENT", paid.at("payment_id")), "SUPPLIER:D1200,BANK:C1200");
    // A reason that is only blanks is stored as null. cleared_at is filled on a bounce as well.
    Json bounced = step("pdc_mark_bounced", {{"id", bounce.at("id")}, {"reason", "  "}});
    EXPECT_TRUE(bounced.at("bounce_reason").is_null());
    EXPECT_FALSE(bounced.at("cleared_at").is_null());
    EXPECT_EQ(step("pdc_cancel", {{"id", drop.at("id")}}).at("status"), "CANCELLED");

    // Every final status refuses every change; an unknown id too.
    for (const Json& c : {in, out, bounce, drop, Json{{"id", "no-such-cheque"}}}) {
        SCOPED_TRACE(c.at("id").get<std::string>());
        const bool known = c.contains("status");
        expect_refused("pdc_mark_cleared", {{"id", c.at("id")}},
                       known ? "validation: Cheque is not PENDING — cannot clear" : "not found: Cheque not found");
        expect_refused("pdc_mark_bounced", {{"id", c.at("id")}}, "validation: Cheque is not PENDING — cannot mark bounced");
        // An unknown id gets the same validation messages as a cheque in a final status when
        // bounced or cancelled.
        expect_refused("pdc_cancel", {{"id", c.at("id")}}, "validation: Only PENDING cheques can be cancelled");
    }
    // Worked: receipt, payment, expense and journal voucher each log one create and one cancel, 4
    // × 2 = 8. Bills, returns and cheques fall outside these four tables.
    EXPECT_EQ(count("SELECT COUNT(*) FROM audit_log WHERE table_name IN ('receipts', 'payments', 'expenses', "
                    "'journal_vouchers')"),
              8);  // each create and cancel of the four voucher types; cheques write none
}

// First in, first out with the receipt's stored (rounded) amount: the share,
// the allocation and the bill's reduction are one exact amount, so
// cancelling gives back exactly what was taken.
TEST_F(Vouchers, SettlementTable) {
    // received is an amount already taken on the bill when it was made; empty means nothing was
    // taken.
    struct Bill {
        std::string total, date, received;
    };
    // amount is the receipt as typed; stored is what create_receipt returns after rounding to two
    // places.
    struct Case {
        const char* name;
        std::vector<Bill> bills;
        std::string amount;
        std::string stored;
        std::string dues_after;    // each bill's credit_due, in bill order
        std::string allocations;   // in bill order
        // Debit minus credit, so a negative value means the customer is in credit.
        std::string customer_net;  // the customer's ledger balance after the receipt
    };
    // Worked: 251 with 0.99 received leaves 250.01 due. 250.005 rounds half to even to 250.00,
    // which leaves 0.01 due and a net of 251 − 0.99 − 250 = 0.01. 100.005 rounds to 100.00, which
    // settles exactly the 100 bill, so the 50 bill gets no 0.00 allocation.
    const Case cases[] = {
        {"oldest date first, then oldest created",
         {{"300", "2026-03-01", ""}, {"500", "2026-03-01", ""}, {"400", "2026-03-02", ""}},
         "1000", "1000", "0,0,200", "300,500,200", "200"},
        {"more than is owed stays on account", {{"250", "2026-03-01", ""}, {"350", "2026-03-02", ""}},
         "1000", "1000", "0,0", "250,350", "-400"},
        {"no open bill", {}, "75.50", "75.50", "", "<null>", "-75.50"},
        {"a bill dated later but listed first is settled last",
         {{"100", "2026-03-05", ""}, {"100", "2026-03-01", ""}}, "150", "150", "50,0", "100,50", "50"},
        {"rounded before settling: a paisa is never lost", {{"251", "2026-03-01", "0.99"}}, "250.005", "250.00",
         "0.01", "250.00", "0.01"},
        {"rounded before settling: no zero allocation", {{"100", "2026-03-01", ""}, {"50", "2026-03-02", ""}},
         "100.005", "100.00", "0.00,50", "100.00", "50"},
        {"rounded half to even", {{"500", "2026-03-01", ""}}, "99.999", "100.00", "400.00", "100.00", "400.00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own customer named after the case, so ledgers, bills and allocations
        // from earlier cases never mix in.
        std::string cust = customer(std::string("Customer ") + c.name);
        std::vector<std::string> bills;
        for (const Bill& b : c.bills) bills.push_back(credit_bill(cust, b.total, b.date, b.received).at("id"));
        std::vector<std::string> before;
        for (const auto& id : bills) before.push_back(due(id));
        Json r = step("create_receipt", {{"input", receipt_input(cust, c.amount)}});
        EXPECT_EQ(r.at("amount"), c.stored);
        std::string dues;
        // Dues are joined in bill order. With no bills the string stays empty, matching the "" of
        // the no-open-bill case.
        for (const auto& id : bills) dues += (dues.empty() ? "" : ",") + due(id);
        EXPECT_EQ(dues, c.dues_after);
        EXPECT_EQ(allocations(r.at("id")), c.allocations);
        // The customer's balance is compared through dec_cmp, which the test expects to return 0
        // when the two amounts are equal.
        EXPECT_EQ(count("SELECT dec_cmp((SELECT dec_sub(dec_sum(debit), dec_sum(credit)) FROM account_ledger WHERE "
                        "party_type = 'CUSTOMER' AND party_id = '" + cust + "'), '" + c.customer_net + "')"),
                  0);
        step("cancel_receipt", {{"id", r.at("id")}});
        for (size_t i = 0; i < bills.size(); ++i)
            EXPECT_EQ(count("SELECT dec_cmp('" + due(bills[i]) + "', '" + before[i] + "')"), 0) << "bill " << i;
        // The bills are cancelled only after their receipt is, since a bill holding an allocation
        // refuses cancellation.
        for (const auto& id : bills) step("cancel_bill", {{"id", id}});
    }
}

// A plain TEST with no store: both mapping functions are called directly.
TEST(VoucherModeRules, VoucherAndBillRules) {
    struct Case {
        const char* mode;
        const char* voucher;
        const char* bill;
    };
    // Vouchers map only a mode equal to "CASH", ignoring case, to CASH. "CASH " with a trailing
    // blank goes to BANK, and so does every other mode. Bills map only CARD and UPI to BANK and
    // every other mode, CREDIT and COD included, to CASH.
    const Case cases[] = {
        {"CASH", "CASH", "CASH"}, {"cash", "CASH", "CASH"},   {"CASH ", "BANK", "CASH"}, {"CHEQUE", "BANK", "CASH"},
        {"CARD", "BANK", "BANK"}, {"UPI", "BANK", "BANK"},    {"BANK", "BANK", "CASH"},  {"MIXED", "BANK", "CASH"},
        {"CREDIT", "BANK", "CASH"}, {"COD", "BANK", "CASH"},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(ledger_party_for_payment_mode(c.mode), c.voucher) << c.mode;
        EXPECT_STREQ(cash_or_bank_party(c.mode), c.bill) << c.mode;
    }
}

}  // namespace
}  // namespace tamro::testing
