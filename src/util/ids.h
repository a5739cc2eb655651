// Row identifiers: version-7 UUIDs as 36 characters of lowercase hex
// (8-4-4-4-12). The 48 high bits are the Unix time in milliseconds, then the
// version nibble 7, a 42-bit counter split around the variant bits "10", and
// 32 random bits. One process-wide generator hands them out, so identifiers
// made by this process sort as text in the order they were made: also within
// one millisecond and across a system clock that steps back.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tamro {

// A fresh identifier. Cannot fail.
std::string new_id();

// Test hook: the generator reads its milliseconds from `clock` instead of the
// system clock; nullptr restores the system clock. Either way the generator
// starts afresh, so identifiers made under a fake clock do not hold back the
// ones made after it (the order across the switch is not kept).
using IdClockFn = int64_t (*)();
void set_id_clock_for_testing(IdClockFn clock);

// The generator's step, exposed so its rules can be tested without waiting
// for 2^41 identifiers.
struct IdGenState {
    uint64_t last_ms = 0;  // 48-bit time stamp of the last identifier
    uint64_t counter = 0;  // 42-bit counter of the last identifier
};
inline constexpr uint64_t kIdCounterBits = 42;
inline constexpr uint64_t kIdCounterMask = (uint64_t{1} << kIdCounterBits) - 1;

// Moves the state on for a clock reading of `now_ms`. A later millisecond
// reseeds the counter from `seed` (top counter bit clear, leaving room to
// count up); the same or an earlier millisecond keeps the time stamp and adds
// one to the counter; a counter overflow moves the time stamp one millisecond
// forward and reseeds.
void advance_id_state(IdGenState& s, uint64_t now_ms, uint64_t seed);

// An identifier in the form new_id() makes as two words of its 32 hex
// digits, whose order is the texts' order; false for any other text (then
// hi and lo are meaningless). Without a branch per character: callers use
// it for every row of big reads.
bool id_words(std::string_view id, uint64_t& hi, uint64_t& lo);

// The text of the identifier whose words these are (id_words undone).
std::string id_text(uint64_t hi, uint64_t lo);

// The text of the identifier with these fields.
std::string format_uuid_v7(uint64_t ms, uint64_t counter, uint32_t random_low);

}  // namespace tamro
