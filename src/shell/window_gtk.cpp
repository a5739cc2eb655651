// `tamro` with no arguments: the desktop window (GTK 3 + WebKitGTK 4.1).
//
// The page is the embedded UI, served on the scheme tamro://app/ (secure and
// CORS-enabled, so module scripts and crypto.randomUUID work). Unknown paths
// get index.html so that a reload on a client-side route shows the app.
//
// The page talks to the backend through one script message handler, `tamro`,
// which replies:
//
//   const envelope = JSON.parse(await window.webkit.messageHandlers.tamro
//       .postMessage(JSON.stringify({cmd, args})));
//
// `cmd` is a backend command, or one of the window's own services:
//   __shell.message    {text, title, kind}       -> null   (kind: info|warning|error)
//   __shell.confirm    {text, title}             -> true | false
//   __shell.open_file  {title, filters}          -> path | null
//   __shell.save_file  {title, defaultPath, filters} -> path | null
//   __shell.open_url   {url}                     -> null   (http, https, mailto, tel only)
// where filters is [{name, extensions: ["csv", ...]}].
//
// Start-up: the window opens and starts loading the page, then setup_app()
// runs on the main thread; calls that arrive before it has returned wait in
// a queue. Commands run as under `serve` (shell/call_runner.h): read-only
// ones side by side on the readers, the others one at a time on the writer
// in the order the page sent them, never on the main thread, so the window
// stays live and a short call never waits behind a long report. Each reply
// goes back, on the main thread, to the message it answers: the page awaits
// each postMessage on its own, whatever order the replies come in. Only the
// commands that use the window itself (its print dialog, a restart) run on
// the main thread.
//
// Test hook: with TAMRO_WINDOW_SELFTEST=1 the window, once the page has
// loaded, calls get_setup_status and an unknown command through the bridge
// and probes the page's policy and files, prints one line "selftest: {...}"
// with what it saw on stdout and exits 0 when the envelope was good (3 when
// not, 4 on time-out, 5 when the page failed to load). A fatal start-up
// dialog is reported the same way and closed after a moment (exit 1). With
// TAMRO_WINDOW_SELFTEST_PRINT_ROUTE (and a user signed in) it then opens
// that route, waits for the document its screen prints (the element marked
// data-print-document) and prints it without the dialog, with the settings the
// dialog would offer and "Print to File" chosen; "selftest: printed" and
// exit 0 once the file is written. With TAMRO_WINDOW_SELFTEST_PROBE (the
// body of an async function, given `until(test)`, run once signed in) the
// report carries what it returns as "probe"; with
// TAMRO_WINDOW_SELFTEST_SNAPSHOT (a PNG path) the window then writes what
// the web view shows there before it exits.
#include "shell/window_gtk.h"

#ifdef TAMRO_HAVE_WINDOW

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include "shell/window_api.h"

// GTK_NATIVE_DIALOG() is an inline function of GTK's header, bound to the
// linked symbol; this cast finds the type through the table.
#define native_dialog(p) G_TYPE_CHECK_INSTANCE_CAST((p), GTK_TYPE_NATIVE_DIALOG, GtkNativeDialog)

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <filesystem>
#include <memory>
#include <string>

#include "db/files.h"
#include "lib.h"
#include "shell/call_runner.h"
#include "shell/envelope.h"
#include "util/log.h"

namespace tamro {

namespace {

constexpr const char* kTarget = "tamro_lib::shell::window";
constexpr const char* kWindowTitle = "Tamro — Medical Store POS";
constexpr const char* kStartUri = "tamro://app/index.html";
constexpr const char* kShellPrefix = "__shell.";

// A reply the page is waiting for.
struct PendingReply {
    WebKitScriptMessageReply* reply = nullptr;
    JSCContext* ctx = nullptr;
};

PendingReply hold_reply(JSCValue* value, WebKitScriptMessageReply* reply) {
    return PendingReply{webkit_script_message_reply_ref(reply),
                        JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)))};
}

// The page's copy of the envelope is made before ours is let go; ours goes
// before the reply is handed across to the page, so that a long reply is
// held twice at most, never three times.
void send_reply(PendingReply& p, std::string envelope) {
    JSCValue* v = jsc_value_new_string(p.ctx, envelope.c_str());
    std::string().swap(envelope);
    webkit_script_message_reply_return_value(p.reply, v);
    g_object_unref(v);
    webkit_script_message_reply_unref(p.reply);
    g_object_unref(p.ctx);
    p.reply = nullptr;
    p.ctx = nullptr;
}

std::string ok_envelope(const Json& value) { return reply_envelope(Reply{true, value}); }
std::string error_envelope(const Json& error) { return reply_envelope(Reply{false, error}); }

struct QueuedCall {
    std::string cmd;
    Json args;
    PendingReply reply;
};

struct WindowState {
    std::vector<std::string> argv;
    std::string data_dir;
    std::unique_ptr<App> app;
    // Declared after the app: its threads stop before the app goes.
    std::unique_ptr<shell::CallRunner> runner;
    bool ready = false;     // setup_app has returned successfully
    bool draining = false;  // the queue is being handed on (guards against nested main loops)
    std::deque<QueuedCall> queue;
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    bool selftest = false;
    bool selftest_started = false;
    std::string selftest_print_route;
    std::string selftest_snapshot;
    bool selftest_print_failed = false;
    int exit_code = 0;
};

// A full path as a file: address, every byte but the unreserved ones and
// "/" percent-encoded.
std::string file_uri(const std::string& path) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string uri = "file://";
    for (unsigned char c : path) {
        if (std::isalnum(c) || c == '/' || c == '-' || c == '.' || c == '_' || c == '~') {
            uri += static_cast<char>(c);
        } else {
            uri += '%';
            uri += kHex[c >> 4];
            uri += kHex[c & 15];
        }
    }
    return uri;
}

// What the print dialog starts from: A4 portrait, and "Print to File"
// offering a new PDF in the folder the export dialogs offer (never the
// program's working folder), named by the moment of printing.
GtkPrintSettings* print_settings_for(const std::string& data_dir) {
    GtkPrintSettings* ps = gtk_print_settings_new();
    GtkPaperSize* a4 = gtk_paper_size_new(GTK_PAPER_NAME_A4);
    gtk_print_settings_set_paper_size(ps, a4);
    gtk_paper_size_free(a4);
    gtk_print_settings_set_orientation(ps, GTK_PAGE_ORIENTATION_PORTRAIT);
    auto folder = db::default_export_folder(data_dir);
    if (folder.ok()) {
        char name[64];
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        std::strftime(name, sizeof name, "tamro-print-%Y%m%d-%H%M%S.pdf", &local);
        const std::string path = (std::filesystem::path(*folder) / name).string();
        gtk_print_settings_set(ps, GTK_PRINT_SETTINGS_OUTPUT_URI, file_uri(path).c_str());
        gtk_print_settings_set(ps, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
    }
    return ps;
}

// A print of the page as shown, on A4 portrait with 12 mm margins, starting
// from the settings above (on `printer` when one is named).
WebKitPrintOperation* a4_print_operation(WindowState* st, const char* printer) {
    WebKitPrintOperation* op = webkit_print_operation_new(st->view);
    if (!op) return nullptr;
    GtkPrintSettings* settings = print_settings_for(st->data_dir);
    if (printer) gtk_print_settings_set_printer(settings, printer);
    webkit_print_operation_set_print_settings(op, settings);
    g_object_unref(settings);
    GtkPageSetup* setup = gtk_page_setup_new();
    GtkPaperSize* a4 = gtk_paper_size_new(GTK_PAPER_NAME_A4);
    gtk_page_setup_set_paper_size_and_default_margins(setup, a4);
    gtk_paper_size_free(a4);
    gtk_page_setup_set_orientation(setup, GTK_PAGE_ORIENTATION_PORTRAIT);
    // The page's 12 mm: the web view leaves the margins to the page setup.
    gtk_page_setup_set_top_margin(setup, 12, GTK_UNIT_MM);
    gtk_page_setup_set_bottom_margin(setup, 12, GTK_UNIT_MM);
    gtk_page_setup_set_left_margin(setup, 12, GTK_UNIT_MM);
    gtk_page_setup_set_right_margin(setup, 12, GTK_UNIT_MM);
    webkit_print_operation_set_page_setup(op, setup);
    g_object_unref(setup);
    return op;
}

void quit_with(WindowState* st, int code) {
    st->exit_code = code;
    if (gtk_main_level() > 0) gtk_main_quit();
}

// ---- commands -------------------------------------------------------------------

// Commands that use the window itself: GTK wants them on the main thread.
bool runs_on_main_thread(const std::string& cmd) { return cmd == "print_window" || cmd == "restart_app"; }

// A reply made on a runner thread, on its way to the main thread.
struct ReplyPost {
    PendingReply reply;
    std::string envelope;
};

gboolean deliver_reply(gpointer data) {
    auto* p = static_cast<ReplyPost*>(data);
    send_reply(p->reply, std::move(p->envelope));
    delete p;
    return G_SOURCE_REMOVE;
}

void drain(WindowState* st) {
    if (!st->ready || st->draining) return;
    st->draining = true;
    while (!st->queue.empty()) {
        QueuedCall c = std::move(st->queue.front());
        st->queue.pop_front();
        if (runs_on_main_thread(c.cmd)) {
            send_reply(c.reply, shell::run_call(*st->app, c.cmd, c.args));
            continue;
        }
        st->runner->submit(std::move(c.cmd), std::move(c.args), [reply = c.reply](std::string envelope) {
            // A source at the default priority, added from this thread to
            // the main loop (thread-safe in GLib): the reply goes out on the
            // main thread as soon as the loop is free.
            g_timeout_add(0, deliver_reply, new ReplyPost{reply, std::move(envelope)});
        });
    }
    st->draining = false;
}

// ---- the window's own services ---------------------------------------------------

std::string str_arg(const Json& args, const char* key) {
    auto it = args.find(key);
    if (it == args.end() || !it->is_string()) return {};
    return it->get<std::string>();
}

struct DialogReply {
    PendingReply reply;
    bool confirm = false;
};

void on_message_response(GtkDialog* d, gint response, gpointer data) {
    auto* dr = static_cast<DialogReply*>(data);
    if (dr->confirm) send_reply(dr->reply, ok_envelope(response == GTK_RESPONSE_YES));
    else send_reply(dr->reply, ok_envelope(nullptr));
    delete dr;
    gtk_widget_destroy(GTK_WIDGET(d));
}

void show_message(WindowState* st, const Json& args, PendingReply reply, bool confirm) {
    const std::string text = str_arg(args, "text");
    const std::string title = str_arg(args, "title");
    const std::string kind = str_arg(args, "kind");
    GtkMessageType type = GTK_MESSAGE_INFO;
    if (confirm) type = GTK_MESSAGE_QUESTION;
    else if (kind == "warning") type = GTK_MESSAGE_WARNING;
    else if (kind == "error") type = GTK_MESSAGE_ERROR;
    GtkWidget* d = gtk_message_dialog_new(GTK_WINDOW(st->window),
                                          GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), type,
                                          confirm ? GTK_BUTTONS_YES_NO : GTK_BUTTONS_OK, "%s", text.c_str());
    gtk_window_set_title(GTK_WINDOW(d), title.empty() ? "Tamro" : title.c_str());
    auto* dr = new DialogReply{reply, confirm};
    g_signal_connect(d, "response", G_CALLBACK(on_message_response), dr);
    gtk_widget_show(d);
}

void add_filters(GtkFileChooser* chooser, const Json& args) {
    auto it = args.find("filters");
    if (it == args.end() || !it->is_array()) return;
    for (const Json& f : *it) {
        if (!f.is_object()) continue;
        GtkFileFilter* filter = gtk_file_filter_new();
        std::string name = str_arg(f, "name");
        std::string label = name;
        bool any = false;
        if (auto ex = f.find("extensions"); ex != f.end() && ex->is_array()) {
            for (const Json& e : *ex) {
                if (!e.is_string()) continue;
                std::string ext = e.get<std::string>();
                if (ext.empty()) continue;
                std::string pattern = ext == "*" ? "*" : "*." + ext;
                // Patterns are case-sensitive: take FILE.CSV as well as file.csv.
                std::string ci;
                for (char c : pattern) {
                    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
                        ci += '[';
                        ci += g_ascii_tolower(c);
                        ci += g_ascii_toupper(c);
                        ci += ']';
                    } else {
                        ci += c;
                    }
                }
                gtk_file_filter_add_pattern(filter, ci.c_str());
                any = true;
            }
        }
        if (!any) {
            g_object_unref(g_object_ref_sink(filter));
            continue;
        }
        gtk_file_filter_set_name(filter, label.empty() ? "Files" : label.c_str());
        gtk_file_chooser_add_filter(chooser, filter);
    }
}

void on_file_response(GtkNativeDialog* d, gint response, gpointer data) {
    auto* pr = static_cast<PendingReply*>(data);
    Json value = nullptr;
    if (response == GTK_RESPONSE_ACCEPT) {
        if (char* path = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(d))) {
            value = std::string(path);
            g_free(path);
        }
    }
    send_reply(*pr, ok_envelope(value));
    delete pr;
    g_object_unref(d);
}

void choose_file(WindowState* st, const Json& args, PendingReply reply, bool save) {
    std::string title = str_arg(args, "title");
    if (title.empty()) title = save ? "Save file" : "Open file";
    GtkFileChooserNative* d = gtk_file_chooser_native_new(
        title.c_str(), GTK_WINDOW(st->window), save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN,
        save ? "_Save" : "_Open", "_Cancel");
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(d);
    add_filters(chooser, args);
    if (save) {
        gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
        std::string def = str_arg(args, "defaultPath");
        if (!def.empty()) {
            std::filesystem::path p(def);
            if (p.has_parent_path()) gtk_file_chooser_set_current_folder(chooser, p.parent_path().c_str());
            gtk_file_chooser_set_current_name(chooser, p.filename().c_str());
        }
    }
    gtk_native_dialog_set_modal(native_dialog(d), TRUE);
    g_signal_connect(d, "response", G_CALLBACK(on_file_response), new PendingReply(reply));
    gtk_native_dialog_show(native_dialog(d));
}

bool url_allowed(const std::string& url) {
    char* scheme = g_uri_parse_scheme(url.c_str());
    if (!scheme) return false;
    std::string s = scheme;
    g_free(scheme);
    for (char& c : s) c = g_ascii_tolower(c);
    return s == "http" || s == "https" || s == "mailto" || s == "tel";
}

// Opens an address with the system's handler; false with a reason if refused.
bool open_external(const std::string& url, std::string& why) {
    if (!url_allowed(url)) {
        why = "Only http, https, mailto and tel addresses can be opened";
        return false;
    }
    GError* err = nullptr;
    if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &err)) {
        why = err ? err->message : "no application can open it";
        if (err) g_error_free(err);
        return false;
    }
    return true;
}

void shell_service(WindowState* st, const std::string& name, const Json& args, PendingReply reply) {
    if (name == "message") return show_message(st, args, reply, false);
    if (name == "confirm") return show_message(st, args, reply, true);
    if (name == "open_file") return choose_file(st, args, reply, false);
    if (name == "save_file") return choose_file(st, args, reply, true);
    if (name == "open_url") {
        const std::string url = str_arg(args, "url");
        std::string why;
        if (!url_allowed(url)) {
            send_reply(reply, error_envelope("URL refused: only http, https, mailto and tel addresses can be opened"));
        } else if (!open_external(url, why)) {
            send_reply(reply, error_envelope(serialize_app_error(io_error("cannot open " + url + ": " + why))));
        } else {
            send_reply(reply, ok_envelope(nullptr));
        }
        return;
    }
    send_reply(reply, error_envelope("Command " + std::string(kShellPrefix) + name + " not found"));
}

// ---- the bridge ---------------------------------------------------------------------

gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                           gpointer data) {
    auto* st = static_cast<WindowState*>(data);
    std::string text;
    char* s = jsc_value_is_string(value) ? jsc_value_to_string(value) : jsc_value_to_json(value, 0);
    if (s) {
        text = s;
        g_free(s);
    }
    PendingReply pr = hold_reply(value, reply);
    shell::CallRequest req = shell::parse_call_request(text);
    if (!req.ok()) {
        send_reply(pr, error_envelope(req.error));
        return TRUE;
    }
    if (req.cmd.rfind(kShellPrefix, 0) == 0) {
        shell_service(st, req.cmd.substr(std::strlen(kShellPrefix)), req.args, pr);
        return TRUE;
    }
    st->queue.push_back(QueuedCall{std::move(req.cmd), std::move(req.args), pr});
    drain(st);
    return TRUE;
}

// ---- the page's files ----------------------------------------------------------------

void on_scheme_request(WebKitURISchemeRequest* request, gpointer) {
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    const char* path = webkit_uri_scheme_request_get_path(request);
    std::optional<shell::Asset> asset;
    if (uri && std::strncmp(uri, "tamro://app/", 12) == 0) asset = shell::find_asset(path ? path : "/");
    if (!asset) {
        GError* e = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
        webkit_uri_scheme_request_finish_error(request, e);
        g_error_free(e);
        return;
    }
    std::string mime = asset->mime;
    if (size_t semi = mime.find(';'); semi != std::string::npos) mime.resize(semi);
    GInputStream* in = g_memory_input_stream_new_from_data(asset->body.data(),
                                                           static_cast<gssize>(asset->body.size()), nullptr);
    WebKitURISchemeResponse* resp = webkit_uri_scheme_response_new(in, static_cast<gint64>(asset->body.size()));
    webkit_uri_scheme_response_set_status(resp, 200, "OK");
    webkit_uri_scheme_response_set_content_type(resp, mime.c_str());
    SoupMessageHeaders* h = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(h, "Content-Type", asset->mime);
    soup_message_headers_append(h, "Content-Security-Policy", shell::kContentSecurityPolicy);
    soup_message_headers_append(h, "X-Content-Type-Options", "nosniff");
    soup_message_headers_append(h, "Cache-Control", "no-cache");
    webkit_uri_scheme_response_set_http_headers(resp, h);  // takes h
    webkit_uri_scheme_request_finish_with_response(request, resp);
    g_object_unref(resp);
    g_object_unref(in);
}

// Links out of the app (target=_blank, or plain links to the web) open in the
// system's handler; the web view itself never leaves tamro://app.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
        return FALSE;
    auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
    WebKitURIRequest* req = webkit_navigation_action_get_request(action);
    const char* uri = webkit_uri_request_get_uri(req);
    std::string u = uri ? uri : "";
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        (u.rfind("tamro://app/", 0) == 0 || u == "about:blank")) {
        webkit_policy_decision_use(decision);
        return TRUE;
    }
    std::string why;
    if (webkit_navigation_action_is_user_gesture(action) && !open_external(u, why))
        log::warn(kTarget, "link not opened", {{"url", u}, {"reason", why}});
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

// ---- start-up ---------------------------------------------------------------------------

gboolean close_dialog_later(gpointer d) {
    gtk_dialog_response(GTK_DIALOG(d), GTK_RESPONSE_CLOSE);
    return G_SOURCE_REMOVE;
}

void show_fatal_dialog(WindowState* st, const AppError& e, bool store_unreadable) {
    const std::string text = fatal_dialog_text(e, st->data_dir, store_unreadable);
    std::fprintf(stderr, "%s\n", text.c_str());
    GtkWidget* d = gtk_message_dialog_new(st->window ? GTK_WINDOW(st->window) : nullptr, GTK_DIALOG_MODAL,
                                          GTK_MESSAGE_ERROR, GTK_BUTTONS_CLOSE, "%s", text.c_str());
    gtk_window_set_title(GTK_WINDOW(d), kFatalDialogTitle);
    if (st->selftest) {
        // The test hook reports the dialog and closes it as a user would.
        Json seen = {{"fatalDialog", {{"title", gtk_window_get_title(GTK_WINDOW(d))}, {"text", text}}}};
        std::printf("selftest: %s\n", json_text(seen).c_str());
        std::fflush(stdout);
        g_timeout_add(300, close_dialog_later, d);
    }
    gtk_dialog_run(GTK_DIALOG(d));
    gtk_widget_destroy(d);
}

// A start-up notice (a restore left waiting): shown beside the window,
// which goes on serving behind it.
void show_notice_dialog(WindowState* st, const std::string& text) {
    std::fprintf(stderr, "tamro: %s\n", text.c_str());
    GtkWidget* d = gtk_message_dialog_new(st->window ? GTK_WINDOW(st->window) : nullptr, GTK_DIALOG_DESTROY_WITH_PARENT,
                                          GTK_MESSAGE_INFO, GTK_BUTTONS_CLOSE, "%s", text.c_str());
    gtk_window_set_title(GTK_WINDOW(d), "Tamro");
    g_signal_connect(d, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
    if (st->selftest) g_timeout_add(300, close_dialog_later, d);
    gtk_widget_show(d);
}

gboolean run_setup(gpointer data) {
    auto* st = static_cast<WindowState*>(data);
    // A start held up by another process says so in a dialog beside the
    // window, and keeps the window's events going while it waits.
    GtkWidget* waiting_dialog = nullptr;
    bool said = false;
    SetupOutcome setup = setup_app(st->data_dir, Transport::Window, [st, &waiting_dialog, &said](const std::string& text) {
        if (!said) {
            said = true;
            std::fprintf(stderr, "tamro: %s\n", text.c_str());
            waiting_dialog = gtk_message_dialog_new(st->window ? GTK_WINDOW(st->window) : nullptr,
                                                    GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_INFO, GTK_BUTTONS_NONE,
                                                    "%s", text.c_str());
            gtk_window_set_title(GTK_WINDOW(waiting_dialog), "Tamro");
            g_signal_connect(waiting_dialog, "destroy",
                             G_CALLBACK(+[](GtkWidget*, gpointer p) { *static_cast<GtkWidget**>(p) = nullptr; }),
                             &waiting_dialog);
            gtk_widget_show(waiting_dialog);
        }
        while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
    });
    if (waiting_dialog) gtk_widget_destroy(waiting_dialog);
    if (!setup.app) {
        AppError e = setup.error.value_or(internal("set-up failed"));
        if (setup.schema_failed) show_fatal_dialog(st, e, setup.store_unreadable);
        else std::fprintf(stderr, "tamro: start-up failed: %s\n", e.display().c_str());
        quit_with(st, 1);
        return G_SOURCE_REMOVE;
    }
    st->app = std::move(setup.app);
    if (setup.notice) show_notice_dialog(st, *setup.notice);
    st->app->services.transport = Transport::Window;
    st->runner = std::make_unique<shell::CallRunner>(*st->app);
    st->app->start_background();
    // The platform's print dialog for the page as shown; the printing itself
    // goes on in the web view after the dialog closes.
    st->app->services.print_window = [st]() -> Status {
        if (!st->view) return internal("print dialog: the page is not open");
        WebKitPrintOperation* op = a4_print_operation(st, nullptr);
        if (!op) return internal("print dialog: the web view cannot print");
        if (webkit_print_operation_run_dialog(op, GTK_WINDOW(st->window)) == WEBKIT_PRINT_OPERATION_RESPONSE_PRINT)
            // Printing goes on after the dialog: the operation lives until it ends.
            g_signal_connect(op, "finished", G_CALLBACK(+[](WebKitPrintOperation* o, gpointer) { g_object_unref(o); }),
                             nullptr);
        else
            g_object_unref(op);
        return {};
    };
    st->app->services.restart = [st]() -> Status {
        log::info(kTarget, "restarting");
        st->app->stop_background();
        DbState& db = st->app->db;
        {
            DbLock lock = lock_db(db);
            db.conn.close();
        }
        Status s = shell::reexec_self(st->argv);
        // Still here: carry on with the database we had.
        auto conn = open_database(db.db_path);
        if (conn.ok()) {
            {
                DbLock lock = lock_db(db);
                db.conn = std::move(conn).value();
            }
            st->app->start_background();
        }
        return s;
    };
    st->ready = true;
    drain(st);
    return G_SOURCE_REMOVE;
}

// ---- the test hook --------------------------------------------------------------------

constexpr const char* kSelfTestScript = R"JS(
const post = (cmd, args) =>
  window.webkit.messageHandlers.tamro.postMessage(JSON.stringify({cmd, args}));
const violations = [];
document.addEventListener('securitypolicyviolation', (e) => violations.push(e.effectiveDirective));
const status = JSON.parse(await post('get_setup_status', {}));
const missing = JSON.parse(await post('no_such_command', {}));
const badUrl = JSON.parse(await post('__shell.open_url', {url: 'file:///etc/passwd'}));
let evalBlocked = false;
try { (0, eval)('1'); } catch (e) { evalBlocked = true; }
let remoteBlocked = false;
try { await fetch('http://192.0.2.1/'); } catch (e) { remoteBlocked = true; }
const text = async (path) => { const r = await fetch(path); return [r.status, r.headers.get('content-type'), await r.text()]; };
const index = await text('/index.html');
const deep = await text('/settings/backup');
const svg = await text('/tamro.svg');
const href = location.href;
// Signed in through the sign-in screen as a user would: what the window shows then.
let signedIn = null;
const until = async (test) => {
  for (let i = 0; i < 400; i++) { const v = test(); if (v) return v; await new Promise((r) => setTimeout(r, 50)); }
  return null;
};
if (signInAs) {
  const form = await until(() => document.querySelector('form[aria-label="Sign in"]'));
  const type = (name, value) => {
    const input = form.querySelector(`input[name="${name}"]`);
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, value);
    input.dispatchEvent(new Event('input', {bubbles: true}));
  };
  if (form) {
    type('username', signInAs.user);
    type('password', signInAs.password);
    form.requestSubmit();
    const shell = await until(() => document.querySelector('nav[aria-label="Main"]'));
    const lost = () => document.body.innerText.includes('Page not found');
    const heading = await until(() => document.querySelector('main h1') || lost());
    signedIn = {shell: !!shell, path: location.pathname, notFound: lost(),
                heading: heading && heading.textContent !== undefined ? heading.textContent : null};
  }
}
// The test's own probe of the signed-in page, taken through JSON here, so
// that whatever it returns (nothing, a value JSON cannot hold) the report
// below is always one text.
let probed = null;
if (probe && signedIn) {
  try { probed = JSON.parse(JSON.stringify(await probe()) ?? 'null'); }
  catch (e) { probed = {error: String(e && e.stack || e)}; }
}
// The route to print, opened as the page's own links open routes.
let printReady = false;
if (printRoute && signedIn) {
  history.pushState({}, '', printRoute);
  dispatchEvent(new PopStateEvent('popstate', {state: {}}));
  // The screen's printed document (data-print-document), once its data has
  // come: a table's first row when it has one.
  const shown = await until(() => {
    const doc = document.querySelector('[data-print-document]');
    return doc && (!doc.querySelector('table') || doc.querySelector('tbody tr')) ? doc : null;
  });
  await document.fonts.ready;
  await new Promise((r) => setTimeout(r, 300));
  printReady = !!shown;
}
return JSON.stringify({status, missing, badUrl, evalBlocked, remoteBlocked, violations,
                       deepRouteIsIndex: deep[0] === 200 && deep[2] === index[2],
                       indexType: index[1], svgType: svg[1],
                       href, title: document.title, secure: window.isSecureContext,
                       size: [window.innerWidth, window.innerHeight], signedIn, printReady,
                       probe: probed});
)JS";

// The self-test script, told whom to sign in as
// (TAMRO_WINDOW_SELFTEST_USER and _PASSWORD; no sign-in without them).
std::string selftest_script() {
    const char* user = std::getenv("TAMRO_WINDOW_SELFTEST_USER");
    const char* password = std::getenv("TAMRO_WINDOW_SELFTEST_PASSWORD");
    Json as = user && password ? Json{{"user", user}, {"password", password}} : Json(nullptr);
    const char* route = std::getenv("TAMRO_WINDOW_SELFTEST_PRINT_ROUTE");
    Json print = route && *route ? Json(route) : Json(nullptr);
    const char* probe = std::getenv("TAMRO_WINDOW_SELFTEST_PROBE");
    const std::string probe_fn =
        probe && *probe ? std::string("async () => {\n") + probe + "\n}" : std::string("null");
    return "const signInAs = " + as.dump() + ";\nconst printRoute = " + print.dump() + ";\nconst probe = " + probe_fn +
           ";\n" + kSelfTestScript;
}

void on_selftest_print_failed(WebKitPrintOperation*, GError* err, gpointer data) {
    auto* st = static_cast<WindowState*>(data);
    st->selftest_print_failed = true;
    std::printf("selftest: print failed: %s\n", err ? err->message : "?");
    std::fflush(stdout);
}

void on_selftest_printed(WebKitPrintOperation* op, gpointer data) {
    auto* st = static_cast<WindowState*>(data);
    if (!st->selftest_print_failed) std::printf("selftest: printed\n");
    std::fflush(stdout);
    g_object_unref(op);
    quit_with(st, st->selftest_print_failed ? 3 : 0);
}

// Prints the page as the print dialog would with "Print to File" chosen.
bool selftest_print(WindowState* st) {
    WebKitPrintOperation* op = a4_print_operation(st, "Print to File");
    if (!op) return false;
    g_signal_connect(op, "failed", G_CALLBACK(on_selftest_print_failed), st);
    g_signal_connect(op, "finished", G_CALLBACK(on_selftest_printed), st);
    webkit_print_operation_print(op);
    return true;
}

void on_selftest_snapshot(GObject* obj, GAsyncResult* res, gpointer data) {
    auto* st = static_cast<WindowState*>(data);
    GError* err = nullptr;
    cairo_surface_t* shot = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(obj), res, &err);
    bool written = shot && cairo_surface_write_to_png(shot, st->selftest_snapshot.c_str()) == CAIRO_STATUS_SUCCESS;
    if (shot) cairo_surface_destroy(shot);
    if (written) std::printf("selftest: snapshot written\n");
    else std::printf("selftest: snapshot failed: %s\n", err ? err->message : "?");
    std::fflush(stdout);
    if (err) g_error_free(err);
    quit_with(st, written ? 0 : 3);
}

void on_selftest_done(GObject* obj, GAsyncResult* res, gpointer data) {
    auto* st = static_cast<WindowState*>(data);
    GError* err = nullptr;
    JSCValue* v = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(obj), res, &err);
    if (!v) {
        std::printf("selftest: script failed: %s\n", err ? err->message : "?");
        std::fflush(stdout);
        if (err) g_error_free(err);
        quit_with(st, 3);
        return;
    }
    char* s = jsc_value_to_string(v);
    std::string text = s ? s : "";
    g_free(s);
    g_object_unref(v);
    std::printf("selftest: %s\n", text.c_str());
    std::fflush(stdout);
    Json j = Json::parse(text, nullptr, false);
    bool good = j.is_object() && j["status"].is_object() && j["status"].value("ok", false) == true &&
                j["status"].contains("value");
    if (good && !st->selftest_print_route.empty()) {
        if (j.value("printReady", false) && selftest_print(st)) return;
        good = false;
    }
    if (good && !st->selftest_snapshot.empty()) {
        webkit_web_view_get_snapshot(st->view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
                                     on_selftest_snapshot, st);
        return;
    }
    quit_with(st, good ? 0 : 3);
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent ev, gpointer data) {
    auto* st = static_cast<WindowState*>(data);
    if (ev != WEBKIT_LOAD_FINISHED || !st->selftest || st->selftest_started) return;
    st->selftest_started = true;
    const std::string script = selftest_script();
    webkit_web_view_call_async_javascript_function(view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                                   on_selftest_done, st);
}

gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* err, gpointer data) {
    auto* st = static_cast<WindowState*>(data);
    log::error(kTarget, "page failed to load", {{"uri", uri ? uri : ""}, {"e", err ? err->message : ""}});
    if (st->selftest) {
        std::printf("selftest: page failed to load: %s\n", err ? err->message : "?");
        std::fflush(stdout);
        quit_with(st, 5);
    }
    return FALSE;
}

void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
    auto* st = static_cast<WindowState*>(data);
    log::error(kTarget, "the web view's process ended", {{"reason", std::to_string(static_cast<int>(reason))}});
    if (st->selftest) {
        const char* why = reason == WEBKIT_WEB_PROCESS_CRASHED                    ? "it crashed"
                          : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "over its memory limit"
                                                                                : "ended by the window";
        std::printf("selftest: web process ended (%s)\n", why);
        std::fflush(stdout);
        quit_with(st, 5);
        return;
    }
    webkit_web_view_reload(view);
}

gboolean on_selftest_timeout(gpointer data) {
    auto* st = static_cast<WindowState*>(data);
    std::printf("selftest: timed out\n");
    std::fflush(stdout);
    quit_with(st, 4);
    return G_SOURCE_REMOVE;
}

void on_destroy(GtkWidget*, gpointer data) {
    auto* st = static_cast<WindowState*>(data);
    st->window = nullptr;
    if (gtk_main_level() > 0) gtk_main_quit();
}

}  // namespace

int run_window(const std::vector<std::string>& argv) {
    if (std::string why; !window_api::load(why)) {
        std::fprintf(stderr,
                     "tamro: cannot open the window: %s. `tamro serve` shows the same app in a browser.\n",
                     why.c_str());
        return 1;
    }
    g_set_prgname("tamro");
    g_set_application_name("Tamro");
    if (!gtk_init_check(nullptr, nullptr)) {
        std::fprintf(stderr,
                     "tamro: cannot open the window (no display?). `tamro serve` shows the same app in a browser.\n");
        return 1;
    }

    auto st = std::make_unique<WindowState>();
    st->argv = argv;
    st->data_dir = resolve_data_dir();
    const char* selftest = std::getenv("TAMRO_WINDOW_SELFTEST");
    st->selftest = selftest && std::strcmp(selftest, "1") == 0;
    if (const char* route = std::getenv("TAMRO_WINDOW_SELFTEST_PRINT_ROUTE"); st->selftest && route)
        st->selftest_print_route = route;
    if (const char* shot = std::getenv("TAMRO_WINDOW_SELFTEST_SNAPSHOT"); st->selftest && shot)
        st->selftest_snapshot = shot;
    if (st->data_dir.empty()) {
        std::fprintf(stderr, "tamro: start-up failed: internal: could not resolve app data dir\n");
        return 1;
    }

    // The web view keeps its profile (local storage of held bills, caches)
    // inside the data folder.
    const std::string webview_dir = (std::filesystem::path(st->data_dir) / "webview").string();
    WebKitWebsiteDataManager* data_manager =
        webkit_website_data_manager_new("base-data-directory", webview_dir.c_str(), "base-cache-directory",
                                        (webview_dir + "/cache").c_str(), nullptr);
    WebKitWebContext* web_ctx = webkit_web_context_new_with_website_data_manager(data_manager);
    g_object_unref(data_manager);
    webkit_web_context_register_uri_scheme(web_ctx, "tamro", on_scheme_request, nullptr, nullptr);
    // Indian English: date fields read day/month/year, as the page writes dates.
    const gchar* languages[] = {"en-IN", "en", nullptr};
    webkit_web_context_set_preferred_languages(web_ctx, languages);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_ctx);
    webkit_security_manager_register_uri_scheme_as_secure(security, "tamro");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "tamro");

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    g_signal_connect(content, "script-message-with-reply-received::tamro", G_CALLBACK(on_script_message), st.get());
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "tamro", nullptr);

    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_enable_developer_extras(settings, std::getenv("TAMRO_DEVTOOLS") != nullptr);
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, FALSE);

    GtkWidget* view_widget = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_ctx,
                                                     "user-content-manager", content, "settings", settings,
                                                     "default-content-security-policy",
                                                     shell::kContentSecurityPolicy, nullptr));
    g_object_unref(settings);
    g_object_unref(content);
    st->view = WEBKIT_WEB_VIEW(view_widget);
    g_signal_connect(view_widget, "decide-policy", G_CALLBACK(on_decide_policy), st.get());
    g_signal_connect(view_widget, "load-changed", G_CALLBACK(on_load_changed), st.get());
    g_signal_connect(view_widget, "load-failed", G_CALLBACK(on_load_failed), st.get());
    g_signal_connect(view_widget, "web-process-terminated", G_CALLBACK(on_web_process_terminated), st.get());

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    st->window = window;
    gtk_window_set_title(GTK_WINDOW(window), kWindowTitle);
    // 1366 x 800 where the screen's work area (without panels and docks)
    // holds it with the title bar; on a smaller screen (1366 x 768 laptops)
    // the window fills the work area instead of running off its bottom.
    GdkRectangle work{0, 0, 0, 0};
    if (GdkDisplay* display = gdk_display_get_default()) {
        GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
        if (!monitor) monitor = gdk_display_get_monitor(display, 0);
        if (monitor) gdk_monitor_get_workarea(monitor, &work);
    }
    constexpr int kWidth = 1366, kHeight = 800, kTitleBar = 40;
    const bool fits = work.width == 0 || (work.width >= kWidth && work.height >= kHeight + kTitleBar);
    gtk_window_set_default_size(GTK_WINDOW(window), fits ? kWidth : std::min(kWidth, work.width),
                                fits ? kHeight : std::max(480, work.height - kTitleBar));
    if (!fits) gtk_window_maximize(GTK_WINDOW(window));
    GdkGeometry min{};
    min.min_width = work.width > 0 ? std::min(1024, work.width) : 1024;
    min.min_height = work.height > 0 ? std::min(700, std::max(480, work.height - kTitleBar)) : 700;
    gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &min, GDK_HINT_MIN_SIZE);
    gtk_container_add(GTK_CONTAINER(window), view_widget);
    g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), st.get());
    gtk_widget_show_all(window);

    webkit_web_view_load_uri(st->view, kStartUri);
    g_idle_add(run_setup, st.get());
    if (st->selftest) g_timeout_add_seconds(60, on_selftest_timeout, st.get());

    gtk_main();

    // Calls under way finish; queued ones and replies not yet delivered are
    // dropped with the page.
    if (st->runner) st->runner->stop();
    if (st->window) gtk_widget_destroy(st->window);
    // Replies still owed are dropped with the page.
    for (auto& c : st->queue) {
        webkit_script_message_reply_unref(c.reply.reply);
        g_object_unref(c.reply.ctx);
    }
    st->queue.clear();
    g_object_unref(web_ctx);
    return st->exit_code;
}

}  // namespace tamro

#else  // !TAMRO_HAVE_WINDOW

#include <algorithm>
#include <cstdio>

namespace tamro {

int run_window(const std::vector<std::string>&) {
    std::fputs("tamro: this build has no window; `tamro serve` shows the app in a browser.\n", stderr);
    return 1;
}

}  // namespace tamro

#endif
