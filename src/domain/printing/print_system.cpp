/*
 * Talks to the CUPS server through libcups over the single HTTP connection a PrintSystem holds,
 * opened by connect and closed by Closer. The printer and job queries each send one IPP request
 * and read the reply's flat attribute list the same way. The attributes of one printer or job fill
 * a current record, and a flush lambda saves and resets that record at each boundary, which is an
 * attribute with no name or from another group, and once more after the last attribute. submit_raw
 * sends a job's bytes unformatted, and list_system_printers opens its own connection for callers
 * that have none.
 */
#include "domain/printing/print_system.h"

#include <cups/cups.h>

#include <cstring>

namespace tamro {

namespace {


std::string printer_error(const std::string& what) { return "printer error: " + what; }

// Falls back to a fixed phrase when libcups gives a null or empty message, so an error never ends
// at "printer error: ".
std::string last_cups_error() {
    const char* s = cupsLastErrorString();
    return s && *s ? s : "the print system refused the job";
}

// The offline flag wins over the IPP state: a stopped queue whose reasons include offline-report
// reads OFFLINE, not PAUSED. Any state other than idle, processing or stopped gives UNKNOWN.
std::string state_of(int ipp_state, bool offline) {
    if (offline) return "OFFLINE";
    switch (ipp_state) {
        case IPP_PSTATE_IDLE: return "READY";
        case IPP_PSTATE_PROCESSING: return "PRINTING";
        case IPP_PSTATE_STOPPED: return "PAUSED";
        default: return "UNKNOWN";
    }
}

}  // namespace

void to_json(Json& j, const PrinterInfo& p) {
    JsonObjectWriter(j, 4)
        .add("name", p.name)
        .add("system_name", p.system_name)
        .add("is_default", p.is_default)
        .add("state", p.state);
}

void PrintSystem::Closer::operator()(void* http) const {
    // A null handle is skipped.
    if (http) httpClose(static_cast<http_t*>(http));
}

PrintSystem::~PrintSystem() = default;

Result<PrintSystem> PrintSystem::connect() {
    // Forget the server found last time, so a changed CUPS_SERVER counts.
    cupsSetServer(nullptr);
    const char* server = cupsServer();
    std::string where = server && *server ? server : "the local print server";
    // This is a blocking connect with a 30000 ms timeout to any address family, using the port and
    // encryption libcups is set up for. The variable where only names the server in the error.
    http_t* http = httpConnect2(server, ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, 30000, nullptr);
    if (!http) return internal(printer_error("cannot reach the print system at " + where));
    return PrintSystem(http);
}

std::vector<PrinterInfo> PrintSystem::printers() {
    // An unanswered request becomes an empty list here, so a silent server and a server with no
    // printers look alike; callers that must tell them apart use printers_if_answered.
    auto all = printers_if_answered();
    return all ? std::move(*all) : std::vector<PrinterInfo>{};
}

std::optional<std::vector<PrinterInfo>> PrintSystem::printers_if_answered() {
    auto* http = static_cast<http_t*>(http_.get());
    ipp_t* request = ippNewRequest(IPP_OP_CUPS_GET_PRINTERS);
    static const char* const kWanted[] = {"printer-name", "printer-info", "printer-state", "printer-state-reasons",
                                          "printer-type", "printer-is-accepting-jobs", "printer-state-message"};
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                  static_cast<int>(std::size(kWanted)), nullptr, kWanted);
    ipp_t* response = cupsDoRequest(http, request, "/");  // takes the request
    if (!response) return std::nullopt;
    std::vector<PrinterInfo> out;

    PrinterInfo cur;
    int ipp_state = 0;
    bool offline = false;
    // A record is kept only once it has a printer-name, and an empty printer-info falls back to
    // that name. The state is derived from the IPP state and the offline flag, then all three
    // reset for the next printer.
    auto flush = [&] {
        if (!cur.system_name.empty()) {
            if (cur.name.empty()) cur.name = cur.system_name;
            cur.state = state_of(ipp_state, offline);
            out.push_back(std::move(cur));
        }
        cur = PrinterInfo{};
        ipp_state = 0;
        offline = false;
    };
    for (ipp_attribute_t* a = ippFirstAttribute(response); a; a = ippNextAttribute(response)) {
        const char* name = ippGetName(a);
        // A leading operation-group attribute flushes an empty record, which is skipped.
        if (!name || ippGetGroupTag(a) != IPP_TAG_PRINTER) {
            flush();
            continue;
        }
        if (!std::strcmp(name, "printer-name")) {
            const char* v = ippGetString(a, 0, nullptr);
            cur.system_name = v ? v : "";
        } else if (!std::strcmp(name, "printer-info")) {
            const char* v = ippGetString(a, 0, nullptr);
            cur.name = v ? v : "";
        } else if (!std::strcmp(name, "printer-state")) {
            ipp_state = ippGetInteger(a, 0);
        } else if (!std::strcmp(name, "printer-state-reasons")) {
            for (int i = 0, n = ippGetCount(a); i < n; ++i) {
                const char* v = ippGetString(a, i, nullptr);
                // offline-report both sets the flag and stays in reasons; "none" and empty values
                // are left out.
                if (v && !std::strcmp(v, "offline-report")) offline = true;
                if (v && *v && std::strcmp(v, "none") != 0) cur.reasons.emplace_back(v);
            }
        } else if (!std::strcmp(name, "printer-state-message")) {
            const char* v = ippGetString(a, 0, nullptr);
            cur.state_message = v ? v : "";
        } else if (!std::strcmp(name, "printer-is-accepting-jobs")) {
            cur.accepting = ippGetBoolean(a, 0) != 0;
        } else if (!std::strcmp(name, "printer-type")) {
            cur.is_default = (ippGetInteger(a, 0) & CUPS_PRINTER_DEFAULT) != 0;
        }
    }
    // The last printer has no separator after it, so it is saved here.
    flush();
    ippDelete(response);
    return out;
}

namespace {

// A Get-Jobs request for `queue`'s jobs of `which` ("completed", "not-completed").
ipp_t* jobs_request(const std::string& queue, const char* which, const char* const* wanted, int n_wanted) {
    // The printer URI always names localhost, with the queue under /printers/. The caller passes
    // the request to cupsDoRequest, which takes it.
    ipp_t* request = ippNewRequest(IPP_OP_GET_JOBS);
    char uri[HTTP_MAX_URI];
    std::string resource = "/printers/" + queue;
    httpAssembleURI(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", 0, resource.c_str());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "which-jobs", nullptr, which);
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", n_wanted, nullptr, wanted);
    return request;
}

}  // namespace

std::optional<std::vector<ActiveJob>> PrintSystem::active_jobs(const std::string& queue) {
    auto* http = static_cast<http_t*>(http_.get());
    static const char* const kWanted[] = {"job-id", "job-state", "job-state-reasons"};
    ipp_t* response = cupsDoRequest(http, jobs_request(queue, "not-completed", kWanted, 3), "/");
    if (!response) return std::nullopt;
    std::vector<ActiveJob> out;
    ActiveJob cur;
    auto flush = [&] {
        // Only jobs with a positive job-id are kept.
        if (cur.id > 0) out.push_back(std::move(cur));
        cur = ActiveJob{};
    };
    for (ipp_attribute_t* a = ippFirstAttribute(response); a; a = ippNextAttribute(response)) {
        const char* name = ippGetName(a);
        if (!name || ippGetGroupTag(a) != IPP_TAG_JOB) {
            flush();
            continue;
        }
        if (!std::strcmp(name, "job-id")) {
            cur.id = ippGetInteger(a, 0);
        } else if (!std::strcmp(name, "job-state")) {
            cur.state = ippGetInteger(a, 0);
        } else if (!std::strcmp(name, "job-state-reasons")) {
            for (int i = 0, n = ippGetCount(a); i < n; ++i)
                if (const char* v = ippGetString(a, i, nullptr); v && *v && std::strcmp(v, "none") != 0)
                    cur.reasons.emplace_back(v);
        }
    }
    flush();
    ippDelete(response);
    return out;
}

// The newest completed job is the one with the highest id. For example, ids 7 completed and 9
// aborted give true, while 9 completed and 7 aborted give false. No reply, or no completed job,
// also gives false.
bool PrintSystem::last_job_failed(const std::string& queue) {
    auto* http = static_cast<http_t*>(http_.get());
    static const char* const kWanted[] = {"job-id", "job-state"};
    ipp_t* response = cupsDoRequest(http, jobs_request(queue, "completed", kWanted, 2), "/");  // takes the request
    if (!response) return false;
    int newest = 0, newest_state = 0, id = 0, state = 0;
    auto flush = [&] {
        if (id > newest) {
            newest = id;
            newest_state = state;
        }
        id = state = 0;
    };
    for (ipp_attribute_t* a = ippFirstAttribute(response); a; a = ippNextAttribute(response)) {
        const char* name = ippGetName(a);
        if (!name || ippGetGroupTag(a) != IPP_TAG_JOB) {
            flush();
            continue;
        }
        if (!std::strcmp(name, "job-id")) id = ippGetInteger(a, 0);
        else if (!std::strcmp(name, "job-state")) state = ippGetInteger(a, 0);
    }
    flush();
    ippDelete(response);
    return newest > 0 && newest_state == IPP_JSTATE_ABORTED;
}

Result<int> PrintSystem::submit_raw(const std::string& queue, const std::string& title, std::string_view bytes) {
    auto* http = static_cast<http_t*>(http_.get());
    // Each failure after the job is created cancels it with purge set. On success, the caller
    // watches for this id in the queue.
    int job = cupsCreateJob(http, queue.c_str(), title.c_str(), 0, nullptr);
    if (job <= 0) return internal(printer_error(last_cups_error()));
    if (cupsStartDocument(http, queue.c_str(), job, title.c_str(), CUPS_FORMAT_RAW, 1) != HTTP_STATUS_CONTINUE) {
        // The message is read before cupsCancelJob2, whose own request can replace libcups's last
        // error.
        std::string why = last_cups_error();
        cupsCancelJob2(http, queue.c_str(), job, 1);
        return internal(printer_error(why));
    }
    bool written = cupsWriteRequestData(http, bytes.data(), bytes.size()) == HTTP_STATUS_CONTINUE;
    ipp_status_t finished = cupsFinishDocument(http, queue.c_str());  // ends the request either way
    // Any status up to successful-ok-conflicting-attributes counts as accepted, and the data write
    // must also have succeeded.
    if (written && finished <= IPP_STATUS_OK_CONFLICTING) return job;
    std::string why = last_cups_error();
    cupsCancelJob2(http, queue.c_str(), job, 1);
    return internal(printer_error(why));
}

Result<std::vector<PrinterInfo>> list_system_printers() {
    auto ps = PrintSystem::connect();
    // A failed connection and an unanswered request give the same Validation message.
    if (!ps.ok()) return validation(kPrintServiceDownForList);
    std::optional<std::vector<PrinterInfo>> all = ps->printers_if_answered();
    if (!all) return validation(kPrintServiceDownForList);
    return std::move(*all);
}

}  // namespace tamro
