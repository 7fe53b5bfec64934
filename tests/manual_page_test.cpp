// The manual pages against the programs: every option, option value, named
// key and exit status that `--help` tells of is in the page of that command;
// each page renders without a warning; the install puts them where man finds them.
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "run_process.h"
#include "support/scratch_directory.h"

namespace {

namespace fs = std::filesystem;
using acceptance::readFile;
using acceptance::runProcess;

struct Command {
    const char* name;
    const char* binary;
};

const Command kCommands[] = {
    {"pcbox", PCBOX_BINARY},       {"vellora", VELLORA_BINARY}, {"tambrix", TAMBRIX_BINARY},
    {"pcxprint", PCXPRINT_BINARY}, {"orvanix", ORVANIX_BINARY},
};

fs::path pageOf(const std::string& name) { return fs::path(PCBOX_MAN_DIR) / (name + ".1"); }

// The page's source with the font changes gone and the escapes that stand for
// plain characters put back, so that "\-\-drive" reads as "--drive".
std::string plainText(std::string roff) {
    static const std::pair<std::regex, const char*> kEscapes[] = {
        {std::regex(R"(\\f[BIRP])"), ""}, {std::regex(R"(\\-)"), "-"}, {std::regex(R"(\\\(aq)"), "'"},
        {std::regex(R"(\\e)"), "\\"},     {std::regex(R"(\\&)"), ""},  {std::regex(R"(" ")"), " "},
    };
    for (const auto& [pattern, replacement] : kEscapes) roff = std::regex_replace(roff, pattern, replacement);
    return roff;
}

// Whether word stands in text as a whole: not a piece of a longer name.
bool hasWord(const std::string& text, const std::string& word) {
    auto isNamePart = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_'; };
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
        bool startsClean = at == 0 || !isNamePart(text[at - 1]) || word.front() == '-';
        size_t end = at + word.size();
        bool endsClean = end == text.size() || !isNamePart(text[end]);
        if (startsClean && endsClean) return true;
    }
    return false;
}

std::string helpOf(const Command& command) {
    pcbox::test::ScratchDirectory dir;
    auto help = runProcess(command.binary, {"--help"}, dir.path());
    EXPECT_EQ(help.status, 0) << help.err;
    return help.out;
}

std::string section(const std::string& page, const std::string& heading) {
    size_t start = page.find(".SH " + heading);
    if (start == std::string::npos) return "";
    size_t end = page.find("\n.SH ", start + 1);
    return page.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

class ManualPageTest : public ::testing::TestWithParam<Command> {};

TEST_P(ManualPageTest, TellsWhatHelpTells) {
    const Command& command = GetParam();
    std::string help = helpOf(command);
    ASSERT_TRUE(fs::exists(pageOf(command.name))) << pageOf(command.name);
    std::string page = plainText(readFile(pageOf(command.name)));

    // Options, and the values of those that take one of a few words.
    std::set<std::string> options;
    std::regex option(R"((?:^|[\s,'])(--[a-z][a-z0-9-]*))");
    for (std::sregex_iterator it(help.begin(), help.end(), option), end; it != end; ++it) options.insert((*it)[1]);
    EXPECT_TRUE(options.count("--help") && options.count("--keys")) << help;
    for (const auto& name : options) EXPECT_TRUE(hasWord(page, name)) << command.name << ".1 lacks " << name;

    std::regex choices(R"((--[a-z][a-z0-9-]*)[ =]([a-z0-9]+(?:\|[a-z0-9]+)+))");
    for (std::sregex_iterator it(help.begin(), help.end(), choices), end; it != end; ++it) {
        std::string values = (*it)[2];
        std::regex value("[a-z0-9]+");
        for (std::sregex_iterator v(values.begin(), values.end(), value); v != std::sregex_iterator(); ++v)
            EXPECT_TRUE(hasWord(page, v->str())) << command.name << ".1 lacks " << (*it)[1] << " " << v->str();
    }

    // Named keys of the key-script syntax, each part of {Ctrl+Alt+F7} and {tick N}.
    std::regex key(R"(\{([A-Za-z][A-Za-z0-9+ ]*)\})");
    int keys = 0;
    for (std::sregex_iterator it(help.begin(), help.end(), key), end; it != end; ++it, ++keys) {
        std::string name = (*it)[1];
        std::regex part("[A-Za-z][A-Za-z0-9]*");
        for (std::sregex_iterator p(name.begin(), name.end(), part); p != std::sregex_iterator(); ++p)
            EXPECT_TRUE(hasWord(page, p->str())) << command.name << ".1 lacks the key " << p->str();
    }
    EXPECT_GT(keys, 10) << help;

    // Every status number of the help's exit-status paragraph has its entry.
    size_t at = help.find("Exit status:");
    ASSERT_NE(at, std::string::npos) << help;
    std::string statuses = help.substr(at, help.find("\n\n", at) - at);
    std::string exitSection = section(page, "EXIT STATUS");
    ASSERT_FALSE(exitSection.empty()) << command.name;
    std::regex number(R"(\b[0-9]+\b)");
    for (std::sregex_iterator it(statuses.begin(), statuses.end(), number), end; it != end; ++it)
        EXPECT_TRUE(hasWord(exitSection, it->str())) << command.name << ".1 lacks the exit status " << it->str();

    for (const char* heading : {"SYNOPSIS", "OPTIONS", "KEY SCRIPTS", "ENVIRONMENT", "FILES", "EXAMPLES"})
        EXPECT_FALSE(section(page, heading).empty()) << command.name << ".1 lacks " << heading;
    EXPECT_TRUE(hasWord(section(page, "ENVIRONMENT"), "PCBOX_OPTIONS"));
    EXPECT_TRUE(hasWord(section(page, "ENVIRONMENT"), "PCBOX_TRACE"));
}

// man-db with groff's warnings on, as a reader's man would format it.
TEST_P(ManualPageTest, RendersWithoutWarnings) {
    const Command& command = GetParam();
    pcbox::test::ScratchDirectory dir;
    auto shown = runProcess("/bin/sh", {"-c", "man --warnings -l \"$0\"", pageOf(command.name).string()}, dir.path(),
                            {"LC_ALL=C.UTF-8", "MANWIDTH=80", "MANPAGER=cat", "PAGER=cat", "MAN_KEEP_FORMATTING="});
    ASSERT_EQ(shown.status, 0) << "man could not show the page (is man-db installed?): " << shown.err;
    EXPECT_EQ(shown.err, "") << command.name << ".1";
    EXPECT_NE(shown.out.find("EXIT STATUS"), std::string::npos) << shown.out;
}

// The name line as whatis and apropos give it (man-db's lexgrog reads it):
// plain characters only, since an escape there is dropped (3\(mu3 reads "33").
TEST_P(ManualPageTest, NameLineReadsAsWritten) {
    const Command& command = GetParam();
    pcbox::test::ScratchDirectory dir;
    auto name = runProcess("/bin/sh", {"-c", "lexgrog \"$0\"", pageOf(command.name).string()}, dir.path());
    ASSERT_EQ(name.status, 0) << name.err;
    std::string roff = readFile(pageOf(command.name));
    size_t at = roff.find(".SH NAME\n");
    ASSERT_NE(at, std::string::npos);
    std::string line = plainText(roff.substr(at + 9, roff.find('\n', at + 9) - at - 9));
    EXPECT_EQ(line.find('\\'), std::string::npos) << "an escape in the name line: " << line;
    EXPECT_NE(name.out.find(line), std::string::npos) << name.out << " is not " << line;
}

// The sections shared with pcbox say nothing on a single program's page that
// holds only for pcbox: there is no prompt to EXIT, 124 is not only a headless
// status, and --help and --version do come from the command line.
TEST_P(ManualPageTest, SharedSectionsFitThePage) {
    const Command& command = GetParam();
    if (std::string(command.name) == "pcbox") GTEST_SKIP() << "the launcher's own page";
    std::string page = plainText(readFile(pageOf(command.name)));
    struct Misfit {
        const char* section;
        const char* text;
    };
    const Misfit kMisfits[] = {
        {"EXIT STATUS", "EXIT\nat the prompt"},
        {"EXIT STATUS", ".B 124\nHeadless:"},
        {"EXIT STATUS", "(or the prompt)"},
        {"OPTIONS", "never from the command line"},
    };
    for (const Misfit& misfit : kMisfits)
        EXPECT_EQ(section(page, misfit.section).find(misfit.text), std::string::npos)
            << command.name << ".1's " << misfit.section << " says \"" << misfit.text << "\"";
}

INSTANTIATE_TEST_SUITE_P(Commands, ManualPageTest, ::testing::ValuesIn(kCommands),
                         [](const auto& info) { return std::string(info.param.name); });

// The install puts every page, compressed, under share/man/man1 of the prefix, where man looks.
TEST(ManualPageInstall, ManFindsThePagesUnderThePrefix) {
    pcbox::test::ScratchDirectory prefix;
    auto install = runProcess(CMAKE_COMMAND, {"--install", PCBOX_BUILD_DIR, "--prefix", prefix.path().string()},
                              prefix.path(), {}, "", 120);
    ASSERT_EQ(install.status, 0) << install.out << install.err;
    for (const Command& command : kCommands) {
        fs::path installed = prefix.path() / "share/man/man1" / (std::string(command.name) + ".1.gz");
        ASSERT_TRUE(fs::exists(installed)) << installed;
        auto unpacked = runProcess("/bin/sh", {"-c", "gzip -dc \"$0\"", installed.string()}, prefix.path());
        ASSERT_EQ(unpacked.status, 0) << unpacked.err;
        EXPECT_EQ(unpacked.out, readFile(pageOf(command.name)));
        auto where = runProcess("/bin/sh", {"-c", "man -w \"$0\"", command.name}, prefix.path(),
                                {"MANPATH=" + (prefix.path() / "share/man").string()});
        EXPECT_EQ(where.status, 0) << where.err;
        EXPECT_EQ(where.out, installed.string() + "\n");
    }
}

}  // namespace
