// Seeded random sale bills through the command layer, each one checked
// against a model kept by the test: a plain integer-paise calculation of
// every line amount and total (written out here, not taken from the
// backend), the batch the automatic choice must take from the stock the
// model tracks, and the refusal a line must meet. Some bills are cancelled
// on the way. The books and the bill invariants are checked every few bills
// and after all of them.
//
// TAMRO_BILL_SEED=<n> replays another sequence.
#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bill_fixture.h"
#include "util/time.h"

namespace tamro::testing {
namespace {

using i128 = __int128;

// num / den rounded half to even; den > 0.
i128 round_half_even(i128 num, i128 den) {
    // C++ division truncates toward zero, so a negative num leaves a negative remainder; the step
    // below turns it into floor division with 0 <= r < den. Example: -25 / 10 gives q -2, r -5,
    // adjusted to q -3, r 5; that is a tie with odd q, so the result is -2.
    i128 q = num / den, r = num % den;
    if (r < 0) {
        q -= 1;
        r += den;
    }
    // More than half rounds up; an exact half rounds up only from an odd q, so 35/10 gives 4 and
    // 25/10 gives 2.
    if (2 * r > den || (2 * r == den && (q % 2 != 0))) q += 1;
    return q;
}

// An amount in paise written as the bills write it: at most two places,
// trailing zeros dropped (12350 -> "123.5", -50 -> "-0.5").
std::string money(i128 paise) {
    // The sign is taken off first so whole and frac come from a non-negative value: -50 gives
    // whole 0, frac 50, printed "-0.5".
    bool neg = paise < 0;
    if (neg) paise = -paise;
    long long whole = static_cast<long long>(paise / 100), frac = static_cast<long long>(paise % 100);
    std::string out = (neg ? "-" : "") + std::to_string(whole);
    if (frac != 0) {
        // A frac below 10 gets a leading zero (5 -> ".05"); only a multiple of ten ends in 0, and
        // that zero is dropped (50 -> ".5").
        out += "." + std::string(frac < 10 ? "0" : "") + std::to_string(frac);
        if (out.back() == '0') out.pop_back();
    }
    return out;
}

// An amount in milli-rupees, rounded half to even to paise first.
std::string money_m(i128 milli) { return money(round_half_even(milli, 10)); }

// A number with exactly `places` decimals as text: 12340, 2 -> "123.40".
std::string fixed(long long v, int places) {
    // Left-pads with zeros until a digit stands before the point: 5 with 2 places becomes "005"
    // and then "0.05"; callers here pass only non-negative values.
    std::string s = std::to_string(v);
    if (places == 0) return s;
    while (static_cast<int>(s.size()) <= places) s.insert(0, "0");
    return s.substr(0, s.size() - places) + "." + s.substr(s.size() - places);
}

// Stock left told as the test products' units (strips of tabs): "1 strip",
// "4 strips", "3 strips and 1 tab".
std::string strips_left(long long base, long long conv) {
    // Matches the wording of the expected refusal texts: a conversion of 1 or less counts all in
    // strips, whole multiples count in strips, less than one strip in tabs; 31 with conv 10 gives
    // "3 strips and 1 tab" and 7 gives "7 tabs".
    auto n = [](long long v, const char* unit) {
        return std::to_string(v) + " " + unit + (v == 1 ? "" : "s");
    };
    if (conv <= 1) return n(base, "strip");
    if (base % conv == 0) return n(base / conv, "strip");
    if (base < conv) return n(base, "tab");
    return n(base / conv, "strip") + " and " + n(base % conv, "tab");
}

// The test's own record of a received batch, changed only when a bill is accepted or cancelled and
// compared with on_hand every 25 bills and at the end.
struct ModelBatch {
    std::string id, batch_no, expiry;
    std::string mrp_text;  // as received, two places
    long long mrp_paise = 0;
    // GST rate in hundredths of a percent, so 12% is 1200.
    long long gst_hundredths = 0;
    long long stock = 0;  // base units
};
// The automatic choice below takes the first fitting batch in vector order, so it depends on
// batches being pushed in expiry order.
struct ModelProduct {
    std::string id;
    long long conv = 1;
    std::vector<ModelBatch> batches;  // expiry ascending
};

// Parallel arrays: index i holds one slab as text and as hundredths, so "0.25" pairs with 25 and
// "18" with 1800.
const char* const kSlabs[] = {"0", "0.25", "3", "5", "12", "18", "28"};
const long long kSlabHundredths[] = {0, 25, 300, 500, 1200, 1800, 2800};

using BillProperty = BillStore;

TEST_F(BillProperty, RandomBillsMatchAPlainCalculationAndKeepTheBooks) {
    // A fixed default makes plain runs replay the same sequence; strtoull gives 0 for text that is
    // not a number, and 0 is then the seed.
    uint64_t seed = 20260412;
    if (const char* s = std::getenv("TAMRO_BILL_SEED")) seed = std::strtoull(s, nullptr, 10);
    SCOPED_TRACE("TAMRO_BILL_SEED=" + std::to_string(seed));
    std::mt19937_64 rng(seed);
    // Inclusive at both ends. Every draw uses the one engine, so adding, removing or reordering
    // any pick or chance call changes every later bill for the same seed.
    auto pick = [&](long long lo, long long hi) {
        return std::uniform_int_distribution<long long>(lo, hi)(rng);
    };
    // chance(15) is true for 15 of the 100 equally likely draws.
    auto chance = [&](int percent) { return pick(1, 100) <= percent; };

    // Customers: the branch is in state 27. Codes are compared trimmed and a
    // blank code counts as absent.
    struct Buyer {
        std::string id;
        bool inter_state;
    };
    // The second field is the model's expected is_inter_state, which decides between IGST and CGST
    // plus SGST on every line.
    const std::vector<Buyer> buyers = {
        {customer("Same State", "27"), false},      {customer("Same State Padded", " 27 "), false},
        {customer("Other State", "29"), true},      {customer("Other State Padded", " 33\t"), true},
        {customer("Blank State", "   "), false},    {customer("No State", ""), false},
    };

    // Expiries are compared with today as text, which orders them as dates only while both use the
    // zero-padded year-month-day form of the literals here.
    const std::string today = local_date();
    std::vector<ModelProduct> products;
    // p % 4 gives products 0 to 3 conversions 1, 1, 10, 15, so half the products have one base
    // unit per pack and half sell strips of tabs.
    const long long convs[] = {1, 1, 10, 15};
    for (int p = 0; p < 14; ++p) {
        ModelProduct mp;
        mp.conv = convs[p % 4];
        mp.id = product("Random Product " + std::to_string(p), mp.conv, kSlabs[p % 7]);
        // Distinct expiry dates, so the automatic order is fully defined: one
        // long expired, one expiring today (still sellable), later ones.
        std::vector<std::string> expiries;
        // Products 0, 3, 6, 9, 12 get an expired batch and 1, 5, 9, 13 one expiring today; product
        // 9 gets both.
        if (p % 3 == 0) expiries.push_back("2021-06-30");
        if (p % 4 == 1) expiries.push_back(today);
        // One to three future batches, each a year after the last so no two share an expiry; the
        // month is 1 to 9, so "-0" keeps it two digits.
        for (int k = 0, n = static_cast<int>(pick(1, 3)); k < n; ++k)
            expiries.push_back(std::to_string(2028 + k) + "-0" + std::to_string(pick(1, 9)) + "-15");
        for (size_t k = 0; k < expiries.size(); ++k) {
            ModelBatch b;
            b.batch_no = "P" + std::to_string(p) + "B" + std::to_string(k);
            b.expiry = expiries[k];
            // MRP between 0.50 and 600.00 rupees, kept as paise for the model and as two-place
            // text for the note.
            b.mrp_paise = pick(50, 60000);
            b.mrp_text = fixed(b.mrp_paise, 2);
            // The batch slab is drawn on its own, apart from the product's slab, and is the rate
            // the model uses when a line sends none.
            size_t slab = static_cast<size_t>(pick(0, 6));
            b.gst_hundredths = kSlabHundredths[slab];
            long long packs = pick(40, 120);
            b.id = stock(mp.id, b.batch_no, packs, b.mrp_text, kSlabs[slab], b.expiry);
            b.stock = packs * mp.conv;
            mp.batches.push_back(b);
        }
        products.push_back(std::move(mp));
    }
    // Stops before billing if any stock set-up failed, since the model would then not match the
    // store.
    ASSERT_FALSE(HasFailure());

    // The model strips spaces and uppercases, and an empty mode is expected back as CASH; "cod"
    // becomes COD and counts as credit.
    const char* const modes[] = {"CASH", "cash", " UPI ", "CARD", "MIXED", "CREDIT", "cod", ""};
    // The pointers go into the products' batches vectors, which are never resized after set-up, so
    // they stay valid for cancels later in the run.
    struct Posted {
        std::string id;
        std::vector<std::pair<ModelBatch*, long long>> taken;
    };
    std::vector<Posted> posted;
    int made = 0, refused = 0, cancelled = 0;

    for (int round = 0; round < 400; ++round) {
        SCOPED_TRACE("bill " + std::to_string(round));
        // 55% of bills have a registered buyer, the rest are walk-in.
        const Buyer* buyer = chance(55) ? &buyers[static_cast<size_t>(pick(0, 5))] : nullptr;
        const bool inter = buyer && buyer->inter_state;
        Json lines = Json::array();
        // Per-bill usage, so a second line on the same batch sees what the earlier lines left,
        // while the model's stock changes only once the bill is accepted.
        std::map<std::string, long long> taken;  // by batch id, within this bill
        std::vector<std::pair<ModelBatch*, long long>> takes;
        std::string expected_refusal;
        std::vector<std::string> line_texts;
        std::string stock_rows;  // "rate:qty_delta" per line, the rate per base unit
        // sub_m is in milli-rupees because a three-place rate can make the gross finer than a
        // paisa; the other sums are in paise.
        i128 sub_m = 0, disc = 0, taxable = 0, cgst = 0, sgst = 0, igst = 0;

        // 70% of bills have one to three lines, the rest one to five.
        int n_lines = static_cast<int>(pick(1, chance(70) ? 3 : 5));
        for (int n = 1; n <= n_lines; ++n) {
            ModelProduct& mp = products[static_cast<size_t>(pick(0, static_cast<long long>(products.size()) - 1))];
            long long packs = pick(1, 4);
            long long base = packs * mp.conv;
            Json l{{"product_id", mp.id}, {"pack_qty", packs}};

            // The batch: named (sometimes an expired one, rarely one of
            // another product) or chosen automatically.
            ModelBatch* chosen = nullptr;
            if (chance(15)) {
                ModelBatch* named = nullptr;
                bool foreign = chance(4);
                if (foreign) {
                    // The next product in the vector, wrapping from the last to the first, so the
                    // named batch always belongs to another product.
                    ModelProduct& other = products[(&mp - products.data() + 1) % products.size()];
                    named = &other.batches[static_cast<size_t>(pick(0, static_cast<long long>(other.batches.size()) - 1))];
                } else {
                    named = &mp.batches[static_cast<size_t>(pick(0, static_cast<long long>(mp.batches.size()) - 1))];
                }
                // A fifth of named batches are sent padded; the model expects the same result as
                // without padding.
                l["batch_id"] = chance(20) ? " " + named->id + " " : named->id;
                // Only the first bad line is modelled: later lines still go into the request but
                // are neither checked nor priced. Checks run in the order other product, expired,
                // short of stock; a batch expiring today passes.
                if (expected_refusal.empty()) {
                    long long left = named->stock - taken[named->id];
                    if (foreign)
                        expected_refusal = "validation: Line " + std::to_string(n) + ": batch " + named->batch_no +
                                           " is not a batch of this product";
                    else if (named->expiry < today)
                        expected_refusal = "validation: Line " + std::to_string(n) + ": batch " + named->batch_no +
                                           " expired on " + named->expiry + " and cannot be sold";
                    else if (left < base)
                        expected_refusal = left <= 0 ? "validation: No stock of batch " + named->batch_no + " left"
                                                     : "validation: Only " + strips_left(left, mp.conv) +
                                                           " of batch " + named->batch_no + " left";
                    else
                        chosen = named;
                }
            } else if (expected_refusal.empty()) {
                // The first unexpired batch that can supply the whole line wins; a line is never
                // split across batches, so batches holding 12 and 15 tabs cannot serve a line of
                // 20.
                for (ModelBatch& b : mp.batches) {
                    if (b.expiry < today) continue;
                    if (b.stock - taken[b.id] >= base) {
                        chosen = &b;
                        break;
                    }
                }
                if (!chosen) {
                    // The refusal cites the most left in any single unexpired batch: with conv 10
                    // and those 12 and 15 tabs it reads "only 1 strip and 5 tabs left in one
                    // batch".
                    long long most = 0;
                    for (const ModelBatch& b : mp.batches)
                        if (b.expiry >= today) most = std::max(most, b.stock - taken[b.id]);
                    expected_refusal = "validation: Line " + std::to_string(n) +
                                       (most <= 0 ? ": no stock left"
                                                  : ": only " + strips_left(most, mp.conv) + " left in one batch");
                }
            }

            // Rate (milli-rupees), discount and GST (hundredths of a percent).
            long long rate_m = -1, pct_c = 0, gst_c = -1;
            // A value of -1 in rate_m or gst_c means the line sends none and the batch's MRP or
            // slab applies.
            if (chance(55)) {
                // A tenth of sent rates have three decimals, given in milli-rupees; the rest are
                // whole paise times ten, 3% of them zero, some padded with spaces.
                if (chance(10)) {
                    rate_m = pick(0, 90000);
                    l["pack_rate"] = fixed(rate_m, 3);
                } else {
                    long long paise = chance(3) ? 0 : pick(1, 90000);
                    rate_m = paise * 10;
                    l["pack_rate"] = chance(15) ? " " + fixed(paise, 2) + " " : fixed(paise, 2);
                }
            }
            if (chance(50)) {
                // Discount in hundredths of a percent, 0 to 100%, with the two ends drawn more
                // often; whole percentages are sometimes sent without decimals, "25" for "25.00".
                pct_c = chance(10) ? (chance(50) ? 0 : 10000) : pick(0, 10000);
                l["discount_pct"] = fixed(pct_c, 2);
                if (pct_c % 100 == 0 && chance(50)) l["discount_pct"] = std::to_string(pct_c / 100);
            }
            if (chance(30)) {
                size_t slab = static_cast<size_t>(pick(0, 6));
                gst_c = kSlabHundredths[slab];
                l["gst_rate"] = kSlabs[slab];
            }
            // The line is sent even when the bill is already expected to fail, so the request
            // holds every drawn line.
            lines.push_back(l);
            // A refused line adds nothing to the model's amounts or stock use.
            if (!chosen) continue;
            taken[chosen->id] += base;
            takes.push_back({chosen, base});

            // The line by hand.
            if (rate_m < 0) rate_m = chosen->mrp_paise * 10;
            if (gst_c < 0) gst_c = chosen->gst_hundredths;
            // Gross in milli-rupees: 2 packs at 123.450 is 246900.
            i128 gross_m = static_cast<i128>(rate_m) * packs;
            // Dividing by 100000 turns milli-rupees into paise (÷10) and hundredths of a percent
            // into a fraction (÷10000): 246900 at 12.5% (1250) is 3086.25, so d is 3086 paise.
            i128 d = round_half_even(gross_m * pct_c, 100000);
            // Taxable is gross less discount, rounded once to paise: (246900 - 30860) / 10 gives
            // 21604.
            i128 t = round_half_even(gross_m - d * 10, 10);
            // CGST and SGST each take half the rate, hence ÷20000: 21604 × 1200 / 20000 is
            // 1296.24, so 1296; inter-state the same line has IGST 21604 × 1200 / 10000, 2592.48,
            // so 2592.
            i128 c = inter ? 0 : round_half_even(t * gst_c, 20000);
            i128 ig = inter ? round_half_even(t * gst_c, 10000) : 0;
            // Fields follow the key order read back from get_bill; money also renders hundredths
            // of a percent, so 1250 prints "12.5" and 1200 prints "12". The mrp is the batch's
            // even when a rate was sent.
            line_texts.push_back(money(chosen->mrp_paise) + "|" + money_m(rate_m) + "|" + money(pct_c) + "|" +
                                 money(d) + "|" + money(gst_c) + "|" + money(t) + "|" + money(c) + "|" + money(c) +
                                 "|" + money(ig) + "|" + money(t + 2 * c + ig) + "|" + chosen->id + "|" +
                                 std::to_string(base));
            // The ledger rate is per base unit, rounded to paise: 123450 milli with conv 10 is
            // 1234.5 paise, a tie, so 1234 or "12.34"; qty_delta is negative for a sale.
            stock_rows += (stock_rows.empty() ? "" : ",") + money(round_half_even(rate_m, 10 * mp.conv)) + ":" +
                          std::to_string(-base);
            sub_m += gross_m;
            disc += d;
            taxable += t;
            cgst += c;
            sgst += c;
            igst += ig;
        }

        // Totals and payment by hand.
        i128 exact = taxable + cgst + sgst + igst;
        // Rounded half to even to whole rupees: an exact 24196 paise gives 24200, so round_off is
        // 4 paise, "0.04"; a tie like 12250 goes down to 12200.
        i128 grand = round_half_even(exact, 100) * 100;
        std::string mode_in = modes[pick(0, 7)];
        std::string mode;
        for (char ch : mode_in)
            if (ch != ' ') mode += static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        if (mode.empty()) mode = "CASH";
        bool credit = mode == "CREDIT" || mode == "COD";
        Json extra = Json::object();
        if (buyer) extra["customer_id"] = buyer->id;
        // A non-empty mode is always sent; an empty one only half the time, so both absence and an
        // empty text are expected to give CASH.
        if (!mode_in.empty() || chance(50)) extra["payment_mode"] = mode_in;
        i128 received = credit ? 0 : grand;
        // 40% send payment_received: a buyer's is anything up to 50 rupees over the total; a
        // walk-in cash bill mostly overpays and one time in five is 1 to 100 paise short, which
        // must be refused; a walk-in credit bill gets a small sum and is refused anyway.
        if (chance(40)) {
            if (buyer)
                received = pick(0, static_cast<long long>(grand) + 5000);
            else if (!credit)
                received = grand + (chance(80) ? pick(0, 5000) : -pick(1, 100));
            else
                received = pick(0, 1000);
            // A short payment on a zero total would go negative, so it is clamped.
            if (received < 0) received = 0;
            extra["payment_received"] = fixed(static_cast<long long>(received), 2);
        }
        // At most one of credit_due and change is nonzero; paid is the part of the total actually
        // settled.
        i128 credit_due = grand > received ? grand - received : 0;
        i128 change = received > grand ? received - grand : 0;
        i128 paid = grand - credit_due;
        // Line refusals come first, and the credit rule before the partial-payment rule, so an
        // underpaid walk-in credit bill gets the credit message.
        if (expected_refusal.empty() && credit && !buyer)
            expected_refusal = "validation: Credit sale requires a registered customer";
        if (expected_refusal.empty() && !buyer && credit_due > 0)
            expected_refusal = "validation: Partial payment requires a registered customer";

        Json input = bill_input(lines, extra);
        // A refused bill must leave the book footprint unchanged; the model's stock stays as it
        // was.
        if (!expected_refusal.empty()) {
            std::string before = book_footprint(conn());
            EXPECT_EQ(fail("create_bill", {{"input", input}}), expected_refusal) << input.dump();
            EXPECT_EQ(book_footprint(conn()), before) << "a refused bill left rows behind";
            ++refused;
            continue;
        }
        Reply r = call("create_bill", {{"input", input}});
        ASSERT_TRUE(r.ok) << r.value.dump() << "\n" << input.dump();
        const Json& b = r.value;
        ++made;
        // Model stock moves only after the backend accepts the bill.
        for (auto& [batch, base] : takes) batch->stock -= base;

        EXPECT_EQ(b["is_inter_state"], inter);
        // The header amounts and payment fields compare as one string, so a mismatch shows the
        // whole row beside the expected one.
        std::string totals = b["subtotal"].get<std::string>() + "|" + b["discount_amount"].get<std::string>() + "|" +
                             b["taxable_amount"].get<std::string>() + "|" + b["cgst_amount"].get<std::string>() +
                             "|" + b["sgst_amount"].get<std::string>() + "|" + b["igst_amount"].get<std::string>() +
                             "|" + b["round_off"].get<std::string>() + "|" + b["grand_total"].get<std::string>() +
                             "|" + b["payment_mode"].get<std::string>() + "|" +
                             b["payment_received"].get<std::string>() + "|" + b["payment_change"].get<std::string>() +
                             "|" + b["credit_due"].get<std::string>();
        // The subtotal can hold fractions of a paisa, so it goes through money_m; round_off is
        // grand minus the exact sum.
        EXPECT_EQ(totals, money_m(sub_m) + "|" + money(disc) + "|" + money(taxable) + "|" + money(cgst) + "|" +
                              money(sgst) + "|" + money(igst) + "|" + money(grand - exact) + "|" + money(grand) +
                              "|" + mode + "|" + money(received) + "|" + money(change) + "|" + money(credit_due))
            << input.dump();

        // Lines are read back through get_bill and must come in the order sent.
        Json full = get(b["id"]);
        ASSERT_EQ(full["lines"].size(), line_texts.size());
        for (size_t i = 0; i < line_texts.size(); ++i) {
            const Json& l = full["lines"][i];
            std::string got;
            for (const char* k : {"mrp", "pack_rate", "discount_pct", "discount_amount", "gst_rate", "taxable_amount",
                                  "cgst_amount", "sgst_amount", "igst_amount", "line_total", "batch_id"})
                got += l[k].get<std::string>() + "|";
            got += std::to_string(l["base_qty"].get<int64_t>());
            EXPECT_EQ(got, line_texts[i]) << "line " << i + 1 << " of " << input.dump();
        }

        // One stock row per line, in insertion order, with the per-base-unit rate worked out
        // above.
        EXPECT_EQ(text("SELECT group_concat(rate || ':' || qty_delta, ',') FROM (SELECT rate, qty_delta FROM "
                       "stock_ledger WHERE ref_type = 'SALE' AND ref_id = '" +
                       b["id"].get<std::string>() + "' ORDER BY rowid)"),
                  stock_rows);

        // The legs: customer debit of the credit due, cash or bank debit of
        // the paid part, income credit of the whole total.
        std::string legs;
        auto leg = [&](const std::string& s) { legs += (legs.empty() ? "" : ",") + s; };
        // Expected legs are built in the order customer, cash or bank, income and compared with
        // the ledger in insertion order; zero legs are left out, so a zero total has no income
        // row.
        if (credit_due > 0) leg("CUSTOMER:D" + money(credit_due));
        // UPI and CARD settle to BANK; CASH and MIXED to CASH.
        if (paid > 0) leg(std::string(mode == "UPI" || mode == "CARD" ? "BANK" : "CASH") + ":D" + money(paid));
        if (grand > 0) leg("INCOME:C" + money(grand));
        EXPECT_EQ(text("SELECT COALESCE(group_concat(x, ','), '') FROM (SELECT party_type || ':' || CASE WHEN debit "
                       "<> '0' THEN 'D' || debit ELSE 'C' || credit END AS x FROM account_ledger WHERE ref_type = "
                       "'SALE' AND ref_id = '" +
                       b["id"].get<std::string>() + "' ORDER BY rowid)"),
                  legs);
        posted.push_back({b["id"].get<std::string>(), takes});

        // Now and then a bill is cancelled and its stock comes back.
        if (chance(10)) {
            Posted victim = posted[static_cast<size_t>(pick(0, static_cast<long long>(posted.size()) - 1))];
            Reply c = call("cancel_bill", {{"id", victim.id}});
            if (c.ok) {
                ++cancelled;
                for (auto& [batch, base] : victim.taken) batch->stock += base;
            } else {
                EXPECT_EQ(c.value.value("message", ""), "validation: Bill is already cancelled");
            }
        }
        // Every 25th bill the books, the invariants and each batch's on-hand are checked; the
        // ASSERT stops at the first stock mismatch.
        if (round % 25 == 24) {
            expect_sound();
            for (const ModelProduct& mp : products)
                for (const ModelBatch& mb : mp.batches) ASSERT_EQ(on_hand(mb.id), mb.stock) << mb.batch_no;
        }
        if (HasFailure()) break;  // one clear failure, not a cascade
    }

    expect_sound();
    for (const ModelProduct& mp : products)
        for (const ModelBatch& mb : mp.batches) EXPECT_EQ(on_hand(mb.id), mb.stock) << mb.batch_no;
    // No returns are made here and cancelled bills stay in the table, so the sale count equals
    // every bill made and each CANCELLED row is one accepted cancel.
    EXPECT_EQ(count("SELECT COUNT(*) FROM bills WHERE bill_type = 'SALE'"), made);
    EXPECT_EQ(count("SELECT COUNT(*) FROM bills WHERE status = 'CANCELLED'"), cancelled);
    std::cout << "bills posted " << made << ", refused " << refused << ", cancelled " << cancelled << "\n";
    // The run covered both outcomes.
    EXPECT_GT(made, 200);
    EXPECT_GT(refused, 10);
}

}  // namespace
}  // namespace tamro::testing
