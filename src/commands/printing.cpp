// Printing commands: the receipt preview, printing a bill on its mapped
// printer, the machine's printers, the printer mappings, the window's print
// dialog and text files the page saves. The database lock is held only
// while the bill and the mapping are read, never while the print system is
// asked.
#include "commands/all.h"
#include "db/files.h"
#include "domain/printing/bill_document.h"
#include "domain/printing/print_dispatch.h"
#include "domain/printing/print_jobs.h"
#include "domain/printing/print_system.h"
#include "domain/printing/printer_configs.h"
#include "util/input_limits.h"
#include "util/text.h"
#include "util/user_words.h"

namespace tamro {

static Result<PrintResult> print_bill(Ctx& ctx, std::string bill_id, std::optional<std::string> document_type,
                                      std::optional<std::string> printer_role) {
    return dispatch_print_job(ctx.db, bill_id, document_type.value_or("SALES_INVOICE"),
                              printer_role.value_or(kDefaultPrinterRole));
}

static Result<std::vector<PrinterInfo>> list_printers(Ctx&) { return list_system_printers(); }

static Status print_window(Ctx& ctx) {
    if (!ctx.app.print_window) return internal("print dialog: there is no window to print from here");
    return ctx.app.print_window();
}

static Result<std::string> save_text_file(Ctx& ctx, std::string target_path, std::string contents) {
    if (is_blank(target_path)) return validation("No file path was chosen");
    // The failure names the file once and says why, in the user's words.
    TRY(db::write_user_file(ctx.app.data_dir, ctx.db.db_path, target_path, contents));
    return target_path;
}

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
    r.add("print_bill", print_bill, key<std::string>("billId"), key<std::optional<std::string>>("documentType"),
          key<std::optional<std::string>>("printerRole"));
    r.add("list_printers", list_printers);
    r.add("print_window", print_window);
    r.add("save_text_file", save_text_file, key<std::string>("targetPath"), key<std::string>("contents"));
    r.add("render_bill_preview", render_bill_preview, key<std::string>("billId"), key<std::string>("paperFormat"),
          key<std::optional<int64_t>>("columns"));
    r.add("list_printer_configs", list_printer_configs);
    r.add("save_printer_config", save_printer_config, key<PrinterConfigInput>("input"));
    r.add("delete_printer_config", delete_printer_config, key<std::string>("id"));
}

}  // namespace tamro
