// The one UTF-8 decoder (util/utf8.h): the table of well-formed sequences,
// the piecewise check agreeing with the whole-text one wherever the text is
// cut, and the LIKE view's "reads as written" built on it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "util/https.h"
#include "util/sqlite_like.h"
#include "util/utf8.h"

namespace tamro {
namespace {

struct Case {
    std::string text;
    int sequence;  // utf8_sequence at the first non-ASCII byte (0 when none is asked)
    bool utf8;
};

TEST(Utf8, SequencesAndWholeTextsFollowTheTableOfWellFormedBytes) {
    const std::vector<Case> cases = {
        {"Crocin 500 mg", 0, true},
        {std::string("a\0b", 3), 0, true},
        {"\xc3\xa9", 2, true},                   // é
        {"\xe2\x82\xb9", 3, true},               // ₹
        {"\xf0\x9f\x92\x8a", 4, true},           // 💊
        {"\xf4\x8f\xbf\xbf", 4, true},           // U+10FFFF
        {"\xef\xbf\xbf", 3, true},               // U+FFFF is well formed
        {"\xc0\xaf", 0, false},                  // overlong lead
        {"\xc1\xbf", 0, false},
        {"\xe0\x80\xaf", -1, false},             // overlong three bytes
        {"\xed\xa0\x80", -1, false},             // surrogate U+D800
        {"\xf4\x90\x80\x80", -1, false},         // above U+10FFFF
        {"\xf5\x80\x80\x80", 0, false},
        {"\xe2\x82", -2, false},                 // cut short
        {"\xe2\x82x", -2, false},
        {"\x80", 0, false},                      // lone continuation
        {"ok \xff", 0, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(is_utf8(c.text), c.utf8) << ::testing::PrintToString(c.text);
        size_t at = 0;
        while (at < c.text.size() && static_cast<unsigned char>(c.text[at]) < 0x80) ++at;
        if (at < c.text.size()) EXPECT_EQ(utf8_sequence(std::string_view(c.text).substr(at)), c.sequence) << at;
        // Cut anywhere, fed in two pieces: the same answer.
        for (size_t cut = 0; cut <= c.text.size(); ++cut) {
            Utf8Check check;
            const auto* p = reinterpret_cast<const unsigned char*>(c.text.data());
            const bool ok = check.feed(p, cut) && check.feed(p + cut, c.text.size() - cut) && check.complete();
            EXPECT_EQ(ok, c.utf8) << ::testing::PrintToString(c.text) << " cut at " << cut;
        }
    }
    EXPECT_EQ(utf8_code_point("\xe2\x82\xb9", 3), 0x20B9u);
    EXPECT_EQ(utf8_code_point("\xf0\x9f\x92\x8a", 4), 0x1F48Au);
}

// SQLite reads a text exactly as written when it is well formed and holds
// no NUL and neither U+FFFE nor U+FFFF (which it reads as U+FFFD).
TEST(Utf8, PlainForSqliteIsWellFormedWithoutNulOrFffeFfff) {
    EXPECT_TRUE(is_plain_utf8("Dolo 650 \xe2\x82\xb9"));
    EXPECT_TRUE(is_plain_utf8("\xef\xbf\xbd"));  // U+FFFD itself
    EXPECT_FALSE(is_plain_utf8(std::string("a\0", 2)));
    EXPECT_FALSE(is_plain_utf8("\xef\xbf\xbe"));
    EXPECT_FALSE(is_plain_utf8("x\xef\xbf\xbf"));
    EXPECT_FALSE(is_plain_utf8("\xed\xa0\x80"));
    EXPECT_FALSE(is_plain_utf8("\xe2\x82"));
}

// A cut after n characters: ASCII, ₹ (3 bytes), Devanagari letters and
// vowel signs (3 bytes each), 💊 (4 bytes) each count one; the refused
// beginning of a broken sequence counts one, so a well-formed character
// after it is never split. first_chars cuts the same way.
TEST(Utf8, CutsFallBetweenCharacters) {
    const std::string rupee = "\xe2\x82\xb9", na = "\xe0\xa4\xa8", aa = "\xe0\xa4\xbe", pill = "\xf0\x9f\x92\x8a";
    struct Case {
        std::string text;
        size_t chars, bytes;
    } cases[] = {
        {"Dolo 650", 4, 4},
        {"Dolo", 10, 4},
        {rupee + "50", 1, 3},
        {rupee + "50", 2, 4},
        {na + aa + na, 2, 6},
        {"x" + pill + "y", 2, 5},
        {"", 3, 0},
        {rupee, 0, 0},
        {"\xe2\x82" + rupee, 1, 2},  // cut short: one refused beginning, then ₹ whole
        {"\xe2\x82" + rupee, 2, 5},
        {"\xc0\xaf" + na, 2, 2},      // overlong: each byte refused alone
        {"\xc0\xaf" + na, 3, 5},
        {"\xed\xa0\x80" + rupee, 1, 1},  // surrogate: ED then A0 80 one by one
        {"\xed\xa0\x80" + rupee, 4, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.text) + " chars " + std::to_string(c.chars));
        EXPECT_EQ(utf8_prefix_size(c.text, c.chars), c.bytes);
        EXPECT_EQ(net::first_chars(c.text, c.chars), c.text.substr(0, c.bytes));
    }
    // Every cut of well-formed text is itself well formed.
    const std::string mixed = "Paracetamol " + na + aa + " " + rupee + "12 " + pill;
    for (size_t n = 0; n <= mixed.size(); ++n) EXPECT_TRUE(is_utf8(net::first_chars(mixed, n))) << n;
}

}  // namespace
}  // namespace tamro
