// The document stream of document_stream.h: every invariant of both books,
// the bills and the accounts holds after each batch.
#include <gtest/gtest.h>

#include "document_stream.h"

namespace tamro::testing {
namespace {

using VoucherProperty = DocumentStream;

TEST_F(VoucherProperty, RandomDocumentsAndCancellationsKeepTheBooks) {
    for (const char* n : {"Asha Patil", "Ravi Kumar", "Meena Shah"}) customers.push_back(customer(n));
    suppliers = {supplier_id, supplier("Cipla Stockist")};
    for (uint32_t seed : {7u, 1234u, 99991u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        rng.seed(seed);
        for (int batch = 0; batch < 15; ++batch) {
            for (int i = 0; i < 12; ++i) one_step();
            expect_sound();
            if (HasFailure()) return;
        }
    }
    // The stream reached every kind of document.
    for (const char* t : {"receipts", "receipt_allocations", "payments", "expenses", "journal_vouchers",
                          "post_dated_cheques", "grns"})
        EXPECT_GT(count(std::string("SELECT COUNT(*) FROM ") + t), 0) << t;
    EXPECT_GT(count("SELECT COUNT(*) FROM receipts WHERE status = 'CANCELLED'"), 0);
    EXPECT_GT(count("SELECT COUNT(*) FROM post_dated_cheques WHERE status = 'CLEARED'"), 0);
}

}  // namespace
}  // namespace tamro::testing
