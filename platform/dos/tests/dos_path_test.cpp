/*
 * Checks DOS path parsing, the folding of directory components and file name patterns by calling
 * the functions directly, with no machine behind them. One table drives the parser through good
 * and bad paths, and two smaller tests cover applyComponents and fcbMatch. The parser keeps ".."
 * components as written; resolving them against a starting directory is the separate job of
 * applyComponents.
 */
#include <gtest/gtest.h>

#include "platform/dos/dos_path.h"
#include "tests/support/case_names.h"

namespace pcbox::dos {
namespace {

// In rows that expect an error the fields after it are fillers, since the test compares only the
// error code there.
struct ParseCase {
    const char* text;
    bool wildcards;
    int error;
    // Counts from A: as 0, so "c:" gives 2 and "E:" gives 4; -1 means the text named no drive.
    int drive;
    bool absolute;
    std::vector<std::string> directories;
    std::string name;
};

class ParseTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseTest, Parses) {
    const ParseCase& c = GetParam();
    DosPath p;
    // ASSERT ends the row on a wrong code, so p is compared only after a parse that succeeded as
    // expected.
    ASSERT_EQ(parseDosPath(c.text, c.wildcards, p), c.error) << c.text;
    if (c.error) return;
    EXPECT_EQ(p.drive, c.drive);
    EXPECT_EQ(p.absolute, c.absolute);
    EXPECT_EQ(p.directories, c.directories);
    EXPECT_EQ(p.name, c.name);
}

// A name is upper-cased and cut to 8+3, and '*' fills the rest of its field with '?': "a*" becomes
// 'A' and seven '?'. A bad last component gives kErrorFileNotFound, a bad directory or drive
// kErrorPathNotFound. What follows the last separator is the name, even "..", so "SUB\" has an
// empty one.
INSTANTIATE_TEST_SUITE_P(Paths, ParseTest,
                         ::testing::Values(ParseCase{"pic.pcx", false, 0, -1, false, {}, "PIC.PCX"},
                                           ParseCase{"c:\\paint\\pic.pcx", false, 0, 2, true, {"PAINT"}, "PIC.PCX"},
                                           ParseCase{"E:/Sub/Deeper/x", false, 0, 4, true, {"SUB", "DEEPER"}, "X"},
                                           ParseCase{"E:GRAPH.PRN", false, 0, 4, false, {}, "GRAPH.PRN"},
                                           ParseCase{"PIC.PCX   ", false, 0, -1, false, {}, "PIC.PCX"},
                                           ParseCase{"PIC   .PCX", false, 0, -1, false, {}, "PIC.PCX"},
                                           ParseCase{"longfilename.pcxx", false, 0, -1, false, {}, "LONGFILE.PCX"},
                                           // Code page 437: é and ñ have capitals there, á has none and stays.
                                           ParseCase{"c\x82\xA4\xA0.prn", false, 0, -1, false, {}, "C\x90\xA5\xA0.PRN"},
                                           ParseCase{"..\\..\\a", false, 0, -1, false, {"..", ".."}, "A"},
                                           ParseCase{"C:\\", false, 0, 2, true, {}, ""},
                                           ParseCase{"C:", false, 0, 2, false, {}, ""},
                                           ParseCase{"SUB\\", false, 0, -1, false, {"SUB"}, ""},
                                           ParseCase{"..", false, 0, -1, false, {}, ".."},
                                           ParseCase{"*.pcx", true, 0, -1, false, {}, "????????.PCX"},
                                           ParseCase{"a*.p?x", true, 0, -1, false, {}, "A???????.P?X"},
                                           ParseCase{"*.pcx", false, kErrorFileNotFound, 0, false, {}, ""},
                                           ParseCase{"a<b.txt", false, kErrorFileNotFound, 0, false, {}, ""},
                                           ParseCase{"a b.txt", false, kErrorFileNotFound, 0, false, {}, ""},
                                           ParseCase{"a.b.c", false, kErrorFileNotFound, 0, false, {}, ""},
                                           ParseCase{".pcx", false, kErrorFileNotFound, 0, false, {}, ""},
                                           ParseCase{"C:\\PAINT\\.PCX", false, kErrorFileNotFound, 0, false, {}, ""},
                                           ParseCase{"bad|dir\\x", false, kErrorPathNotFound, 0, false, {}, ""},
                                           ParseCase{"a\\\\b", false, kErrorPathNotFound, 0, false, {}, ""},
                                           ParseCase{"1:x", false, kErrorPathNotFound, 0, false, {}, ""}),
                         pcbox::test::NamedBy<&ParseCase::text>{});

TEST(ApplyComponents, DotDotAtTheRootStaysAtTheRoot) {
    std::vector<std::string> dir = {"A"};
    // The first ".." removes A, the next two find nothing to remove, B is added, "." changes
    // nothing and C is added.
    applyComponents(dir, {"..", "..", "..", "B", ".", "C"});
    EXPECT_EQ(dir, (std::vector<std::string>{"B", "C"}));
}

TEST(FcbMatch, MatchesPatternsAsDirectoryEntries) {
    struct Case {
        const char* pattern;
        const char* name;
        bool match;
    };
    // A '?' also matches the blank padding of a short name, so eight of them accept PIC. A pattern
    // without an extension accepts README but not READ.ME.
    for (const Case& c : {Case{"????????.PCX", "PIC.PCX", true}, Case{"????????.PCX", "PIC.IMG", false},
                          Case{"????????", "README", true}, Case{"????????", "READ.ME", false},
                          Case{"????????.???", "READ.ME", true}, Case{"P???????.P?X", "PIC.PAX", true}}) {
        EXPECT_EQ(fcbMatch(fcbName(c.pattern), fcbName(c.name)), c.match) << c.pattern << " " << c.name;
    }
}

}  // namespace
}  // namespace pcbox::dos
