// Interned texts: each distinct text stored once in one buffer and named by
// a small number, for in-memory indexes that hold many repeated texts (the
// product search, the stock list's snapshot, the catalogue).
//
//   TextDict d;
//   uint32_t a = d.intern("Crocin");   // 1
//   d.intern("Crocin") == a;           // the same text, the same number
//   d.find("Dolo") == 0;               // never interned
//   d.text(a) == "Crocin";
//
// Identifier 0 is reserved (no text); the texts get 1, 2, 3 ... in the order
// they were first interned. The texts lie in arena() one after another, each
// followed by a NUL, text t at starts()[t] .. starts()[t + 1] - 2, so one
// byte search over the arena visits every text. Not thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tamro {

class TextDict {
public:
    TextDict() { clear(); }
    void clear();
    uint32_t intern(std::string_view s);
    uint32_t find(std::string_view s) const;  // 0 when absent
    std::string_view text(uint32_t id) const {
        return std::string_view(arena_).substr(starts_[id], starts_[id + 1] - starts_[id] - 1);
    }
    uint32_t size() const { return static_cast<uint32_t>(starts_.size() - 1); }  // texts + 1
    const std::string& arena() const { return arena_; }
    const std::vector<uint32_t>& starts() const { return starts_; }
    size_t memory_bytes() const;

private:
    void grow();
    std::string arena_;
    std::vector<uint32_t> starts_;  // starts_[id] = offset of text id; one past the last text at the end
    std::vector<uint32_t> slots_;   // text ids, 0 = empty (open addressing)
};

}  // namespace tamro
