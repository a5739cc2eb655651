// Small pieces the benchmarks share: timing, percentiles and running a
// child process quietly.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

extern char** environ;

namespace tamro::bench {

using Clock = std::chrono::steady_clock;

inline double ms_since(Clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// The p-th percentile (0..1) of the samples, nearest rank; 0 for none.
inline double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    size_t i = static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
    return v[std::min(i, v.size() - 1)];
}

inline double median(std::vector<double> v) { return percentile(std::move(v), 0.5); }

// The i-th synthetic barcode: "890" and ten digits.
inline std::string barcode_of(size_t i) {
    std::string n = std::to_string(i);
    return "890" + std::string(10 - n.size(), '0') + n;
}

// Runs argv (looked up on PATH) with extra_env added to ours, its output to
// /dev/null and no shell in between; its exit code, or -1.
inline int run_quiet(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env) {
    std::vector<char*> av;
    for (const auto& a : argv) av.push_back(const_cast<char*>(a.c_str()));
    av.push_back(nullptr);
    std::vector<std::string> env_text;
    for (char** e = environ; *e; ++e) env_text.emplace_back(*e);
    for (const auto& e : extra_env) env_text.push_back(e);
    std::vector<char*> ev;
    for (auto& e : env_text) ev.push_back(e.data());
    ev.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, av[0], &fa, nullptr, av.data(), ev.data());
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) < 0) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The wall time of one run_quiet in ms; its exit code in rc.
inline double ms_of_run(const std::vector<std::string>& argv, const std::vector<std::string>& env, int& rc) {
    auto t0 = Clock::now();
    rc = run_quiet(argv, env);
    return ms_since(t0);
}

}  // namespace tamro::bench
