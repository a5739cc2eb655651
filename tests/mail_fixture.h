// A real mail server for the tests: python3-aiosmtpd on 127.0.0.1 in one of
// three modes (tests/fixtures/smtp_server.py), with the test certificates,
// and a silent listener that accepts connections and never answers.
#pragma once

#include <arpa/inet.h>
#include "build_paths.h"
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "net_fixture.h"
#include "util/json.h"

namespace tamro::testing {

// A Python test server run as a child: `/usr/bin/python3 script args…`
// with its standard input a pipe (closing it tells the server to stop) and
// the first line of its standard output the port it listens on (0 when it
// could not start). The destructor stops it and waits for it.
struct PythonServer {
    pid_t pid = -1;
    int to_child = -1;
    int port = 0;

    PythonServer(const std::string& script, const std::vector<std::string>& args) {
        int in[2], outp[2];
        if (pipe(in) != 0) return;
        if (pipe(outp) != 0) {
            close(in[0]);
            close(in[1]);
            return;
        }
        std::string path = std::string(TAMRO_SOURCE_DIR) + "/tests/fixtures/" + script;
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>("python3"));
        argv.push_back(path.data());
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        pid = fork();
        if (pid == 0) {
            dup2(in[0], 0);
            dup2(outp[1], 1);
            close(in[1]);
            close(outp[0]);
            execv("/usr/bin/python3", argv.data());
            _exit(127);
        }
        close(in[0]);
        close(outp[1]);
        if (pid < 0) {
            close(in[1]);
            close(outp[0]);
            return;
        }
        to_child = in[1];
        std::string line;
        char ch;
        while (read(outp[0], &ch, 1) == 1 && ch != '\n') line.push_back(ch);
        close(outp[0]);
        port = line.empty() ? 0 : std::stoi(line);
    }
    ~PythonServer() {
        if (to_child >= 0) close(to_child);
        if (pid > 0) {
            int st = 0;
            waitpid(pid, &st, 0);
        }
    }
    PythonServer(const PythonServer&) = delete;
    PythonServer& operator=(const PythonServer&) = delete;
};

struct MailServer {
    static constexpr const char* kUser = "counter@store.example";
    static constexpr const char* kPassword = "SENTINEL-PASS-91c2";

    TempDir out;
    PythonServer server;
    int port = 0;

    // mode: "starttls", "implicit" or "plain"; cert: a TestCerts name.
    MailServer(const std::string& mode, const std::string& cert = "server")
        : server("smtp_server.py", {mode, out.str(), TestCerts::get().cert(cert), TestCerts::get().key(cert), kUser,
                                    kPassword}),
          port(server.port) {}

    // The messages received so far, in order.
    std::vector<Json> messages() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(out.path))
            if (e.path().extension() == ".json") names.push_back(e.path().stem().string());
        std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) { return std::stoi(a) < std::stoi(b); });
        std::vector<Json> all;
        for (const std::string& n : names) all.push_back(Json::parse(read_file(out / (n + ".json"))));
        return all;
    }
};

// A mail server that fails on purpose (tests/fixtures/smtp_faults.py):
// "greet554", "noauth", "rcpt550", "dropdata", "noack", "auth535", "auth454",
// "data554" or "spam554".
struct FaultMailServer {
    PythonServer server;
    int port = 0;

    explicit FaultMailServer(const std::string& mode) : server("smtp_faults.py", {mode}), port(server.port) {}
};

// A port on 127.0.0.1 that nothing listens on.
inline int closed_port() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    bind(fd, reinterpret_cast<sockaddr*>(&a), len);
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    close(fd);
    return ntohs(a.sin_port);
}

// Accepts TCP connections (the kernel does) and never says a word.
struct SilentListener {
    int fd = -1;
    int port = 0;
    SilentListener() {
        fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        bind(fd, reinterpret_cast<sockaddr*>(&a), len);
        listen(fd, 8);
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
    }
    ~SilentListener() { close(fd); }
};

}  // namespace tamro::testing
