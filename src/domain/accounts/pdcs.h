// Post-dated cheques: received from customers or issued to suppliers,
// PENDING until they clear (posting the customer receipt or supplier
// payment in the same transaction that marks the cheque), bounce or are
// cancelled. Only clearing touches the ledger, through the voucher.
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

struct Pdc {
    std::string id;
    std::string branch_id;
    std::string cheque_no;
    std::string cheque_date;
    std::string amount;
    std::string direction;
    std::string party_type;
    std::string party_id;
    std::optional<std::string> party_name;
    std::optional<std::string> bank_name;
    std::optional<std::string> deposit_bank_id;
    std::optional<std::string> deposit_bank_name;
    std::string status;
    std::optional<std::string> cleared_at;
    std::optional<std::string> bounce_reason;
    std::optional<std::string> notes;
    std::optional<std::string> receipt_id;
    std::optional<std::string> payment_id;
    std::string created_at;
    std::string updated_at;
};
void to_json(Json& j, const Pdc& p);

struct PdcInput {
    std::string cheque_no;
    std::string cheque_date;
    std::string amount;
    std::string direction;
    std::string party_type;
    std::string party_id;
    std::optional<std::string> bank_name;
    std::optional<std::string> deposit_bank_id;
    std::optional<std::string> notes;

    static constexpr const char* kName = "PdcInput";
    static auto fields() {
        using P = PdcInput;
        return std::make_tuple(field("cheque_no", &P::cheque_no), field("cheque_date", &P::cheque_date),
                               field("amount", &P::amount), field("direction", &P::direction),
                               field("party_type", &P::party_type), field("party_id", &P::party_id),
                               field("bank_name", &P::bank_name), field("deposit_bank_id", &P::deposit_bank_id),
                               field("notes", &P::notes));
    }
};

struct PdcListQuery {
    std::optional<std::string> q;
    std::optional<std::string> status;
    std::optional<std::string> direction;
    std::optional<std::string> party_type;
    std::optional<std::string> from_date;
    std::optional<std::string> to_date;
    std::optional<int64_t> limit;
    std::optional<int64_t> offset;

    static constexpr const char* kName = "PdcListQuery";
    static auto fields() {
        using Q = PdcListQuery;
        return std::make_tuple(field("q", &Q::q), field("status", &Q::status), field("direction", &Q::direction),
                               field("party_type", &Q::party_type), field("from_date", &Q::from_date),
                               field("to_date", &Q::to_date), field("limit", &Q::limit), field("offset", &Q::offset));
    }
};

Result<std::vector<Pdc>> list_pdc_rows(sqlite3* conn, const std::optional<PdcListQuery>& q);
Result<std::optional<Pdc>> read_pdc(sqlite3* conn, const std::string& id);
Result<Pdc> record_pdc(sqlite3* conn, const PdcInput& in);
// Posts the receipt (RECEIVED) or payment (ISSUED) of the cheque's amount in
// mode CHEQUE and marks the cheque CLEARED with its link, all or nothing.
Result<Pdc> clear_pdc(sqlite3* conn, const std::string& id);
Result<Pdc> bounce_pdc(sqlite3* conn, const std::string& id, const std::optional<std::string>& reason);
Result<Pdc> cancel_pdc(sqlite3* conn, const std::string& id);

}  // namespace tamro
