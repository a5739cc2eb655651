// What a command body is handed: the shared states and the services of the
// shell it runs under (window, serve or call).
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "auth/session.h"
#include "db/state.h"
#include "util/error.h"

namespace tamro {

enum class Transport { Window, Serve, Call };

struct AppServices {
    std::string data_dir;
    Transport transport = Transport::Call;
    // Restarts the process (same executable, same arguments). Returns only
    // on failure. Empty where a restart is impossible (`tamro call`).
    std::function<Status()> restart;
    // Opens the platform's print dialog for the page in the window. Empty
    // where there is no window (`serve`, `call`).
    std::function<Status()> print_window;
    // Why this process's start left a staged restore waiting when nothing
    // else had the store open (no room for the safety copy): told by
    // pending_restore until the next start tries again.
    std::optional<std::string> restore_waiting;
};

class TextSink;

struct Ctx {
    DbState& db;
    AuthState& auth;
    AppServices& app;
    // Where a reply too long to hold whole may be handed on while it is
    // written (util/json_writer.h); none: the reply is returned whole.
    TextSink* sink = nullptr;
};

}  // namespace tamro
