/*
 * Tests the decimal SQL functions that register_sql_functions adds to a SQLite connection, using a
 * fresh in-memory database per test with one table t of a group, a row number and a text amount.
 * Each test fills t through insert or exec, runs a query and compares the first column as text, so
 * a NULL reads as "NULL" and a failed query as its error message. The cases cover sums that REAL
 * arithmetic gets wrong, scale kept from the inputs, NULLs and empty input, window frames,
 * rejected values and the scalar add, sub, mul, round2 and cmp functions.
 */
#include "db/sql_functions.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <optional>
#include <string>
#include <vector>

namespace tamro {
namespace {

class SqlFunctions : public ::testing::Test {
protected:
    void SetUp() override {
        // ":memory:" gives each connection its own database, so no rows leak between tests; the
        // functions are registered before the table exists or any query names them.
        ASSERT_EQ(sqlite3_open(":memory:", &db_), SQLITE_OK);
        auto st = register_sql_functions(db_);
        ASSERT_TRUE(st.ok()) << st.error().detail;
        exec("CREATE TABLE t (grp TEXT, n INTEGER, amount TEXT)");
    }
    void TearDown() override { sqlite3_close(db_); }

    void exec(const std::string& sql) {
        char* err = nullptr;
        int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err);
        ASSERT_EQ(rc, SQLITE_OK) << sql << ": " << (err ? err : "");
        sqlite3_free(err);
    }

    // One prepared statement serves every row and is reset between steps. n restarts at 0 on each
    // call, so rows keep their insertion order within a group, which the window tests order by.
    // std::nullopt binds SQL NULL, and SQLITE_TRANSIENT makes SQLite copy each amount.
    void insert(std::vector<std::optional<std::string>> amounts, const char* grp = "a") {
        sqlite3_stmt* st = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db_, "INSERT INTO t (grp, n, amount) VALUES (?1, ?2, ?3)", -1,
                                     &st, nullptr),
                  SQLITE_OK);
        int n = 0;
        for (auto& a : amounts) {
            sqlite3_bind_text(st, 1, grp, -1, SQLITE_STATIC);
            sqlite3_bind_int(st, 2, n++);
            if (a) {
                sqlite3_bind_text(st, 3, a->c_str(), int(a->size()), SQLITE_TRANSIENT);
            } else {
                sqlite3_bind_null(st, 3);
            }
            ASSERT_EQ(sqlite3_step(st), SQLITE_DONE);
            sqlite3_reset(st);
        }
        sqlite3_finalize(st);
    }

    // All rows of the first column as text ("NULL" for NULL), or the error
    // message prefixed with "ERROR: ".
    std::vector<std::string> column(const std::string& sql) {
        std::vector<std::string> out;
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
            return {std::string("ERROR: ") + sqlite3_errmsg(db_)};
        }
        int rc;
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
            const unsigned char* t = sqlite3_column_text(st, 0);
            out.push_back(t ? reinterpret_cast<const char*>(t) : "NULL");
        }
        // A step error replaces any rows already read, so the caller sees only the error text,
        // which the failure test matches by prefix.
        if (rc != SQLITE_DONE) out = {std::string("ERROR: ") + sqlite3_errmsg(db_)};
        sqlite3_finalize(st);
        return out;
    }
    std::string one(const std::string& sql) {
        auto c = column(sql);
        // Anything but exactly one row, zero included, becomes a marker such as "<0 rows>", so a
        // test expecting one value fails visibly.
        return c.size() == 1 ? c[0] : "<" + std::to_string(c.size()) + " rows>";
    }

    sqlite3* db_ = nullptr;
};

TEST_F(SqlFunctions, DecSumIsExactWhereRealSumIsNot) {
    insert({"0.1", "0.2"});
    EXPECT_EQ(one("SELECT dec_sum(amount) FROM t"), "0.3");
    // Two REAL additions of 0.1 and 0.2 give 0.30000000000000004, so this comparison yields 0, not
    // 1.
    EXPECT_NE(one("SELECT SUM(CAST(amount AS REAL)) = 0.3 FROM t"), "1");  // the trap
    EXPECT_EQ(one("SELECT typeof(dec_sum(amount)) FROM t"), "text");
}

TEST_F(SqlFunctions, DecSumKeepsLargestScaleSkipsNullsAndTakesIntegers) {
    // Group a sums 12.50 + 1 + 0.125 - 3 = 10.625 with the largest scale, 3; group b gives 1.50 -
    // 1.50 = 0.00 with scale 2; group c holds only NULLs and gives "0".
    insert({"12.50", "1", std::nullopt, "0.125", "-3"}, "a");
    insert({"1.50", "-1.50"}, "b");
    insert({std::nullopt, std::nullopt}, "c");
    EXPECT_EQ(column("SELECT dec_sum(amount) FROM t GROUP BY grp ORDER BY grp"),
              (std::vector<std::string>{"10.625", "0.00", "0"}));
    // The n values of group a are 0 to 4, so the integer sum is 10.
    EXPECT_EQ(one("SELECT dec_sum(n) FROM t WHERE grp = 'a'"), "10");  // INTEGER column
    // 5 + 2.50 keeps the scale of 2.50, giving 7.50.
    EXPECT_EQ(one("SELECT dec_sum(x) FROM (SELECT 5 AS x UNION ALL SELECT '2.50')"), "7.50");
}

TEST_F(SqlFunctions, DecSumOfNoRowsIsZeroText) {
    EXPECT_EQ(one("SELECT dec_sum(amount) FROM t"), "0");
    EXPECT_EQ(one("SELECT dec_sum(amount) FROM t WHERE grp = 'none'"), "0");
}

TEST_F(SqlFunctions, DecSumOverManyRows) {
    // 10,000 rows of 0.01 give 100.00 and 10,000 of 0.1 give 1000.0, so the exact sum is 1100.00
    // at scale 2.
    exec("WITH RECURSIVE s(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM s WHERE i < 20000) "
         "INSERT INTO t (grp, n, amount) SELECT 'm', i, "
         "CASE WHEN i % 2 = 0 THEN '0.01' ELSE '0.1' END FROM s");
    EXPECT_EQ(one("SELECT dec_sum(amount) FROM t"), "1100.00");
    // Printed with 17 significant digits, the REAL sum of the same 20,000 rows is not exactly
    // 1100.
    EXPECT_EQ(one("SELECT printf('%.17g', SUM(CAST(amount AS REAL))) = '1100' FROM t"), "0");
}

TEST_F(SqlFunctions, DecSumWorksAsRunningBalance) {
    // The running sums are 100.00, 69.50, 69.75 and 0.00. With a two-row frame they are 100.00,
    // 100.00 - 30.5 = 69.50, -30.5 + 0.25 = -30.25 and 0.25 - 69.75 = -69.50.
    insert({"100.00", "-30.5", "0.25", "-69.75"});
    EXPECT_EQ(column("SELECT dec_sum(amount) OVER (ORDER BY n) FROM t ORDER BY n"),
              (std::vector<std::string>{"100.00", "69.50", "69.75", "0.00"}));
    EXPECT_EQ(column("SELECT dec_sum(amount) OVER (ORDER BY n ROWS BETWEEN 1 PRECEDING AND "
                     "CURRENT ROW) FROM t ORDER BY n"),
              (std::vector<std::string>{"100.00", "69.50", "-30.25", "-69.50"}));
}

TEST_F(SqlFunctions, BadValuesFailTheQueryWithAClearMessage) {
    struct Case {
        std::string sql;
        const char* message;
    };
    // A 38-digit string of nines plus 1 has 39 digits, and the case below expects dec_sum to
    // report that as too large.
    const std::string nines(38, '9');
    const Case cases[] = {
        {"SELECT dec_sum(x) FROM (SELECT '1' AS x UNION ALL SELECT 'abc')",
         "dec_sum: \"abc\" is not a decimal number"},
        {"SELECT dec_sum(x) FROM (SELECT '' AS x)", "dec_sum: \"\" is not a decimal number"},
        {"SELECT dec_sum(x) FROM (SELECT ' 1' AS x)", "dec_sum: \" 1\" is not a decimal number"},
        {"SELECT dec_sum(x) FROM (SELECT 0.5 AS x)", "dec_sum: floating-point value 0.5"},
        {"SELECT dec_sum(-x) FROM (SELECT '1.10' AS x)", "dec_sum: floating-point value -1.1"},
        {"SELECT dec_sum(x) FROM (SELECT X'31' AS x)", "dec_sum: a blob is not a decimal number"},
        {"SELECT dec_sum(x) FROM (SELECT '" + nines + "' AS x UNION ALL SELECT '1')",
         "dec_sum: The result of a decimal addition is too large"},
        {"SELECT dec_add('1', 'x')", "dec_add: \"x\" is not a decimal number"},
        {"SELECT dec_mul('" + nines + "', 10)", "dec_mul: The result of a decimal multiplication"},
        {"SELECT dec_round2(1.5)", "dec_round2: floating-point value 1.5"},
        {"SELECT dec_cmp('1', '1,0')", "dec_cmp: \"1,0\" is not a decimal number"},
    };
    for (const Case& c : cases) {
        std::string got = one(c.sql);
        // rfind at position 0 checks only a prefix, so a message may carry more detail after the
        // expected text, as the dec_mul case relies on.
        EXPECT_EQ(got.rfind(std::string("ERROR: ") + c.message, 0), 0u) << c.sql << " -> " << got;
    }
}

TEST_F(SqlFunctions, Scalars) {
    struct Case {
        const char* expr;
        const char* out;
    };
    // The dec_round2 cases show ties going to the even digit (2.675 to 2.68, 2.665 to 2.66), no
    // negative zero for -0.004, and values with at most two decimals left as they are; any NULL
    // argument gives NULL.
    const Case cases[] = {
        {"dec_add('0.1', '0.2')", "0.3"},
        {"dec_add('12.50', 1)", "13.50"},
        {"dec_add(NULL, '1')", "NULL"},
        {"dec_sub('10', '0.01')", "9.99"},
        {"dec_sub('0', '2.50')", "-2.50"},
        {"dec_mul('12.50', 3)", "37.50"},
        {"dec_mul('1.05', '1.05')", "1.1025"},
        {"dec_mul('3', NULL)", "NULL"},
        {"dec_round2('2.675')", "2.68"},
        {"dec_round2('2.665')", "2.66"},
        {"dec_round2('-2.675')", "-2.68"},
        {"dec_round2('-0.004')", "0.00"},
        {"dec_round2('12.5')", "12.5"},
        {"dec_round2(7)", "7"},
        {"dec_round2(NULL)", "NULL"},
        {"dec_cmp('1.0', '1.00')", "0"},
        {"dec_cmp('2', '10')", "-1"},  // text comparison would say 1
        {"dec_cmp('10', 2)", "1"},
        {"dec_cmp('-1', '0.5')", "-1"},
        {"dec_cmp(NULL, '0.5')", "NULL"},
        {"typeof(dec_cmp('1', '2'))", "integer"},
        {"typeof(dec_add(1, 2))", "text"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(one(std::string("SELECT ") + c.expr), c.out) << c.expr;
    }
}

}  // namespace
}  // namespace tamro
