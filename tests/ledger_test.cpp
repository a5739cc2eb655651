// The account-ledger posting service: balanced by construction, zero-total
// documents keep their row, mirrors net to zero.
#include <gtest/gtest.h>

#include "domain/accounts/ledger.h"
#include "stock_fixture.h"

namespace tamro::testing {
namespace {

// A GRN posting for the fixture's branch, stamped now, under ref "doc-1"; the table test below
// overwrites ref_id for each case, so only the legs come from the caller.
struct Ledger : StockStore {
    LedgerPosting posting(std::vector<LedgerLeg> legs) {
        return LedgerPosting{branch_id, kLedgerGrn, "doc-1", now_timestamp(), std::move(legs)};
    }
};

TEST_F(Ledger, WritesOnlyBalancedPostings) {
    struct Case {
        std::vector<LedgerLeg> legs;
        bool accepted;
    };
    // Accepted cases balance as decimals: 276 against "276.00", a lone zero leg, and 60.5 + 39.5
    // against 100. Rejected cases are a one-cent gap, a lone nonzero leg, negative amounts, the
    // exponent form "1e3" even beside 1000, and no legs at all.
    const Case cases[] = {
        {{credit_leg(kPartySupplier, "s1", "276", "GRN X"), debit_leg(kPartyPurchases, std::nullopt, "276.00", "p")},
         true},
        {{credit_leg(kPartySupplier, "s1", "0", "GRN X")}, true},
        {{debit_leg(kPartyCustomer, "c1", "60.5", "a"), debit_leg(kPartyCash, std::nullopt, "39.5", "b"),
          credit_leg(kPartyIncome, std::nullopt, "100", "c")},
         true},
        {{credit_leg(kPartySupplier, "s1", "276", "x"), debit_leg(kPartyPurchases, std::nullopt, "275.99", "x")}, false},
        {{credit_leg(kPartySupplier, "s1", "10", "x")}, false},
        {{credit_leg(kPartySupplier, "s1", "-5", "x"), debit_leg(kPartyPurchases, std::nullopt, "-5", "x")}, false},
        {{credit_leg(kPartySupplier, "s1", "1e3", "x"), debit_leg(kPartyPurchases, std::nullopt, "1000", "x")}, false},
        {{}, false},
    };
    int n = 0;
    for (const auto& c : cases) {
        // n is bumped inside the trace, so the first case is posted as "doc-1", which the check at
        // the end reads back.
        SCOPED_TRACE(n++);
        // An accepted posting adds exactly one row per leg; the lone zero leg still adds its row.
        // A rejected one adds none.
        int64_t before = count("SELECT COUNT(*) FROM account_ledger");
        LedgerPosting p = posting(c.legs);
        p.ref_id = "doc-" + std::to_string(n);
        // The transaction is committed even after a rejection, so the row count proves a refused
        // posting wrote nothing before failing.
        auto tx = db::begin(conn());
        Status st = post_ledger_legs(conn(), p);
        EXPECT_EQ(st.ok(), c.accepted) << (st.ok() ? "" : st.error().display());
        if (!st.ok()) {
            // A refused posting is reported as an Internal error, not as a validation error.
            EXPECT_EQ(st.error().kind, ErrorKind::Internal);
        }
        ASSERT_TRUE(tx->commit().ok());
        EXPECT_EQ(count("SELECT COUNT(*) FROM account_ledger"), before + (c.accepted ? int64_t(c.legs.size()) : 0));
        EXPECT_BOOKS_SOUND(conn());
    }
    // The first case's supplier leg reads debit 0, credit 276, at equal to created_at, dirty 1 and
    // no user.
    EXPECT_EQ(text("SELECT debit || '/' || credit || '/' || party_type || '/' || COALESCE(party_id, '-') || '/' || "
                   "(at = created_at) || '/' || dirty || '/' || COALESCE(user_id, 'none') FROM account_ledger WHERE "
                   "ref_id = 'doc-1' AND party_type = 'SUPPLIER'"),
              "0/276/SUPPLIER/s1/1/1/none");
}

TEST_F(Ledger, MirrorNetsEachPartyToZero) {
    auto tx = db::begin(conn());
    // One sale split across a customer and the bank, balanced by income.
    LedgerPosting p{branch_id, kLedgerSale, "bill-1", "2026-04-01T00:00:00.000Z",
                    {debit_leg(kPartyCustomer, "c1", "60.5", "a"), debit_leg(kPartyBank, std::nullopt, "39.5", "b"),
                     credit_leg(kPartyIncome, std::nullopt, "100", "c")}};
    ASSERT_TRUE(post_ledger_legs(conn(), p).ok());
    // The mirror copies each leg of bill-1 with its sides swapped under the cancel type, so three
    // legs give 3 rows.
    auto n = post_ledger_mirror(conn(), branch_id, kLedgerSale, "bill-1", kLedgerSaleCancel, "Bill 1 CANCELLED",
                                now_timestamp());
    ASSERT_TRUE(n.ok());
    EXPECT_EQ(*n, 3);
    ASSERT_TRUE(tx->commit().ok());
    // Across the sale and its mirror, every party's debits equal its credits.
    EXPECT_EQ(count("SELECT COUNT(*) FROM (SELECT party_type FROM account_ledger WHERE ref_id = 'bill-1' GROUP BY "
                    "party_type, party_id HAVING dec_cmp(dec_sum(debit), dec_sum(credit)) <> 0)"),
              0);
    // The customer's 60.5 debit comes back as a 60.5 credit.
    EXPECT_EQ(text("SELECT debit || ':' || credit FROM account_ledger WHERE ref_type = 'SALE_CANCEL' AND party_type "
                   "= 'CUSTOMER'"),
              "0:60.5");
    EXPECT_EQ(to_string(*ledger_document_net(conn(), branch_id, kLedgerSale, "bill-1")), "0.0");
    EXPECT_BOOKS_SOUND(conn());
}

}  // namespace
}  // namespace tamro::testing
