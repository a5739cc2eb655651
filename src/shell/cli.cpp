#include "shell/cli.h"

#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "shell/call.h"
#include "shell/serve.h"
#include "shell/window_gtk.h"

namespace tamro {

static void usage(std::FILE* f) {
    std::fputs(
        "usage:\n"
        "  tamro                       open the window\n"
        "  tamro serve [--port N]      serve the page and commands on 127.0.0.1\n"
        "  tamro call COMMAND [JSON]   run one command and print its reply\n"
        "  tamro call                  run a stream of calls, one JSON line each on stdin\n",
        f);
}

// Blocks of a megabyte and more (a long reply's text, a big list's rows)
// get pages of their own, given back to the system when freed. Left to
// itself the allocator raises that bound to the largest block freed so far,
// and then serves the next long reply from the heap of whichever worker
// thread runs it, which keeps the pages: each worker came to hold a reply's
// worth, and a server of many workers grew by that much per worker.
static void bound_the_heap() { ::mallopt(M_MMAP_THRESHOLD, 1 << 20); }

int run(int argc, char** argv) {
    bound_the_heap();
    std::vector<std::string> args(argv, argv + argc);
    if (args.size() <= 1) return run_window(args);
    const std::string& cmd = args[1];
    if (cmd == "serve") {
        int port = 0;
        for (size_t i = 2; i < args.size(); ++i) {
            if (args[i] == "--port" && i + 1 < args.size()) {
                char* end = nullptr;
                long p = std::strtol(args[i + 1].c_str(), &end, 10);
                if (!end || *end || p < 0 || p > 65535) {
                    std::fprintf(stderr, "tamro: invalid port %s\n", args[i + 1].c_str());
                    return 2;
                }
                port = static_cast<int>(p);
                ++i;
            } else {
                usage(stderr);
                return 2;
            }
        }
        return run_serve(args, port);
    }
    if (cmd == "call") return run_call(std::vector<std::string>(args.begin() + 2, args.end()));
    if (cmd == "--version") {
        std::printf("tamro %s\n", TAMRO_VERSION);
        return 0;
    }
    if (cmd == "--help" || cmd == "-h") {
        usage(stdout);
        return 0;
    }
    usage(stderr);
    return 2;
}

}  // namespace tamro
