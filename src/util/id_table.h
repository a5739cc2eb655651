// Row identifiers (product ids above all) numbered from 0 in the order first
// met, for reads that meet hundreds of thousands of them in no order and
// keep their sums in vectors by number.
//
// An id in the form new_id() makes (util/ids.h) is held as its two words in
// an open-addressed table of 24-byte slots, each with the id's number and a
// 32-bit value the caller may keep beside it: a look-up touches the one or
// two cache lines of one slot, hashes no text and compares two words. Any other text is
// numbered through an ordinary map beside it, so every text gets a number.
// The table is at most half full and grows by doubling; its block is marked
// for huge pages once big (util/huge_pages.h).
//
//     IdTable ids;
//     for (row : rows) ids.prefetch(next_row_id);         // optional, a row ahead
//     uint32_t n = ids.number(row.product_id);            // 0, 1, 2 … as new ids come
//     if (n == sums.size()) sums.emplace_back();
//     ids.text(n);                                        // the id back, as given
//
// A read that meets each id more than once (a prefetch, then a look-up, then
// a number) parses it once into a key and hands that to each call:
//
//     IdTable::Key k = IdTable::key(row.product_id);     // when the row is read
//     ids.prefetch(k);
//     ids.find(row.product_id, k);  ids.number(row.product_id, k);
//
// The key must be key() of the very id given beside it (debug builds check).
//
// Numbers are dense and stable; texts are kept in one buffer unless the
// table is made without (a read that only sums by number then writes
// nothing per id but its slot). Not for concurrent use.
#pragma once

#include <cassert>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "util/huge_pages.h"
#include "util/ids.h"

namespace tamro {

class IdTable {
public:
    explicit IdTable(bool keep_texts = true) : keep_texts_(keep_texts) {}

    static constexpr uint32_t kNoValue = UINT32_MAX;
    struct Entry {
        uint32_t number = kNoValue;
        uint32_t value = kNoValue;  // the caller's, kNoValue until set
    };

    // An id parsed once: its two words when it has the form new_id() makes
    // (`words`), else only the text stands for it.
    struct Key {
        uint64_t hi = 0, lo = 0;
        bool words = false;
        bool operator==(const Key&) const = default;
    };
    static Key key(std::string_view id) {
        Key k;
        k.words = id_words(id, k.hi, k.lo);
        return k;
    }

    // The entry of `id`, given the next number (size() before the call) when
    // the id is new. Valid until the next call that adds an id.
    Entry& entry(std::string_view id) { return entry(id, key(id)); }
    Entry& entry(std::string_view id, const Key& k) {
        assert(k == key(id));
        if (!k.words) return other_entry(id);
        if ((size() + 1) * 2 > slots_.size()) grow(size() + 1);
        Slot& s = slots_[probe(k.hi, k.lo)];
        if (s.e.number != kNoValue) return s.e;
        s = Slot{k.hi, k.lo, {count_, kNoValue}};
        added(id);
        return s.e;
    }
    // The number of `id`, given as the next one when new.
    uint32_t number(std::string_view id) { return entry(id).number; }
    uint32_t number(std::string_view id, const Key& k) { return entry(id, k).number; }

    // The number of an id met before; none for a new one.
    std::optional<uint32_t> find(std::string_view id) const { return find(id, key(id)); }
    std::optional<uint32_t> find(std::string_view id, const Key& k) const {
        assert(k == key(id));
        if (!k.words) {
            auto it = others_.find(id);
            if (it == others_.end()) return std::nullopt;
            return it->second.number;
        }
        if (slots_.empty()) return std::nullopt;
        const Slot& s = slots_[probe(k.hi, k.lo)];
        if (s.e.number == kNoValue) return std::nullopt;
        return s.e.number;
    }

    // Starts bringing into the cache the slot where `id` is first looked
    // for, so that a look-up a little later does not wait for it.
    void prefetch(std::string_view id) const { prefetch(key(id)); }
    void prefetch(const Key& k) const {
        if (slots_.empty() || !k.words) return;
        const char* at = reinterpret_cast<const char*>(&slots_[slot_of(k.hi, k.lo)]);
        __builtin_prefetch(at);
        __builtin_prefetch(at + sizeof(Slot) - 1);
    }

    // Room for `count` ids without the table being rebuilt.
    void reserve(size_t count);

    size_t size() const { return count_; }
    // The text of the id numbered `n` (n < size()), as it was given; only
    // for a table that keeps texts.
    std::string_view text(uint32_t n) const {
        const size_t start = n ? ends_[n - 1] : 0;
        return std::string_view(texts_).substr(start, ends_[n] - start);
    }

    // Hands over the ids' texts, one after another by number, and where
    // each one ends; the table is not to be used afterwards. For a reader
    // that keeps the ids once it has numbered them, without a copy.
    void take_texts(std::string& texts, std::vector<size_t>& ends) {
        texts = std::move(texts_);
        ends = std::move(ends_);
    }
    // Checks the table's invariants (every kept id found at its own number,
    // at most half the slots used); for tests and debug builds.
    bool consistent() const;

private:
    // 24 bytes: as many slots as fit share the cache, whose lines a slot
    // may straddle (prefetch fetches both).
    struct Slot {
        uint64_t hi = 0, lo = 0;
        Entry e;  // number kNoValue: the slot is empty
    };
    // An id's low word ends in random bits and its high word in a counter:
    // a multiply mixes both into the slot's place.
    size_t slot_of(uint64_t hi, uint64_t lo) const {
        return static_cast<size_t>((lo ^ (hi * 0x9E3779B97F4A7C15ULL)) * 0xD6E8FEB86659FD93ULL >> 32) & mask_;
    }
    // The slot holding the id, or the empty slot where it would go.
    size_t probe(uint64_t hi, uint64_t lo) const {
        for (size_t i = slot_of(hi, lo);; i = (i + 1) & mask_) {
            const Slot& s = slots_[i];
            if (s.e.number == kNoValue || (s.lo == lo && s.hi == hi)) return i;
        }
    }
    Entry& other_entry(std::string_view id);
    void added(std::string_view id);
    void grow(size_t count);

    struct TextHash {
        using is_transparent = void;
        size_t operator()(std::string_view t) const { return std::hash<std::string_view>{}(t); }
    };
    using Slots = std::vector<Slot, HugePageAllocator<Slot>>;
    Slots slots_;  // a power of two of them, at most half in use
    size_t mask_ = 0;
    std::unordered_map<std::string, Entry, TextHash, std::equal_to<>> others_;
    bool keep_texts_;
    uint32_t count_ = 0;
    std::string texts_;         // the ids' texts one after another, by number
    std::vector<size_t> ends_;  // where each id's text ends in texts_
};

}  // namespace tamro
