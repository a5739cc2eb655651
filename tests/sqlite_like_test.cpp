// The LIKE matcher and the NOCASE order of util/sqlite_like.h, which the
// in-memory indexes answer with, against SQLite itself.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "db/sqlite.h"
#include "util/sqlite_like.h"

namespace tamro {
namespace {

// The LIKE matcher and the NOCASE order against SQLite itself, on random
// texts over an alphabet that holds every case the rules treat apart.
TEST(SqliteLike, LikeAndNocaseAgreeWithSqlite) {
    auto conn = db::open(":memory:");
    ASSERT_TRUE(conn.ok());
    sqlite3* c = conn->get();
    // Letters in both cases, the two wildcards, a space, several non-ASCII byte sequences and a
    // NUL byte, built with an explicit length because a literal "\0" would give an empty string.
    const std::vector<std::string> alphabet = {"a", "A", "b", "B", "%", "_", "\xc3\xa9", "\xc3\x89", "\xf0\x9f\x98\x80",
                                               " ", "z", "\xc3", "\x80", std::string("\0", 1), "\xef\xbf\xbf"};
    // A fixed seed makes every run draw the same texts, so a failure repeats.
    std::mt19937 rng(11);
    auto random_text = [&](size_t max_len, bool wild) {
        std::string s;
        // The length runs from 0 to max_len inclusive. With wild false, wildcard pieces are
        // skipped, so the text can end up shorter than len pieces.
        size_t len = rng() % (max_len + 1);
        for (size_t i = 0; i < len; ++i) {
            const std::string& piece = alphabet[rng() % alphabet.size()];
            if (!wild && (piece == "%" || piece == "_")) continue;
            s += piece;
        }
        return s;
    };
    auto like = db::prepare(c, "SELECT ?1 LIKE ?2 COLLATE NOCASE");
    ASSERT_TRUE(like.ok());
    for (int i = 0; i < 40000; ++i) {
        // Every tenth text may reach 80 pieces and the rest at most 8, while patterns stay at 5,
        // so long texts against short patterns are covered too.
        std::string text = random_text(i % 10 ? 8 : 80, true), pat = random_text(5, true);
        ASSERT_TRUE(like->bind(1, text).ok() && like->bind(2, pat).ok());
        ASSERT_TRUE(*like->step());
        bool want = like->i64(0) != 0;
        ASSERT_TRUE(like->reset().ok());
        // The pattern is checked both uncompiled and through compile_like, and each result must
        // equal SQLite's answer.
        ASSERT_EQ(like_match(like_view(pat), like_view(text)), want)
            << "text " << ::testing::PrintToString(text) << " pattern " << ::testing::PrintToString(pat);
        ASSERT_EQ(like_match(compile_like(like_view(pat)), like_view(text)), want)
            << "compiled; text " << ::testing::PrintToString(text) << " pattern " << ::testing::PrintToString(pat);
    }
    // The CASE reduces SQLite's NOCASE ordering to -1, 0 or 1, using each bound parameter twice.
    auto cmp = db::prepare(c, "SELECT CASE WHEN ?1 < ?2 COLLATE NOCASE THEN -1 WHEN ?1 > ?2 COLLATE NOCASE THEN 1 "
                              "ELSE 0 END");
    ASSERT_TRUE(cmp.ok());
    for (int i = 0; i < 20000; ++i) {
        std::string a = random_text(6, false), b = random_text(6, false);
        ASSERT_TRUE(cmp->bind(1, a).ok() && cmp->bind(2, b).ok());
        ASSERT_TRUE(*cmp->step());
        int want = static_cast<int>(cmp->i64(0));
        ASSERT_TRUE(cmp->reset().ok());
        int got = nocase_compare(a, b);
        // Only the sign of nocase_compare is compared, so any magnitude is accepted.
        ASSERT_EQ((got > 0) - (got < 0), want) << ::testing::PrintToString(a) << " vs " << ::testing::PrintToString(b);
    }
}

}  // namespace
}  // namespace tamro
