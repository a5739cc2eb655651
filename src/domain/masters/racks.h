// Racks: the shelves and storage places of the store, known by a short code
// that is unique among the branch's live racks (exact comparison: a1 and A1
// are different racks).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "domain/masters/masters.h"
#include "util/json.h"

namespace tamro {

struct Rack {
    std::string id;
    std::string branch_id;
    std::string code;
    std::string label;
    std::optional<std::string> description;
    std::string created_at;
    std::string updated_at;
};
void to_json(Json& j, const Rack& r);

struct RackInput {
    std::string code;
    std::string label;
    std::optional<std::string> description;

    static constexpr const char* kName = "RackInput";
    static auto fields() {
        return std::make_tuple(field("code", &RackInput::code), field("label", &RackInput::label),
                               field("description", &RackInput::description));
    }
};

inline constexpr size_t kRackCodeMaxBytes = 20;

Status validate_rack_input(const RackInput& in);

Result<std::vector<Rack>> query_racks(sqlite3* conn, const ListPage& page);
// The live rack of the store's branch with this id, or none.
Result<std::optional<Rack>> read_rack_by_id(sqlite3* conn, const std::string& id);
Result<Rack> insert_rack(sqlite3* conn, const RackInput& in);
Result<Rack> update_rack_row(sqlite3* conn, const std::string& id, const RackInput& in);
Status retire_rack(sqlite3* conn, const std::string& id);

}  // namespace tamro
