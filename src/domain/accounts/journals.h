// Journal vouchers: manual double-entry adjustments between customers,
// suppliers, cash and bank. The voucher header is a journal_vouchers row;
// its lines are its JOURNAL ledger rows, one per line in entry order.
// Cancelling mirrors those rows (JOURNAL_CANCEL) and marks it CANCELLED.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "util/error.h"
#include "util/json.h"
#include "util/record.h"

namespace tamro {

struct JournalLine {
    std::string party_type;
    std::optional<std::string> party_id;
    std::optional<std::string> party_name;  // the customer's or supplier's name, retired ones included
    std::string debit;
    std::string credit;
    std::optional<std::string> notes;
};
void to_json(Json& j, const JournalLine& l);

struct JournalVoucher {
    std::string id;
    std::string branch_id;
    std::string voucher_no;
    std::string voucher_date;
    std::string narration;
    std::string total_amount;
    std::string status;
    std::string created_at;
    std::string updated_at;
    std::vector<JournalLine> lines;
};
void to_json(Json& j, const JournalVoucher& v);

struct JournalLineInput {
    std::string party_type;
    std::optional<std::string> party_id;
    std::optional<std::string> debit;
    std::optional<std::string> credit;
    std::optional<std::string> notes;

    static constexpr const char* kName = "JournalLineInput";
    static auto fields() {
        using L = JournalLineInput;
        return std::make_tuple(field("party_type", &L::party_type), field("party_id", &L::party_id),
                               field("debit", &L::debit), field("credit", &L::credit), field("notes", &L::notes));
    }
};

struct JournalInput {
    std::optional<std::string> voucher_date;
    std::string narration;
    std::vector<JournalLineInput> lines;

    static constexpr const char* kName = "JournalInput";
    static auto fields() {
        using J = JournalInput;
        return std::make_tuple(field("voucher_date", &J::voucher_date), field("narration", &J::narration),
                               field("lines", &J::lines));
    }
};

struct JournalListQuery {
    std::optional<std::string> q;
    std::optional<std::string> from_date;
    std::optional<std::string> to_date;
    std::optional<int64_t> limit;
    std::optional<int64_t> offset;

    static constexpr const char* kName = "JournalListQuery";
    static auto fields() {
        using Q = JournalListQuery;
        return std::make_tuple(field("q", &Q::q), field("from_date", &Q::from_date), field("to_date", &Q::to_date),
                               field("limit", &Q::limit), field("offset", &Q::offset));
    }
};

Result<std::vector<JournalVoucher>> list_journal_rows(sqlite3* conn, const std::optional<JournalListQuery>& q);
Result<std::optional<JournalVoucher>> read_journal_voucher(sqlite3* conn, const std::string& id);
// The voucher's JOURNAL rows in entry order (never its JOURNAL_CANCEL rows).
Result<std::vector<JournalLine>> read_journal_lines(sqlite3* conn, const std::string& voucher_id);
Result<JournalVoucher> post_journal_voucher(sqlite3* conn, const JournalInput& in);
Result<JournalVoucher> cancel_journal_row(sqlite3* conn, const std::string& id);

}  // namespace tamro
