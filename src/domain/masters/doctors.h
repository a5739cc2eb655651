// Doctors: the prescribers whose prescriptions the store dispenses.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "domain/masters/masters.h"
#include "util/json.h"

namespace tamro {

// One doctor row as read back; only id, branch, name and the two time stamps are always present.
struct Doctor {
    std::string id;
    std::string branch_id;
    std::string name;
    std::optional<std::string> registration_no;
    std::optional<std::string> hospital_or_clinic;
    std::optional<std::string> phone;
    std::optional<std::string> notes;
    std::string created_at;
    std::string updated_at;
};
void to_json(Json& j, const Doctor& d);

// What a caller sends to create or edit a doctor. All fields but the name may be absent, and blank
// ones count as absent.
struct DoctorInput {
    std::string name;
    std::optional<std::string> registration_no;
    std::optional<std::string> hospital_or_clinic;
    std::optional<std::string> phone;
    std::optional<std::string> notes;

    static constexpr const char* kName = "DoctorInput";
    // Maps each key to its member; the keys match the names in the JSON output.
    static auto fields() {
        using D = DoctorInput;
        return std::make_tuple(field("name", &D::name), field("registration_no", &D::registration_no),
                               field("hospital_or_clinic", &D::hospital_or_clinic), field("phone", &D::phone),
                               field("notes", &D::notes));
    }
};

Status validate_doctor_input(const DoctorInput& in);

// Live doctors of the current branch by name, filtered and paged.
Result<std::vector<Doctor>> query_doctors(sqlite3* conn, const ListPage& page);
// The live doctor of the store's branch with this id, or none.
Result<std::optional<Doctor>> read_doctor_by_id(sqlite3* conn, const std::string& id);
Result<Doctor> insert_doctor(sqlite3* conn, const DoctorInput& in);
// Replaces a live doctor's fields; NotFound when this branch has no live doctor with the id.
Result<Doctor> update_doctor_row(sqlite3* conn, const std::string& id, const DoctorInput& in);
Status retire_doctor(sqlite3* conn, const std::string& id);

}  // namespace tamro
