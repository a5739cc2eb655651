// The three shells that carry calls to the dispatcher. Each resolves the
// data folder, runs setup_app() and then serves commands until it ends;
// the return value is the process exit status.
#pragma once

#include <string>
#include <vector>

namespace tamro {

// GTK 3 + WebKitGTK 4.1 window. `argv` is kept for restart.
int run_window(const std::vector<std::string>& argv);

// HTTP on 127.0.0.1. port 0 = any free port.
int run_serve(const std::vector<std::string>& argv, int port);

// `call COMMAND [JSON]`: one command; no command: a stream of JSON lines
// on stdin ({"cmd": name, "args": {...}}), one reply line each.
int run_call(const std::vector<std::string>& args);

// The reply envelope both page transports use:
// {"ok":true,"value":...} or {"ok":false,"error":...}.
struct Reply;
std::string reply_envelope(const Reply& r);
// The same, taking over a reply's written text instead of copying it (a
// large report's runs to a hundred megabytes).
std::string reply_envelope(Reply&& r);

}  // namespace tamro
