// The command line rule and the completion of the typed name.
#include <gtest/gtest.h>

#include "tambrix/installer.h"
#include "tambrix/popup.h"
#include "tests/support/case_names.h"

namespace tambrix {
namespace {

// `tail` is the text after the program's name, with its leading blanks still there.
struct CommandCase {
    const char* tail;
    Command expected;
};

class CommandLine : public ::testing::TestWithParam<CommandCase> {};

TEST_P(CommandLine, IsUnderstoodOnlyWhenEmptyOrSlashU) {
    // The message puts the tail in quotes so that blanks and tabs can be seen.
    EXPECT_EQ(parseCommandLine(GetParam().tail), GetParam().expected) << "tail \"" << GetParam().tail << "\"";
}

// Blanks and tabs before the switch are skipped and its case does not matter, but nothing may
// follow it: even "/U " with one blank gives Usage.
INSTANTIATE_TEST_SUITE_P(Table, CommandLine,
                         ::testing::Values(CommandCase{"", Command::Install}, CommandCase{"   \t ", Command::Install},
                                           CommandCase{"/U", Command::Uninstall},
                                           CommandCase{" /U", Command::Uninstall},
                                           CommandCase{"  \t/u", Command::Uninstall},
                                           CommandCase{"/U ", Command::Usage}, CommandCase{"-U", Command::Usage},
                                           CommandCase{"/X", Command::Usage}, CommandCase{"U", Command::Usage},
                                           CommandCase{"/UU", Command::Usage}),
                         pcbox::test::NamedBy<&CommandCase::tail>{});

// Brings the text to the exact width of the editor's field: "PIC" gets 31 blanks, and a longer
// text would be cut.
std::string field(const std::string& text) {
    std::string f = text;
    f.resize(size_t(kNameFieldLength), ' ');
    return f;
}

struct NameCase {
    std::string typed;     // the field's text, padded to 34 by the test
    std::string expected;  // the completed field ("" for: save nothing)
};

class NameCompletion : public ::testing::TestWithParam<NameCase> {};

TEST_P(NameCompletion, AddsPcxOnlyWithoutADot) {
    std::string got = completeName(field(GetParam().typed));
    // "Save nothing" is an empty string, not a field of 34 blanks, so the empty case must not go
    // through field().
    std::string want = GetParam().expected.empty() ? "" : field(GetParam().expected);
    EXPECT_EQ(got, want);
    if (!got.empty()) {
        EXPECT_EQ(got.size(), size_t(kNameFieldLength));
    }
}

// Any dot stops the extension, even one in a directory name, as in "A:\PICS.OLD\CAT". The
// extension is cut where the field ends: 30 letters leave room for ".PCX", 31 only for ".PC", and
// 34 for none of it. Leading and inner blanks stay in the name.
INSTANTIATE_TEST_SUITE_P(Table, NameCompletion,
                         ::testing::Values(NameCase{"PIC", "PIC.PCX"}, NameCase{"PIC.X", "PIC.X"},
                                           NameCase{"A:\\PICS.OLD\\CAT", "A:\\PICS.OLD\\CAT"},
                                           NameCase{std::string(31, 'N'), std::string(31, 'N') + ".PC"},
                                           NameCase{std::string(30, 'N'), std::string(30, 'N') + ".PCX"},
                                           NameCase{std::string(34, 'N'), std::string(34, 'N')},
                                           NameCase{" PIC", " PIC.PCX"}, NameCase{"A B", "A B.PCX"}, NameCase{"", ""},
                                           NameCase{"     ", ""}));

}  // namespace
}  // namespace tambrix
