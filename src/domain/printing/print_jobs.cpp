/*
 * Turns a bill into raw printer bytes. The paper text parses to a RawPaperFormat, the column count
 * is clamped for that paper, and build_print_job picks the ESC/POS thermal builder or the ESC/P
 * page builder. Each builder wraps layout_receipt_text's output in control codes. job_preview_text
 * strips those codes back out so a job reads as text.
 */
#include "domain/printing/print_jobs.h"

#include <algorithm>

#include "domain/printing/receipt_layout.h"
#include "util/input_limits.h"

namespace tamro {

namespace {

constexpr char kEsc = 0x1B, kGs = 0x1D;
constexpr std::string_view kInitialise{"\x1B\x40", 2};
constexpr std::string_view kTenCpi{"\x1B\x50", 2};
constexpr std::string_view kDrawerPulse{"\x1B\x70\x00\x19\xFA", 5};  // pin 2, 25 on, 250 off
constexpr std::string_view kFeedAndCut{"\x1D\x56\x41\x03", 4};      // feed 3, then cut
constexpr size_t kJobReserve = 2048;

// Matches "cash" in any ASCII letter case, so "CASH" and "Cash" both count; any other length fails
// at once.
bool is_cash(std::string_view mode) {
    if (mode.size() != 4) return false;
    for (size_t i = 0; i < 4; ++i)
        if ((mode[i] | 0x20) != "cash"[i]) return false;
    return true;
}

}  // namespace

Result<RawPaperFormat> parse_raw_paper_format(std::string_view text) {
    // Only ASCII letters are upper-cased, and the error quotes the upper-cased text rather than
    // the input as given.
    std::string upper(text);
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (upper == "THERMAL_58") return RawPaperFormat::Thermal58;
    if (upper == "THERMAL_80") return RawPaperFormat::Thermal80;
    if (upper == "DOT_MATRIX") return RawPaperFormat::DotMatrix;
    return validation("Unsupported paper format for raw printing: " + quoted_input(upper));
}

size_t default_columns(RawPaperFormat paper) {
    switch (paper) {
        case RawPaperFormat::Thermal58: return 32;
        case RawPaperFormat::Thermal80: return 48;
        case RawPaperFormat::DotMatrix: break;
    }
    return 80;
}

size_t dot_matrix_columns(std::optional<int64_t> columns) {
    // For example, none or 30 gives 80, 100 stays 100, and 200 is capped at 136.
    if (!columns || *columns < 40) return 80;
    return static_cast<size_t>(std::min<int64_t>(*columns, 136));
}

size_t job_columns(RawPaperFormat paper, std::optional<int64_t> columns) {
    if (paper == RawPaperFormat::DotMatrix) return dot_matrix_columns(columns);
    // A thermal printer prints as many columns as its head allows in its
    // standard font: a mapping may say fewer (42 on many 80 mm printers),
    // never more than the paper's own.
    auto own = static_cast<int64_t>(default_columns(paper));
    // For example, on Thermal80 (own 48) a stored 42 stays 42, while 50, 20 or none give 48.
    if (!columns || *columns < 24 || *columns > own) return static_cast<size_t>(own);
    return static_cast<size_t>(*columns);
}

std::string build_thermal_job(const BillDocument& doc, const RawPrintSettings& settings) {
    std::string job;
    job.reserve(kJobReserve);
    job += kInitialise;
    layout_receipt_text(job, doc, job_columns(settings.paper, settings.columns));
    job += "\n\n";
    // The pulse comes after the trailing feeds and before the cut, so when a cut is asked for it
    // is the job's last command.
    if (settings.drawer_kick && is_cash(doc.payment_mode)) job += kDrawerPulse;
    if (settings.cut_after) job += kFeedAndCut;
    return job;
}

std::string build_escp_page_job(const BillDocument& doc, const RawPrintSettings& settings) {
    std::string job;
    job.reserve(kJobReserve);
    job += kInitialise;
    job += kTenCpi;
    layout_receipt_text(job, doc, dot_matrix_columns(settings.columns));
    job += "\n\n\n\f";
    return job;
}

std::string build_print_job(const BillDocument& doc, const RawPrintSettings& settings) {
    return settings.paper == RawPaperFormat::DotMatrix ? build_escp_page_job(doc, settings)
                                                       : build_thermal_job(doc, settings);
}

std::string job_preview_text(std::string_view job) {
    std::string out;
    out.reserve(job.size() + 32);
    auto shown = [](unsigned char b) { return b == '\n' || (b >= 0x20 && b <= 0x7E); };
    for (size_t i = 0; i < job.size(); ++i) {
        // Copies a run of printable ASCII and line feeds, then handles the byte that ended it; the
        // loop's ++i steps past that byte, so any other byte, such as NUL or each byte above 0x7E,
        // is dropped.
        size_t run = i;
        while (run < job.size() && shown(static_cast<unsigned char>(job[run]))) ++run;
        out.append(job, i, run - i);  // text and line feeds as they are
        if (run == job.size()) break;
        i = run;
        unsigned char b = static_cast<unsigned char>(job[i]);
        // Besides the form feed marker, ESC drops itself and the next byte; GS drops itself and
        // three more only when at least four bytes remain from it, so a trailing four-byte
        // feed-and-cut goes whole.
        if (b == '\f') out += "\n\u2500\u2500\u2500 form feed \u2500\u2500\u2500\n";
        else if (b == kEsc) i += 1;  // the command byte goes with it
        else if (b == kGs) i += job.size() - i > 3 ? 3 : 0;
    }
    return out;
}

}  // namespace tamro
