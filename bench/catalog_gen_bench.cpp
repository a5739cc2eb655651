// The synthetic catalogue, and the catalogue import measured against a bare
// insert loop of the same rows.
//
// BM_CatalogImport runs import_external_catalog on a 254,000-row catalogue
// served from a loopback HTTP server, into a fresh store each time, and in
// the same run inserts the rows that import created with one prepared
// statement into another fresh store (same table, same indexes, 500 rows a
// transaction). Counters: both times, their ratio, and the import's peak
// heap (malloc'd bytes, not RSS: the database's memory map would swamp RSS)
// over the catalogue's size.
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <malloc.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <thread>

#include "catalog_gen.h"
#include "commands/registry.h"
#include "db/sqlite.h"
#include "lib.h"
#include "util/ids.h"
#include "util/time.h"

// ---- heap accounting ----------------------------------------------------------------
// malloc and friends forwarded to glibc, counting the usable size of every
// block while a measurement is on. Off, the cost is one relaxed load.

extern "C" {
// The allocator's own entry points, which glibc exports under these names; the replacements below
// forward to them instead of to malloc and friends, so they never call themselves.
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void __libc_free(void*);
void* __libc_memalign(size_t, size_t);
void* __libc_valloc(size_t);
void* __libc_pvalloc(size_t);
}

namespace {
// Shared by every thread: the switch, the net bytes counted since start(), and the highest value
// that net count has reached. Relaxed order is enough because they are only counters and publish
// no other data.
std::atomic<bool> g_heap_on{false};
std::atomic<int64_t> g_heap_now{0};
std::atomic<int64_t> g_heap_peak{0};

// Counts the block's usable size, which can be larger than the size asked for. fetch_add returns
// the old total, so the size is added again to get the new one: old 100 and a 24-byte block give
// 124. A null pointer, from a failed allocation, counts nothing.
inline void heap_add(void* p) {
    if (!p || !g_heap_on.load(std::memory_order_relaxed)) return;
    int64_t now = g_heap_now.fetch_add(static_cast<int64_t>(malloc_usable_size(p)), std::memory_order_relaxed) +
                  static_cast<int64_t>(malloc_usable_size(p));
    int64_t peak = g_heap_peak.load(std::memory_order_relaxed);
    // On failure compare_exchange_weak reloads peak, so the loop retries until peak is at least
    // now. If another thread has raised it higher, the loop stops there; a spurious failure of the
    // weak form just goes round again.
    while (now > peak && !g_heap_peak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
    }
}
// Must run while the block is still live, since malloc_usable_size reads it. A block made before
// start() is still taken off, which is how the net count can go below zero.
inline void heap_sub(void* p) {
    if (!p || !g_heap_on.load(std::memory_order_relaxed)) return;
    g_heap_now.fetch_sub(static_cast<int64_t>(malloc_usable_size(p)), std::memory_order_relaxed);
}

// Peak bytes above the level at start(); blocks freed during the
// measurement that were made before it count as negative, so the figure is
// what the measured code added at its worst.
struct HeapMeter {
    // The counters are reset before the switch is turned on, so the first counted allocation
    // starts from zero.
    void start() {
        g_heap_now = 0;
        g_heap_peak = 0;
        g_heap_on = true;
    }
    // The switch goes off before the read, so later allocations leave the figure alone. Peak
    // starts at zero and only rises, so a measurement that only frees returns 0.
    int64_t stop() {
        g_heap_on = false;
        return g_heap_peak.load();
    }
};
}  // namespace

extern "C" {
void* malloc(size_t n) {
    void* p = __libc_malloc(n);
    heap_add(p);
    return p;
}
void* calloc(size_t n, size_t m) {
    void* p = __libc_calloc(n, m);
    heap_add(p);
    return p;
}
// The old block is taken off before the call because a successful realloc may free it, and its
// size could no longer be read. realloc of null acts as malloc, and heap_sub ignores null. With n
// zero and a null result, glibc has freed the block, so it stays subtracted.
void* realloc(void* old, size_t n) {
    heap_sub(old);
    void* p = __libc_realloc(old, n);
    if (p) heap_add(p);
    else if (old && n) heap_add(old);  // failed: the old block stays
    return p;
}
// Subtracts first: once the block is handed back its usable size can't be read.
void free(void* p) {
    heap_sub(p);
    __libc_free(p);
}
// aligned_alloc and posix_memalign both go through here, so each aligned block is counted once.
void* memalign(size_t a, size_t n) {
    void* p = __libc_memalign(a, n);
    heap_add(p);
    return p;
}
void* aligned_alloc(size_t a, size_t n) { return memalign(a, n); }
// On failure *out is left untouched and ENOMEM is returned, as the POSIX call does.
int posix_memalign(void** out, size_t a, size_t n) {
    void* p = memalign(a, n);
    if (!p) return ENOMEM;
    *out = p;
    return 0;
}
void* valloc(size_t n) {
    void* p = __libc_valloc(n);
    heap_add(p);
    return p;
}
void* pvalloc(size_t n) {
    void* p = __libc_pvalloc(n);
    heap_add(p);
    return p;
}
}

// ---- the generator ------------------------------------------------------------------------

namespace tamro::bench {

namespace {

// Each next() advances s by a fixed step and mixes it, so one seed always yields one sequence. The
// catalogue stays the same bytes only while every draw below happens in the same order and number.
struct Rng {
    uint64_t s;
    uint64_t next() {  // splitmix64
        uint64_t z = (s += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // n must be nonzero; every list picked from here is non-empty.
    size_t below(size_t n) { return static_cast<size_t>(next() % n); }
    // Draws from 0–999 and compares with p*10, so percent(3) is true for 30 of the 1000 values,
    // about 3%.
    bool percent(unsigned p) { return below(1000) < p * 10; }
    template <class T>
    const T& pick(const std::vector<T>& v) {
        return v[below(v.size())];
    }
};

// First syllable of a brand name.
const std::vector<std::string> kHeads = {
    "Al", "Am", "Ar", "Az", "Be", "Bi", "Ca", "Ce", "Cl", "Co", "Cr", "De", "Di", "Do", "Du", "El", "En", "Ev",
    "Fa", "Fe", "Fl", "Ga", "Gl", "He", "Hy", "Ib", "In", "Ka", "Ke", "La", "Le", "Lo", "Lu", "Ma", "Me", "Mo",
    "Na", "Ne", "No", "Ol", "Om", "Pa", "Pe", "Pr", "Ra", "Re", "Ro", "Sa", "Se", "So", "Ta", "Te", "Th", "To",
    "Tr", "Ul", "Va", "Ve", "Vo", "Xe", "Za", "Ze", "Zo", "Qu", "Ky", "Ny"};
// The empty entry lets a middle draw add nothing, so a brand can be just head and tail.
const std::vector<std::string> kMiddles = {"ce", "do", "fi", "la", "li", "lo", "ma", "mi", "na", "ne", "no", "pa", "ra",
                                           "ri", "ro", "sa", "si", "ta", "te", "ti", "to", "va", "vi", "xi", "za", "zo",
                                           "bu", "ga", "ku", "pe", "qui", "ry", "so", "tu", ""};
const std::vector<std::string> kTails = {"l",   "n",   "x",   "m",   "r",    "d",   "t",   "ne",  "na",
                                         "xin", "zole", "pril", "mol", "cin", "sin", "vir", "lin", "dol",
                                         "fen", "ex",  "ra",  "on",  "ix",  "ol",  "am",  "cort", "phyl"};
// Four of the twenty entries are empty, so one brand in five has no variant suffix.
const std::vector<std::string> kVariants = {"", "", "", "", " Plus", " Forte", " SR", " MR", " DS", " Kid", " XR",
                                            " D", " CV", " LS", " Duo", " OD", " AM", " H", " Trio", " M"};
const std::vector<std::string> kMakerWords = {
    "Sun",    "Zen",     "Alpha",  "Nova",   "Medi",    "Life",   "Care",   "Vital",  "Hetero", "Apex",
    "Orion",  "Lotus",   "Cura",   "Healix", "Bio",     "Gen",    "Uni",    "Astra",  "Indo",   "Bharat",
    "Ganga",  "Himal",   "Deccan", "Kaveri", "Sahyadri", "Vindhya", "Narmada", "Konkan", "Malwa", "Marwar",
    "Shree",  "Jai",     "Om",     "Arogya", "Swasth",  "Prana",  "Ayu",    "Dhanvantari", "Charak", "Sushrut"};
const std::vector<std::string> kMakerKinds = {"Pharma",         "Pharmaceuticals", "Laboratories", "Healthcare",
                                              "Life Sciences",  "Remedies",        "Biotech",      "Drugs",
                                              "Formulations",   "Medicare"};
// The empty entry leaves one maker in six without an ending.
const std::vector<std::string> kMakerEnds = {"Ltd", "Pvt Ltd", "Limited", "", "Inc", "LLP"};
const std::vector<std::string> kMolecules = {
    "Paracetamol",   "Ibuprofen",     "Diclofenac",    "Aceclofenac",   "Amoxycillin",    "Clavulanic Acid",
    "Azithromycin",  "Cefixime",      "Cefuroxime",    "Ciprofloxacin", "Ofloxacin",      "Levofloxacin",
    "Metronidazole", "Ornidazole",    "Doxycycline",   "Pantoprazole",  "Rabeprazole",    "Omeprazole",
    "Esomeprazole",  "Domperidone",   "Ondansetron",   "Cetirizine",    "Levocetirizine", "Montelukast",
    "Fexofenadine",  "Amlodipine",    "Telmisartan",   "Losartan",      "Atorvastatin",   "Rosuvastatin",
    "Metformin",     "Glimepiride",   "Sitagliptin",   "Vildagliptin",  "Teneligliptin",  "Dapagliflozin",
    "Clopidogrel",   "Aspirin",       "Metoprolol",    "Atenolol",      "Levothyroxine",  "Prednisolone",
    "Methylcobalamin", "Folic Acid",  "Cholecalciferol", "Calcium Carbonate", "Ferrous Ascorbate", "Zinc",
    "Ambroxol",      "Guaifenesin",   "Dextromethorphan", "Chlorpheniramine", "Phenylephrine", "Salbutamol",
    "Budesonide",    "Formoterol",    "Fluticasone",   "Mometasone",    "Clotrimazole",   "Ketoconazole",
    "Luliconazole",  "Mupirocin",     "Fusidic Acid",  "Betamethasone", "Clobetasol",     "Tramadol",
    "Pregabalin",    "Gabapentin",    "Escitalopram",  "Sertraline",    "Alprazolam",     "Clonazepam",
    "Olanzapine",    "Levetiracetam", "Sodium Valproate", "Thiocolchicoside", "Etoricoxib", "Serratiopeptidase",
    "Trypsin",       "Bromelain",     "Diosmin",       "Hesperidin",    "Ursodeoxycholic Acid", "Rifaximin",
    "Itraconazole",  "Terbinafine",   "Fluconazole",   "Albendazole",   "Ivermectin",     "Acyclovir"};
// Used in brand names and in compositions alike; some carry % and /, and none carries a comma.
const std::vector<std::string> kStrengths = {"5mg",  "10mg",  "20mg",   "25mg",  "40mg",  "50mg",  "100mg",
                                             "125mg", "250mg", "325mg", "400mg", "500mg", "625mg", "650mg",
                                             "1000mg", "0.5mg", "2mg", "1% w/w", "2% w/w", "0.1% w/v",
                                             "60000IU", "1500mcg", "200mg/5ml", "125mg/5ml"};

// Dosage forms with their pack labels; between them every base-unit rule.
struct Form {
    // The form name ends the brand name, and the label is drawn only from this form's list, so a
    // row's pack label matches its form. One label holds a comma, which forces quoting.
    const char* form;
    std::vector<std::string> labels;
};
const std::vector<Form> kForms = {
    {"Tablet", {"strip of 10 tablets", "strip of 15 tablets", "bottle of 30 tab Chewable", "strip of 6 tablets"}},
    {"Capsule", {"strip of 10 capsules", "strip of 15 capsules", "packet of 10 cap Softgel"}},
    {"Syrup", {"bottle of 100 ml Syrup", "bottle of 60 ml Syrup", "bottle of 200 ml Syrup, sugar free"}},
    {"Suspension", {"bottle of 60 ml Suspension", "bottle of 30 Suspension"}},
    {"Oral Liquid", {"bottle of 200 Liquid"}},
    {"Drops", {"bottle of 10 ml Drops", "bottle of 15 Drops"}},
    {"Injection", {"vial of 1 Injection", "ampoule of 2 ml Injection", "vial of 1 Powder for Injection",
                   "ampoule of 1 Ampoule"}},
    {"Cream", {"tube of 15 gm Cream", "tube of 30 g Cream"}},
    {"Ointment", {"tube of 20 gm Ointment", "jar of 50 Ointment"}},
    {"Gel", {"tube of 30 Gel", "tube of 20 gram Gel"}},
    {"Powder", {"packet of 100 Powder", "sachet of 5 gm Powder"}},
    {"Inhaler", {"packet of 1 Inhaler"}},
    {"Nasal Spray", {"bottle of 120 doses Nasal Spray", "bottle of 10 ml Nasal Spray"}},
    {"Lozenges", {"strip of 8 Lozenges"}},
    {"Kit", {"packet of 1 kit", "box of 1 Kit"}},
    {"Soap", {"packet of 75 Soap"}},
};

// Head, middle, a second middle for 40% of brands, then tail: "Al" + "ce" + "l" gives "Alcel".
std::string make_brand(Rng& r) {
    std::string b = r.pick(kHeads);
    b += r.pick(kMiddles);
    if (r.percent(40)) b += r.pick(kMiddles);
    b += r.pick(kTails);
    return b;
}

// Half the makers add the first 4 to 6 characters of a second word (substr keeps shorter words
// whole): "Sun" + "Alph" + " Pharma". A fifth of those with an ending join it with ", ", a comma
// the CSV must quote.
std::string make_maker(Rng& r) {
    std::string m = r.pick(kMakerWords);
    if (r.percent(50)) m += r.pick(kMakerWords).substr(0, 4 + r.below(3));
    m += " " + r.pick(kMakerKinds);
    const std::string& end = r.pick(kMakerEnds);
    if (!end.empty()) m += (r.percent(20) ? ", " : " ") + end;  // some need quoting
    return m;
}

// Gives text such as "Paracetamol (500mg)".
std::string make_composition(Rng& r) { return r.pick(kMolecules) + " (" + r.pick(kStrengths) + ")"; }

// The same text in another case and spacing: what a second supplier's list
// of the same product looks like.
std::string variant_of(Rng& r, const std::string& s) {
    // below(3) picks upper case, lower case or unchanged; then two independent coin flips add two
    // leading spaces and a trailing space. The casts to unsigned char keep bytes above 127 from
    // reaching toupper as negative values.
    std::string v = s;
    switch (r.below(3)) {
        case 0:
            for (char& c : v) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            break;
        case 1:
            for (char& c : v) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            break;
        default: break;
    }
    if (r.percent(50)) v = "  " + v;
    if (r.percent(50)) v += " ";
    return v;
}

}  // namespace

// The 2,000 makers are drawn from the same generator before any row, so the maker pool and the
// rows both depend on the seed. Names may repeat in the pool.
std::vector<CatalogRow> generate_catalog_rows(size_t count, uint64_t seed) {
    Rng r{seed};
    std::vector<std::string> makers;
    for (int i = 0; i < 2000; ++i) makers.push_back(make_maker(r));
    std::vector<CatalogRow> rows;
    rows.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        CatalogRow row;
        // Repeats start only after 100 rows, so there is a pool to copy from; a repeat may copy an
        // earlier repeat. Only name and maker change; pack, compositions and discontinued are
        // kept.
        if (i > 100 && r.percent(3)) {
            // A repeat of an earlier row, in other case and spacing.
            const CatalogRow& earlier = rows[r.below(rows.size())];
            row = earlier;
            row.name = variant_of(r, earlier.name);
            row.manufacturer = variant_of(r, earlier.manufacturer);
            rows.push_back(std::move(row));
            continue;
        }
        const Form& form = r.pick(kForms);
        // The second draw happens only when the 1% one hits, so 99% + 1% × 50% = 99.5% of fresh
        // rows get a name and the rest stay empty.
        if (!r.percent(1) || r.percent(50)) {
            // Gives names such as "Alcel Forte 500mg Tablet".
            row.name = make_brand(r) + r.pick(kVariants) + " " + r.pick(kStrengths) + " " + form.form;
            // Embedded quotes, which put_field must double.
            if (r.percent(1)) row.name += " \"New\"";
        }
        row.discontinued = r.percent(4);
        row.manufacturer = r.pick(makers);
        // One fresh row in a hundred has an empty pack label.
        if (!r.percent(1)) row.pack_label = r.pick(form.labels);
        row.composition1 = make_composition(r);
        if (r.percent(35)) row.composition2 = make_composition(r);
        // Drawn after the second composition; the comma makes this field quoted.
        if (r.percent(2)) row.composition1 += ", IP";
        rows.push_back(std::move(row));
    }
    return rows;
}

// A field is quoted only when it holds a comma, a quote, CR or LF, with inner quotes doubled:
// Alcel "New" becomes "Alcel ""New""". An empty field is written as nothing.
static void put_field(std::string& out, const std::string& f) {
    if (f.find_first_of(",\"\r\n") == std::string::npos) {
        out += f;
        return;
    }
    out += '"';
    for (char c : f) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
}

std::string catalog_csv(const std::vector<CatalogRow>& rows) {
    std::string out =
        "id,name,price(₹),Is_discontinued,manufacturer_name,type,pack_size_label,short_composition1,"
        "short_composition2\n";
    // A guess of 130 bytes a row, to avoid growing the string many times.
    out.reserve(rows.size() * 130);
    size_t id = 0;
    for (const CatalogRow& row : rows) {
        // Ids run from 1 in row order, repeats included.
        out += std::to_string(++id);
        out += ',';
        put_field(out, row.name);
        out += ',';
        // The price comes from the id alone: id 25 gives 20 + 925 % 900 = 45 and tens digit 2, so
        // "45.20"; prices run from 20.00 to 919.90.
        out += std::to_string(20 + (id * 37) % 900) + "." + std::to_string(id % 100 / 10) + "0";
        out += row.discontinued ? ",TRUE," : ",FALSE,";
        put_field(out, row.manufacturer);
        out += ",allopathy,";
        put_field(out, row.pack_label);
        out += ',';
        put_field(out, row.composition1);
        out += ',';
        put_field(out, row.composition2);
        out += '\n';
    }
    return out;
}

}  // namespace tamro::bench

// ---- the import benchmark -------------------------------------------------------------------

namespace {

using tamro::Json;

// mkdtemp rewrites the trailing XXXXXX in the buffer and creates the folder, hence the writable
// data().
std::string temp_dir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "tamro-bench-XXXXXX").string();
    return mkdtemp(tmpl.data());
}

// A fresh store with its branch, in a folder removed with it.
struct FreshStore {
    // Initialised before the constructor body runs, so setup_app is given a folder that already
    // exists.
    std::string dir = temp_dir();
    std::unique_ptr<tamro::App> app;
    FreshStore() {
        app = std::move(tamro::setup_app(dir, tamro::Transport::Call).app);
        // The result is ignored; "branch" is the id the bare insert loop binds as branch_id.
        std::string now = tamro::now_timestamp();
        (void)tamro::db::execute(conn(),
                                 "INSERT INTO branches (id, name, code, created_at, updated_at) VALUES ('branch', 'B', "
                                 "'B', ?1, ?1)",
                                 now);
    }
    // The app goes first so the database is closed before its folder is removed; the error_code
    // form keeps the destructor from throwing.
    ~FreshStore() {
        app.reset();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    sqlite3* conn() { return app->db.conn.get(); }
};

struct Served {
    std::string csv;
    httplib::Server svr;
    std::thread thread;
    int port = 0;
    Served() {
        csv = tamro::bench::catalog_csv(tamro::bench::generate_catalog_rows());
        // The provider hands out at most 64 KiB from the requested offset; httplib calls it again
        // with later offsets until all csv.size() bytes are sent. It captures this, so the server
        // must stop before csv goes.
        svr.Get("/catalog.csv", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content_provider(csv.size(), "text/csv",
                                     [this](size_t offset, size_t length, httplib::DataSink& sink) {
                                         return sink.write(csv.data() + offset, std::min<size_t>(length, 1 << 16));
                                     });
        });
        // Lets the system choose a free loopback port, which url() then reports.
        port = svr.bind_to_any_port("127.0.0.1");
        // listen_after_bind blocks, so it runs on its own thread; the wait below keeps the first
        // request from being sent before the server accepts.
        thread = std::thread([this] { svr.listen_after_bind(); });
        while (!svr.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // stop() makes listen_after_bind return, so the join can finish.
    ~Served() {
        svr.stop();
        thread.join();
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port) + "/catalog.csv"; }
};

// The product columns the import writes, as it wrote them.
struct ProductRow {
    // NULL columns read back as nullopt, and bind_opt turns them back into NULL, so the bare loop
    // writes what the import wrote.
    std::string name;
    std::optional<std::string> generic, maker, pack;
    std::string unit;
};

// Eleven parameters over 26 columns: ?11 fills both created_at and updated_at, and the columns
// with no parameter get fixed values.
constexpr const char* kInsert =
    "INSERT INTO products (id, branch_id, name, generic_name, manufacturer, hsn_code, gst_rate, schedule, "
    "is_narcotic, is_refrigerated, pack_label, base_unit, pack_unit, conv_pack_to_base, box_unit, conv_box_to_base, "
    "reorder_level_base, default_rack_id, default_supplier_id, barcode, is_active, notes, created_at, updated_at, "
    "version, dirty) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, NULL, 0, 0, ?8, ?9, NULL, 1, NULL, 1, 0, NULL, NULL, NULL, 1, "
    "?10, ?11, ?11, 1, 1)";

// SQLITE_STATIC makes SQLite use the caller's bytes without copying, so v must stay alive and
// unchanged until the statement has stepped.
void bind_opt(sqlite3_stmt* s, int i, const std::optional<std::string>& v) {
    if (v) sqlite3_bind_text(s, i, v->data(), static_cast<int>(v->size()), SQLITE_STATIC);
    else sqlite3_bind_null(s, i);
}

// One prepared statement, 500 rows a transaction, nothing else.
double bare_insert_seconds(const std::vector<ProductRow>& rows) {
    // A new store, so the products table starts empty with the same indexes as the import's.
    FreshStore store;
    sqlite3* c = store.conn();
    // Timing covers prepare, every insert and every commit, but not the store's setup.
    auto t0 = std::chrono::steady_clock::now();
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(c, kInsert, -1, &s, nullptr);
    for (size_t i = 0; i < rows.size(); ++i) {
        // A transaction opens at each multiple of 500 and closes at the 500th row or the last:
        // 1,201 rows give 0–499, 500–999 and 1000–1200. With no rows nothing opens.
        if (i % 500 == 0) sqlite3_exec(c, "BEGIN DEFERRED", nullptr, nullptr, nullptr);
        const ProductRow& r = rows[i];
        // These locals are bound without copying; every parameter is bound again before each step,
        // so a binding to the previous iteration's strings is never read.
        std::string id = tamro::new_id(), now = tamro::now_timestamp();
        sqlite3_bind_text(s, 1, id.data(), static_cast<int>(id.size()), SQLITE_STATIC);
        sqlite3_bind_text(s, 2, "branch", -1, SQLITE_STATIC);
        sqlite3_bind_text(s, 3, r.name.data(), static_cast<int>(r.name.size()), SQLITE_STATIC);
        bind_opt(s, 4, r.generic);
        bind_opt(s, 5, r.maker);
        sqlite3_bind_text(s, 6, "3004", -1, SQLITE_STATIC);
        sqlite3_bind_text(s, 7, "12", -1, SQLITE_STATIC);
        bind_opt(s, 8, r.pack);
        sqlite3_bind_text(s, 9, r.unit.data(), static_cast<int>(r.unit.size()), SQLITE_STATIC);
        sqlite3_bind_text(s, 10, "Imported from Indian Medicine Dataset", -1, SQLITE_STATIC);
        sqlite3_bind_text(s, 11, now.data(), static_cast<int>(now.size()), SQLITE_STATIC);
        sqlite3_step(s);
        sqlite3_reset(s);
        if (i % 500 == 499 || i + 1 == rows.size()) sqlite3_exec(c, "COMMIT", nullptr, nullptr, nullptr);
    }
    sqlite3_finalize(s);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The static builds the catalogue and starts the server once, on the first call; times are taken
// by hand around the dispatch and the bare loop, keeping the best of the iterations.
void BM_CatalogImport(benchmark::State& state) {
    static Served served;
    Json args = {{"input", {{"url", served.url()}}}};
    std::vector<ProductRow> rows;
    // Start high so the first measurement replaces them.
    double best_import = 1e9, best_bare = 1e9;
    int64_t peak = 0;
    Json summary;
    for (auto _ : state) {
        {
            FreshStore store;
            tamro::Ctx ctx = store.app->ctx();
            // Only the dispatch is measured; the store's setup happens before start().
            HeapMeter meter;
            meter.start();
            auto t0 = std::chrono::steady_clock::now();
            tamro::Reply r = tamro::dispatch(ctx, "import_external_catalog", args);
            double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            // The largest peak over all iterations is kept.
            peak = std::max(peak, meter.stop());
            if (!r.ok) {
                state.SkipWithError(r.value.dump().c_str());
                return;
            }
            summary = r.value;
            best_import = std::min(best_import, secs);
            // Rows are read once, from the first import, in rowid order, so every bare run inserts
            // the same rows in the order the import made them.
            if (rows.empty()) {
                auto s = tamro::db::query(store.conn(),
                                          "SELECT name, generic_name, manufacturer, pack_label, base_unit FROM products "
                                          "ORDER BY rowid");
                while (*s->step())
                    rows.push_back({s->text(0), s->opt_text(1), s->opt_text(2), s->opt_text(3), s->text(4)});
            }
        }
        // Each iteration runs the bare loop and keeps the shortest time.
        best_bare = std::min(best_bare, bare_insert_seconds(rows));
    }
    // Read from the last import's reply.
    state.counters["rows"] = static_cast<double>(summary.value("source_rows", 0));
    state.counters["created"] = static_cast<double>(summary.value("created", 0));
    state.counters["import_s"] = best_import;
    state.counters["bare_insert_s"] = best_bare;
    // How many times the bare loop's time the import takes: 12 s against 3 s gives 4.
    state.counters["ratio"] = best_import / best_bare;
    state.counters["csv_MiB"] = static_cast<double>(served.csv.size()) / (1 << 20);
    state.counters["peak_heap_MiB"] = static_cast<double>(peak) / (1 << 20);
    // Peak heap per byte of CSV: a 60 MiB peak on a 30 MiB catalogue gives 2.
    state.counters["peak_heap_x_csv"] = static_cast<double>(peak) / static_cast<double>(served.csv.size());
}
// Three imports and three bare runs; the counters report the best of each.
BENCHMARK(BM_CatalogImport)->Unit(benchmark::kSecond)->Iterations(3);

// The carried catalogue, decompressed and imported.
void BM_CatalogImportBundled(benchmark::State& state) {
    // Store setup and teardown happen while timing is paused, so only the dispatch is counted.
    for (auto _ : state) {
        state.PauseTiming();
        {
            FreshStore store;
            tamro::Ctx ctx = store.app->ctx();
            state.ResumeTiming();
            tamro::Reply r = tamro::dispatch(ctx, "import_external_catalog", Json::object());
            state.PauseTiming();
            // On failure the iteration is marked skipped, but the counter is still read from the
            // reply.
            if (!r.ok) state.SkipWithError(r.value.dump().c_str());
            state.counters["created"] = static_cast<double>(r.value.value("created", 0));
        }
        // Resumed before the loop moves on, so timing is running at each iteration boundary.
        state.ResumeTiming();
    }
}
// Five imports, each into its own fresh store.
BENCHMARK(BM_CatalogImportBundled)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
