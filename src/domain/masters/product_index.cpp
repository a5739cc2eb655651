#include "domain/masters/product_index.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "db/conn_state.h"
#include "db/sqlite.h"
#include "db/write_feed.h"
#include "util/log.h"

namespace tamro {

static constexpr const char* kTarget = "tamro_lib::domain::product_search";

// ---- the index -------------------------------------------------------------------

namespace {

struct Entry {
    uint32_t id;       // in ids
    uint32_t name;     // in texts (views)
    uint32_t generic;  // in texts, 0 = NULL
    uint32_t maker;    // in texts, 0 = NULL
    uint32_t barcode;  // in barcodes, 0 = NULL
    uint16_t schedule; // 1 + index in schedules, 0 = NULL
    uint8_t active;    // is_active = 1
};

constexpr size_t kMaxTrackedChanges = 2000;

// A word start of a name: the name's first 8 bytes from there (big-endian,
// padded with zero bytes, which no view holds) and the name's text, whose
// top bit says the word is the name's first.
struct WordStart {
    uint32_t key_hi, key_lo;
    uint32_t text;
    uint64_t key() const { return uint64_t{key_hi} << 32 | key_lo; }
};
constexpr uint32_t kNameStart = 0x80000000u;

struct SearchIndex {
    // tracking (written by the trigger function)
    std::vector<std::string> changed;
    bool overflow = false;
    bool hooks = false;

    bool built = false;
    bool unusable = false;  // a name SQLite sorts apart from texts (a BLOB): plain statements only
    std::string branch;
    int64_t data_version = -1;
    std::vector<Entry> entries;  // sorted by (name NOCASE, id)
    TextDict texts, ids, barcodes;
    std::vector<std::string> schedules;
    std::vector<uint16_t> charlen;      // per text: characters of the view (saturated)
    std::vector<uint32_t> id_name;      // per id: its entry's name text, 0 when not listed
    std::unordered_map<uint32_t, std::string> raw_names;  // per id, when the sort text differs from the view
    size_t patched_since_build = 0;
    uint64_t generation = 0;

    // the last text match, reused by the next search of the same pattern
    std::string matched_pattern;
    uint64_t matched_generation = ~uint64_t{0};
    std::vector<uint8_t> matched;
    std::vector<uint8_t> memo;  // a page's texts matched one by one
    std::vector<uint8_t> ranks;  // per name text: 1 + its rank for the page's search, 0 not yet known
    std::vector<uint8_t> generic_starts;  // per text: 2 begins with the page's search, 1 not, 0 not yet known
    // The generic names of the listed products, each text once, sorted by
    // its view's bytes: those that begin with a search's letters are one
    // range of it. Made by the first search that needs it, then kept in
    // step by patches (a text no product names any more stays, harmless);
    // `generic_listed` says which texts it holds.
    std::vector<uint32_t> generics;
    std::vector<uint8_t> generic_listed;
    bool generics_ready = false;
    // Every place in a listed name where a word starts (its first byte
    // included), sorted by the first 8 bytes of the name from there: the
    // names with a word that begins with a search's text are one range of
    // it. Made by the first search that needs it, then kept in step by
    // patches; `worded` says which texts it holds.
    std::vector<WordStart> words;
    std::vector<uint8_t> worded;
    bool words_ready = false;
    // How often each byte occurs in the texts (sampled), to pick the rarest
    // literal run of a pattern to search for.
    std::array<uint32_t, 256> byte_counts{};
    uint64_t byte_counts_generation = ~uint64_t{0};

    ProductSearchStats stats;
    // On a reader: how far the writer's feed has been taken in.
    db::FeedCursor feed;
};

void product_touched(sqlite3_context* ctx, int, sqlite3_value** argv) {
    SearchIndex& ix = *static_cast<SearchIndex*>(sqlite3_user_data(ctx));
    if (ix.overflow) return;
    if (ix.changed.size() >= kMaxTrackedChanges) {
        ix.overflow = true;
        ix.changed.clear();
        ix.changed.shrink_to_fit();
        return;
    }
    const unsigned char* t = sqlite3_value_text(argv[0]);
    if (!t) return;
    ix.changed.emplace_back(reinterpret_cast<const char*>(t), static_cast<size_t>(sqlite3_value_bytes(argv[0])));
}

// The connection's index, made on first use (freed when the connection
// closes).
SearchIndex* index_for(sqlite3* conn, bool create) {
    if (!create) return db::find_connection_state<SearchIndex>(conn);
    SearchIndex* ix = db::connection_state<SearchIndex>(conn, "tamro_product_search_index");
    if (!ix) log::warn(kTarget, "product search index unavailable", {});
    return ix;
}

constexpr const char* kInstallHooks =
    "CREATE TEMP TRIGGER IF NOT EXISTS tamro_products_search_ai AFTER INSERT ON products "
    "BEGIN SELECT tamro_product_touched(NEW.id); END;"
    "CREATE TEMP TRIGGER IF NOT EXISTS tamro_products_search_au AFTER UPDATE OF id, branch_id, name, generic_name, "
    "manufacturer, barcode, schedule, is_active, deleted_at ON products "
    "BEGIN SELECT tamro_product_touched(OLD.id); SELECT tamro_product_touched(NEW.id); END;"
    "CREATE TEMP TRIGGER IF NOT EXISTS tamro_products_search_ad AFTER DELETE ON products "
    "BEGIN SELECT tamro_product_touched(OLD.id); END;";

constexpr const char* kDropHooks =
    "DROP TRIGGER IF EXISTS temp.tamro_products_search_ai;"
    "DROP TRIGGER IF EXISTS temp.tamro_products_search_au;"
    "DROP TRIGGER IF EXISTS temp.tamro_products_search_ad;";

void release_data(SearchIndex& ix) {
    ix.built = false;
    ix.unusable = false;
    std::vector<Entry>().swap(ix.entries);
    ix.texts.clear();
    ix.ids.clear();
    ix.barcodes.clear();
    ix.schedules.clear();
    std::vector<uint16_t>().swap(ix.charlen);
    std::vector<uint32_t>().swap(ix.id_name);
    ix.raw_names.clear();
    std::vector<uint8_t>().swap(ix.matched);
    std::vector<uint8_t>().swap(ix.memo);
    std::vector<uint8_t>().swap(ix.ranks);
    std::vector<uint8_t>().swap(ix.generic_starts);
    std::vector<uint32_t>().swap(ix.generics);
    std::vector<uint8_t>().swap(ix.generic_listed);
    ix.generics_ready = false;
    std::vector<WordStart>().swap(ix.words);
    std::vector<uint8_t>().swap(ix.worded);
    ix.words_ready = false;
    ix.matched_pattern.clear();
    ix.matched_generation = ~uint64_t{0};
    ix.patched_since_build = 0;
    ++ix.generation;
}

uint32_t intern_view(SearchIndex& ix, std::string_view raw) {
    std::string v = like_view(raw);
    uint32_t before = ix.texts.size();
    uint32_t id = ix.texts.intern(v);
    if (id == before) {
        size_t chars = 0;
        for (char ch : v) chars += (static_cast<unsigned char>(ch) & 0xC0) != 0x80;
        ix.charlen.push_back(static_cast<uint16_t>(std::min<size_t>(chars, 0xFFFF)));
    }
    return id;
}

constexpr const char* kIndexColumns =
    "SELECT id, name, generic_name, manufacturer, barcode, is_active, schedule FROM products ";

// One row of kIndexColumns as an entry; false when the index cannot model it.
bool load_entry(SearchIndex& ix, sqlite3_stmt* s, Entry& e) {
    if (sqlite3_column_type(s, 1) != SQLITE_TEXT) return false;  // NOT NULL; a BLOB sorts after every text
    std::string_view raw_name = db::column_view(s, 1);
    e.id = ix.ids.intern(db::column_view(s, 0));
    if (ix.id_name.size() < ix.ids.size()) ix.id_name.resize(ix.ids.size(), 0);
    e.name = intern_view(ix, raw_name);
    e.generic = sqlite3_column_type(s, 2) == SQLITE_NULL ? 0 : intern_view(ix, db::column_view(s, 2));
    e.maker = sqlite3_column_type(s, 3) == SQLITE_NULL ? 0 : intern_view(ix, db::column_view(s, 3));
    // barcode = ?5 and schedule = ?3 compare text with text: a BLOB never matches.
    e.barcode = sqlite3_column_type(s, 4) == SQLITE_TEXT ? ix.barcodes.intern(db::column_view(s, 4)) : 0;
    e.active = sqlite3_column_type(s, 5) == SQLITE_INTEGER && sqlite3_column_int64(s, 5) == 1;
    e.schedule = 0;
    if (sqlite3_column_type(s, 6) == SQLITE_TEXT) {
        std::string_view sch = db::column_view(s, 6);
        auto it = std::find(ix.schedules.begin(), ix.schedules.end(), sch);
        if (it == ix.schedules.end()) {
            if (ix.schedules.size() >= 0xFFFE) return false;
            ix.schedules.emplace_back(sch);
            it = ix.schedules.end() - 1;
        }
        e.schedule = static_cast<uint16_t>(it - ix.schedules.begin() + 1);
    }
    ix.id_name[e.id] = e.name;
    // NOCASE compares the stored bytes; the view differs from them only for
    // texts with a NUL or malformed UTF-8.
    if (!is_plain_utf8(raw_name)) {
        std::string folded(raw_name);
        for (char& ch : folded) ch = static_cast<char>(fold_ascii(static_cast<unsigned char>(ch)));
        ix.raw_names[e.id] = std::move(folded);
    } else if (!ix.raw_names.empty()) {
        ix.raw_names.erase(e.id);
    }
    return true;
}

std::string_view sort_name(const SearchIndex& ix, uint32_t id, uint32_t name) {
    if (!ix.raw_names.empty()) {
        auto it = ix.raw_names.find(id);
        if (it != ix.raw_names.end()) return it->second;
    }
    return ix.texts.text(name);
}

struct EntryLess {
    const SearchIndex& ix;
    bool operator()(const Entry& a, const Entry& b) const {
        int c = nocase_compare(sort_name(ix, a.id, a.name), sort_name(ix, b.id, b.name));
        if (c != 0) return c < 0;
        return ix.ids.text(a.id) < ix.ids.text(b.id);
    }
};

// Whether a word starts at byte i (> 0) of a view: after an ASCII sign or
// space. Bytes of other characters (and letters, digits) are inside a word.
constexpr std::array<bool, 256> kWordBreaks = [] {
    std::array<bool, 256> breaks{};
    for (int c = 0; c < 0x80; ++c)
        breaks[c] = !((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'));
    return breaks;
}();
bool word_starts_at(std::string_view view, size_t i) { return kWordBreaks[static_cast<unsigned char>(view[i - 1])]; }

// The first 8 bytes of `s`, big-endian, the missing ones `pad`.
uint64_t word_key(std::string_view s, unsigned char pad) {
    uint64_t k = 0;
    for (size_t i = 0; i < 8; ++i) k = k << 8 | (i < s.size() ? static_cast<unsigned char>(s[i]) : pad);
    return k;
}

// Appends the word starts of name text t to `out`, once per text.
void add_words(SearchIndex& ix, uint32_t t, std::vector<WordStart>& out) {
    if (ix.worded.size() < ix.texts.size()) ix.worded.resize(ix.texts.size(), 0);
    if (t == 0 || ix.worded[t]) return;
    ix.worded[t] = 1;
    const std::string_view v = ix.texts.text(t);
    auto add = [&](size_t at, uint32_t flag) {
        const uint64_t k = word_key(v.substr(at), 0);
        out.push_back(WordStart{static_cast<uint32_t>(k >> 32), static_cast<uint32_t>(k), t | flag});
    };
    if (v.empty()) return;
    add(0, kNameStart);
    for (size_t i = 1; i < v.size(); ++i)
        if (word_starts_at(v, i)) add(i, 0);
}

void sort_words(std::vector<WordStart>& w) {
    std::sort(w.begin(), w.end(), [](const WordStart& a, const WordStart& b) { return a.key() < b.key(); });
}

// The word starts of every listed name, when a search first needs them.
// The names are visited in the order their texts lie in the buffer, and
// counted first so that the array is allocated once at its size.
void ensure_words(SearchIndex& ix) {
    if (ix.words_ready) return;
    std::vector<uint8_t> named(ix.texts.size(), 0);
    for (const Entry& e : ix.entries) named[e.name] = 1;
    size_t count = 0;
    for (uint32_t t = 1; t < named.size(); ++t) {
        if (!named[t]) continue;
        const std::string_view v = ix.texts.text(t);
        count += !v.empty();
        for (size_t i = 1; i < v.size(); ++i) count += word_starts_at(v, i);
    }
    ix.worded.assign(ix.texts.size(), 0);
    std::vector<WordStart>().swap(ix.words);
    ix.words.reserve(count);
    for (uint32_t t = 1; t < named.size(); ++t)
        if (named[t]) add_words(ix, t, ix.words);
    sort_words(ix.words);
    ix.words_ready = true;
}

// Adds the word starts of names a patch brought in.
void patch_words(SearchIndex& ix, const std::vector<Entry>& added) {
    if (!ix.words_ready) return;
    std::vector<WordStart> fresh;
    for (const Entry& e : added) add_words(ix, e.name, fresh);
    if (fresh.empty()) return;
    sort_words(fresh);
    const size_t mid = ix.words.size();
    ix.words.insert(ix.words.end(), fresh.begin(), fresh.end());
    std::inplace_merge(ix.words.begin(), ix.words.begin() + static_cast<std::ptrdiff_t>(mid), ix.words.end(),
                       [](const WordStart& a, const WordStart& b) { return a.key() < b.key(); });
}

// Adds the generic names of `from` not yet held to `out`.
void add_generics(SearchIndex& ix, const std::vector<Entry>& from, std::vector<uint32_t>& out) {
    if (ix.generic_listed.size() < ix.texts.size()) ix.generic_listed.resize(ix.texts.size(), 0);
    for (const Entry& e : from)
        if (e.generic != 0 && !ix.generic_listed[e.generic]) {
            ix.generic_listed[e.generic] = 1;
            out.push_back(e.generic);
        }
}

struct GenericLess {
    const SearchIndex& ix;
    bool operator()(uint32_t a, uint32_t b) const { return ix.texts.text(a) < ix.texts.text(b); }
};

void ensure_generics(SearchIndex& ix) {
    if (ix.generics_ready) return;
    std::vector<uint32_t>().swap(ix.generics);
    ix.generic_listed.assign(ix.texts.size(), 0);
    add_generics(ix, ix.entries, ix.generics);
    std::sort(ix.generics.begin(), ix.generics.end(), GenericLess{ix});
    ix.generics_ready = true;
}

void patch_generics(SearchIndex& ix, const std::vector<Entry>& added) {
    if (!ix.generics_ready) return;
    std::vector<uint32_t> fresh;
    add_generics(ix, added, fresh);
    if (fresh.empty()) return;
    std::sort(fresh.begin(), fresh.end(), GenericLess{ix});
    const size_t mid = ix.generics.size();
    ix.generics.insert(ix.generics.end(), fresh.begin(), fresh.end());
    std::inplace_merge(ix.generics.begin(), ix.generics.begin() + static_cast<std::ptrdiff_t>(mid), ix.generics.end(),
                       GenericLess{ix});
}

Status build(sqlite3* conn, SearchIndex& ix, const std::string& branch) {
    release_data(ix);
    TRY_ASSIGN(db::Stmt s, db::query(conn, std::string(kIndexColumns) + "WHERE branch_id = ?1 AND deleted_at IS NULL",
                                     branch));
    ix.charlen.assign(1, 0);
    for (;;) {
        TRY_ASSIGN(bool row, s.step());
        if (!row) break;
        Entry e{};
        if (!load_entry(ix, s.get(), e)) {
            ix.unusable = true;
            break;
        }
        ix.entries.push_back(e);
    }
    std::sort(ix.entries.begin(), ix.entries.end(), EntryLess{ix});
    ix.branch = branch;
    ix.built = true;
    ix.stats.builds++;
    return {};
}

#ifndef NDEBUG
// What a patch must leave, as a build does: the entries strictly in list
// order (so no product twice) and the id -> name table naming each entry's
// name. A small index is checked whole; a large one (a check of every
// entry after every patch would crawl in a Debug build) where the patch put
// entries, with their neighbours, and at a spread of sample places.
bool patched_sound(const SearchIndex& ix, const std::vector<Entry>& added) {
    const EntryLess less{ix};
    const std::vector<Entry>& v = ix.entries;
    auto sound_at = [&](size_t i) {
        if (ix.id_name.size() <= v[i].id || ix.id_name[v[i].id] != v[i].name) return false;
        return (i == 0 || less(v[i - 1], v[i])) && (i + 1 == v.size() || less(v[i], v[i + 1]));
    };
    if (v.size() <= 4096) {
        for (size_t i = 0; i < v.size(); ++i)
            if (!sound_at(i)) return false;
        size_t listed = 0;
        for (uint32_t name : ix.id_name) listed += name != 0;
        return listed == v.size();
    }
    for (const Entry& e : added) {
        const auto it = std::lower_bound(v.begin(), v.end(), e, less);
        if (it == v.end() || it->id != e.id || !sound_at(static_cast<size_t>(it - v.begin()))) return false;
    }
    for (size_t i = 0; i < v.size(); i += v.size() / 64)
        if (!sound_at(i)) return false;
    return true;
}
#endif

// Re-reads the rows whose ids the triggers recorded and puts them in place.
Status patch(sqlite3* conn, SearchIndex& ix) {
    std::vector<std::string> changed;
    changed.swap(ix.changed);
    std::sort(changed.begin(), changed.end());
    changed.erase(std::unique(changed.begin(), changed.end()), changed.end());

    EntryLess less{ix};
    std::vector<uint8_t> drop(ix.entries.size(), 0);
    bool any_drop = false;
    for (const std::string& id : changed) {
        uint32_t t = ix.ids.find(id);
        if (t == 0 || ix.id_name[t] == 0) continue;
        Entry key{};
        key.id = t;
        key.name = ix.id_name[t];
        auto it = std::lower_bound(ix.entries.begin(), ix.entries.end(), key, less);
        if (it == ix.entries.end() || it->id != t) {
            ix.built = false;  // out of step: start again
            return {};
        }
        drop[static_cast<size_t>(it - ix.entries.begin())] = 1;
        any_drop = true;
        ix.id_name[t] = 0;
    }
    if (any_drop) {
        size_t w = 0;
        for (size_t r = 0; r < ix.entries.size(); ++r)
            if (!drop[r]) ix.entries[w++] = ix.entries[r];
        ix.entries.resize(w);
    }

    std::vector<Entry> added;
    for (const std::string& id : changed) {
        TRY_ASSIGN(db::Stmt s, db::query_cached(conn,
                                                "SELECT id, name, generic_name, manufacturer, barcode, is_active, "
                                                "schedule FROM products WHERE id = ?1 AND branch_id = ?2 AND "
                                                "deleted_at IS NULL",
                                                id, ix.branch));
        TRY_ASSIGN(bool row, s.step());
        if (!row) continue;
        Entry e{};
        if (!load_entry(ix, s.get(), e)) {
            ix.unusable = true;
            return {};
        }
        added.push_back(e);
    }
    if (!added.empty()) {
        std::sort(added.begin(), added.end(), less);
        std::vector<Entry> merged;
        merged.reserve(ix.entries.size() + added.size());
        std::merge(ix.entries.begin(), ix.entries.end(), added.begin(), added.end(), std::back_inserter(merged), less);
        ix.entries.swap(merged);
        patch_words(ix, added);
        patch_generics(ix, added);
    }
    ix.patched_since_build += changed.size();
    ix.stats.patched_rows += changed.size();
    ++ix.generation;
    assert(patched_sound(ix, added));
    return {};
}

// The index ready for a search of `branch`, or null when the plain statement
// must answer.
Result<SearchIndex*> ready_index(sqlite3* conn, const std::string& branch) {
    if (!sqlite3_get_autocommit(conn)) return static_cast<SearchIndex*>(nullptr);  // inside a transaction
    SearchIndex* ix = index_for(conn, true);
    if (!ix) return ix;
    int64_t version = 0;
    if (db::WriteFeed* feed = db::feed_read_by(conn)) {
        // A reader of the writer's feed: the writer's products come as keys,
        // patched in like this connection's own writes; the feed says when to
        // build again.
        std::vector<db::FeedEntry> keys;
        TRY_ASSIGN(bool in_step, db::pull_feed(conn, *feed, ix->feed, &keys));
        if (in_step)
            for (db::FeedEntry& k : keys)
                if (k.kind == db::FeedKind::Product && !ix->overflow) {
                    if (ix->changed.size() >= kMaxTrackedChanges) {
                        ix->overflow = true;
                        std::vector<std::string>().swap(ix->changed);
                    } else {
                        ix->changed.push_back(std::move(k.id));
                    }
                }
        version = ix->feed.generation;
    } else {
        TRY_ASSIGN(version, db::data_version(conn));
    }
    bool rebuild = !ix->built || ix->branch != branch || ix->data_version != version || ix->overflow ||
                   ix->patched_since_build > 1000 + ix->entries.size() / 2 ||
                   (ix->unusable && !ix->changed.empty());
    if (rebuild) {
        if (!ix->hooks) {
            // The triggers' function records into this index; it goes with
            // the connection, as the index does.
            int rc = sqlite3_create_function_v2(conn, "tamro_product_touched", 1, SQLITE_UTF8 | SQLITE_INNOCUOUS,
                                                ix, product_touched, nullptr, nullptr, nullptr);
            Status st = rc == SQLITE_OK ? db::exec(conn, kInstallHooks) : Status(db::sqlite_error(conn, rc));
            if (!st.ok()) {
                log::warn(kTarget, "product search tracking unavailable", {{"e", st.error().display()}});
                return static_cast<SearchIndex*>(nullptr);
            }
            ix->hooks = true;
        }
        ix->changed.clear();
        ix->overflow = false;
        ix->data_version = version;
        Status st = build(conn, *ix, branch);
        if (!st.ok()) {
            release_data(*ix);
            return std::move(st).error();
        }
    } else if (!ix->changed.empty() && !ix->unusable) {
        TRY(patch(conn, *ix));
        if (!ix->built) return ready_index(conn, branch);
    }
    if (ix->unusable) return static_cast<SearchIndex*>(nullptr);
    return ix;
}

// Texts large enough, and anchors common enough (expected hits), to be
// worth scanning on several threads, and at most how many.
constexpr size_t kParallelScanBytes = 4u << 20;
constexpr double kParallelScanHits = 50000;
constexpr uint32_t kMaxScanThreads = 4;

// How a pattern is looked for: its anchor (a literal run every matching
// text holds) and, for "%segment%", the anchor's place in the segment.
struct ScanPlan {
    const LikePattern& p;
    std::string_view anchor;
    size_t anchor_before;  // characters of the segment before the anchor
    bool single;           // the pattern is "%segment%"
    bool plain;            // ... and the segment is the anchor alone
};

// Marks the texts first .. last-1 that match: each hit of the anchor is
// checked against the pattern. Texts t lie at starts[t] .. starts[t+1]-1,
// their NUL last; a run holds no NUL, so a hit never spans two texts.
void mark_matches(SearchIndex& ix, const ScanPlan& plan, uint32_t first, uint32_t last) {
    if (first >= last) return;
    const LikePattern& p = plan.p;
    const std::string_view anchor = plan.anchor;
    const bool single = plan.single, plain = plan.plain;
    // For "%segment%" a text matches when the segment matches somewhere in
    // it, and each such place holds the anchor at the same character offset,
    // so each hit is checked where it lies.
    const LikePattern::Segment& seg = p.segments.size() > 1 ? p.segments[1] : p.segments[0];
    const std::vector<uint32_t>& starts = ix.texts.starts();
    const std::string_view arena = ix.texts.arena();
    const size_t end = starts[last];
    size_t pos = starts[first];
    uint32_t t = first;
    while (pos < end) {
        size_t found = find_bytes(arena.substr(pos, end - pos), anchor);
        if (found == std::string_view::npos) break;
        const uint32_t h = static_cast<uint32_t>(pos + found);
        if (starts[t + 1] <= h) {
            // Gallop forward from t to the text holding h.
            uint32_t lo = t + 1, step = 1, hi = lo + 1;
            while (hi < last && starts[hi] <= h) {
                lo = hi;
                step *= 2;
                hi = lo + step;
            }
            if (hi > last) hi = last;
            // starts[lo] <= h < starts[hi]
            t = static_cast<uint32_t>(std::upper_bound(starts.begin() + lo, starts.begin() + hi + 1, h) -
                                      starts.begin()) - 1;
        }
        if (single && !plain) {
            // Where would the segment start that holds this hit? Check it
            // there; on failure look for the next hit, maybe in this text.
            size_t start = h;
            bool fits = true;
            for (size_t c = 0; c < plan.anchor_before; ++c) {
                if (start <= starts[t]) {
                    fits = false;
                    break;
                }
                --start;
                while (start > starts[t] && (static_cast<unsigned char>(arena[start]) & 0xC0) == 0x80) --start;
            }
            if (!fits || like_segment_at(seg, arena.substr(0, starts[t + 1] - 1), start) == std::string_view::npos) {
                pos = h + 1;
                continue;
            }
        }
        ix.matched[t] = plain || single ? 1 : like_match(p, ix.texts.text(t));
        pos = starts[t + 1];
        ++t;
    }
}

// Marks every text whose view matches the pattern view.
void match_texts(SearchIndex& ix, const std::string& pv) {
    if (ix.matched_generation == ix.generation && ix.matched_pattern == pv) return;
    const uint32_t n = ix.texts.size();
    ix.matched.assign(n, 0);
    const LikePattern p = compile_like(pv);

    // The literal run searched for over all texts: of all runs of all
    // segments (each must occur in a matching text), the one whose bytes
    // are rarest in the texts.
    if (ix.byte_counts_generation != ix.generation) {
        ix.byte_counts.fill(0);
        const std::string& a = ix.texts.arena();
        for (size_t i = 0; i < a.size(); i += 61) ++ix.byte_counts[static_cast<unsigned char>(a[i])];
        ix.byte_counts_generation = ix.generation;
    }
    double total = 1;
    for (uint32_t c : ix.byte_counts) total += c;
    std::string_view anchor;
    size_t anchor_before = 0;  // characters of its segment before the anchor
    double best = 2;
    size_t underscores = 0;
    for (const auto& seg : p.segments) {
        const std::string_view t = seg.text;
        size_t chars_before = 0;
        for (size_t i = 0; i < t.size();) {
            if (t[i] == '_') {
                ++underscores;
                ++chars_before;
                ++i;
                continue;
            }
            size_t j = i;
            while (j < t.size() && t[j] != '_') ++j;
            std::string_view run = t.substr(i, j - i);
            double odds = 1;
            for (char ch : run) odds *= (ix.byte_counts[static_cast<unsigned char>(ch)] + 1) / total;
            if (odds < best) {
                best = odds;
                anchor = run;
                anchor_before = chars_before;
            }
            for (char ch : run) chars_before += (static_cast<unsigned char>(ch) & 0xC0) != 0x80;
            i = j;
        }
    }

    if (anchor.empty()) {
        // Only wildcards: every text of at least as many characters as there
        // are _ (exactly as many when there is no %).
        for (uint32_t t = 1; t < n; ++t)
            ix.matched[t] = p.any_percent ? ix.charlen[t] >= underscores : ix.charlen[t] == underscores;
    } else {
        // "%segment%": the anchor is then one of the segment's runs.
        const bool single = p.segments.size() == 3 && p.segments[0].text.empty() && p.segments[2].text.empty();
        const bool plain = single && p.segments[1].text == anchor;
        const ScanPlan plan{p, anchor, anchor_before, single, plain};
        // A catalogue's texts are scanned in a few slices at once when the
        // anchor is common (each hit costs a check); each thread marks only
        // the texts of its own slice. A rare anchor is one fast byte search.
        const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
        const size_t bytes = ix.texts.arena().size();
        const bool busy = bytes >= kParallelScanBytes && best * static_cast<double>(bytes) > kParallelScanHits;
        const uint32_t slices = busy ? std::min<uint32_t>(kMaxScanThreads, cores) : 1;
        if (slices == 1) {
            mark_matches(ix, plan, 1, n);
        } else {
            std::vector<std::thread> threads;
            threads.reserve(slices - 1);
            auto bound = [&](uint32_t k) { return static_cast<uint32_t>(1 + uint64_t(n - 1) * k / slices); };
            uint32_t k = 1;
            try {
                for (; k < slices; ++k)
                    threads.emplace_back([&, k] { mark_matches(ix, plan, bound(k), bound(k + 1)); });
            } catch (const std::system_error&) {
                // No thread to be had: this one scans the slices left over.
            }
            mark_matches(ix, plan, bound(0), bound(1));
            for (uint32_t rest = k; rest < slices; ++rest) mark_matches(ix, plan, bound(rest), bound(rest + 1));
            for (std::thread& th : threads) th.join();
        }
    }
    ix.matched_pattern = pv;
    ix.matched_generation = ix.generation;
}

// The stock filter: a product is in stock when one of its live batches has
// ledger rows summing above zero. The per-batch balance table kept beside
// the ledger (stock_balances: qty is that sum, live says the batch and its
// product are live) answers both questions below from its indexes.
//
// A page usually fills after a few hundred candidates, so each candidate is
// first asked about on its own (one probe of the product's balance rows).
// When many candidates have been asked about without filling the page, the
// in-stock products are read in one pass over the partial index of the
// batches in stock instead, which costs the number of such batches.
constexpr size_t kStockProbes = 1500;

struct StockTest {
    sqlite3* conn;
    const SearchIndex& ix;
    size_t probes = 0;
    bool bulk = false;
    std::vector<uint8_t> marks;  // by id in ix.ids, once bulk

    Result<bool> in_stock(const Entry& e) {
        if (!bulk && probes >= kStockProbes) TRY(read_all());
        if (bulk) return marks[e.id] != 0;
        ++probes;
        TRY_ASSIGN(db::Stmt s, db::query_cached(conn,
                                                "SELECT 1 FROM stock_balances WHERE product_id = ?1 AND qty > 0 AND "
                                                "live = 1 LIMIT 1",
                                                ix.ids.text(e.id)));
        return s.step();
    }

    Status read_all() {
        marks.assign(ix.ids.size(), 0);
        TRY_ASSIGN(db::Stmt s,
                   db::query_cached(conn, "SELECT product_id FROM stock_balances WHERE qty > 0 AND live = 1"));
        for (;;) {
            TRY_ASSIGN(bool row, s.step());
            if (!row) break;
            if (uint32_t t = ix.ids.find(db::column_view(s.get(), 0))) marks[t] = 1;
        }
        bulk = true;
        return {};
    }
};

// How many products a page looks at with texts matched one by one, before
// it matches every text in one scan instead. A page of a common search fills
// long before that; a rare search pays the scan, which is cheap for it.
constexpr size_t kLazyEntries = 4096;

struct Selection {
    bool any_text = true;             // no search text: every product passes the text test
    const std::vector<uint8_t>* matched = nullptr;
    // Texts matched one at a time (a page's first products), remembered in
    // `memo`: 0 not yet asked, 1 no, 2 yes.
    const SearchIndex* lazy = nullptr;
    LikePattern pattern;
    std::vector<uint8_t>* memo = nullptr;
    uint32_t barcode = 0;             // the search text as a barcode, 0 = no product has it
    bool by_schedule = false;
    uint16_t schedule = 0;            // 0 with by_schedule: no product has it
    bool only_active = false;

    bool text_matches(uint32_t t) const {
        if (t == 0) return false;
        uint8_t& m = (*memo)[t];
        if (m == 0) m = like_match(pattern, lazy->texts.text(t)) ? 2 : 1;
        return m == 2;
    }

    // The active and schedule filters.
    bool kept(const Entry& e) const {
        if (only_active && !e.active) return false;
        return !by_schedule || (schedule != 0 && e.schedule == schedule);
    }
    // The search text.
    bool found(const Entry& e) const {
        if (any_text) return true;
        if (barcode != 0 && e.barcode == barcode) return true;
        if (lazy) return text_matches(e.name) || text_matches(e.generic) || text_matches(e.maker);
        const auto& m = *matched;
        return (m[e.name] | m[e.generic] | m[e.maker]) != 0;
    }
    bool passes(const Entry& e) const { return kept(e) && found(e); }
};

// Prepares the selection for a filter; false when the plain statement must
// answer. With `one_by_one`, texts are matched as products are looked at
// (unless the last search's marks serve), else all at once.
bool select_for(sqlite3* conn, SearchIndex& ix, const ProductFilter& f, Selection& sel, bool one_by_one) {
    if (f.pattern) {
        int limit = sqlite3_limit(conn, SQLITE_LIMIT_LIKE_PATTERN_LENGTH, -1);
        if (static_cast<int64_t>(f.pattern->size()) > limit) return false;  // SQLite reports the error
        std::string pv = like_view(*f.pattern);
        sel.any_text = false;
        sel.barcode = f.text ? ix.barcodes.find(*f.text) : 0;
        if (one_by_one && !(ix.matched_generation == ix.generation && ix.matched_pattern == pv)) {
            sel.lazy = &ix;
            sel.pattern = compile_like(pv);
            ix.memo.assign(ix.texts.size(), 0);
            sel.memo = &ix.memo;
        } else {
            match_texts(ix, pv);
            sel.matched = &ix.matched;
        }
    }
    if (f.schedule) {
        sel.by_schedule = true;
        auto it = std::find(ix.schedules.begin(), ix.schedules.end(), *f.schedule);
        sel.schedule = it == ix.schedules.end() ? 0 : static_cast<uint16_t>(it - ix.schedules.begin() + 1);
    }
    sel.only_active = f.only_active;
    return true;
}

// The rank of each listed name for one search, worked out once per name
// text: `memo` holds 1 + the rank, 0 while not known.
struct Ranker {
    LikePattern prefix;
    const SearchIndex& ix;
    std::vector<uint8_t>& memo;

    std::vector<uint8_t>& generic_memo;

    int known(uint32_t name) const { return memo[name] - 1; }  // -1: not known yet
    int rank(uint32_t name) {
        uint8_t& m = memo[name];
        if (m == 0) m = static_cast<uint8_t>(1 + product_name_rank(ix.texts.text(name), prefix));
        return m - 1;
    }
    // Whether generic text t (0: none) begins with the search's text.
    bool generic_starts(uint32_t t) {
        if (t == 0) return false;
        uint8_t& m = generic_memo[t];
        if (m == 0) m = like_match(prefix, ix.texts.text(t)) ? 2 : 1;
        return m == 2;
    }
};

// A search text's view up to its first wildcard.
std::string_view literal_prefix(std::string_view text_view) {
    return text_view.substr(0, std::min(text_view.find_first_of("%_"), text_view.size()));
}

// Where the names that begin with `lit` (a text view without wildcards) lie
// in the list order, when that can be told by the order alone: names that
// all sort as their views.
std::optional<std::pair<size_t, size_t>> prefix_range(const SearchIndex& ix, std::string_view lit) {
    if (!ix.raw_names.empty()) return std::nullopt;
    const std::vector<Entry>& v = ix.entries;
    auto first = std::partition_point(v.begin(), v.end(), [&](const Entry& e) {
        return nocase_compare(ix.texts.text(e.name), lit) < 0;
    });
    auto last = std::partition_point(first, v.end(), [&](const Entry& e) {
        return ix.texts.text(e.name).substr(0, lit.size()) == lit;
    });
    return std::make_pair(static_cast<size_t>(first - v.begin()), static_cast<size_t>(last - v.begin()));
}

// What the word starts tell of each name's rank, for a search whose text
// view begins with the literal `lit` (not empty; `whole`: the text is `lit`
// alone). A name with no word (its first included) that begins with `lit`
// is of the last rank. The others' ranks are known outright when the text
// is `lit` alone and fits a key, else worked out when asked. False when no
// name can be of the middle rank.
bool preset_ranks(SearchIndex& ix, std::string_view lit, bool whole, std::vector<uint8_t>& memo) {
    ensure_words(ix);
    memo.assign(ix.texts.size(), 3);
    const bool exact = whole && lit.size() <= 8;
    const std::string_view head = lit.substr(0, 8);
    const uint64_t lo = word_key(head, 0), hi = word_key(head, 0xFF);
    auto it = std::partition_point(ix.words.begin(), ix.words.end(), [&](const WordStart& w) { return w.key() < lo; });
    bool middle = false;
    for (; it != ix.words.end() && it->key() <= hi; ++it) {
        const uint32_t t = it->text & ~kNameStart;
        if (!exact) {
            memo[t] = 0;
            middle = true;
        } else if (it->text & kNameStart) {
            memo[t] = 1;
        } else if (memo[t] != 1) {
            memo[t] = 2;
            middle = true;
        }
    }
    return middle;
}

// Marks in `memo` (per text: 2 begins with the search's text, 1 not) the
// generic names that begin with a search's text whose view begins with the
// literal `lit` (not empty; `whole`: the text is `lit` alone): they are
// among the range of the sorted generic names that begin with `lit`, every
// other text is marked 1. False when no generic name begins with the text.
bool preset_generics(SearchIndex& ix, std::string_view lit, bool whole, const LikePattern& prefix,
                     std::vector<uint8_t>& memo) {
    ensure_generics(ix);
    memo.assign(ix.texts.size(), 1);
    const auto text = [&](uint32_t t) { return ix.texts.text(t); };
    auto it = std::partition_point(ix.generics.begin(), ix.generics.end(), [&](uint32_t t) { return text(t) < lit; });
    bool any = false;
    for (; it != ix.generics.end() && text(*it).substr(0, lit.size()) == lit; ++it)
        if (whole || like_match(prefix, text(*it))) {
            memo[*it] = 2;
            any = true;
        }
    return any;
}

}  // namespace

int product_name_rank(std::string_view name_view, const LikePattern& prefix) {
    if (like_match(prefix, name_view)) return 0;
    for (size_t i = 1; i < name_view.size(); ++i)
        if (word_starts_at(name_view, i) && like_match(prefix, name_view.substr(i))) return 1;
    return 2;
}

int product_search_rank(std::string_view name_view, std::optional<std::string_view> generic_view,
                        const LikePattern& prefix) {
    const int r = product_name_rank(name_view, prefix);
    if (r < 2) return r;
    return generic_view && like_match(prefix, *generic_view) ? 2 : 3;
}

namespace {

void name_rank_sql(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL) {
        sqlite3_result_int(ctx, 3);
        return;
    }
    // The search text is the same for every row: its compiled form is kept
    // with the statement's argument.
    LikePattern made;
    const auto* prefix = static_cast<const LikePattern*>(sqlite3_get_auxdata(ctx, 1));
    if (!prefix) {
        const auto* t = reinterpret_cast<const char*>(sqlite3_value_text(argv[1]));
        std::string_view text(t ? t : "", static_cast<size_t>(sqlite3_value_bytes(argv[1])));
        made = compile_like(like_view(text) + "%");
        prefix = &made;
        sqlite3_set_auxdata(ctx, 1, new LikePattern(made), [](void* p) { delete static_cast<LikePattern*>(p); });
    }
    const auto* n = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
    std::string_view name(n ? n : "", static_cast<size_t>(sqlite3_value_bytes(argv[0])));
    std::optional<std::string> generic;
    if (sqlite3_value_type(argv[2]) != SQLITE_NULL) {
        const auto* g = reinterpret_cast<const char*>(sqlite3_value_text(argv[2]));
        generic = like_view(std::string_view(g ? g : "", static_cast<size_t>(sqlite3_value_bytes(argv[2]))));
    }
    sqlite3_result_int(ctx, product_search_rank(like_view(name), generic, *prefix));
}

struct RankFunction {
    bool registered = false;
};

}  // namespace

Status ensure_name_rank_function(sqlite3* conn) {
    RankFunction* f = db::connection_state<RankFunction>(conn, "tamro_name_rank_state");
    if (f && f->registered) return {};
    int rc = sqlite3_create_function_v2(conn, "tamro_name_rank", 3,
                                        SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, nullptr, name_rank_sql,
                                        nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) return db::sqlite_error(conn, rc);
    if (f) f->registered = true;
    return {};
}

Result<std::optional<std::vector<std::string>>> search_product_ids(sqlite3* conn, const std::string& branch,
                                                                   const ProductFilter& f) {
    using Out = std::optional<std::vector<std::string>>;
    TRY_ASSIGN(SearchIndex * ix, ready_index(conn, branch));
    Selection sel;
    if (!ix || !select_for(conn, *ix, f, sel, true)) {
        if (ix) ix->stats.fallbacks++;
        else if (SearchIndex* any = index_for(conn, false)) any->stats.fallbacks++;
        return Out{};
    }
    StockTest stock{conn, *ix};
    std::vector<std::string> page;
    int64_t skip = f.offset;
    size_t looked_at = 0;
    // A search lists its ranks one after the other (see product_search_rank).
    std::optional<Ranker> ranker;
    std::string text_view;
    if (f.pattern && f.text) {
        text_view = like_view(*f.text);
        ranker.emplace(Ranker{compile_like(text_view + "%"), *ix, ix->ranks, ix->generic_starts});
    }
    // Walks entries first .. last-1 in list order, taking those that pass
    // and, with `check`, are of name rank `rank` onto the page (without, a
    // search's entries are all of `rank`); true once the page is full. The
    // last name rank is walked twice: `generic` 1 takes the generic names
    // that begin with the text, 0 the others (-1: no such split). The
    // filters and a rank already known are looked at before the text is
    // matched, which a name of the first two ranks holds.
    auto walk = [&](size_t first, size_t last, int rank, bool check, int generic = -1) -> Result<bool> {
        for (size_t i = first; i < last; ++i) {
            const Entry& e = ix->entries[i];
            if (!sel.kept(e)) continue;
            if (generic >= 0 && ranker->generic_starts(e.generic) != (generic == 1)) continue;
            const int known = check ? ranker->known(e.name) : ranker ? rank : -1;
            if (known >= 0 && known != rank) continue;
            if (known < 0 || known == 2) {
                if (sel.lazy && ++looked_at > kLazyEntries) {
                    // Not a common search: every text in one scan from here on.
                    match_texts(*ix, like_view(*f.pattern));
                    sel.lazy = nullptr;
                    sel.matched = &ix->matched;
                }
                if (!sel.found(e)) continue;
            }
            if (known < 0 && check && ranker->rank(e.name) != rank) continue;
            if (f.only_with_stock) {
                TRY_ASSIGN(bool held, stock.in_stock(e));
                if (!held) continue;
            }
            if (skip > 0) {
                --skip;
                continue;
            }
            page.emplace_back(ix->ids.text(e.id));
            if (static_cast<int64_t>(page.size()) >= f.limit) return true;
        }
        return false;
    };
    const size_t all = ix->entries.size();
    if (!ranker) {
        TRY(walk(0, all, 0, false));
    } else {
        // The names that begin with the text sit together in list order,
        // within those that begin with its letters before any wildcard.
        const std::string_view lit = literal_prefix(text_view);
        const bool whole = lit.size() == text_view.size();
        const auto range = lit.empty() ? std::nullopt : prefix_range(*ix, lit);
        const size_t first = range ? range->first : 0, last = range ? range->second : all;
        bool full = false;
        if (range && whole) {
            TRY_ASSIGN(full, walk(first, last, 0, false));
        } else {
            ix->ranks.assign(ix->texts.size(), 0);
            TRY_ASSIGN(full, walk(first, last, 0, true));
        }
        // The other ranks: the word starts tell which names can have a word
        // that begins with the text, so that the rest are passed over.
        bool middle = true;
        if (!full && !lit.empty()) middle = preset_ranks(*ix, lit, whole, ix->ranks);
        if (!full && middle) {
            TRY_ASSIGN(full, walk(0, all, 1, true));
        }
        // Of the rest, the generic names that begin with the text first: the
        // sorted generic names tell which they are (matched one by one when
        // the text begins with a wildcard), and that none are, so that the
        // rest is walked once.
        bool generic = true;
        if (!full) {
            if (lit.empty()) ix->generic_starts.assign(ix->texts.size(), 0);
            else generic = preset_generics(*ix, lit, whole, ranker->prefix, ix->generic_starts);
        }
        if (!full && generic) {
            TRY_ASSIGN(full, walk(0, all, 2, true, 1));
        }
        if (!full) TRY(walk(0, all, 2, true, generic ? 0 : -1));
    }
    ix->stats.served++;
    return Out(std::move(page));
}

Result<std::optional<int64_t>> search_product_count(sqlite3* conn, const std::string& branch,
                                                    const ProductFilter& f) {
    TRY_ASSIGN(SearchIndex * ix, ready_index(conn, branch));
    Selection sel;
    ProductFilter g = f;
    g.only_with_stock = false;  // the count does not look at stock
    if (!ix || !select_for(conn, *ix, g, sel, false)) {
        if (ix) ix->stats.fallbacks++;
        else if (SearchIndex* any = index_for(conn, false)) any->stats.fallbacks++;
        return std::optional<int64_t>{};
    }
    int64_t count = 0;
    if (!sel.any_text && !sel.by_schedule && !sel.only_active) {
        // The usual count, a search alone: one tight pass. Text 0 (NULL) is
        // never marked.
        const uint8_t* m = sel.matched->data();
        const uint32_t code = sel.barcode;
        for (const Entry& e : ix->entries)
            count += (m[e.name] | m[e.generic] | m[e.maker] | static_cast<uint8_t>(code != 0 && e.barcode == code)) != 0;
    } else {
        for (const Entry& e : ix->entries) count += sel.passes(e);
    }
    ix->stats.served++;
    return std::optional<int64_t>(count);
}

void invalidate_product_search(sqlite3* conn) {
    SearchIndex* ix = index_for(conn, false);
    if (!ix) return;
    if (ix->hooks) {
        Status st = db::exec(conn, kDropHooks);
        if (st.ok()) ix->hooks = false;
        else log::warn(kTarget, "could not pause product search tracking", {{"e", st.error().display()}});
    }
    release_data(*ix);
    ix->changed.clear();
    ix->changed.shrink_to_fit();
    ix->overflow = false;
}

ProductSearchStats product_search_stats(sqlite3* conn) {
    SearchIndex* ix = index_for(conn, false);
    if (!ix) return {};
    ProductSearchStats s = ix->stats;
    s.built = ix->built;
    s.products = ix->entries.size();
    s.texts = ix->texts.size() - 1;
    s.memory_bytes = ix->entries.capacity() * sizeof(Entry) + ix->texts.memory_bytes() + ix->ids.memory_bytes() +
                     ix->barcodes.memory_bytes() + ix->charlen.capacity() * 2 + ix->id_name.capacity() * 4 +
                     ix->matched.capacity() + ix->memo.capacity() + ix->ranks.capacity() +
                     ix->generic_starts.capacity() + ix->generics.capacity() * 4 + ix->generic_listed.capacity() +
                     ix->words.capacity() * sizeof(WordStart) + ix->worded.capacity();
    s.words = ix->words.size();
    return s;
}

}  // namespace tamro
