// Printer jobs: the raw bytes sent to a receipt or dot-matrix printer, the
// receipt text wrapped in the printer's control codes, and the readable
// preview of such a job.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "domain/printing/bill_document.h"
#include "util/error.h"

namespace tamro {

// The paper formats that can be printed raw.
enum class RawPaperFormat { Thermal58, Thermal80, DotMatrix };

struct RawPrintSettings {
    std::string driver_name;  // the print queue (not used by the builders)
    // Text columns. Dot matrix: 40 to 136; below 40 or none gives 80,
    // above 136 gives 136. Thermal: the printer's columns from 24 up to the
    // paper's own (32 at 58 mm; 42 or 48 at 80 mm); none, or a count
    // outside that, gives the paper's own.
    std::optional<int64_t> columns;
    bool cut_after = false;    // thermal only
    bool drawer_kick = false;  // thermal only, cash bills only
    RawPaperFormat paper = RawPaperFormat::Thermal80;
    int64_t copies = 1;  // 1 to 5 (not used by the builders)
};

// "THERMAL_58", "THERMAL_80", "DOT_MATRIX" in any letter case; anything
// else is Validation "Unsupported paper format for raw printing: {}".
Result<RawPaperFormat> parse_raw_paper_format(std::string_view text);

// The width a format lays out at when nothing else says: 32, 48, 80.
size_t default_columns(RawPaperFormat paper);

// The text width of a dot-matrix job for the stored column count.
size_t dot_matrix_columns(std::optional<int64_t> columns);

// The text width of a job on this paper for the stored column count.
size_t job_columns(RawPaperFormat paper, std::optional<int64_t> columns);

// ESC/POS receipt: initialise, the receipt at the printer's columns, two feeds,
// the drawer pulse for a cash bill when asked, the cut when asked.
std::string build_thermal_job(const BillDocument& doc, const RawPrintSettings& settings);

// ESC/P page: initialise, 10 cpi, the receipt, three feeds, form feed.
std::string build_escp_page_job(const BillDocument& doc, const RawPrintSettings& settings);

// The builder the paper calls for.
std::string build_print_job(const BillDocument& doc, const RawPrintSettings& settings);

// The job as readable text: control sequences dropped, a form feed shown
// as a marker line.
std::string job_preview_text(std::string_view job);

}  // namespace tamro
