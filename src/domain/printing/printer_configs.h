// Printer mappings: for a document type and a printer role, which print
// queue to use, on what paper, with how many columns and copies, and
// whether to cut the paper and open the cash drawer. One live mapping per
// branch, document type and role (`printer_configs`).
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "util/error.h"
#include "util/json.h"
#include "util/record.h"

namespace tamro {

struct PrinterConfig {
    std::string id;
    std::string document_type;
    std::string printer_role;
    std::string paper_format;  // as typed; checked case-blind
    std::string driver_name;   // the print queue's name
    std::optional<int64_t> paper_width_mm;
    std::optional<int64_t> columns;
    int64_t copies = 1;
    bool cut_after = true;
    bool drawer_kick = false;
};
void to_json(Json& j, const PrinterConfig& c);

struct PrinterConfigInput {
    std::optional<std::string> id;  // blank counts as absent
    std::string document_type;
    std::optional<std::string> printer_role;  // absent or blank: "PRIMARY"
    std::string paper_format;
    std::string driver_name;
    std::optional<int64_t> paper_width_mm;
    std::optional<int64_t> columns;
    std::optional<int64_t> copies;  // bounded to 1..5, absent 1
    std::optional<bool> cut_after;  // absent: true
    std::optional<bool> drawer_kick;

    static constexpr const char* kName = "PrinterConfigInput";
    static auto fields() {
        using P = PrinterConfigInput;
        return std::make_tuple(field("id", &P::id), field("document_type", &P::document_type),
                               field("printer_role", &P::printer_role), field("paper_format", &P::paper_format),
                               field("driver_name", &P::driver_name), field("paper_width_mm", &P::paper_width_mm),
                               field("columns", &P::columns), field("copies", &P::copies),
                               field("cut_after", &P::cut_after), field("drawer_kick", &P::drawer_kick));
    }
};

inline constexpr const char* kDefaultPrinterRole = "PRIMARY";

// The branch's live mappings by document type and role.
Result<std::vector<PrinterConfig>> list_printer_mappings(sqlite3* conn);

// The live mapping of the branch for exactly this document type and role.
Result<std::optional<PrinterConfig>> find_printer_mapping(sqlite3* conn, const std::string& branch_id,
                                                          const std::string& document_type,
                                                          const std::string& printer_role);

// Checks the input before any database work (Validation on a blank type or
// driver, or a paper that is none of the four formats).
Status check_printer_config(const PrinterConfigInput& in);

// Saves a checked input: with an id, that live mapping of the branch is
// changed, type and role included (NotFound when there is none, Validation
// when another live mapping has the new type and role); without, the
// mapping of the type and role is changed or a new one made. Replies the
// saved mapping.
Result<PrinterConfig> write_printer_config(sqlite3* conn, const PrinterConfigInput& in);

// Soft-deletes a live mapping; an unknown or deleted id changes nothing.
Status retire_printer_config(sqlite3* conn, const std::string& id);

}  // namespace tamro
