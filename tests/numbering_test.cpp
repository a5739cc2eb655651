/*
 * Checks how financial-year labels are derived and how per-branch document numbers are issued.
 * fy_label_for and fy_label_at turn a date or an instant plus a start month into a label such as
 * "2026-27". NumberingTest builds a fresh database from the first migration's schema with one
 * branch. It then calls next_document_number and its return and goods-received variants, which
 * create or advance one invoice_sequences row per branch, document type and year. Numbers take the
 * form prefix/short-year/padded counter, are refused past 16 characters, and each counter rises
 * and falls with the enclosing transaction.
 */
#include <gtest/gtest.h>
#include "build_paths.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "db/sqlite.h"
#include "domain/core/numbering.h"
#include "test_util.h"
#include "util/ids.h"
#include "util/time.h"

namespace tamro {
namespace {

using testing::ScopedTz;

using namespace std::chrono;

// Builds a UTC instant from calendar fields: the day from sys_days, plus hours, minutes and
// seconds, converted to the clock's own tick.
TimePoint utc(int y, unsigned mo, unsigned d, int h = 0, int mi = 0, int s = 0) {
    return TimePoint(duration_cast<system_clock::duration>(
        sys_days{year{y} / month{mo} / day{d}}.time_since_epoch() + hours{h} + minutes{mi} +
        seconds{s}));
}


// With start month 4, a March date still belongs to the year that began the April before, and an
// April date opens the next label. The second half is the next year's last two digits, so a year
// of 2099 pairs with "00". A start month of 1 makes the label follow the calendar year.
TEST(FyLabel, FromDateAndStartMonth) {
    struct Case {
        const char* date;
        uint32_t start_month;
        const char* label;
    };
    const Case cases[] = {
        {"2026-03-31", 4, "2025-26"},
        {"2026-04-01", 4, "2026-27"},
        {"2027-03-31", 4, "2026-27"},
        {"2026-01-01", 1, "2026-27"},
        {"2026-12-31", 1, "2026-27"},
        {"2008-07-10", 4, "2008-09"},
        {"2099-04-01", 4, "2099-00"},
        {"2100-01-15", 4, "2099-00"},
        {"2026-11-30", 12, "2025-26"},
        {"2026-12-01", 12, "2026-27"},
        {"2026-01-01", 0, "2026-27"},   // 0: the later label all year
        {"2026-12-31", 13, "2025-26"},  // above 12: the earlier label all year
        {"2026-12-31", 4'000'000'000u, "2025-26"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fy_label_for(c.date, c.start_month), c.label)
            << c.date << " start " << c.start_month;
    }
}

// The bill date defaults to the local date, so the label turns over at local
// midnight: a bill at 00:10 IST on 1 April belongs to the new year's series
// although it is still 31 March in UTC.
TEST(FyLabel, TurnsOverAtLocalMidnight) {
    // Kolkata is UTC+5:30, so 18:30 UTC on the last day of March is local midnight. The label must
    // change between the first two cases even though the UTC date has not changed.
    ScopedTz tz("Asia/Kolkata");
    struct Case {
        TimePoint t;
        const char* label;
    };
    const Case cases[] = {
        {utc(2026, 3, 31, 18, 29, 59), "2025-26"},  // 23:59:59 IST, 31 March
        {utc(2026, 3, 31, 18, 30, 0), "2026-27"},   // 00:00 IST, 1 April
        {utc(2026, 3, 31, 18, 40, 0), "2026-27"},   // 00:10 IST, still 31 March UTC
        {utc(2026, 4, 1, 0, 0, 0), "2026-27"},
        {utc(2027, 3, 31, 18, 29, 59), "2026-27"},
    };
    for (const Case& c : cases) EXPECT_EQ(fy_label_at(c.t, 4), c.label) << format_timestamp(c.t);
    // fy_label with no date uses today's local date, so it must agree with fy_label_for on
    // local_date().
    EXPECT_EQ(fy_label(4), fy_label_for(local_date(), 4));
}

// Each test gets its own directory from mkdtemp and a database holding only the V0001 schema, read
// from the source tree rather than run through the migration runner. TearDown closes the
// connection before removing the directory.
class NumberingTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (std::filesystem::temp_directory_path() / "tamro-numbering-XXXXXX").string();
        // mkdtemp rewrites the trailing XXXXXX of the buffer in place, so the writable tmpl.data()
        // then holds the real directory name.
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
        auto c = db::open((dir_ / "tamro.db").string());
        ASSERT_TRUE(c.ok()) << c.error().display();
        conn_ = std::move(c).value();
        // With foreign keys on, a series row for a branch id that does not exist cannot be
        // written; FailuresAreDatabaseErrors expects exactly that refusal.
        ASSERT_TRUE(db::exec(db(), "PRAGMA foreign_keys = ON").ok());
        std::ifstream in(std::filesystem::path(TAMRO_SOURCE_DIR) / "migrations" / "V0001__init.sql");
        ASSERT_TRUE(in) << "cannot read V0001__init.sql";
        std::stringstream sql;
        sql << in.rdbuf();
        auto st = db::exec(db(), sql.str());
        ASSERT_TRUE(st.ok()) << st.error().display();
        branch_ = add_branch("MAIN", 4);
    }
    void TearDown() override {
        conn_.close();
        std::filesystem::remove_all(dir_);
    }

    sqlite3* db() const { return conn_.get(); }

    // ?2 is bound to both name and code, and ?4 to both timestamps, so each branch's name equals
    // its code.
    std::string add_branch(const char* code, int64_t fy_start_month) {
        std::string id = new_id();
        std::string now = now_timestamp();
        auto n = db::execute(db(),
                             "INSERT INTO branches (id, name, code, fy_start_month, created_at, "
                             "updated_at) VALUES (?1, ?2, ?2, ?3, ?4, ?4)",
                             id, code, fy_start_month, now);
        EXPECT_TRUE(n.ok()) << n.error().display();
        return id;
    }

    // On failure this records a test failure and returns an empty string, so the caller's
    // comparison fails as well.
    std::string next(const std::string& branch, const char* type, const char* fy, const char* prefix) {
        auto r = next_document_number(db(), branch, type, fy, prefix);
        EXPECT_TRUE(r.ok()) << r.error().display();
        return r.ok() ? r.value() : std::string();
    }

    int64_t count_sequences() {
        auto n = db::query_i64(db(), "SELECT COUNT(*) FROM invoice_sequences");
        EXPECT_TRUE(n.ok());
        return n.ok() ? *n : -1;
    }

    std::filesystem::path dir_;
    db::Conn conn_;
    std::string branch_;
};

// The first call inserts the series with current_value 1, padding 5, equal 24-character timestamps
// and a 36-character id. The number shortens the label "2026-27" to "26-27". The second call
// advances the same row instead of adding another.
TEST_F(NumberingTest, FirstNumberCreatesTheSeries) {
    EXPECT_EQ(next(branch_, kDocSale, "2026-27", "INV"), "INV/26-27/00001");
    auto s = db::query(db(),
                       "SELECT branch_id, document_type, financial_year, prefix, current_value, "
                       "padding, created_at, updated_at, length(id) FROM invoice_sequences");
    ASSERT_TRUE(s.ok());
    ASSERT_TRUE(*s->step());
    EXPECT_EQ(s->text(0), branch_);
    EXPECT_EQ(s->text(1), "SALE");
    EXPECT_EQ(s->text(2), "2026-27");
    EXPECT_EQ(s->text(3), "INV");
    EXPECT_EQ(s->i64(4), 1);
    EXPECT_EQ(s->i64(5), 5);
    EXPECT_EQ(s->text(6).size(), 24u);
    EXPECT_EQ(s->text(6), s->text(7));
    EXPECT_EQ(s->i64(8), 36);
    EXPECT_FALSE(*s->step());

    EXPECT_EQ(next(branch_, kDocSale, "2026-27", "INV"), "INV/26-27/00002");
    EXPECT_EQ(count_sequences(), 1);
}

// Each (branch, type, year) pair keeps its own counter, so interleaved calls never disturb one
// another. A new year starts again at 1, and four distinct pairs leave four rows.
TEST_F(NumberingTest, OneSeriesPerBranchTypeAndYear) {
    std::string other = add_branch("SECOND", 4);
    struct Call {
        const std::string* branch;
        const char* type;
        const char* fy;
        const char* prefix;
        const char* expected;
    };
    const Call calls[] = {
        {&branch_, kDocSale, "2026-27", "INV", "INV/26-27/00001"},
        {&branch_, kDocSale, "2026-27", "INV", "INV/26-27/00002"},
        {&branch_, kDocPurchaseOrder, "2026-27", "PO", "PO/26-27/00001"},
        {&other, kDocSale, "2026-27", "INV", "INV/26-27/00001"},
        {&branch_, kDocSale, "2027-28", "INV", "INV/27-28/00001"},  // no carry-over
        {&branch_, kDocSale, "2026-27", "INV", "INV/26-27/00003"},
        {&branch_, kDocPurchaseOrder, "2026-27", "PO", "PO/26-27/00002"},
        {&other, kDocSale, "2026-27", "INV", "INV/26-27/00002"},
    };
    for (const Call& c : calls) {
        EXPECT_EQ(next(*c.branch, c.type, c.fy, c.prefix), c.expected)
            << c.type << " " << c.fy;
    }
    EXPECT_EQ(count_sequences(), 4);
}

// Each case overwrites the stored counter and padding, and the next number is the counter plus
// one. 99999 + 1 = 100000 needs six digits, so padding 5 only sets a minimum width. Padding 0 adds
// no zeros, while padding 7 gives "0000007".
TEST_F(NumberingTest, PaddingIsAMinimumWidth) {
    struct Case {
        int64_t current_value;
        int64_t padding;
        const char* expected;
    };
    const Case cases[] = {
        {41, 5, "PO/26-27/00042"},
        {99998, 5, "PO/26-27/99999"},
        {99999, 5, "PO/26-27/100000"},  // the 100000th number: six digits, no wrap
        {123455, 5, "PO/26-27/123456"},
        {6, 0, "PO/26-27/7"},
        {6, 7, "PO/26-27/0000007"},
    };
    ASSERT_EQ(next(branch_, kDocPurchaseOrder, "2026-27", "PO"), "PO/26-27/00001");
    for (const Case& c : cases) {
        ASSERT_TRUE(db::execute(db(), "UPDATE invoice_sequences SET current_value = ?1, padding = ?2",
                                c.current_value, c.padding)
                        .ok());
        EXPECT_EQ(next(branch_, kDocPurchaseOrder, "2026-27", "PO"), c.expected);
    }
}

// No series issues a number longer than GST's 16 characters: the millionth
// sale under a 3-letter prefix, a padding that widens past it, a return
// whose "RET/" is longer than the prefix, the millionth return or goods
// received note of a store whose invoice numbers are far from full. The
// refusal names the series that is full and its number, says what to
// change only where a change helps, and inside a transaction the counter
// stays where it was.
TEST_F(NumberingTest, NumbersLongerThanSixteenCharactersAreRefused) {
    // Each case presets a counter so the next number would exceed 16 characters. For example,
    // "ABC/26-27/1000000" is 3 + 1 + 5 + 1 + 7 = 17. Advice to shorten the prefix is expected only
    // where the caller's prefix appears in the number. The sale series uses it, and so does GRN
    // with "ABCD", since GRN rewrites only a leading "INV/". Returns always start with "RET/", and
    // purchase orders and journals keep their own prefixes.
    const std::string prefix_advice =
        "Change the invoice prefix (Settings \u2192 Policies) to a shorter one, or the year label, before issuing "
        "more.";
    const std::string fixed_advice = "No more numbers fit in this series before the next financial year.";
    struct Case {
        const char* type;
        const char* prefix;
        int64_t current_value, padding;
        const char* refused;  // the number that would have been issued
        const char* series;
        bool prefix_helps;
    } cases[] = {
        {kDocSale, "ABC", 999'999, 5, "ABC/26-27/1000000", "invoice", true},
        {kDocPurchaseOrder, "PO", 6, 8, "PO/26-27/00000007", "purchase order", false},
        {kDocPurchaseOrder, "PO", 9'999'999'999, 5, "PO/26-27/10000000000", "purchase order", false},
        {kDocReturn, "AB", 999'999, 5, "RET/26-27/1000000", "sales return", false},
        {kDocReturn, "INV", 999'999, 5, "RET/26-27/1000000", "sales return", false},
        {kDocGrn, "INV", 999'999, 5, "GRN/26-27/1000000", "goods received note", false},
        {kDocGrn, "ABCD", 999'999, 5, "ABCD/26-27/1000000", "goods received note", true},
        {kDocJournal, "JV", 99'999'999, 5, "JV/26-27/100000000", "journal voucher", false},
    };
    for (const Case& c : cases) {
        // Each case starts from an empty table and inserts the series under test plus a sale
        // series at 7. When the tested type is the sale type, the second insert names the same
        // series again and is expected to be ignored.
        ASSERT_TRUE(db::exec(db(), "DELETE FROM invoice_sequences").ok());
        // The invoice series itself has room left.
        for (const char* type : {c.type, kDocSale})
            ASSERT_TRUE(db::execute(db(),
                                    "INSERT OR IGNORE INTO invoice_sequences (id, branch_id, document_type, "
                                    "financial_year, prefix, current_value, padding, created_at, updated_at) VALUES "
                                    "(?1, ?2, ?3, '2026-27', ?4, ?5, ?6, 'x', 'x')",
                                    new_id(), branch_, type, c.prefix, type == c.type ? c.current_value : 7,
                                    c.padding)
                            .ok());
        // The refusal happens inside a transaction. After the rollback the stored counter is read
        // back to show it never moved.
        auto tx = db::begin(db());
        ASSERT_TRUE(tx.ok());
        const std::string type = c.type;
        // Returns and GRNs have their own entry points, which take the invoice prefix rather than
        // their own.
        auto r = type == kDocReturn ? next_return_number(db(), branch_, "2026-27", c.prefix)
                 : type == kDocGrn  ? next_grn_number(db(), branch_, "2026-27", c.prefix)
                                    : next_document_number(db(), branch_, c.type, "2026-27", c.prefix);
        ASSERT_FALSE(r.ok()) << c.refused << " was issued";
        EXPECT_EQ(r.error().display(),
                  "validation: The next " + std::string(c.series) + " number, " + c.refused + ", would be " +
                      std::to_string(std::string(c.refused).size()) + " characters long, more than the 16 GST allows. " +
                      (c.prefix_helps ? prefix_advice : fixed_advice));
        tx->rollback();
        auto value = db::query_i64(db(), "SELECT current_value FROM invoice_sequences WHERE document_type = ?1",
                                   std::string(c.type));
        ASSERT_TRUE(value.ok());
        EXPECT_EQ(*value, c.current_value) << c.refused;
    }
    // The last number that fits is issued.
    ASSERT_TRUE(db::exec(db(), "DELETE FROM invoice_sequences WHERE document_type <> 'JOURNAL'").ok());
    ASSERT_TRUE(db::exec(db(), "UPDATE invoice_sequences SET document_type = 'SALE', current_value = 999998, "
                               "padding = 5").ok());
    EXPECT_EQ(next(branch_, kDocSale, "2026-27", "INV"), "INV/26-27/999999");
}

// Only a label of four digits, a hyphen and two digits is shortened, to the last two digits of its
// first year. Every other shape comes back unchanged.
TEST(DocumentNumber, ShortYearKeepsNumbersWithinSixteenCharacters) {
    const std::pair<const char*, const char*> labels[] = {
        {"2026-27", "26-27"}, {"1999-00", "99-00"}, {"2099-00", "99-00"},
        {"0-01", "0-01"},     {"26-27", "26-27"},   {"2026-2027", "2026-2027"}, {"20x6-27", "20x6-27"},
    };
    for (const auto& [label, expected] : labels) EXPECT_EQ(short_fy_label(label), expected) << label;
    // The longest prefix allowed, the millionth-less-one number of a year.
    EXPECT_EQ(format_document_number("INV", "2026-27", 999'999, 5), "INV/26-27/999999");
    EXPECT_EQ(format_document_number("INV", "2026-27", 999'999, 5).size(), 16u);
}

// A negative padding acts as 0, and a huge one is capped at 65535 digits. The expected size is
// then 8 characters for "X/26-27/" plus 65535.
TEST(DocumentNumber, FormatClampsWidth) {
    EXPECT_EQ(format_document_number("INV", "2026-27", 1, 5), "INV/26-27/00001");
    EXPECT_EQ(format_document_number("INV", "2026-27", 1, -3), "INV/26-27/1");
    EXPECT_EQ(format_document_number("", "2026-27", 12, 3), "/26-27/012");
    EXPECT_EQ(format_document_number("X", "2026-27", 1, int64_t{1} << 40).size(), 8u + 65535u);
}

// The counter lives in the database, so a rollback removes both the increment and a series row
// that the transaction created. A transaction dropped without commit also rolls back, which is why
// 00003 is issued twice.
TEST_F(NumberingTest, RolledBackTransactionGivesTheNumberBack) {
    {
        auto tx = db::begin(db());
        ASSERT_TRUE(tx.ok());
        EXPECT_EQ(next(branch_, kDocSale, "2026-27", "INV"), "INV/26-27/00001");
        tx->rollback();
    }
    EXPECT_EQ(count_sequences(), 0) << "the new series row went with the rollback";
    {
        auto tx = db::begin(db());
        ASSERT_TRUE(tx.ok());
        EXPECT_EQ(next(branch_, kDocSale, "2026-27", "INV"), "INV/26-27/00001");
        EXPECT_EQ(next(branch_, kDocSale, "2026-27", "INV"), "INV/26-27/00002");
        ASSERT_TRUE(tx->commit().ok());
    }
    {
        auto tx = db::begin(db());  // dropped without commit: rolled back
        ASSERT_TRUE(tx.ok());
        EXPECT_EQ(next(branch_, kDocSale, "2026-27", "INV"), "INV/26-27/00003");
    }
    EXPECT_EQ(next(branch_, kDocSale, "2026-27", "INV"), "INV/26-27/00003");
}

// The counter belongs to the series whatever prefix a call passes. The passed prefix shapes the
// number, while the row keeps its first prefix.
TEST_F(NumberingTest, ChangedPrefixContinuesTheCount) {
    EXPECT_EQ(next(branch_, kDocSale, "2026-27", "INV"), "INV/26-27/00001");
    EXPECT_EQ(next(branch_, kDocSale, "2026-27", "INV"), "INV/26-27/00002");
    EXPECT_EQ(next(branch_, kDocSale, "2026-27", "ABC"), "ABC/26-27/00003");
    auto prefix = db::query_opt_text(db(), "SELECT prefix FROM invoice_sequences");
    ASSERT_TRUE(prefix.ok());
    EXPECT_EQ(prefix->value_or(""), "INV") << "the series keeps the prefix it was created with";
}

// An unknown branch gives a Db-kind error whose text starts with "database error: " and leaves no
// row behind. A missing table gives the same kind of error.
TEST_F(NumberingTest, FailuresAreDatabaseErrors) {
    auto r = next_document_number(db(), "no-such-branch", kDocSale, "2026-27", "INV");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind, ErrorKind::Db);
    EXPECT_EQ(r.error().display().rfind("database error: ", 0), 0u) << r.error().display();
    EXPECT_EQ(count_sequences(), 0);

    ASSERT_TRUE(db::exec(db(), "DROP TABLE invoice_sequences").ok());
    r = next_document_number(db(), branch_, kDocSale, "2026-27", "INV");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind, ErrorKind::Db);
}

// A return number is built with RET in place of the invoice prefix, and a GRN number rewrites only
// a leading "INV/". Each counts in its own RETURN or GRN series, which stores the prefix passed on
// its first call.
TEST_F(NumberingTest, ReturnAndGrnSeries) {
    EXPECT_EQ(next(branch_, kDocSale, "2026-27", "INV"), "INV/26-27/00001");
    struct Call {
        bool grn;
        const char* prefix;
        const char* expected;
    };
    const Call calls[] = {
        {false, "INV", "RET/26-27/00001"},
        {false, "INV", "RET/26-27/00002"},
        {true, "INV", "GRN/26-27/00001"},
        {false, "ABC", "RET/26-27/00003"},
        {true, "ABC", "ABC/26-27/00002"},  // only a leading "INV/" is rewritten
        {false, "RET", "RET/26-27/00004"},
    };
    for (const Call& c : calls) {
        auto r = c.grn ? next_grn_number(db(), branch_, "2026-27", c.prefix)
                       : next_return_number(db(), branch_, "2026-27", c.prefix);
        ASSERT_TRUE(r.ok()) << r.error().display();
        EXPECT_EQ(*r, c.expected);
    }
    // RETURN and GRN count in their own series, which keep the invoice prefix.
    auto s = db::query(db(),
                       "SELECT document_type, prefix, current_value FROM invoice_sequences "
                       "ORDER BY document_type");
    ASSERT_TRUE(s.ok());
    const char* expected[][3] = {{"GRN", "INV", "2"}, {"RETURN", "INV", "4"}, {"SALE", "INV", "1"}};
    for (const auto& e : expected) {
        ASSERT_TRUE(*s->step());
        EXPECT_EQ(s->text(0), e[0]);
        EXPECT_EQ(s->text(1), e[1]);
        EXPECT_EQ(std::to_string(s->i64(2)), e[2]);
    }
    EXPECT_FALSE(*s->step());
}

// return_number_from replaces the given prefix and its slash only at the start, even when the
// prefix itself contains a slash. grn_number_from rewrites "INV/" alone, so "INVX/" and other
// prefixes pass through unchanged.
TEST(DocumentNumber, Rewrites) {
    EXPECT_EQ(return_number_from("INV/26-27/00001", "INV"), "RET/26-27/00001");
    EXPECT_EQ(return_number_from("A/B/26-27/00001", "A/B"), "RET/26-27/00001");
    EXPECT_EQ(return_number_from("/26-27/00001", ""), "RET/26-27/00001");
    EXPECT_EQ(return_number_from("XYZ/26-27/00001", "INV"), "XYZ/26-27/00001");
    EXPECT_EQ(grn_number_from("INV/26-27/00001"), "GRN/26-27/00001");
    EXPECT_EQ(grn_number_from("INV/X/26-27/00001"), "GRN/X/26-27/00001");
    EXPECT_EQ(grn_number_from("INVX/26-27/00001"), "INVX/26-27/00001");
    EXPECT_EQ(grn_number_from("ABC/26-27/00001"), "ABC/26-27/00001");
}

// The stored start month is clamped: values below 1 become 1 and values above 12 become 12. This
// includes 2^40, which truncated to 32 bits would be 0 and so would clamp to 1 instead. Text,
// fractional values and an unknown branch fall back to month 4.
TEST_F(NumberingTest, CurrentFyLabelClampsTheBranchMonth) {
    struct Case {
        const char* stored;  // SQL literal for fy_start_month
        uint32_t as_month;
    };
    const Case cases[] = {
        {"4", 4},   {"7", 7},   {"1", 1},   {"12", 12},
        {"0", 1},   {"15", 12}, {"-3", 1},  {"1099511627776", 12},  // 2^40: no truncation
        {"'abc'", 4},  // non-integer
        {"4.5", 4},    // non-integer
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(db::exec(db(), std::string("UPDATE branches SET fy_start_month = ") + c.stored).ok());
        EXPECT_EQ(current_fy_label(db(), branch_), fy_label(c.as_month)) << c.stored;
    }
    EXPECT_EQ(current_fy_label(db(), "no-such-branch"), fy_label(4));
}

// Once the column is renamed the lookup fails, and the label falls back to month 4 instead of
// returning an error.
TEST_F(NumberingTest, CurrentFyLabelFallsBackOnDatabaseError) {
    ASSERT_TRUE(db::exec(db(), "ALTER TABLE branches RENAME COLUMN fy_start_month TO fy_month").ok());
    EXPECT_EQ(current_fy_label(db(), branch_), fy_label(4));
}

// A stored month of 0 clamps to 1, so the estimate series is numbered with the calendar-year label
// and its fixed prefix.
TEST_F(NumberingTest, FixedPrefixSeriesUseTheCurrentLabel) {
    ASSERT_TRUE(db::exec(db(), "UPDATE branches SET fy_start_month = 0").ok());
    auto r = next_document_number_current_fy(db(), branch_, kDocEstimate, kPrefixEstimate);
    ASSERT_TRUE(r.ok()) << r.error().display();
    EXPECT_EQ(*r, "EST/" + short_fy_label(fy_label(1)) + "/00001");
}

}  // namespace
}  // namespace tamro
