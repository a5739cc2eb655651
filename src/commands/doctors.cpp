// Doctor master commands.
#include "commands/all.h"
#include "domain/masters/doctors.h"

namespace tamro {

// Paging is settled by normalize_list_query before the lock is taken, so the lock covers only the
// query itself.
static Result<std::vector<Doctor>> list_doctors(Ctx& ctx, std::optional<ListQuery> query) {
    ListPage page = normalize_list_query(query);
    // The DbLock holds the connection until it goes out of scope at return; every handler here
    // uses the same pattern of one lock per call.
    DbLock db = lock_db(ctx.db);
    return query_doctors(db.conn, page);
}

static Result<std::optional<Doctor>> get_doctor(Ctx& ctx, std::string id) {
    DbLock db = lock_db(ctx.db);
    return read_doctor_by_id(db.conn, id);
}

static Result<Doctor> create_doctor(Ctx& ctx, DoctorInput input) {
    DbLock db = lock_db(ctx.db);
    return insert_doctor(db.conn, input);
}

static Result<Doctor> update_doctor(Ctx& ctx, std::string id, DoctorInput input) {
    DbLock db = lock_db(ctx.db);
    return update_doctor_row(db.conn, id, input);
}

// Deletion goes through retire_doctor, so what happens to the row is decided there.
static Status delete_doctor(Ctx& ctx, std::string id) {
    DbLock db = lock_db(ctx.db);
    return retire_doctor(db.conn, id);
}

// Each command name is bound to its handler; the keys name the request fields, in the handler's
// parameter order after Ctx.
void register_doctor_commands(Registry& r) {
    r.add("list_doctors", list_doctors, key<std::optional<ListQuery>>("query"));
    r.add("get_doctor", get_doctor, key<std::string>("id"));
    r.add("create_doctor", create_doctor, key<DoctorInput>("input"));
    r.add("update_doctor", update_doctor, key<std::string>("id"), key<DoctorInput>("input"));
    r.add("delete_doctor", delete_doctor, key<std::string>("id"));
}

}  // namespace tamro
