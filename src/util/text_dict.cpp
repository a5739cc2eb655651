/*
 * Stores each distinct text once in an arena and maps it to a number through an open-addressing
 * table of ids with linear probing. intern and find probe the same sequence from the hash, and
 * intern places a new id where its probe met an empty slot. grow keeps the table at most half
 * full, so every probe reaches an empty slot.
 */
#include "util/text_dict.h"

#include <functional>

namespace tamro {

static size_t hash_text(std::string_view s) { return std::hash<std::string_view>{}(s); }

void TextDict::clear() {
    arena_.assign(1, '\0');  // text 0: empty, never found
    starts_.assign({0, 1});
    // The slot count is a power of two, so hash & (size - 1) picks a slot; grow doubles it and so
    // keeps it a power of two.
    slots_.assign(1024, 0);
}

size_t TextDict::memory_bytes() const {
    return arena_.capacity() + starts_.capacity() * sizeof(uint32_t) + slots_.capacity() * sizeof(uint32_t);
}

uint32_t TextDict::find(std::string_view s) const {
    size_t mask = slots_.size() - 1;
    for (size_t i = hash_text(s) & mask;; i = (i + 1) & mask) {
        uint32_t id = slots_[i];
        if (id == 0) return 0;
        if (text(id) == s) return id;
    }
}

void TextDict::grow() {
    std::vector<uint32_t> bigger(slots_.size() * 2, 0);
    size_t mask = bigger.size() - 1;
    for (uint32_t id = 1; id < size(); ++id) {
        size_t i = hash_text(text(id)) & mask;
        while (bigger[i] != 0) i = (i + 1) & mask;
        bigger[i] = id;
    }
    slots_.swap(bigger);
}

uint32_t TextDict::intern(std::string_view s) {
    size_t mask = slots_.size() - 1;
    size_t i = hash_text(s) & mask;
    for (;; i = (i + 1) & mask) {
        uint32_t id = slots_[i];
        if (id == 0) break;
        if (text(id) == s) return id;
    }
    uint32_t id = size();
    arena_.append(s);
    arena_.push_back('\0');
    starts_.push_back(static_cast<uint32_t>(arena_.size()));
    slots_[i] = id;
    // With 1024 slots, the text given id 512 fills half the table and doubles it to 2048.
    if (static_cast<size_t>(id) * 2 >= slots_.size()) grow();
    return id;
}

}  // namespace tamro
