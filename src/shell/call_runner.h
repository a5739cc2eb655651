// How the page's shells run its commands: `serve` on its workers, the
// window on threads of its own. Both go through run_call(), which hands the
// command to App::call (read-only commands on the readers, side by side;
// every other one on the writer, one at a time) and writes the reply
// envelope, so a short call never waits behind a long report in either.
//
// CallRunner is for a shell whose own thread must never wait on a command
// (the window's main loop): submit() returns at once and the reply's
// envelope is handed to a callback on one of the runner's threads. Reads
// (commands/read_only.h) go to a lane of several threads and run side by
// side; every other command goes to one thread, in the order submitted, so
// the page's writes happen in the order it made them. Each reply goes to
// the callback of its own call, whatever order the calls finish in.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "util/json.h"
#include "util/json_writer.h"

namespace tamro {
struct App;
}

namespace tamro::shell {

// Runs one command on the calling thread and returns its reply envelope
// ({"ok":...}). A large reply's freed memory is given back to the system
// when the next call of the process ends, whatever else runs beside it.
std::string run_call(App& app, std::string_view name, const Json& args);

// The same for a transport that can send a reply in pieces: a long reply's
// envelope goes to `out` piece by piece as the command writes it (from its
// head `{"ok":true,"value":` on) and only the rest is returned, to be sent
// after them; a short one, or a failure before the first piece, is returned
// whole with nothing sent. When `value_only`, the envelope's head and its
// closing brace are left out (`tamro call COMMAND` prints the value alone).
struct CallRest {
    std::string text;     // what is left to send (all of it when nothing went)
    bool ok = true;       // the command succeeded
    bool broken = false;  // it failed after pieces had gone: the transport
                          // shows the reply unfinished (`text` is empty)
};
CallRest run_call(App& app, std::string_view name, const Json& args, TextSink& out, bool value_only = false);

class CallRunner {
public:
    using Done = std::function<void(std::string envelope)>;

    // Threads of the read lane; the write lane has one.
    static constexpr size_t kReadThreads = 8;

    explicit CallRunner(App& app, size_t read_threads = kReadThreads);
    ~CallRunner();
    CallRunner(const CallRunner&) = delete;
    CallRunner& operator=(const CallRunner&) = delete;

    // Queues the call; `done` gets its envelope on a runner thread. After
    // stop() the call is dropped and `done` never runs.
    void submit(std::string name, Json args, Done done);

    // Lets the calls under way finish, drops those still queued and joins
    // the threads. Called by the destructor.
    void stop();

private:
    struct Job {
        std::string name;
        Json args;
        Done done;
    };
    struct Lane {
        std::deque<Job> jobs;
        std::vector<std::thread> threads;
    };
    void serve_lane(Lane& lane);

    App& app_;
    std::mutex mu_;
    std::condition_variable cv_;
    bool stopping_ = false;
    Lane reads_, writes_;
};

}  // namespace tamro::shell
