// The real executable run as the shells run it: `tamro call` with a given
// stdin, and `tamro serve` on a free port, for the tests of the transports.
#pragma once

#include <fcntl.h>
#include "build_paths.h"
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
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
                ssize_t n = write(in[1], input.data() + written, input.size() - written);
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

// One `tamro serve` process for one test.
struct Server {
    pid_t pid = -1;
    int out_fd = -1;
    std::string pending;  // stdout read past the last full line
    std::string url;
    int port = 0;
    std::string token;

    bool start(const std::string& data_dir, const std::map<std::string, std::string>& extra = {}) {
        std::vector<std::string> envs;
        for (char** e = environ; *e; ++e) {
            std::string kv = *e;
            std::string k = kv.substr(0, kv.find('='));
            if (k != "TAMRO_DATA_DIR" && k != "TAMRO_SERVE_TOKEN" && k != "TAMRO_LOG" && !extra.count(k))
                envs.push_back(kv);
        }
        envs.push_back("TAMRO_DATA_DIR=" + data_dir);
        envs.push_back("TAMRO_LOG=warn");
        for (const auto& [k, v] : extra) envs.push_back(k + "=" + v);
        std::vector<char*> envp;
        for (auto& s : envs) envp.push_back(s.data());
        envp.push_back(nullptr);
        std::string exe = TAMRO_EXE, serve = "serve";
        char* argv[] = {exe.data(), serve.data(), nullptr};

        int out[2];
        if (pipe2(out, O_CLOEXEC) != 0) return false;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
        int rc = posix_spawn(&pid, TAMRO_EXE, &fa, nullptr, argv, envp.data());
        posix_spawn_file_actions_destroy(&fa);
        close(out[1]);
        out_fd = out[0];
        if (rc != 0) {
            pid = -1;
            return false;
        }
        url = next_line(std::chrono::seconds(30));
        const std::string prefix = "http://127.0.0.1:";
        if (url.rfind(prefix, 0) != 0) return false;
        size_t slash = url.find('/', prefix.size());
        if (slash == std::string::npos) return false;
        port = std::stoi(url.substr(prefix.size(), slash - prefix.size()));
        const std::string tq = "/?token=";
        if (url.compare(slash, tq.size(), tq) != 0) return false;
        token = url.substr(slash + tq.size());
        return port > 0 && !token.empty();
    }

    // The next line the server prints on stdout ("" on time-out or EOF).
    std::string next_line(std::chrono::seconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (pending.find('\n') == std::string::npos) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return {};
            pollfd p{out_fd, POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
            char buf[4096];
            ssize_t n = read(out_fd, buf, sizeof buf);
            if (n <= 0) return {};
            pending.append(buf, static_cast<size_t>(n));
        }
        size_t nl = pending.find('\n');
        std::string line = pending.substr(0, nl);
        pending.erase(0, nl + 1);
        return line;
    }

    // Stops with SIGTERM; the exit status, or -1 if it did not stop in time.
    int stop() {
        if (pid <= 0) return -1;
        kill(pid, SIGTERM);
        int status = 0;
        for (int i = 0; i < 300; ++i) {
            pid_t w = waitpid(pid, &status, WNOHANG);
            if (w == pid) {
                pid = -1;
                close(out_fd);
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        pid = -1;
        close(out_fd);
        return -1;
    }

    ~Server() {
        if (pid > 0) stop();
    }
};

}  // namespace tamro::testing
