/*
 * Reads, lists, creates and changes the current branch's delivery challans. Each entry point first
 * resolves the branch with current_branch_id. Every header read goes through kHeaderSelect and
 * map_header, so a header always carries its linked bill's number. load_in_branch adds the lines;
 * read_header alone leaves `lines` empty, so the JSON then has no "lines" key.
 * post_delivery_challan and dc_from_bill write the header and its lines in one transaction and
 * re-read the stored challan after commit, while cancel and mark-delivered change only the status;
 * live_dc_of_bill decides which challan counts as a bill's live one for both dc_from_bill and
 * find_live_dc_by_bill.
 */
#include "domain/sales/delivery_challans.h"

#include <algorithm>

#include "db/sqlite.h"
#include "domain/core/branch.h"
#include "domain/core/quantity.h"
#include "domain/masters/masters.h"
#include "domain/core/numbering.h"
#include "util/ids.h"
#include "util/text.h"
#include "util/time.h"
#include "util/time_input.h"

namespace tamro {

// Writes the line's eight fields in declaration order, one key each.
void to_json(Json& j, const DeliveryChallanLine& l) {
    JsonObjectWriter(j, 8)
        .add("id", l.id)
        .add("dc_id", l.dc_id)
        .add("line_no", l.line_no)
        .add("product_id", l.product_id)
        .add("product_name", l.product_name)
        .add("batch_no", l.batch_no)
        .add("pack_qty", l.pack_qty)
        .add("notes", l.notes);
}

void to_json(Json& j, const DeliveryChallan& dc) {
    // The 17 matches the sixteen header keys plus "lines", which is added only for a challan read
    // with its lines.
    JsonObjectWriter w(j, 17);
    w.add("id", dc.id)
        .add("branch_id", dc.branch_id)
        .add("dc_no", dc.dc_no)
        .add("dc_date", dc.dc_date)
        .add("customer_id", dc.customer_id)
        .add("customer_name_snapshot", dc.customer_name_snapshot)
        .add("customer_phone_snapshot", dc.customer_phone_snapshot)
        .add("delivery_address", dc.delivery_address)
        .add("transporter", dc.transporter)
        .add("vehicle_no", dc.vehicle_no)
        .add("notes", dc.notes)
        .add("bill_id", dc.bill_id)
        .add("bill_no", dc.bill_no)
        .add("status", dc.status)
        .add("created_at", dc.created_at)
        .add("updated_at", dc.updated_at);
    // A header-only read (list, cancel, mark delivered, find by bill) writes no "lines" key, but a
    // loaded challan with zero lines still writes an empty one.
    if (dc.lines) w.add("lines", *dc.lines);
}

namespace {

// The column order here must match map_header's reads one for one. The trailing space lets callers
// append a WHERE clause. The LEFT JOIN keeps hand-made challans, whose bill_id is null, and gives
// them a null bill_no; the join puts no condition on the bill row itself.
constexpr const char* kHeaderSelect =
    "SELECT dc.id, dc.branch_id, dc.dc_no, dc.dc_date, dc.customer_id, dc.customer_name_snapshot, "
    "dc.customer_phone_snapshot, dc.delivery_address, dc.transporter, dc.vehicle_no, dc.notes, dc.bill_id, "
    "b.bill_no, dc.status, dc.created_at, dc.updated_at FROM delivery_challans dc LEFT JOIN bills b ON b.id = "
    "dc.bill_id ";

// Reads the columns by position in kHeaderSelect order; r.status() is checked once at the end, so
// any failed column read fails the whole row.
Result<DeliveryChallan> map_header(const db::Stmt& s) {
    RowReader r(s);
    DeliveryChallan h;
    h.id = r.text();
    h.branch_id = r.text();
    h.dc_no = r.text();
    h.dc_date = r.text();
    h.customer_id = r.opt_text();
    h.customer_name_snapshot = r.opt_text();
    h.customer_phone_snapshot = r.opt_text();
    h.delivery_address = r.opt_text();
    h.transporter = r.opt_text();
    h.vehicle_no = r.opt_text();
    h.notes = r.opt_text();
    h.bill_id = r.opt_text();
    h.bill_no = r.opt_text();
    h.status = r.text();
    h.created_at = r.text();
    h.updated_at = r.text();
    TRY(r.status());
    return h;
}

// Reads the columns in the order of load_in_branch's line query; product_name is null when the
// LEFT JOIN finds no product row.
Result<DeliveryChallanLine> map_line(const db::Stmt& s) {
    RowReader r(s);
    DeliveryChallanLine l;
    l.id = r.text();
    l.dc_id = r.text();
    l.line_no = r.i64();
    l.product_id = r.text();
    l.product_name = r.opt_text();
    l.batch_no = r.opt_text();
    l.pack_qty = r.i64();
    l.notes = r.opt_text();
    TRY(r.status());
    return l;
}

// The live challan header of the branch, or none.
Result<std::optional<DeliveryChallan>> read_header(sqlite3* conn, const std::string& id, const std::string& branch) {
    // The branch and deleted_at conditions make an id from another branch, or a deleted one, read
    // as none; cancelled challans are still returned.
    TRY_ASSIGN(db::Stmt s, db::query(conn,
                                     std::string(kHeaderSelect) +
                                         "WHERE dc.id = ?1 AND dc.branch_id = ?2 AND dc.deleted_at IS NULL",
                                     id, branch));
    return first_row<DeliveryChallan>(s, map_header);
}

Result<std::optional<DeliveryChallan>> load_in_branch(sqlite3* conn, const std::string& id,
                                                      const std::string& branch) {
    TRY_ASSIGN(std::optional<DeliveryChallan> dc, read_header(conn, id, branch));
    // With no header, the line query is skipped and none is returned.
    if (!dc) return dc;
    // Lines come back in line_no order, which both writers number 1..n in input or bill order.
    TRY_ASSIGN(db::Stmt s, db::query(conn,
                                     "SELECT dcl.id, dcl.dc_id, dcl.line_no, dcl.product_id, p.name, dcl.batch_no, "
                                     "dcl.pack_qty, dcl.notes FROM delivery_challan_lines dcl LEFT JOIN products p ON "
                                     "p.id = dcl.product_id WHERE dcl.dc_id = ?1 ORDER BY dcl.line_no",
                                     id));
    TRY_ASSIGN(dc->lines, collect_rows<DeliveryChallanLine>(s, map_line));
    return dc;
}

// The id of the bill's live (not cancelled) challan, or none.
Result<std::optional<std::string>> live_dc_of_bill(sqlite3* conn, const std::string& branch,
                                                   const std::string& bill_id) {
    // If more than one non-cancelled challan exists for the bill, the oldest by created_at is
    // taken.
    return db::query_opt_text(conn,
                              "SELECT id FROM delivery_challans WHERE branch_id = ?1 AND bill_id = ?2 AND deleted_at "
                              "IS NULL AND status != 'CANCELLED' ORDER BY created_at LIMIT 1",
                              branch, bill_id);
}

}  // namespace

Result<std::vector<DeliveryChallan>> list_delivery_challan_headers(
    sqlite3* conn, const std::optional<DeliveryChallanListQuery>& query) {
    TRY_ASSIGN(std::string branch, current_branch_id(conn));
    DeliveryChallanListQuery q = query.value_or(DeliveryChallanListQuery{});
    // A blank status becomes none, which means no status filter; otherwise it is upper-cased so
    // "open" matches OPEN.
    std::optional<std::string> status = non_empty_trimmed(q.status);
    if (status) status = ascii_upper(*status);
    // limit 5000 gives 1000, limit 0 gives 1, and no limit gives 200; offset -5 gives 0.
    int64_t limit = q.limit ? std::clamp<int64_t>(*q.limit, 1, 1000) : 200;
    int64_t offset = q.offset ? std::max<int64_t>(*q.offset, 0) : 0;
    // Each optional filter is skipped when its parameter is NULL. Dates compare as text and both
    // ends are inclusive, so from 2024-04-01 to 2024-04-30 keeps both boundary days.
    TRY_ASSIGN(db::Stmt s,
               db::query(conn,
                         std::string(kHeaderSelect) +
                             "WHERE dc.branch_id = ?1 AND dc.deleted_at IS NULL AND (?2 IS NULL OR dc.dc_no LIKE ?2 "
                             "OR dc.customer_name_snapshot LIKE ?2) AND (?3 IS NULL OR dc.status = ?3) AND (?4 IS "
                             "NULL OR dc.dc_date >= ?4) AND (?5 IS NULL OR dc.dc_date <= ?5) ORDER BY dc.dc_date "
                             "DESC, dc.created_at DESC LIMIT ?6 OFFSET ?7",
                         branch, like_pattern(q.q), status, non_empty_trimmed(q.from_date),
                         non_empty_trimmed(q.to_date), limit, offset));
    return collect_rows<DeliveryChallan>(s, map_header);
}

Result<std::optional<DeliveryChallan>> load_delivery_challan(sqlite3* conn, const std::string& id) {
    TRY_ASSIGN(std::string branch, current_branch_id(conn));
    return load_in_branch(conn, id, branch);
}

Result<DeliveryChallan> post_delivery_challan(sqlite3* conn, const DeliveryChallanInput& in) {
    // An empty line list is refused before any date parsing or database work.
    if (in.lines.empty()) return validation("Add at least one line");
    TRY_ASSIGN(std::string dc_date, business_date_or_today(in.dc_date, "Challan date"));
    std::string now = now_timestamp();
    TRY_ASSIGN(std::string branch, current_branch_id(conn));
    std::string id = new_id();

    // The customer lookup, numbering, header and line inserts all run in this one transaction; a
    // line check that fails returns before tx.commit().
    TRY_ASSIGN(db::Tx tx, db::begin(conn));
    std::optional<std::string> customer_id = non_empty_trimmed(in.customer_id);
    std::optional<std::string> name = non_empty_trimmed(in.customer_name);
    std::optional<std::string> phone = non_empty_trimmed(in.customer_phone);
    std::optional<std::string> address = non_empty_trimmed(in.delivery_address);
    if (customer_id) {
        // A retired customer is still found, and one of another branch
        // leaves the typed details; an unknown one is refused.
        TRY_ASSIGN(db::Stmt s, db::query(conn, "SELECT name, phone, address FROM customers WHERE id = ?1 AND "
                                               "branch_id = ?2",
                                         *customer_id, branch));
        TRY_ASSIGN(bool row, s.step());
        if (!row) TRY(check_reference(conn, "customers", *customer_id, "Customer"));
        if (row) {
            // With a customer of this branch, its stored name and phone replace the typed ones,
            // even when the stored value is null.
            name = s.opt_text(0);
            phone = s.opt_text(1);
            // A typed delivery address wins; the customer's stored address only fills a blank one.
            if (!address) address = s.opt_text(2);
        }
    }
    // The number is drawn after the customer checks pass, inside the same transaction as the
    // inserts.
    TRY_ASSIGN(std::string dc_no, next_document_number(conn, branch, kDocDeliveryChallan,
                                                       current_fy_label(conn, branch), kPrefixDeliveryChallan));
    TRY(db::execute(conn,
                    "INSERT INTO delivery_challans (id, branch_id, dc_no, dc_date, customer_id, "
                    "customer_name_snapshot, customer_phone_snapshot, delivery_address, transporter, vehicle_no, "
                    "notes, status, created_at, updated_at, dirty) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, "
                    "?11, 'OPEN', ?12, ?12, 1)",
                    id, branch, dc_no, dc_date, customer_id, name, phone, address,
                    non_empty_trimmed(in.transporter), non_empty_trimmed(in.vehicle_no), non_empty_trimmed(in.notes),
                    now));
    for (size_t i = 0; i < in.lines.size(); ++i) {
        const auto& l = in.lines[i];
        std::string n = std::to_string(i + 1);
        // Quantities below 1 get their own message before check_quantity applies its checks.
        if (l.pack_qty < 1) return validation("Line " + n + ": qty must be > 0");
        TRY(check_quantity(l.pack_qty, "Line " + n + ": qty"));
        std::string product = trimmed(l.product_id);
        if (product.empty()) return validation("Line " + n + ": product is required");
        TRY(check_reference(conn, "products", product, "Line " + n + ": product"));
        TRY(db::execute(conn,
                        "INSERT INTO delivery_challan_lines (id, dc_id, line_no, product_id, batch_no, pack_qty, "
                        "notes, created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
                        new_id(), id, static_cast<int64_t>(i + 1), product, non_empty_trimmed(l.batch_no),
                        l.pack_qty, non_empty_trimmed(l.notes), now));
    }
    TRY(tx.commit());
    // The challan is re-read with its lines; read_back turns a missing row into the given error.
    return read_back(load_in_branch(conn, id, branch), "Delivery challan vanished after insert");
}

Result<DeliveryChallan> cancel_delivery_challan_row(sqlite3* conn, const std::string& id) {
    std::string now = now_timestamp();
    TRY_ASSIGN(std::string branch, current_branch_id(conn));
    {
        // The status check and the update run in one transaction, so the read and the write see
        // the same row. OPEN, DELIVERED and BILLED challans are all cancelled alike.
        TRY_ASSIGN(db::Tx tx, db::begin(conn));
        TRY_ASSIGN(std::optional<DeliveryChallan> dc, read_header(conn, id, branch));
        if (!dc) return not_found("Delivery challan not found");
        if (dc->status == kDcCancelled) return validation("Delivery challan is already cancelled");
        // The update matches by id alone; read_header has already confirmed, in this transaction,
        // that the row belongs to the branch and is live.
        TRY(db::execute(conn,
                        "UPDATE delivery_challans SET status = 'CANCELLED', updated_at = ?1, dirty = 1 WHERE id = ?2",
                        now, id));
        TRY(tx.commit());
    }
    // The read comes after the transaction's block has closed; it returns the header only.
    return read_back(read_header(conn, id, branch), "Delivery challan vanished after cancel");
}

Result<DeliveryChallan> mark_delivery_challan_delivered_row(sqlite3* conn, const std::string& id) {
    std::string now = now_timestamp();
    TRY_ASSIGN(std::string branch, current_branch_id(conn));
    // There is no transaction: the conditional UPDATE changes only an OPEN, live challan of this
    // branch, and changes nothing for DELIVERED, BILLED or CANCELLED ones.
    TRY_ASSIGN(int64_t changed,
               db::execute(conn,
                           "UPDATE delivery_challans SET status = 'DELIVERED', updated_at = ?1, dirty = 1 WHERE id = "
                           "?2 AND branch_id = ?3 AND deleted_at IS NULL AND status = 'OPEN'",
                           now, id, branch));
    (void)changed;  // a challan that is not OPEN is replied as it stands
    // The read follows the update, so NotFound reflects a challan that is missing, of another
    // branch, or deleted, never a status mismatch.
    TRY_ASSIGN(std::optional<DeliveryChallan> dc, read_header(conn, id, branch));
    if (!dc) return not_found("Delivery challan not found");
    return std::move(*dc);
}

Result<DeliveryChallan> dc_from_bill(sqlite3* conn, const std::string& bill_id) {
    // The live challan of the bill is looked for inside the write
    // transaction, so a bill never gets two.
    TRY_ASSIGN(db::Tx tx, db::begin(conn));
    // Unlike the other entry points, the branch is resolved after the transaction begins.
    TRY_ASSIGN(std::string branch, current_branch_id(conn));
    TRY_ASSIGN(std::optional<std::string> existing, live_dc_of_bill(conn, branch, bill_id));
    // An existing live challan is returned before the bill is checked, so it is found even if the
    // bill's status has since changed.
    if (existing) return read_back(load_in_branch(conn, *existing, branch), "linked DC vanished");

    std::optional<std::string> customer_id, name, phone;
    {
        TRY_ASSIGN(db::Stmt s, db::query(conn,
                                         "SELECT customer_id, customer_name_snapshot, customer_phone_snapshot, "
                                         "bill_type, status FROM bills WHERE id = ?1 AND branch_id = ?2 AND "
                                         "deleted_at IS NULL",
                                         bill_id, branch));
        TRY_ASSIGN(bool row, s.step());
        // A missing, deleted or other-branch bill is reported as a Validation error, not NotFound.
        if (!row) return validation("Bill not found");
        if (s.text(3) != "SALE") return validation("Delivery challans can only be generated from sale bills");
        if (s.text(4) != "POSTED") return validation("Bill must be POSTED before generating a DC");
        customer_id = s.opt_text(0);
        name = s.opt_text(1);
        phone = s.opt_text(2);
    }
    // The address comes only from a customer row of this branch; it stays none when there is no
    // such row.
    std::optional<std::string> address;
    if (customer_id) {
        TRY_ASSIGN(address, db::query_opt_text(conn, "SELECT address FROM customers WHERE id = ?1 AND branch_id = ?2",
                                               *customer_id, branch));
    }
    struct Line {
        std::string product_id;
        std::optional<std::string> batch_no;
        int64_t pack_qty = 0;
    };
    std::vector<Line> lines;
    {
        TRY_ASSIGN(db::Stmt s, db::query(conn,
                                         "SELECT product_id, batch_no, pack_qty FROM bill_lines WHERE bill_id = ?1 AND "
                                         "deleted_at IS NULL ORDER BY line_no",
                                         bill_id));
        for (;;) {
            TRY_ASSIGN(bool row, s.step());
            if (!row) break;
            // Batch numbers are trimmed, and a blank one is stored as null.
            lines.push_back({s.text(0), non_empty_trimmed(s.opt_text(1)), s.i64(2)});
        }
    }
    // A bill with no live lines is refused, and nothing is written.
    if (lines.empty()) return validation("Bill has no lines to ship");

    std::string id = new_id();
    std::string now = now_timestamp();
    // The challan is dated today by local date, not by the bill's date.
    std::string dc_date = local_date();
    TRY_ASSIGN(std::string dc_no, next_document_number(conn, branch, kDocDeliveryChallan,
                                                       current_fy_label(conn, branch), kPrefixDeliveryChallan));
    // The transporter, vehicle and notes start null, and the status is BILLED rather than OPEN.
    TRY(db::execute(conn,
                    "INSERT INTO delivery_challans (id, branch_id, dc_no, dc_date, customer_id, "
                    "customer_name_snapshot, customer_phone_snapshot, delivery_address, transporter, vehicle_no, "
                    "notes, bill_id, status, created_at, updated_at, dirty) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, "
                    "NULL, NULL, NULL, ?9, 'BILLED', ?10, ?10, 1)",
                    id, branch, dc_no, dc_date, customer_id, name, phone, address, bill_id, now));
    for (size_t i = 0; i < lines.size(); ++i) {
        TRY(db::execute(conn,
                        "INSERT INTO delivery_challan_lines (id, dc_id, line_no, product_id, batch_no, pack_qty, "
                        "notes, created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, NULL, ?7)",
                        new_id(), id, static_cast<int64_t>(i + 1), lines[i].product_id, lines[i].batch_no,
                        lines[i].pack_qty, now));
    }
    TRY(tx.commit());
    return read_back(load_in_branch(conn, id, branch), "Delivery challan vanished after create_from_bill");
}

// Returns the header only, read outside any transaction.
Result<std::optional<DeliveryChallan>> find_live_dc_by_bill(sqlite3* conn, const std::string& bill_id) {
    TRY_ASSIGN(std::string branch, current_branch_id(conn));
    TRY_ASSIGN(std::optional<std::string> id, live_dc_of_bill(conn, branch, bill_id));
    if (!id) return std::optional<DeliveryChallan>{};
    return read_header(conn, *id, branch);
}

}  // namespace tamro
