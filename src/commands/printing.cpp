// Printing commands: the receipt preview, printing a bill on its mapped
// printer, the machine's printers and the printer mappings. The database
// lock is held only while the bill and the mapping are read, never while
// the print system is asked.
#include "commands/all.h"
#include "domain/printing/bill_document.h"
#include "domain/printing/print_jobs.h"
#include "domain/printing/printer_configs.h"

namespace tamro {

static Result<std::string> render_bill_preview(Ctx& ctx, std::string bill_id, std::string paper_format,
                                               std::optional<int64_t> columns) {
    TRY_ASSIGN(RawPaperFormat paper, parse_raw_paper_format(paper_format));
    TRY_ASSIGN(BillDocument doc, build_bill_document(ctx.db, bill_id));
    RawPrintSettings settings;
    settings.paper = paper;
    settings.columns = columns;
    return job_preview_text(build_print_job(doc, settings));
}

static Result<std::vector<PrinterConfig>> list_printer_configs(Ctx& ctx) {
    DbLock db = lock_db(ctx.db);
    return list_printer_mappings(db.conn);
}

static Result<PrinterConfig> save_printer_config(Ctx& ctx, PrinterConfigInput input) {
    TRY(check_printer_config(input));
    DbLock db = lock_db(ctx.db);
    return write_printer_config(db.conn, input);
}

static Status delete_printer_config(Ctx& ctx, std::string id) {
    DbLock db = lock_db(ctx.db);
    return retire_printer_config(db.conn, id);
}

void register_printing_commands(Registry& r) {
    r.add("render_bill_preview", render_bill_preview, key<std::string>("billId"), key<std::string>("paperFormat"),
          key<std::optional<int64_t>>("columns"));
    r.add("list_printer_configs", list_printer_configs);
    r.add("save_printer_config", save_printer_config, key<PrinterConfigInput>("input"));
    r.add("delete_printer_config", delete_printer_config, key<std::string>("id"));
}

}  // namespace tamro
