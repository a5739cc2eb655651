// The real executable run as the shells run it: `tamro call` with a given
// stdin, and `tamro serve` on a free port (serve_process.h), for the tests
// of the transports.
#pragma once

#include <fcntl.h>
#include "build_paths.h"
#include "serve_process.h"
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace tamro::testing {

struct Outcome {
    int exit_code = -1;
    std::string out;
    std::string err;
};

// Runs the executable with `args`, feeding `input` on stdin; the environment
// is ours plus `env`. Killed after two minutes so a hang fails instead of
// blocking the suite.
inline Outcome run_tamro(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
              const std::string& input = "") {
    std::vector<std::string> envs;
    for (char** e = environ; *e; ++e) {
        std::string kv = *e;
        std::string k = kv.substr(0, kv.find('='));
        if (!env.count(k)) envs.push_back(kv);
    }
    for (const auto& [k, v] : env) envs.push_back(k + "=" + v);
    std::vector<char*> envp;
    for (auto& s : envs) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> full = {TAMRO_EXE};
    full.insert(full.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& s : full) argv.push_back(s.data());
    argv.push_back(nullptr);

    int in[2], out[2], err[2];
    EXPECT_EQ(pipe2(in, O_CLOEXEC), 0);
    EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
    EXPECT_EQ(pipe2(err, O_CLOEXEC), 0);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_adddup2(&fa, err[1], 2);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, TAMRO_EXE, &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    close(in[0]);
    close(out[1]);
    close(err[1]);
    Outcome r;
    if (rc != 0) {
        ADD_FAILURE() << "cannot start " << TAMRO_EXE << ": " << std::strerror(rc);
        close(in[1]);
        close(out[0]);
        close(err[0]);
        return r;
    }
    signal(SIGPIPE, SIG_IGN);
    size_t written = 0;
    if (input.empty()) {
        close(in[1]);
        in[1] = -1;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    bool out_open = true, err_open = true;
    while (out_open || err_open) {
        std::vector<pollfd> fds;
        if (out_open) fds.push_back({out[0], POLLIN, 0});
        if (err_open) fds.push_back({err[0], POLLIN, 0});
        if (in[1] >= 0) fds.push_back({in[1], POLLOUT, 0});
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            ADD_FAILURE() << "tamro did not finish in time";
            break;
        }
        if (poll(fds.data(), fds.size(), 200) <= 0) continue;
        for (auto& p : fds) {
            if (!p.revents) continue;
            if (p.fd == in[1]) {
                // No more than the pipe surely has room for: a longer write
                // would block while tamro waits for us to read its output.
                ssize_t n = write(in[1], input.data() + written, std::min<size_t>(PIPE_BUF, input.size() - written));
                if (n > 0) written += static_cast<size_t>(n);
                if (n < 0 || written == input.size()) {
                    close(in[1]);
                    in[1] = -1;
                }
                continue;
            }
            char buf[65536];
            ssize_t n = read(p.fd, buf, sizeof buf);
            std::string& dst = p.fd == out[0] ? r.out : r.err;
            if (n > 0) {
                dst.append(buf, static_cast<size_t>(n));
            } else {
                (p.fd == out[0] ? out_open : err_open) = false;
            }
        }
    }
    if (in[1] >= 0) close(in[1]);
    close(out[0]);
    close(err[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return r;
}

}  // namespace tamro::testing
