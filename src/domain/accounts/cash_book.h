// The cash book and the bank book: the cash (or bank) account's rows over a
// period with the balance brought forward.
//
// Every period is a span of local business days: a day's rows are those
// whose UTC `at` falls between its local midnight and the next one, and an
// entry's `date` is the local date of its `at`. Money is summed exactly and
// carried at four places, then written rounded to two.
// Nothing here writes.
#pragma once

#include <sqlite3.h>

#include <optional>
#include <string>

#include "util/error.h"
#include "util/json.h"
#include "util/json_writer.h"
#include "util/record.h"

namespace tamro {

struct CashBookQuery {
    std::string party_type;
    std::optional<std::string> from_date;
    std::optional<std::string> to_date;

    static constexpr const char* kName = "CashBookQuery";
    static auto fields() {
        return std::make_tuple(field("party_type", &CashBookQuery::party_type),
                               field("from_date", &CashBookQuery::from_date),
                               field("to_date", &CashBookQuery::to_date));
    }
};

// The cash (or bank) account's rows over a period with the balance brought
// forward from before it (zero without a from date: the book has no opening
// balance of its own). A debit is money in, a credit money out. The reply
// (party_type, from_date, to_date, opening_balance, total_in, total_out,
// closing_balance, entries as party statement entries) is written as the
// rows are read: a book of all dates runs to a hundred thousand rows and
// more.
Result<JsonText> cash_book_text(sqlite3* conn, const CashBookQuery& query);

}  // namespace tamro
