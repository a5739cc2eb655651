// A private print server for the tests: cupsd with its own configuration,
// spool and Unix socket in a temporary folder, CUPS_SERVER pointing at it
// while it runs. Its queues print through a capture backend (a shell script
// in a private ServerBin beside links to the system's daemon, filter and
// notifier programs) that writes each job to its own file, with the job's
// title beside it. Started and stopped (by its PID) by the fixture that owns
// it; the machine's own print system is never touched. The benchmarks use
// it too, so it reports failures as texts instead of test assertions.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "test_util.h"

extern char** environ;

namespace tamro::testing {

class PrintServer {
public:
    TempDir dir;

    // Starts cupsd and waits until its socket answers; what went wrong, or "".
    std::string start() {
        namespace fs = std::filesystem;
        const std::string root = dir.str();
        ::chmod(root.c_str(), 0755);
        for (const char* d : {"bin/backend", "etc", "cache", "state", "spool", "tmp", "logs", "out"})
            fs::create_directories(root + "/" + d);
        for (const char* d : {"daemon", "filter", "notifier"})
            fs::create_symlink(std::string("/usr/lib/cups/") + d, root + "/bin/" + d);
        write_file(root + "/bin/backend/capture",
                   "#!/bin/sh\n"
                   "# Writes each job to its own file: job-<id>.bin, its title in job-<id>.title.\n"
                   "[ $# -eq 0 ] && { echo 'direct capture \"Unknown\" \"Capture\"'; exit 0; }\n"
                   "dir=\"${DEVICE_URI#capture:}\"\n"
                   "printf '%s' \"$3\" > \"$dir/job-$1.title\"\n"
                   "if [ -n \"$6\" ]; then cat \"$6\"; else cat; fi > \"$dir/job-$1.part\"\n"
                   "mv \"$dir/job-$1.part\" \"$dir/job-$1.bin\"\n");
        ::chmod((root + "/bin/backend/capture").c_str(), 0755);
        socket_ = root + "/cups.sock";
        write_file(root + "/etc/cupsd.conf",
                   "LogLevel warn\nListen " + socket_ +
                       "\nBrowsing No\nWebInterface No\nDefaultAuthType None\n"
                       "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                       "<Policy default>\n  JobPrivateAccess all\n  JobPrivateValues none\n"
                       "  SubscriptionPrivateAccess all\n  SubscriptionPrivateValues none\n"
                       "  <Limit All>\n    Order deny,allow\n    Allow all\n  </Limit>\n</Policy>\n");
        std::string files = "ServerRoot " + root + "/etc\nServerBin " + root + "/bin\nDataDir /usr/share/cups\n" +
                            "CacheDir " + root + "/cache\nStateDir " + root + "/state\nRequestRoot " + root +
                            "/spool\nTempDir " + root + "/tmp\nErrorLog " + root + "/logs/error_log\nAccessLog " +
                            root + "/logs/access_log\nPageLog " + root + "/logs/page_log\nFileDevice No\n";
        // Run as root, cupsd runs its backends as User; that user must own
        // the folders they write.
        if (::geteuid() == 0) {
            files += "User lp\nGroup lp\nSystemGroup root\n";
            for (const char* d : {"out", "spool", "tmp", "cache", "state", "logs"})
                if (::chown((root + "/" + d).c_str(), 7, 7) != 0) return std::string("cannot hand ") + d + " to lp";
        }
        write_file(root + "/etc/cups-files.conf", files);

        pid_ = spawn({"/usr/sbin/cupsd", "-f", "-c", root + "/etc/cupsd.conf", "-s", root + "/etc/cups-files.conf"});
        if (pid_ <= 0) return "cannot start cupsd";
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (!answers()) {
            if (std::chrono::steady_clock::now() > deadline)
                return "cupsd did not answer: " + read_file(root + "/logs/error_log");
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ::setenv("CUPS_SERVER", socket_.c_str(), 1);
        return "";
    }

    ~PrintServer() { stop(); }

    void stop() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        ::unsetenv("CUPS_SERVER");
    }

    std::string socket() const { return socket_; }
    std::string out_dir() const { return dir / "out"; }

    // A queue printing through the capture backend; `info` is its
    // descriptive name. What went wrong, or "".
    std::string add_queue(const std::string& name, const std::string& info = "") {
        std::vector<std::string> args = {"/usr/sbin/lpadmin", "-p", name, "-v", "capture:" + out_dir(), "-E"};
        if (!info.empty()) args.insert(args.end(), {"-D", info});
        return admin(args);
    }
    // lpadmin, cupsdisable, cupsreject ... against this server.
    std::string admin(const std::vector<std::string>& args) {
        pid_t pid = spawn(args, true);
        int status = -1;
        if (pid <= 0 || ::waitpid(pid, &status, 0) < 0) return "cannot run " + args[0];
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return args[0] + " " + args[1] + " failed";
        return "";
    }

    // The bytes of the first `n` jobs written by the backend, in job order;
    // waits for them (cupsd runs its backends on its own time). Fewer when
    // they do not come.
    std::vector<std::string> captured(size_t n) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        std::vector<std::string> out;
        for (size_t id = 1; id <= n; ++id) {
            std::string file = out_dir() + "/job-" + std::to_string(id) + ".bin";
            while (!std::filesystem::exists(file)) {
                if (std::chrono::steady_clock::now() > deadline) return out;
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            out.push_back(read_file(file));
        }
        return out;
    }
    std::string title(size_t id) { return read_file(out_dir() + "/job-" + std::to_string(id) + ".title"); }
    size_t files_written() {
        size_t n = 0;
        for (const auto& e : std::filesystem::directory_iterator(out_dir())) n += e.path().extension() == ".bin";
        return n;
    }

private:
    std::string socket_;
    pid_t pid_ = -1;

    bool answers() const {
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", socket_.c_str());
        bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        ::close(fd);
        return ok;
    }

    // Runs a program; with `at_server` its CUPS_SERVER names this server.
    pid_t spawn(const std::vector<std::string>& args, bool at_server = false) {
        std::vector<std::string> env_text;
        for (char** e = environ; *e; ++e)
            if (std::strncmp(*e, "CUPS_SERVER=", 12) != 0) env_text.emplace_back(*e);
        if (at_server) env_text.push_back("CUPS_SERVER=" + socket_);
        std::vector<char*> envp, argv;
        for (auto& s : env_text) envp.push_back(s.data());
        envp.push_back(nullptr);
        std::vector<std::string> copy = args;
        for (auto& s : copy) argv.push_back(s.data());
        argv.push_back(nullptr);
        pid_t pid = -1;
        if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0) return -1;
        return pid;
    }
};

}  // namespace tamro::testing
