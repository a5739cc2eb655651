// The books' guards on what is sent: impossible business dates, stock taken
// below nothing by a purchase return or a write-off, one reference recorded
// on two vouchers, and unbounded rates and texts. Each case is the
// reproduction as sent, the refusal in the user's words, and the books as
// they were.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bill_fixture.h"
#include "fault_vfs.h"

namespace tamro::testing {
namespace {

// Fixture holding one product, one stocked batch of it and one customer, created afresh before
// every test; the supplier_id the tests use comes from BillStore.
struct Integrity : BillStore {
    std::string p, batch, customer_id;

    void SetUp() override {
        BillStore::SetUp();
        // A fatal failure in the base setup ends SetUp here, so no product, stock or customer is
        // made on a store that did not open.
        if (HasFatalFailure()) return;
        // The second argument is kept beside the stock of 5 below, which the note reads as 50
        // tabs; the cases here refuse inputs before any quantity matters.
        p = product("Cetirizine 10", 10);
        batch = stock(p, "CZ10", 5);  // 50 tabs
        customer_id = customer("Asha");
    }

    // `base` with `key` set to `value`.
    static Json with(Json base, const std::string& key, const Json& value) {
        // `base` is taken by value, so the shared inputs such as bill_in stay unchanged from one
        // case to the next.
        base[key] = value;
        return base;
    }
    // A balanced journal, 10 debited to cash and 10 credited to the customer, so a refusal of it
    // in the date test can only come from the date.
    Json journal_input() const {
        return {{"narration", "Write-off"},
                {"lines", Json::array({{{"party_type", "CASH"}, {"debit", "10"}},
                                       {{"party_type", "CUSTOMER"}, {"party_id", customer_id}, {"credit", "10"}}})}};
    }

    // One refused command: a label for the trace, the command name, the input sent as "input", and
    // the exact message expected.
    struct Case {
        std::string what;
        std::string command;
        Json input;
        std::string message;
    };
    // Runs every case in turn; the trace names the failing case, and after each refusal the bill
    // invariants are checked too, so a refusal that left a partial bill behind is reported against
    // that case.
    void expect_all_refused(const std::vector<Case>& cases) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            expect_refused(c.command, {{"input", c.input}}, c.message);
            EXPECT_EQ(bill_invariant_failures(conn()), "");
        }
    }
};

// Every dated command is sent a date that cannot exist or is not in YYYY-MM-DD form, each time
// with the command's own field name in the message.
TEST_F(Integrity, EveryBusinessDateMustBeARealCalendarDate) {
    // Minimal valid inputs, one per command; each case below changes only its date field, so
    // nothing else can cause the refusal.
    const Json bill_in = bill_input(Json::array({bill_line(p, 1)}));
    // 2026-02-29 in the invoice-date case is refused because 2026 is not a leap year, while
    // 2028-02-29 further down is accepted.
    const Json grn_in = grn_input(supplier_id, "INV-D1", Json::array({line(p, "NEW1", 1)}));
    const Json receipt_in = {{"customer_id", customer_id}, {"amount", "10"}, {"payment_mode", "CASH"}};
    const Json payment_in = {{"supplier_id", supplier_id}, {"amount", "10"}, {"payment_mode", "CASH"}};
    const Json expense_in = {{"category", "RENT"}, {"description", "Shop rent"}, {"amount", "10"},
                             {"payment_mode", "CASH"}};
    // The cheque date here is a real date; the cheque case swaps it for 2026-11-31, a day November
    // lacks.
    const Json pdc_in = {{"cheque_no", "000123"}, {"cheque_date", "2026-05-01"}, {"amount", "10"},
                         {"direction", "RECEIVED"}, {"party_type", "CUSTOMER"}, {"party_id", customer_id}};
    const Json estimate_in = {{"lines", Json::array({bill_line(p, 1)})}};
    const Json challan_in = {{"lines", Json::array({bill_line(p, 1)})}};
    // Takes one base unit off the fixture's batch, which holds enough, so only the adjustment date
    // can be refused.
    const Json adjustment_in = {{"reason", "DAMAGE"},
                                {"lines", Json::array({{{"product_id", p}, {"batch_id", batch}, {"delta_base", -1}}})}};
    const Json return_in = {{"supplier_id", supplier_id}, {"reason", "EXPIRY"},
                            {"lines", Json::array({{{"product_id", p}, {"batch_id", batch}, {"pack_qty", 1},
                                                    {"pack_rate", "50"}}})}};
    // Opening stock names a new batch number instead of an existing batch id, with its own expiry,
    // MRP and rate.
    const Json opening_in = {{"lines", Json::array({{{"product_id", p}, {"batch_no", "OP1"},
                                                     {"expiry_date", "2030-01-31"}, {"mrp", "150"},
                                                     {"pack_rate", "100"}, {"pack_qty", 1}}})}};
    expect_all_refused({
        {"bill month 13", "create_bill", with(bill_in, "bill_date", "2026-13-45"),
         "validation: Bill date must be a date (YYYY-MM-DD)"},
        {"bill 30 February", "create_bill", with(bill_in, "bill_date", "2026-02-30"),
         "validation: Bill date must be a date (YYYY-MM-DD)"},
        {"bill date written day first", "create_bill", with(bill_in, "bill_date", "13/04/2026"),
         "validation: Bill date must be a date (YYYY-MM-DD)"},
        {"prescription date", "create_bill", with(bill_in, "prescription_date", "2026-04-31"),
         "validation: Prescription date must be a date (YYYY-MM-DD)"},
        {"supplier invoice date", "create_grn", with(grn_in, "supplier_invoice_date", "2026-02-29"),
         "validation: Invoice date must be a date (YYYY-MM-DD)"},
        {"receipt", "create_receipt", with(receipt_in, "receipt_date", "2026-00-10"),
         "validation: Receipt date must be a date (YYYY-MM-DD)"},
        {"payment", "create_payment", with(payment_in, "payment_date", "2026-06-31"),
         "validation: Payment date must be a date (YYYY-MM-DD)"},
        {"expense", "create_expense", with(expense_in, "expense_date", "yesterday"),
         "validation: Expense date must be a date (YYYY-MM-DD)"},
        {"journal", "create_journal_voucher", with(journal_input(), "voucher_date", "2026-4-1"),
         "validation: Voucher date must be a date (YYYY-MM-DD)"},
        {"cheque", "create_pdc", with(pdc_in, "cheque_date", "2026-11-31"),
         "validation: Cheque date must be a date (YYYY-MM-DD)"},
        {"estimate", "create_estimate", with(estimate_in, "estimate_date", "2026-13-01"),
         "validation: Estimate date must be a date (YYYY-MM-DD)"},
        {"estimate valid till", "create_estimate", with(estimate_in, "valid_till", "2026-09-31"),
         "validation: Valid till must be a date (YYYY-MM-DD)"},
        {"challan", "create_delivery_challan", with(challan_in, "dc_date", "2026-02-30"),
         "validation: Challan date must be a date (YYYY-MM-DD)"},
        {"adjustment", "create_stock_adjustment", with(adjustment_in, "adjustment_date", "2026-13-45"),
         "validation: Adjustment date must be a date (YYYY-MM-DD)"},
        {"purchase return", "create_purchase_return", with(return_in, "return_date", "2026-13-45"),
         "validation: Return date must be a date (YYYY-MM-DD)"},
        {"opening stock", "create_opening_stock", with(opening_in, "entry_date", "2026-13-45"),
         "validation: Entry date must be a date (YYYY-MM-DD)"},
    });
    // A real date is stored trimmed; none or blank is today.
    EXPECT_EQ(bill(Json::array({bill_line(p, 1)}), {{"bill_date", " 2028-02-29 "}})["bill_date"], "2028-02-29");
    // An empty bill_date falls back to the local date rather than being refused.
    EXPECT_EQ(bill(Json::array({bill_line(p, 1)}), {{"bill_date", ""}})["bill_date"], local_date());
    // No stored bill date breaks the four-digit, two-digit, two-digit shape, so none of the
    // refused dates reached the table.
    EXPECT_EQ(count("SELECT COUNT(*) FROM bills WHERE bill_date NOT GLOB "
                    "'[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]'"),
              0);
}

// Stock on hand: returns and write-offs may take a batch to zero but not below it, unless negative
// stock is allowed.
TEST_F(Integrity, PurchaseReturnAndWriteOffCannotTakeABatchBelowNothing) {
    // One pack a tab, five on hand.
    std::string syrup = product("Cough syrup");
    // Five packs of the syrup batch; every quantity below is counted against this 5.
    std::string held = stock(syrup, "SY1", 5);
    // Builds a purchase return to the fixture's supplier from the given lines.
    auto ret = [&](Json lines) {
        return Json{{"supplier_id", supplier_id}, {"reason", "EXPIRY"}, {"lines", std::move(lines)}};
    };
    // A return line of `packs` packs of the syrup batch at a pack rate of 50.
    auto ret_line = [&](int64_t packs) {
        return Json{{"product_id", syrup}, {"batch_id", held}, {"pack_qty", packs}, {"pack_rate", "50"}};
    };
    // A stock adjustment of `delta` base units on the syrup batch, with the given reason.
    auto adj = [&](const char* reason, int64_t delta) {
        return Json{{"reason", reason},
                    {"lines", Json::array({{{"product_id", syrup}, {"batch_id", held}, {"delta_base", delta}}})}};
    };
    // All four cases expect this one message, led by the product's name.
    const std::string over = "validation: Cough syrup: Qty must not exceed on-hand stock";
    // Two lines of 3 are refused although each alone fits, so the lines are summed per batch: 3 +
    // 3 = 6 > 5.
    expect_all_refused({
        {"return of 8 from 5", "create_purchase_return", ret(Json::array({ret_line(8)})), over},
        {"two lines of 3 from 5", "create_purchase_return", ret(Json::array({ret_line(3), ret_line(3)})), over},
        {"write-off of 103 from 5", "create_stock_adjustment", adj("EXPIRY_WRITEOFF", -103), over},
        {"damage of 6 from 5", "create_stock_adjustment", adj("DAMAGE", -6), over},
    });
    // The four refusals took nothing: the batch still holds 5.
    EXPECT_EQ(on_hand(held), 5);
    // Taking all of it, adding, and counting stay free.
    ok("create_stock_adjustment", {{"input", adj("DAMAGE", -1)}});
    // Damage of 1 leaves 4, then a return of exactly 4 takes the batch to 0, which is allowed.
    ok("create_purchase_return", {{"input", ret(Json::array({ret_line(4)}))}});
    EXPECT_EQ(on_hand(held), 0);
    // Adding 2 gives 2; a cycle count of 0 then sets the batch back to 0.
    ok("create_stock_adjustment", {{"input", adj("OTHER", 2)}});
    ok("create_stock_adjustment",
       {{"input", {{"reason", "CYCLE_COUNT"},
                   {"lines", Json::array({{{"product_id", syrup}, {"batch_id", held}, {"counted_qty", 0}}})}}}});
    expect_sound();
    // A store that allows negative stock may go below.
    allow_negative_stock(true);
    ok("create_purchase_return", {{"input", ret(Json::array({ret_line(3)}))}});
    ok("create_stock_adjustment", {{"input", adj("EXPIRY_WRITEOFF", -2)}});
    EXPECT_EQ(on_hand(held), -5);
}

// A payment reference may appear on only one live receipt per customer, or one live payment per
// supplier.
TEST_F(Integrity, OneReferenceRecordsOneVoucherOfAParty) {
    std::string other = customer("Ravi");
    auto receipt = [&](const std::string& party, const std::string& ref) {
        return Json{{"customer_id", party}, {"amount", "24"}, {"payment_mode", "UPI"}, {"payment_ref", ref}};
    };
    auto payment = [&](const std::string& party, const std::string& ref) {
        return Json{{"supplier_id", party}, {"amount", "24"}, {"payment_mode", "BANK"}, {"payment_ref", ref}};
    };
    // The first receipt and payment, whose numbers are read back to build the expected messages.
    Json first = ok("create_receipt", {{"input", receipt(customer_id, "UTR6021")}});
    Json paid = ok("create_payment", {{"input", payment(supplier_id, "NEFT-77")}});
    const std::string rct = first["receipt_no"], pmt = paid["payment_no"];
    // " utr6021 " is refused against UTR6021, so references are compared trimmed and without case;
    // the message quotes the trimmed text as sent.
    expect_all_refused({
        {"same receipt twice", "create_receipt", receipt(customer_id, "UTR6021"),
         "validation: Receipt " + rct + " already records reference UTR6021"},
        {"spaces and case", "create_receipt", receipt(customer_id, " utr6021 "),
         "validation: Receipt " + rct + " already records reference utr6021"},
        {"same payment twice", "create_payment", payment(supplier_id, "NEFT-77"),
         "validation: Payment " + pmt + " already records reference NEFT-77"},
    });
    // Another party, no reference, or a cancelled voucher's reference: free.
    ok("create_receipt", {{"input", receipt(other, "UTR6021")}});
    // A null reference and then an empty one are both accepted for the same customer who already
    // holds UTR6021, so neither counts as a reference.
    ok("create_receipt", {{"input", with(receipt(customer_id, ""), "payment_ref", nullptr)}});
    ok("create_receipt", {{"input", receipt(customer_id, "")}});
    // Once the first receipt is cancelled, its reference can be recorded again for the same
    // customer.
    ok("cancel_receipt", {{"id", first["id"]}});
    ok("create_receipt", {{"input", receipt(customer_id, "UTR6021")}});
    expect_sound();
}

// The same fixture with a file-system shim that can fake disk faults.
struct IntegrityOnAFullDisk : Integrity {
    // A member is constructed before gtest calls SetUp, which is how the shim is in place when the
    // store opens.
    fault::Install shim;  // before the store opens in SetUp
};

// A write that fails with SQLITE_FULL during a bill or a receipt must give the user-facing
// disk-full message and change nothing.
TEST_F(IntegrityOnAFullDisk, AFullDiskIsToldInTheUsersWordsAndLosesNothing) {
    const std::string full = "io error: The disk is full: free some space and try again";
    const Json sale = {{"input", bill_input(Json::array({bill_line(p, 1)}))}};
    const Json receipt = {{"input", {{"customer_id", customer_id}, {"amount", "10"}, {"payment_mode", "CASH"}}}};
    for (const auto& [name, args] : std::vector<std::pair<std::string, Json>>{{"create_bill", sale},
                                                                             {"create_receipt", receipt}}) {
        SCOPED_TRACE(name);
        // The footprint covers row counts, document sequences and statuses, so equal texts before
        // and after mean the failed command kept nothing, its document number included.
        const std::string before = book_footprint(conn());
        // Arms a fault that fails a write with SQLITE_FULL.
        fault::arm({fault::Op::Write, 1, SQLITE_FULL, true});
        const std::string message = fail(name, args);
        // Disarmed at once, so the footprint read and the later commands run on a working disk.
        fault::disarm();
        EXPECT_EQ(message, full);
        EXPECT_EQ(book_footprint(conn()), before);
    }
    // With room again the same bill posts.
    ok("create_bill", sale);
    expect_sound();
    // A backup where nothing can be created names the place, not SQLite.
    EXPECT_EQ(fail("create_backup", {{"targetPath", "/proc/self/mem"}}),
              "io error: The backup cannot be written to /proc/self/mem: choose a folder you may write to");
}

// However large a value sent, an error message quotes at most 200 of its characters.
TEST_F(Integrity, ErrorsQuoteAtMostTwoHundredCharactersOfWhatWasSent) {
    // 100 × 1024 = 102400 characters of 'x'.
    const std::string huge(100 * 1024, 'x');
    // The value sits in a product id, a rate, a path, a whole input that is a string rather than
    // an object, a command name, a payment mode and a paper format.
    for (const auto& [name, args] : std::vector<std::pair<std::string, Json>>{
             {"create_bill", {{"input", bill_input(Json::array({bill_line(huge, 1)}))}}},
             {"create_bill", {{"input", bill_input(Json::array({bill_line(p, 1, {{"pack_rate", huge}})}))}}},
             {"export_products_csv", {{"targetPath", "/" + huge + "/out.csv"}}},
             {"create_asset", {{"input", huge}}},  // refused by the decoder
             {huge, Json::object()},                // no such command
             {"create_receipt", {{"input", {{"customer_id", customer_id}, {"amount", "10"}, {"payment_mode", huge}}}}},
             {"save_printer_config",
              {{"input", {{"document_type", "SALES_INVOICE"}, {"paper_format", huge}, {"driver_name", "x"}}}}},
         }) {
        SCOPED_TRACE(name);
        const std::string message = fail(name, args);
        // The message, counted in bytes, stays under 400 whatever the input's size.
        EXPECT_LT(message.size(), 400u) << message.substr(0, 400);
        // Cut after 200 characters, whether or not the value was upper-cased first.
        EXPECT_TRUE(message.find("xxx…") != std::string::npos || message.find("XXX…") != std::string::npos)
            << message.substr(0, 400);
    }
}

// GST rates, names, notes, references and addresses share the limits of the master records.
TEST_F(Integrity, RatesAndTextsHaveTheMastersBounds) {
    // Each limit is tried one above it (201, 2001, 501) and at it (200).
    const std::string long_name(201, 'n'), name_ok(200, 'n'), long_notes(2001, 'a');
    const Json est_line = bill_line(p, 1, {{"gst_rate", "150"}});
    // 28.01 is refused, while 28 is accepted at the end, so 28 is an inclusive upper bound.
    expect_all_refused({
        {"bill line GST 150", "create_bill", bill_input(Json::array({bill_line(p, 1, {{"gst_rate", "150"}})})),
         "validation: Line 1: GST rate must be between 0 and 28"},
        {"bill line GST 28.01", "create_bill", bill_input(Json::array({bill_line(p, 1, {{"gst_rate", "28.01"}})})),
         "validation: Line 1: GST rate must be between 0 and 28"},
        {"estimate line GST 150", "create_estimate", {{"lines", Json::array({est_line})}},
         "validation: Line 1: GST rate must be between 0 and 28"},
        {"GRN line GST 150", "create_grn",
         grn_input(supplier_id, "INV-G1", Json::array({with(line(p, "G1", 1), "gst_rate", "150")})),
         "validation: Line 1: GST rate must be between 0 and 28"},
        {"walk-in name of 201", "create_bill", bill_input(Json::array({bill_line(p, 1)}), {{"customer_name", long_name}}),
         "validation: Customer name is too long: at most 200 characters"},
        {"bill notes of 2001", "create_bill", bill_input(Json::array({bill_line(p, 1)}), {{"notes", long_notes}}),
         "validation: Notes is too long: at most 2000 characters"},
        {"receipt reference of 201", "create_receipt",
         {{"customer_id", customer_id}, {"amount", "10"}, {"payment_mode", "UPI"}, {"payment_ref", long_name}},
         "validation: Reference is too long: at most 200 characters"},
        {"product name of 201", "create_product",
         {{"name", long_name}, {"hsn_code", "3004"}, {"gst_rate", "12"}, {"base_unit", "tab"}},
         "validation: Product name is too long: at most 200 characters"},
        {"customer address", "create_customer", {{"name", "Asha"}, {"address", std::string(501, 'a')}},
         "validation: Address is too long: at most 500 characters"},
        {"supplier notes", "create_supplier", {{"name", "Mehta"}, {"notes", long_notes}},
         "validation: Notes is too long: at most 2000 characters"},
        {"doctor name", "create_doctor", {{"name", long_name}},
         "validation: Doctor name is too long: at most 200 characters"},
    });
    // At the bound, and counted in characters (a rupee sign is one).
    ok("create_product", {{"input", {{"name", name_ok}, {"hsn_code", "3004"}, {"gst_rate", "12"}, {"base_unit", "tab"}}}});
    std::string rupees;
    // The rupee sign takes three bytes in UTF-8, so this name is 600 bytes but 200 characters, and
    // its acceptance shows lengths are counted in characters.
    for (int i = 0; i < 200; ++i) rupees += "₹";
    ok("create_product", {{"input", {{"name", rupees}, {"hsn_code", "3004"}, {"gst_rate", "28"}, {"base_unit", "tab"}}}});
    // A bill line at exactly 28 posts.
    bill(Json::array({bill_line(p, 1, {{"gst_rate", "28"}})}));
}

}  // namespace
}  // namespace tamro::testing
