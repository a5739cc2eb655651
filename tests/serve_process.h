// `tamro serve` started as a shell starts it, on a free port, with the
// address it prints read back: for the transports' tests and the serve
// benchmark. No test framework here, so a benchmark can include it.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "build_paths.h"

extern char** environ;

namespace tamro::testing {

// One `tamro serve` process for one test or benchmark.
struct Server {
    pid_t pid = -1;
    int out_fd = -1;
    std::string pending;  // stdout read past the last full line
    std::string url;
    int port = 0;
    std::string token;
    // The program started: the one built beside the tests unless a
    // benchmark names another (an older build, to compare).
    std::string exe = TAMRO_EXE;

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
        std::string program = exe, serve = "serve";
        char* argv[] = {program.data(), serve.data(), nullptr};

        int out[2];
        if (pipe2(out, O_CLOEXEC) != 0) return false;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
        int rc = posix_spawn(&pid, program.c_str(), &fa, nullptr, argv, envp.data());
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

// A connection of its own to a server on 127.0.0.1:`port`; -1 when none.
// `receive_buffer`, when given, bounds what the kernel takes in before the
// client reads (set before connecting, so the window is sized by it).
inline int connect_loopback(int port, int receive_buffer = 0) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (receive_buffer > 0) ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    ::inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// A chunked body decoded; `whole` says whether its last chunk came.
inline std::string unchunk(std::string_view body, bool* whole) {
    std::string out;
    *whole = false;
    for (;;) {
        size_t eol = body.find("\r\n");
        if (eol == std::string_view::npos) return out;
        size_t size = std::stoul(std::string(body.substr(0, eol)), nullptr, 16);
        if (size == 0) {
            *whole = body.substr(eol) == "\r\n\r\n";
            return out;
        }
        if (body.size() < eol + 2 + size + 2) return out;
        out.append(body.substr(eol + 2, size));
        body.remove_prefix(eol + 2 + size + 2);
    }
}

// Whether a chunked reply has come to its last chunk.
inline bool ends_chunked(const std::string& s) {
    return s.size() >= 5 && s.compare(s.size() - 5, 5, "0\r\n\r\n") == 0;
}

}  // namespace tamro::testing
