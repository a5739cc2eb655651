#include "util/id_table.h"

#include <cassert>
#include <utility>

namespace tamro {

IdTable::Entry& IdTable::other_entry(std::string_view id) {
    auto [it, is_new] = others_.try_emplace(std::string(id), Entry{count_, kNoValue});
    if (is_new) added(id);
    return it->second;
}

void IdTable::added(std::string_view id) {
    [[maybe_unused]] const uint32_t n = count_++;
    if (keep_texts_) {
        texts_.append(id);
        ends_.push_back(texts_.size());
    }
    assert(find(id) == n);
}

void IdTable::reserve(size_t count) {
    if ((count + 1) * 2 > slots_.size()) grow(count);
    if (keep_texts_) {
        ends_.reserve(count);
        texts_.reserve(count * 36);
    }
}

void IdTable::grow(size_t count) {
    // The least power of two that keeps `count` ids at most half full: a
    // table of a few hundred thousand ids is a few megabytes smaller than
    // with room to spare, and a look-up at that load still mostly finds its
    // id in the first slot it tries.
    size_t n = 1024;
    while (n < (count + 1) * 2) n *= 2;
    if (n <= slots_.size()) return;
    Slots old = std::exchange(slots_, Slots(n));
    mask_ = n - 1;
    for (const Slot& s : old)
        if (s.e.number != kNoValue) slots_[probe(s.hi, s.lo)] = s;
#ifndef NDEBUG
    assert(consistent());
#endif
}

bool IdTable::consistent() const {
    size_t used = 0;
    for (const Slot& s : slots_) {
        const uint32_t n = s.e.number;
        if (n == kNoValue) continue;
        ++used;
        if (n >= size() || slots_[probe(s.hi, s.lo)].e.number != n) return false;
        uint64_t hi, lo;
        if (keep_texts_ && (!id_words(text(n), hi, lo) || hi != s.hi || lo != s.lo)) return false;
    }
    for (const auto& [text_of, e] : others_)
        if (e.number >= size() || (keep_texts_ && text(e.number) != text_of)) return false;
    if (keep_texts_ && ends_.size() != size()) return false;
    return used + others_.size() == size() && used * 2 <= slots_.size();
}

}  // namespace tamro
