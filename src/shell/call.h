// `tamro call`: commands from the command line or from a stream on stdin.
// It resolves the data folder, runs setup_app() and serves the calls; the
// return value is the process exit status.
#pragma once

#include <string>
#include <vector>

namespace tamro {

// `args` follow "call": COMMAND [JSON] runs one command; none: a stream of
// JSON lines on stdin ({"cmd": name, "args": {...}}), one reply line each.
int run_call(const std::vector<std::string>& args);

}  // namespace tamro
