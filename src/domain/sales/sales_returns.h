// Sales returns: goods a customer brings back from a posted sale bill.
//
// A return is a bill of type RETURN with its own number series (RET/<fy>/<n>),
// one line per returned sold line, priced pro rata from that sold line (its
// rate, its discount per pack, its GST rate, the sale's inter-state flag).
// Posting it puts the units back on the very batches sold, reverses the
// sale's income, and either lowers what the customer still owes on the sale
// bill or refunds the money to cash or bank. The sale bill keeps its lines
// and status; only its credit_due goes down.
//
// A return's amount is the rounding to whole rupees of everything returned
// of the sale so far (its exact taxable value and tax) less what the earlier
// returns gave back, so the returns of a bill, however split, together give
// back at most the bill's grand total, and exactly that once every line has
// come back. Its lines and tax are priced as above; only its round-off
// absorbs the difference.
//
// A return names its sale bill and sold lines only in its notes, a compact
// JSON text with sorted keys, byte for byte:
//   {"credited":"40","lines":[{"orig_line_id":"<id>","return_pack_qty":2}],
//    "original_bill_date":"2025-04-01","original_bill_id":"<id>",
//    "original_bill_no":"INV/2025-26/00042","refunded":"72.5","user_note":null}
// (one line, no blanks). The bill cancellation and the data repairs find a
// sale's returns by it, and the packs already returned per sold line are
// counted from it: lines[i] is return line i + 1. "credited" is what the
// return took off the customer's outstanding on the sale, "refunded" what
// went back in cash or to the bank; returns made before these were kept
// (and before the sale's date was) lack them.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "util/record.h"
#include "util/error.h"
#include "util/json.h"

namespace tamro {

struct ReturnLineInput {
    std::string original_line_id;  // a bill_lines id of the sale bill
    int64_t return_pack_qty = 0;

    static constexpr const char* kName = "ReturnLineInput";
    static auto fields() {
        using L = ReturnLineInput;
        return std::make_tuple(field("original_line_id", &L::original_line_id),
                               field("return_pack_qty", &L::return_pack_qty));
    }
};

struct ReturnInput {
    std::string original_bill_id;
    std::vector<ReturnLineInput> lines;
    std::optional<std::string> notes;  // the user's remark, kept as user_note

    static constexpr const char* kName = "ReturnInput";
    static auto fields() {
        using R = ReturnInput;
        return std::make_tuple(field("original_bill_id", &R::original_bill_id), field("lines", &R::lines),
                               field("notes", &R::notes));
    }
};

struct SalesReturnResult {
    std::string id;  // the return bill
    std::string bill_no;
    std::string original_bill_id;
    std::string original_bill_no;
    std::string grand_total;  // as stored
};
void to_json(Json& j, const SalesReturnResult& r);

// One returned sold line as the notes record it.
struct ReturnedLine {
    std::string orig_line_id;
    int64_t return_pack_qty = 0;
};

// The `lines` array of the notes JSON.
Json return_line_json(const std::vector<ReturnedLine>& lines);

// What a return's notes say of its sale and of the money.
struct ReturnNotes {
    std::vector<ReturnedLine> lines;
    std::string original_bill_id;
    std::string original_bill_no;
    std::string original_bill_date;
    std::string credited = "0";
    std::string refunded = "0";
    std::optional<std::string> user_note;
};

// The whole notes text (compact, keys sorted).
std::string return_notes_json(const ReturnNotes& notes);

// A return as a credit note: the sale bill it goes against and where its
// money went, from its notes, the sale bill and its ledger legs.
struct ReturnReference {
    std::optional<std::string> original_bill_no;    // none when the notes name no sale bill
    std::optional<std::string> original_bill_date;  // none when neither notes nor sale bill give it
    std::string credited;     // off the customer's outstanding on the sale
    std::string refunded;     // paid back in cash or to the bank
    std::string refunded_by;  // the sale's payment mode; "CASH" for a credit sale
};

// The reference of the RETURN bill `return_bill_id` (any branch); none for
// another bill. Db on a failed query. Without ledger legs (none posted)
// the whole total counts as credited for a CREDIT return and as refunded
// otherwise.
Result<std::optional<ReturnReference>> read_return_reference(sqlite3* conn, const std::string& return_bill_id);

// Packs of the sold line already given back by live return bills.
Result<int64_t> packs_already_returned(sqlite3* conn, const std::string& orig_line_id);

// Checks, prices and posts one return in one transaction (number, return
// bill, lines, stock rows, account legs, the sale's lower credit_due). What
// earlier returns took and gave back is read inside that transaction.
// Every check runs before the transaction: a refused return writes nothing
// and consumes no number.
Result<SalesReturnResult> post_sales_return(sqlite3* conn, const ReturnInput& in);

}  // namespace tamro
