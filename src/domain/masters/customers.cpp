/*
 * Keeps the current branch's customer records in SQLite and writes them out as JSON. Every write
 * first turns the input into StoredCustomer through stored_values and rejects it through check. It
 * then runs one INSERT or UPDATE limited to the current branch and reads the row back with
 * read_customer_by_id, so the caller receives what the table now holds. Reads share
 * kCustomerColumns, and map_customer takes those columns by position, so the SELECT list, the
 * Customer field order and the reader calls must change together. Rows with deleted_at set are
 * invisible to every read, update and retirement here.
 */
#include "domain/masters/customers.h"

#include "domain/core/branch.h"
#include "util/input_limits.h"
#include "util/decimal.h"
#include "util/ids.h"
#include "util/time.h"

namespace tamro {

// Emits all fourteen Customer fields under their column names; 14 is the number of add calls that
// follow.
void to_json(Json& j, const Customer& c) {
    JsonObjectWriter(j, 14)
        .add("id", c.id)
        .add("branch_id", c.branch_id)
        .add("name", c.name)
        .add("phone", c.phone)
        .add("email", c.email)
        .add("address", c.address)
        .add("gstin", c.gstin)
        .add("state_code", c.state_code)
        .add("date_of_birth", c.date_of_birth)
        .add("opening_balance", c.opening_balance)
        .add("credit_limit", c.credit_limit)
        .add("notes", c.notes)
        .add("created_at", c.created_at)
        .add("updated_at", c.updated_at);
}

// `email` came to the table later and stands last there; the record shows it
// after `phone`.
static constexpr const char* kCustomerColumns =
    "SELECT id, branch_id, name, phone, email, address, gstin, state_code, date_of_birth, opening_balance, "
    "credit_limit, notes, created_at, updated_at FROM customers ";

// Reads one row of kCustomerColumns by position: text for the columns every row fills, opt_text
// for the nullable ones. A braced initializer list evaluates its elements left to right, so the
// fourteen reads run in SELECT order. A problem met by any read is reported by status afterwards,
// and the half-built record is then dropped.
static Result<Customer> map_customer(const db::Stmt& s) {
    RowReader r(s);
    Customer x{r.text(),     r.text(),     r.text(), r.opt_text(), r.opt_text(), r.opt_text(), r.opt_text(),
               r.opt_text(), r.opt_text(), r.text(), r.text(),     r.opt_text(), r.text(),     r.text()};
    TRY(r.status());
    return x;
}

// Input after trimming, in the form it is bound to the statement. The name may still be empty so
// that check can report it, and each optional is none when the user left it blank, which is stored
// as NULL.
struct StoredCustomer {
    std::string name;
    std::optional<std::string> phone, email, address, gstin, state_code, date_of_birth;
    std::optional<std::string> opening_balance, credit_limit;  // none = "0"
    std::optional<std::string> notes;
};

// The name is only trimmed; every other field goes through non_empty_trimmed, so "  " becomes none
// and " 98450 " becomes "98450". Insert, update and validate_customer_input all start here, so
// they judge the same values.
static StoredCustomer stored_values(const CustomerInput& in) {
    return StoredCustomer{trimmed(in.name),
                          non_empty_trimmed(in.phone),
                          non_empty_trimmed(in.email),
                          non_empty_trimmed(in.address),
                          non_empty_trimmed(in.gstin),
                          non_empty_trimmed(in.state_code),
                          non_empty_trimmed(in.date_of_birth),
                          non_empty_trimmed(in.opening_balance),
                          non_empty_trimmed(in.credit_limit),
                          non_empty_trimmed(in.notes)};
}

// Returns the first failure in this order: missing name, over-long texts, GSTIN length, state
// code, phone characters, then the two amounts. Optionals that are none pass every test, so only
// the name is required.
static Status check(const StoredCustomer& v) {
    if (v.name.empty()) return validation("Customer name is required");
    TRY(check_length("Customer name", v.name, kMaxNameChars));
    TRY(check_length("Phone", v.phone, kMaxNameChars));
    TRY(check_length("Email", v.email, kMaxNameChars));
    TRY(check_length("Address", v.address, kMaxAddressChars));
    TRY(check_length("Notes", v.notes, kMaxNotesChars));
    // Counts bytes, not characters; any 15-character ASCII text passes, whatever its content.
    if (v.gstin && v.gstin->size() != 15) return validation("GSTIN must be exactly 15 characters");
    if (v.state_code && !is_state_code(*v.state_code)) return validation("State code must be 2 digits");
    if (v.phone && !is_phone_text(*v.phone)) return validation("Phone has invalid characters");
    // Both amounts share one test, so an entry such as "abc" for the credit limit gives "Credit
    // limit is not a valid number". Only that the text parses is checked, not its value.
    const std::pair<const char*, const std::optional<std::string>*> amounts[] = {
        {"Opening balance", &v.opening_balance}, {"Credit limit", &v.credit_limit}};
    for (const auto& [label, value] : amounts) {
        if (*value && !parse_decimal(**value).ok()) return validation(std::string(label) + " is not a valid number");
    }
    return {};
}

Status validate_customer_input(const CustomerInput& in) { return check(stored_values(in)); }

// Returns the live customers of the current branch, one page at a time. A none pattern binds NULL
// to ?2, and the search clause is then true for every row. Otherwise a pattern such as "%98%" may
// match the name ignoring case, or the phone or GSTIN. Rows are sorted by name ignoring case
// before the limit and offset apply.
Result<std::vector<Customer>> query_customers(sqlite3* conn, const ListPage& page) {
    TRY_ASSIGN(std::string branch, current_branch_id(conn));
    TRY_ASSIGN(db::Stmt s, db::query_cached(conn,
                                            std::string(kCustomerColumns) +
                                                "WHERE branch_id = ?1 AND deleted_at IS NULL AND (?2 IS NULL OR "
                                                "name LIKE ?2 COLLATE NOCASE OR phone LIKE ?2 OR gstin LIKE ?2) "
                                                "ORDER BY name COLLATE NOCASE LIMIT ?3 OFFSET ?4",
                                            branch, page.pattern, page.limit, page.offset));
    return collect_rows<Customer>(s, map_customer);
}

// The branch condition makes an id that belongs to another branch read as none, just like a
// retired or unknown one.
Result<std::optional<Customer>> read_customer_by_id(sqlite3* conn, const std::string& id) {
    TRY_ASSIGN(std::string branch, current_branch_id(conn));
    TRY_ASSIGN(db::Stmt s,
               db::query_cached(conn, std::string(kCustomerColumns) +
                                          "WHERE id = ?1 AND branch_id = ?2 AND deleted_at IS NULL",
                                id, branch));
    return first_row<Customer>(s, map_customer);
}

// Checks run before the branch lookup, so bad input fails without reading the database. ?13 fills
// both created_at and updated_at, so a new row has them equal, and version and dirty start at 1.
// Blank amounts are stored as "0", which is why Customer holds them as plain strings.
Result<Customer> insert_customer(sqlite3* conn, const CustomerInput& in) {
    StoredCustomer v = stored_values(in);
    TRY(check(v));
    TRY_ASSIGN(std::string branch, current_branch_id(conn));
    std::string id = new_id();
    TRY(db::execute(conn,
                    "INSERT INTO customers (id, branch_id, name, phone, email, address, gstin, state_code, "
                    "date_of_birth, opening_balance, credit_limit, notes, created_at, updated_at, version, dirty) "
                    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?13, 1, 1)",
                    id, branch, v.name, v.phone, v.email, v.address, v.gstin, v.state_code, v.date_of_birth,
                    v.opening_balance.value_or("0"), v.credit_limit.value_or("0"), v.notes, now_timestamp()));
    return read_back(read_customer_by_id(conn, id), "customer vanished after insert");
}

// Rewrites every editable field from the input, so a field left blank is cleared to NULL, or to
// "0" for the amounts. created_at is left as it was.
Result<Customer> update_customer_row(sqlite3* conn, const std::string& id, const CustomerInput& in) {
    StoredCustomer v = stored_values(in);
    TRY(check(v));
    TRY_ASSIGN(std::string branch, current_branch_id(conn));
    TRY_ASSIGN(int64_t changed,
               db::execute(conn,
                           "UPDATE customers SET name = ?1, phone = ?2, email = ?3, address = ?4, gstin = ?5, "
                           "state_code = ?6, date_of_birth = ?7, opening_balance = ?8, credit_limit = ?9, "
                           "notes = ?10, updated_at = ?11, version = version + 1, dirty = 1 WHERE id = ?12 AND "
                           "branch_id = ?13 AND deleted_at IS NULL",
                           v.name, v.phone, v.email, v.address, v.gstin, v.state_code, v.date_of_birth,
                           v.opening_balance.value_or("0"), v.credit_limit.value_or("0"), v.notes, now_timestamp(),
                           id, branch));
    // Zero changed rows covers an unknown id, another branch's id and a retired customer alike.
    if (changed == 0) return record_not_found("Customer", id);
    return read_back(read_customer_by_id(conn, id), "customer vanished after update");
}

// Retires through retire_row with its default Versioned::Yes, so version also rises. An id with no
// live row in this branch gives NotFound.
Status retire_customer(sqlite3* conn, const std::string& id) {
    TRY_ASSIGN(std::string branch, current_branch_id(conn));
    TRY_ASSIGN(bool retired, retire_row(conn, "customers", id, branch, now_timestamp()));
    if (!retired) return record_not_found("Customer", id);
    return {};
}

}  // namespace tamro
