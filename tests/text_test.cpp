// Trimming and case mapping of user text: ASCII takes a path of its own,
// everything else goes through ICU, and both must give Unicode's answer.
#include <gtest/gtest.h>

#include <string>

#include "util/text.h"

namespace tamro {
namespace {

using namespace std::string_literals;

TEST(TextRules, CaseMappingIsFullUnicodeWithRootRules) {
    const struct {
        std::string in, lower, upper;
    } cases[] = {
        {"ABC def 12-x", "abc def 12-x", "ABC DEF 12-X"},
        {"A\0B"s, "a\0b"s, "A\0B"s},                                  // NUL is just a byte here
        {"\u00C9cole", "\u00E9cole", "\u00C9COLE"},                   // É
        {"Stra\u00DFe", "stra\u00DFe", "STRASSE"},                    // ß grows to SS
        {"\u0130", "i\u0307", "\u0130"},                              // İ: no Turkish rule
        {"\u03A3\u0391\u03A3", "\u03C3\u03B1\u03C2", "\u03A3\u0391\u03A3"},  // final sigma
        {"\u0926\u0935\u093E", "\u0926\u0935\u093E", "\u0926\u0935\u093E"},  // Devanagari has no case
        {"A\xFF" "B", "a\uFFFD" "b", "A\uFFFD" "B"},                  // ill-formed: U+FFFD
        {"", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(to_lower(c.in), c.lower) << c.in;
        EXPECT_EQ(to_upper(c.in), c.upper) << c.in;
    }
}

TEST(TextRules, TrimmingRemovesUnicodeWhiteSpaceOnly) {
    const std::pair<std::string, std::string> cases[] = {
        {"  a b \t\n\r\v\f", "a b"},
        {"\u00A0x\u2003", "x"},          // no-break and em space
        {"\u0085x\u3000", "x"},          // next line and ideographic space
        {"\u200Bx", "\u200Bx"},          // zero-width space is not white space
        {"\x1Cx", "\x1Cx"},              // nor is a file separator
        {"\xFF x \xFF", "\xFF x \xFF"},  // ill-formed ends stay
        {" \t ", ""},
        {"", ""},
    };
    for (const auto& [in, want] : cases) EXPECT_EQ(std::string(trim_ws(in)), want) << in;
}

}  // namespace
}  // namespace tamro
