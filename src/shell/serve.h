// `tamro serve [--port N]`: the page and its commands over HTTP on
// 127.0.0.1, for a browser on the same machine. It resolves the data
// folder, runs setup_app() and serves until stopped; the return value is
// the process exit status.
#pragma once

#include <string>
#include <vector>

namespace tamro {

// port 0 = any free port. `argv` is kept for restart.
int run_serve(const std::vector<std::string>& argv, int port);

}  // namespace tamro
