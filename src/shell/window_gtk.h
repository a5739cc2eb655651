// `tamro` with no arguments: the desktop window (GTK 3 + WebKitGTK 4.1)
// showing the embedded page, its calls carried to the dispatcher. It
// resolves the data folder, runs setup_app() and serves the page's calls
// until the window closes; the return value is the process exit status.
// A build without the window says so and returns 1.
#pragma once

#include <string>
#include <vector>

namespace tamro {

// `argv` is kept for restart.
int run_window(const std::vector<std::string>& argv);

}  // namespace tamro
