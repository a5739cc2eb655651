#include "domain/printing/print_dispatch.h"

#include <algorithm>

#include "domain/core/branch.h"
#include "domain/printing/bill_document.h"
#include "domain/printing/print_jobs.h"
#include "domain/printing/print_system.h"
#include "domain/printing/printer_configs.h"

namespace tamro {

namespace {

bool same_ascii_caseless(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

}  // namespace

void to_json(Json& j, const PrintResult& r) {
    j = Json::object();
    j["printer"] = r.printer;
    j["bytes_sent"] = r.bytes_sent;
    j["copies"] = r.copies;
}

Result<PrintResult> dispatch_print_job(DbState& state, const std::string& bill_id, const std::string& document_type,
                                       const std::string& printer_role) {
    TRY_ASSIGN(BillDocument doc, build_bill_document(state, bill_id));
    PrinterConfig mapping;
    {
        DbLock db = lock_db(state);
        TRY_ASSIGN(std::string branch, first_branch_id(db.conn));
        TRY_ASSIGN(std::optional<PrinterConfig> found,
                   find_printer_mapping(db.conn, branch, document_type, printer_role));
        if (!found)
            return validation("No printer is mapped for " + document_type + " (" + printer_role +
                              "). Configure one in Settings → Printers.");
        mapping = std::move(*found);
    }

    TRY_ASSIGN(RawPaperFormat paper, parse_raw_paper_format(mapping.paper_format));
    RawPrintSettings settings;
    settings.driver_name = mapping.driver_name;
    settings.paper = paper;
    settings.columns = mapping.columns;
    settings.copies = std::clamp<int64_t>(mapping.copies, 1, 5);
    settings.cut_after = mapping.cut_after;
    settings.drawer_kick = mapping.drawer_kick;
    std::string job = build_print_job(doc, settings);

    auto not_on_system = [&] {
        return validation("Printer '" + mapping.driver_name +
                          "' not found on this system. Check the driver name in Settings → Printers.");
    };
    auto connected = PrintSystem::connect();
    if (!connected.ok()) return not_on_system();
    PrintSystem& ps = *connected;
    std::string queue;
    for (const PrinterInfo& p : ps.printers()) {
        if (same_ascii_caseless(p.name, mapping.driver_name) || same_ascii_caseless(p.system_name, mapping.driver_name)) {
            queue = p.system_name;
            break;
        }
    }
    if (queue.empty()) return not_on_system();
    for (int64_t i = 0; i < settings.copies; ++i) TRY(ps.submit_raw(queue, doc.bill_no, job));
    return PrintResult{mapping.driver_name, static_cast<int64_t>(job.size()) * settings.copies, mapping.copies};
}

}  // namespace tamro
