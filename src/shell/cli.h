// The command line: which shell runs.
//   tamro                        the desktop window (GTK + WebKitGTK)
//   tamro serve [--port N]       the same page and commands over HTTP on 127.0.0.1
//   tamro call [COMMAND [JSON]]  one command (or a stream of them on stdin)
//   tamro --version | --help
// The return value is the process exit status (2 for a wrong command line).
#pragma once

namespace tamro {

int run(int argc, char** argv);

}  // namespace tamro
