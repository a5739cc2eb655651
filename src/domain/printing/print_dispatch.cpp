#include "domain/printing/print_dispatch.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "domain/core/branch.h"
#include "domain/printing/bill_document.h"
#include "domain/printing/print_jobs.h"
#include "domain/printing/print_system.h"
#include "domain/printing/printer_configs.h"
#include "util/input_limits.h"
#include "util/text.h"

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
    JsonObjectWriter(j, 5)
        .add("printer", r.printer)
        .add("bytes_sent", r.bytes_sent)
        .add("copies", r.copies)
        .add("message", r.message)
        .add("warning", r.warning);
}

namespace {

// What a printer-state-reasons keyword means to the person at the counter.
std::optional<std::string> reason_text(std::string_view reason) {
    // Reasons come as "media-empty-error", "media-empty-warning" or bare.
    for (std::string_view suffix : {"-error", "-warning", "-report"})
        if (reason.size() > suffix.size() && reason.substr(reason.size() - suffix.size()) == suffix) {
            if (suffix == "-warning") return std::nullopt;  // not yet in the way
            if (suffix == "-report" && reason != "offline-report") return std::nullopt;
            reason.remove_suffix(suffix.size());
        }
    if (reason == "offline") return "offline";
    if (reason == "media-empty" || reason == "media-needed") return "out of paper";
    if (reason == "media-jam") return "reporting a paper jam";
    if (reason == "door-open" || reason == "cover-open") return "open (close its cover)";
    if (reason == "connecting-to-device") return "not connected";
    if (reason == "paused") return std::nullopt;  // said by the state
    return std::nullopt;
}

// The operator's or the printer's own words for its state, in brackets.
std::string state_words(const PrinterInfo& p) {
    std::string m = trimmed(p.state_message);
    return m.empty() || to_lower(m) == "paused" ? "" : " (" + m + ")";
}

// The warning for a queue that took the job but may not print it, or none.
std::optional<std::string> queue_warning(PrintSystem& ps, const PrinterInfo& p) {
    for (const std::string& r : p.reasons)
        if (auto t = reason_text(r)) return "the printer is " + *t + state_words(p);
    if (p.state == "PAUSED") return "the printer is paused" + state_words(p);
    if (ps.last_job_failed(p.system_name)) return std::string("the printer's last job failed");
    return std::nullopt;
}

// How long a print waits to see its jobs leave the queue (or get stuck).
constexpr auto kJobWatch = std::chrono::milliseconds(1000);

// The queue's state now, or none when the server does not say.
std::optional<PrinterInfo> queue_now(PrintSystem& ps, const std::string& queue) {
    std::optional<std::vector<PrinterInfo>> all = ps.printers_if_answered();
    if (!all) return std::nullopt;
    for (PrinterInfo& p : *all)
        if (p.system_name == queue) return std::move(p);
    return std::nullopt;
}

// After sending: the jobs the queue keeps without printing them (a
// printer that failed them under a retry policy holds them there), a
// queue the printer stopped while one of the sent jobs waits in it (the
// stop-printer policy puts the failed job back to wait), or a just-sent
// job that failed. Waits briefly for the sent jobs to finish or stick;
// none when they print or are still on their way.
std::optional<std::string> jobs_warning(PrintSystem& ps, const std::string& queue, const std::vector<int>& sent) {
    const auto deadline = std::chrono::steady_clock::now() + kJobWatch;
    for (;;) {
        std::optional<std::vector<ActiveJob>> jobs = ps.active_jobs(queue);
        if (!jobs) return std::nullopt;
        size_t held = 0;
        bool ours_under_way = false, ours_waiting = false;
        for (const ActiveJob& j : *jobs) {
            if (j.state == 4 || j.state == 6) ++held;  // held, stopped
            else if (std::find(sent.begin(), sent.end(), j.id) != sent.end()) {
                ours_under_way = true;
                ours_waiting = ours_waiting || j.state == 3;  // pending
            }
        }
        if (ours_waiting) {
            std::optional<PrinterInfo> now = queue_now(ps, queue);
            if (now && now->state == "PAUSED") return queue_warning(ps, *now);
        }
        if (held > 0) {
            std::string jobs_text = held == 1 ? "1 job, which is" : std::to_string(held) + " jobs, which are";
            return "the printer could not print " + jobs_text +
                   " waiting in its queue (is it switched on, connected and loaded with paper?)";
        }
        if (!ours_under_way) {
            if (ps.last_job_failed(queue)) return std::string("the printer's last job failed");
            return std::nullopt;
        }
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

}  // namespace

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
            return validation("No printer is mapped for " + quoted_input(document_type) + " (" +
                              quoted_input(printer_role) +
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
    const std::string service_down = kPrintServiceDown;
    auto connected = PrintSystem::connect();
    if (!connected.ok()) return validation(service_down);
    PrintSystem& ps = *connected;
    std::optional<std::vector<PrinterInfo>> printers = ps.printers_if_answered();
    if (!printers) return validation(service_down);
    const PrinterInfo* found = nullptr;
    for (const PrinterInfo& p : *printers) {
        if (same_ascii_caseless(p.name, mapping.driver_name) || same_ascii_caseless(p.system_name, mapping.driver_name)) {
            found = &p;
            break;
        }
    }
    if (!found) return not_on_system();
    if (!found->accepting)
        return validation("Printer '" + mapping.driver_name +
                          "' is not accepting jobs, so nothing was printed — check the printer, then print again.");
    std::optional<std::string> warning = queue_warning(ps, *found);
    std::vector<int> sent;
    for (int64_t i = 0; i < settings.copies; ++i) {
        TRY_ASSIGN(int id, ps.submit_raw(found->system_name, doc.bill_no, job));
        sent.push_back(id);
    }
    if (!warning) warning = jobs_warning(ps, found->system_name, sent);
    PrintResult r{mapping.driver_name, static_cast<int64_t>(job.size()) * settings.copies, mapping.copies, {}, warning};
    r.message = "Sent to " + mapping.driver_name;
    if (warning) r.message += ", but " + *warning + " \u2014 check the printer";
    return r;
}

}  // namespace tamro
