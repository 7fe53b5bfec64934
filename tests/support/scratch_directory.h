// A directory of one test's own under the run's temporary directory ($TMPDIR,
// else /tmp), removed with all it holds when the test is done. What the test
// made read-only is made writable again first, so that nothing stays behind.
//
// Any name is accepted: characters other than letters, digits, '-' and '_'
// become '_' and long names are cut, so that a parameterised test's name
// ("Suite/Test/3") or a name with blanks or non-ASCII letters still gives a
// valid, unique directory. A directory that cannot be made throws, so a test
// never goes on in the current directory (the build tree) by mistake.
#pragma once

#include <stdlib.h>

#include <cerrno>
#include <cctype>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#if __has_include(<gtest/gtest.h>)
#include <gtest/gtest.h>
#define PCBOX_SCRATCH_HAS_GTEST 1
#endif

namespace pcbox::test {

class ScratchDirectory {
public:
    explicit ScratchDirectory(std::string_view name = "pcbox-test") {
        std::string pattern = (std::filesystem::temp_directory_path() / (safeName(name) + "-XXXXXX")).string();
        if (!::mkdtemp(pattern.data()))
            throw std::system_error(errno, std::generic_category(), "cannot make the directory " + pattern);
        path_ = pattern;
    }
    ~ScratchDirectory() {
        namespace fs = std::filesystem;
        std::error_code ec, ignored;
        fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
        for (fs::recursive_directory_iterator it(path_, ec), end; !ec && it != end; it.increment(ec))
            if (!it->is_symlink(ignored))
                fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(path_, ignored);
    }
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;

#ifdef PCBOX_SCRATCH_HAS_GTEST
    // Named after the running test ("Suite.Test/param"), for finding what a failed test left.
    static std::string currentTestName() {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        if (!info) return "pcbox-test";
        return std::string(info->test_suite_name()) + "." + info->name();
    }
#endif

    const std::filesystem::path& path() const { return path_; }

    // A file in the directory by its DOS name, whatever case the host gave it.
    std::optional<std::filesystem::path> find(std::string_view dosName) const {
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(path_, ec)) {
            std::string n = e.path().filename().string();
            if (n.size() != dosName.size()) continue;
            bool same = true;
            for (size_t i = 0; i < n.size(); ++i)
                if (std::toupper(static_cast<unsigned char>(n[i])) !=
                    std::toupper(static_cast<unsigned char>(dosName[i])))
                    same = false;
            if (same) return e.path();
        }
        return std::nullopt;
    }
    size_t fileCount() const {
        std::error_code ec;
        size_t n = 0;
        for (std::filesystem::directory_iterator it(path_, ec), end; !ec && it != end; it.increment(ec)) ++n;
        return n;
    }

    // The part of a name that is safe as one path component, at most 64 bytes.
    static std::string safeName(std::string_view name) {
        std::string out;
        for (char c : name) {
            if (out.size() == 64) break;
            bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                         c == '_' || c == '.';
            out += plain ? c : '_';
        }
        if (out.empty() || out == "." || out == "..") out = "pcbox-test";
        return out;
    }

private:
    std::filesystem::path path_;
};

}  // namespace pcbox::test
