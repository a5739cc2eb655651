/*
 * Makes time-ordered identifiers in the UUID version 7 layout and converts them to and from two
 * 64-bit words. new_id takes 16 random bytes from a per-thread pool that the kernel refills, then,
 * under one mutex, reads the clock (the system's or a test's) and advances the shared millisecond
 * and counter so that they never go back within the process. format_uuid_v7 lays those values out
 * as text. id_words and id_text convert between that text and the two words that IdTable keys on.
 */
#include "util/ids.h"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <random>

namespace tamro {

namespace {

constexpr uint64_t kMs48Mask = (uint64_t{1} << 48) - 1;
// A fresh counter starts in the lower half of its range, so at least half the range is left for
// ids in the same millisecond before it wraps.
constexpr uint64_t kSeedMask = kIdCounterMask >> 1;  // top counter bit clear

std::mutex g_mu;
IdGenState g_state;
IdClockFn g_clock = nullptr;  // guarded by g_mu

int64_t system_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// Fills `buf` from the kernel's CSPRNG. getrandom(2) on a urandom source
// does not fail once the pool is initialised except for EINTR; the fallback
// only covers kernels without the call.
void random_bytes(void* buf, size_t n) {
    auto* p = static_cast<unsigned char*>(buf);
    while (n > 0) {
        ssize_t got = getrandom(p, n, 0);
        if (got > 0) {
            p += got;
            n -= static_cast<size_t>(got);
        } else if (got < 0 && errno == EINTR) {
            continue;
        } else {
            // Reached when getrandom returns 0 or fails with anything but EINTR;
            // std::random_device then fills the rest four bytes at a time.
            static std::random_device rd;
            while (n > 0) {
                unsigned v = rd();
                size_t k = n < sizeof v ? n : sizeof v;
                std::memcpy(p, &v, k);
                p += k;
                n -= k;
            }
        }
    }
}

// Random bits for one identifier, served from a per-thread pool so the
// kernel is asked once per 32 identifiers rather than once per identifier.
// (The program never forks without exec, so no two processes share a pool.)
void id_random(uint64_t (&out)[2]) {
    struct Pool {
        unsigned char bytes[512];
        size_t pos = sizeof bytes;
    };
    thread_local Pool pool;
    // 512 bytes serve 32 ids of 16 bytes each before the next refill.
    if (pool.pos + sizeof out > sizeof pool.bytes) {
        random_bytes(pool.bytes, sizeof pool.bytes);
        pool.pos = 0;
    }
    std::memcpy(out, pool.bytes + pool.pos, sizeof out);
    std::memset(pool.bytes + pool.pos, 0, sizeof out);  // each bit is used once
    pool.pos += sizeof out;
}

}  // namespace

void set_id_clock_for_testing(IdClockFn clock) {
    std::lock_guard<std::mutex> lock(g_mu);
    g_clock = clock;
    // The state is cleared because a last_ms taken from the real clock would otherwise keep every
    // id ahead of the test clock.
    g_state = IdGenState{};
}

void advance_id_state(IdGenState& s, uint64_t now_ms, uint64_t seed) {
    now_ms &= kMs48Mask;
    // A clock that stands still or goes back (last_ms 1000, now 999) keeps last_ms at 1000 and
    // only adds one to the counter, so ids still increase.
    if (now_ms > s.last_ms) {
        s.last_ms = now_ms;
        s.counter = seed & kSeedMask;
        return;
    }
    s.counter = (s.counter + 1) & kIdCounterMask;
    // When the counter wraps to 0, the next millisecond is borrowed and the counter is reseeded,
    // which keeps the order.
    if (s.counter == 0) {
        s.last_ms = (s.last_ms + 1) & kMs48Mask;
        s.counter = seed & kSeedMask;
    }
}

std::string format_uuid_v7(uint64_t ms, uint64_t counter, uint32_t random_low) {
    unsigned char b[16];
    ms &= kMs48Mask;
    counter &= kIdCounterMask;
    for (int i = 0; i < 6; ++i) b[i] = static_cast<unsigned char>(ms >> (40 - 8 * i));
    // The high nibble 7 marks version 7 and the bits 10 in b[8] mark the variant; the counter
    // fills the 4, 8 and 6 bits around them, then three whole bytes.
    b[6] = static_cast<unsigned char>(0x70 | ((counter >> 38) & 0x0F));
    b[7] = static_cast<unsigned char>(counter >> 30);
    b[8] = static_cast<unsigned char>(0x80 | ((counter >> 24) & 0x3F));
    b[9] = static_cast<unsigned char>(counter >> 16);
    b[10] = static_cast<unsigned char>(counter >> 8);
    b[11] = static_cast<unsigned char>(counter);
    for (int i = 0; i < 4; ++i) b[12 + i] = static_cast<unsigned char>(random_low >> (24 - 8 * i));

    static constexpr char kHex[] = "0123456789abcdef";
    std::string out(36, '-');
    size_t o = 0;
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) ++o;  // hyphen already there
        out[o++] = kHex[b[i] >> 4];
        out[o++] = kHex[b[i] & 0x0F];
    }
    return out;
}

bool id_words(std::string_view id, uint64_t& hi, uint64_t& lo) {
    static constexpr auto kNibble = [] {  // -1 for a character that is no lowercase hex digit
        std::array<int8_t, 256> t{};
        for (int c = 0; c < 256; ++c)
            t[static_cast<size_t>(c)] = static_cast<int8_t>(c >= '0' && c <= '9'   ? c - '0'
                                                            : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                                                                   : -1);
        return t;
    }();
    // These are the 32 digit positions of the text, skipping the hyphens at 8, 13, 18 and 23.
    static constexpr uint8_t kDigitAt[32] = {0,  1,  2,  3,  4,  5,  6,  7,  9,  10, 11, 12, 14, 15, 16, 17,
                                             19, 20, 21, 22, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35};
    if (id.size() != 36 || id[8] != '-' || id[13] != '-' || id[18] != '-' || id[23] != '-') return false;
    int bad = 0;
    auto word = [&](const uint8_t* at) {
        uint64_t w = 0;
        for (int n = 0; n < 16; ++n) {
            int d = kNibble[static_cast<unsigned char>(id[at[n]])];
            // Any digit outside 0-9 and a-f (an uppercase 'A' included) gives -1, whose sign bit
            // stays in `bad` and makes the result false.
            bad |= d;
            w = w << 4 | static_cast<uint64_t>(d & 15);
        }
        return w;
    };
    hi = word(kDigitAt);
    lo = word(kDigitAt + 16);
    return bad >= 0;
}

std::string id_text(uint64_t hi, uint64_t lo) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out(36, '-');
    size_t at = 0;
    for (int n = 0; n < 32; ++n, ++at) {
        // The 16 digits of hi come first, then those of lo, each word written from its most
        // significant nibble down.
        if (at == 8 || at == 13 || at == 18 || at == 23) ++at;
        uint64_t w = n < 16 ? hi : lo;
        out[at] = kHex[(w >> (4 * (15 - n % 16))) & 15];
    }
    return out;
}

std::string new_id() {
    uint64_t rnd[2];
    id_random(rnd);
    uint64_t ms;
    uint64_t counter;
    {
        std::lock_guard<std::mutex> lock(g_mu);
        IdClockFn clock = g_clock;
        int64_t now = clock ? clock() : system_ms();
        // A negative clock reading is taken as 0; rnd[0] seeds the counter and the low 32 bits of
        // rnd[1] become the last four bytes.
        advance_id_state(g_state, now < 0 ? 0 : static_cast<uint64_t>(now), rnd[0]);
        ms = g_state.last_ms;
        counter = g_state.counter;
    }
    return format_uuid_v7(ms, counter, static_cast<uint32_t>(rnd[1]));
}

}  // namespace tamro
