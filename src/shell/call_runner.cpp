#include "shell/call_runner.h"

#include <malloc.h>

#include <algorithm>
#include <atomic>

#include "commands/read_only.h"
#include "lib.h"
#include "shell/envelope.h"
#include "util/log.h"

namespace tamro::shell {

namespace {

// A reply this long (a stock valuation or a purchase suggestion over the
// whole store runs to tens of MB) leaves its freed tree spread over the
// heap.
constexpr size_t kLargeReply = 1u << 20;

constexpr const char* kTarget = "tamro_lib::shell::call_runner";

std::atomic<bool> g_trim_wanted{false};

// The first call to end after a large reply gives the free memory back, even
// while others run: under a steady mix there is seldom a moment with no call
// at all, and each worker's arena would go on holding the last large sort or
// reply it made (several of them at once, hundreds of MB).
struct RunningCall {
    ~RunningCall() {
        if (g_trim_wanted.exchange(false)) ::malloc_trim(0);
    }
};

// The envelope's head in front of the first piece of a reply's value.
class EnvelopeSink final : public TextSink {
public:
    EnvelopeSink(TextSink& out, bool value_only) : out_(out), value_only_(value_only) {}
    bool take(std::string_view piece) override {
        if (sent_ == 0 && !value_only_) {
            constexpr std::string_view kHead = "{\"ok\":true,\"value\":";
            sent_ += kHead.size();
            if (!out_.take(kHead)) return false;
        }
        sent_ += piece.size();
        return out_.take(piece);
    }
    size_t sent() const { return sent_; }

private:
    TextSink& out_;
    bool value_only_;
    size_t sent_ = 0;
};

}  // namespace

CallRest run_call(App& app, std::string_view name, const Json& args, TextSink& out, bool value_only) {
    RunningCall running;
    EnvelopeSink sink(out, value_only);
    CallRest rest;
    {
        Reply r = app.call(name, args, &sink);
        rest.ok = r.ok;
        if (sink.sent() == 0) {
            rest.text = value_only ? (r.text ? std::move(*r.text) : json_text(r.value)) : reply_envelope(std::move(r));
        } else if (r.ok && r.text) {
            rest.text = std::move(*r.text);
            if (!value_only) rest.text += '}';
        } else {
            rest.ok = false;
            rest.broken = true;
            log::warn(kTarget, "a reply broke off after its first part had gone",
                      {{"command", std::string(name)}, {"e", reply_text(r)}});
        }
    }
    if (sink.sent() + rest.text.size() >= kLargeReply) g_trim_wanted = true;
    return rest;
}

std::string run_call(App& app, std::string_view name, const Json& args) {
    RunningCall running;
    std::string envelope;
    {
        // The reply's tree is freed before the envelope leaves.
        Reply r = app.call(name, args);
        envelope = reply_envelope(std::move(r));
    }
    if (envelope.size() >= kLargeReply) g_trim_wanted = true;
    return envelope;
}

CallRunner::CallRunner(App& app, size_t read_threads) : app_(app) {
    for (size_t i = 0; i < std::max<size_t>(1, read_threads); ++i)
        reads_.threads.emplace_back([this] { serve_lane(reads_); });
    writes_.threads.emplace_back([this] { serve_lane(writes_); });
}

CallRunner::~CallRunner() { stop(); }

void CallRunner::submit(std::string name, Json args, Done done) {
    {
        std::lock_guard<std::mutex> g(mu_);
        if (stopping_) return;
        Lane& lane = is_read_only_command(name) || is_search_command(name) ? reads_ : writes_;
        lane.jobs.push_back(Job{std::move(name), std::move(args), std::move(done)});
    }
    cv_.notify_all();
}

void CallRunner::serve_lane(Lane& lane) {
    for (;;) {
        Job job;
        {
            std::unique_lock<std::mutex> g(mu_);
            cv_.wait(g, [&] { return stopping_ || !lane.jobs.empty(); });
            if (stopping_) return;
            job = std::move(lane.jobs.front());
            lane.jobs.pop_front();
        }
        std::string envelope = run_call(app_, job.name, job.args);
        job.args = Json();
        if (job.done) job.done(std::move(envelope));
    }
}

void CallRunner::stop() {
    std::deque<Job> dropped_reads, dropped_writes;
    {
        std::lock_guard<std::mutex> g(mu_);
        if (stopping_ && reads_.threads.empty() && writes_.threads.empty()) return;
        stopping_ = true;
        dropped_reads.swap(reads_.jobs);
        dropped_writes.swap(writes_.jobs);
    }
    cv_.notify_all();
    for (Lane* lane : {&reads_, &writes_}) {
        for (std::thread& t : lane->threads)
            if (t.joinable()) t.join();
        lane->threads.clear();
    }
}

}  // namespace tamro::shell
