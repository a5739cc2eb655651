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

struct MailServer {
    TempDir out;
    pid_t pid = -1;
    int to_child = -1;
    int port = 0;

    static constexpr const char* kUser = "counter@store.example";
    static constexpr const char* kPassword = "SENTINEL-PASS-91c2";

    // mode: "starttls", "implicit" or "plain"; cert: a TestCerts name.
    MailServer(const std::string& mode, const std::string& cert = "server") {
        const TestCerts& certs = TestCerts::get();
        int in[2], outp[2];
        if (pipe(in) != 0 || pipe(outp) != 0) return;
        pid = fork();
        if (pid == 0) {
            dup2(in[0], 0);
            dup2(outp[1], 1);
            close(in[1]);
            close(outp[0]);
            std::string script = std::string(TAMRO_SOURCE_DIR) + "/tests/fixtures/smtp_server.py";
            std::string dir = out.str(), c = certs.cert(cert), k = certs.key(cert);
            execl("/usr/bin/python3", "python3", script.c_str(), mode.c_str(), dir.c_str(), c.c_str(), k.c_str(), kUser,
                  kPassword, static_cast<char*>(nullptr));
            _exit(127);
        }
        close(in[0]);
        close(outp[1]);
        to_child = in[1];
        std::string line;
        char ch;
        while (read(outp[0], &ch, 1) == 1 && ch != '\n') line.push_back(ch);
        close(outp[0]);
        port = line.empty() ? 0 : std::stoi(line);
    }
    ~MailServer() {
        if (to_child >= 0) close(to_child);
        if (pid > 0) {
            int st = 0;
            waitpid(pid, &st, 0);
        }
    }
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
// "greet554", "noauth", "rcpt550" or "dropdata".
struct FaultMailServer {
    pid_t pid = -1;
    int to_child = -1;
    int port = 0;

    explicit FaultMailServer(const std::string& mode) {
        int in[2], outp[2];
        if (pipe(in) != 0 || pipe(outp) != 0) return;
        pid = fork();
        if (pid == 0) {
            dup2(in[0], 0);
            dup2(outp[1], 1);
            close(in[1]);
            close(outp[0]);
            std::string script = std::string(TAMRO_SOURCE_DIR) + "/tests/fixtures/smtp_faults.py";
            execl("/usr/bin/python3", "python3", script.c_str(), mode.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        close(in[0]);
        close(outp[1]);
        to_child = in[1];
        std::string line;
        char ch;
        while (read(outp[0], &ch, 1) == 1 && ch != '\n') line.push_back(ch);
        close(outp[0]);
        port = line.empty() ? 0 : std::stoi(line);
    }
    ~FaultMailServer() {
        if (to_child >= 0) close(to_child);
        if (pid > 0) {
            int st = 0;
            waitpid(pid, &st, 0);
        }
    }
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
