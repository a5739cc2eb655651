// What the e-invoice and the e-way bill read of a sale bill of the store's
// branch before a request is built (the seller branch, the bill's head, its
// buyer), the HSN form both demand of a line, and the reading of the
// attempt records each keeps of a bill. The caller holds the connection
// lock.
#pragma once

#include <sqlite3.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/rows.h"
#include "db/sqlite.h"
#include "util/error.h"

namespace tamro {

// The branch as the seller; a text that is not set reads "".
struct GstSeller {
    std::string name, code, address, phone, email, state_code;
};

// Db "no rows" when there is no such branch.
Result<GstSeller> read_gst_seller(sqlite3* conn, const std::string& branch_id);

// The head of a bill that may go to the provider, amounts as stored.
struct GstBillHead {
    std::string bill_no, bill_date;
    std::optional<std::string> customer_id, customer_name;  // the name as billed
    std::string taxable_amount, cgst_amount, sgst_amount, igst_amount, round_off, grand_total;
};

// The bill of the branch: Db "no rows" when it has none of that id; then the
// bill must be a live posted sale (check_registrable_bill) whose number GST
// takes (check_gst_document_no).
Result<GstBillHead> read_registrable_bill(sqlite3* conn, const std::string& bill_id, const std::string& branch_id);

struct GstBuyer {
    std::string name;
    std::optional<std::string> gstin, address, phone, state_code;
};

// The bill's customer; none when it cannot be read.
std::optional<GstBuyer> read_gst_buyer(sqlite3* conn, const std::string& customer_id);

// 4, 6 or 8 ASCII digits.
bool is_hsn_code(std::string_view code);

// The attempt records of one bill in `table`, newest first: `columns`
// selected and each row read by `from_row`.
template <class R>
Result<std::vector<R>> read_bill_records(sqlite3* conn, const char* table, const char* columns,
                                         const std::string& bill_id, R (*from_row)(const db::Stmt&)) {
    TRY_ASSIGN(db::Stmt s, db::query(conn,
                                     std::string("SELECT ") + columns + " FROM " + table +
                                         " WHERE bill_id = ?1 ORDER BY created_at DESC, rowid DESC",
                                     bill_id));
    return collect_rows<R>(s, [from_row](const db::Stmt& row) -> Result<R> { return from_row(row); });
}

}  // namespace tamro
