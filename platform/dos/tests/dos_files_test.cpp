#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <fstream>

#include "dos_test_support.h"

namespace pcbox::test {
namespace {

using Files = DosFixture;

TEST_F(Files, CreateWriteSeekReadClose) {
    int h = createFile("NEW.TXT");
    ASSERT_GE(h, 5);
    EXPECT_EQ(writeHandle(h, "hello world"), 11);
    Result s = call(0x4200, uint16_t(h), 0, 6);
    ASSERT_FALSE(s.carry);
    EXPECT_EQ(readHandle(h, 100), "world");
    s = call(0x4202, uint16_t(h), 0xFFFF, 0xFFFE);  // end - 2
    EXPECT_EQ(s.ax, 9);
    EXPECT_EQ(readHandle(h, 100), "ld");
    s = call(0x4201, uint16_t(h), 0xFFFF, 0xFFFB);  // current - 5
    EXPECT_EQ(s.ax, 6);
    EXPECT_EQ(closeHandle(h), 0);
    EXPECT_EQ(hostRead("NEW.TXT"), "hello world");
    EXPECT_EQ(closeHandle(h), -6);
}

TEST_F(Files, WriteOfNothingTruncatesAtThePosition) {
    hostFile("T.BIN", "0123456789");
    int h = openFile("t.bin", 2);
    ASSERT_GE(h, 0);
    call(0x4200, uint16_t(h), 0, 4);
    EXPECT_EQ(writeHandle(h, ""), 0);
    closeHandle(h);
    EXPECT_EQ(hostRead("T.BIN"), "0123");
}

TEST_F(Files, ErrorNumbers) {
    hostFile("RO.TXT", "x");
    ::chmod((dir / "RO.TXT").c_str(), 0444);
    std::filesystem::create_directory(dir / "SUB");
    struct Case {
        const char* what;
        int result;
        int expected;
    };
    int h = openFile("RO.TXT", 0);
    ASSERT_GE(h, 0);
    Case cases[] = {
        {"missing file", openFile("NOPE.TXT"), -2},
        {"missing directory", openFile("NODIR\\X.TXT"), -3},
        {"unmapped drive", openFile("Q:\\X.TXT"), -3},
        {"create in missing directory", createFile("NODIR\\X.TXT"), -3},
        {"read-only opened for writing", openFile("RO.TXT", 1), -5},
        {"read-only replaced by create", createFile("ro.txt"), -5},
        {"directory opened", openFile("SUB"), -5},
        {"invalid access code", openFile("RO.TXT", 3), -12},
        {"write to a read handle", writeHandle(h, "y"), -5},
        {"bad handle", closeHandle(99), -6},
        {"never opened handle", writeHandle(17, "y"), -6},
    };
    for (const Case& c : cases) EXPECT_EQ(c.result, c.expected) << c.what;
    EXPECT_EQ(call(0x4100 | 0, 0, 0, 0).carry, true);  // empty name
    EXPECT_EQ(callWithName(0x4100, "RO.TXT").ax, 5);
    EXPECT_EQ(callWithName(0x4100, "NOPE.TXT").ax, 2);
    EXPECT_EQ(call(0x0E00, 0, 0, 16).carry, false);
    EXPECT_EQ(call(0x1900).regs.al(), 2) << "selecting an unmapped drive keeps the current one";
    EXPECT_EQ(call(0x4700, 0, 0, 17).ax, 15);
    EXPECT_EQ(call(0x5C00).ax, 1) << "unknown functions fail with 1";
}

TEST_F(Files, TooManyOpenFiles) {
    hostFile("A.TXT", "a");
    int opened = 0, last = 0;
    while ((last = openFile("A.TXT")) >= 0) ++opened;
    EXPECT_EQ(last, -4);
    EXPECT_EQ(opened, 15) << "20 handles, 5 of them standard";
}

TEST_F(Files, ListingIsInNameOrderWithAliases) {
    for (const char* name : {"zeta.pcx", "Alpha.PCX", "a long name.pcx", "a long nose.pcx", "b.textfile", ".hidden"})
        hostFile(name, "12345");
    std::filesystem::create_directory(dir / "DIR");
    uint16_t ended = 0;
    std::vector<std::string> names = searchNames("*.*", 0x21, SIZE_MAX, &ended);
    EXPECT_EQ(ended, 18);
    EXPECT_EQ(names, (std::vector<std::string>{"ALONGN~1.PCX", "ALONGN~2.PCX", "ALPHA.PCX", "B~1.TEX", "ZETA.PCX"}));
    // An alias opens the file it stands for.
    int h = openFile("alongn~2.pcx");
    ASSERT_GE(h, 0);
    closeHandle(h);
    EXPECT_EQ(callWithName(0x4300, "ALONGN~2.PCX").regs.cx, 0x20);
}

// Many long names on one basis: the aliases run past ~9, ~99 and ~999,
// stay distinct, skip a real 8.3 name that is taken, and each opens its file.
// A search whose place was taken over by the searches of many other
// directories ends; it never goes on with another directory's files.
TEST_F(Files, SearchOverrunByOtherDirectoriesEnds) {
    namespace fs = std::filesystem;
    fs::create_directory(dir / "D00");
    hostFile("D00/A.TXT", "a");
    hostFile("D00/B.TXT", "b");
    ASSERT_FALSE(callWithName(0x4E00, "D00\\*.TXT", 0x21).carry);
    EXPECT_EQ(std::string(getBytes(0x80 + 0x1E, 13).c_str()), "A.TXT");
    call(0x1A00, 0, 0, 0x0200);  // the other searches use a transfer area of their own
    for (int i = 1; i <= 64; ++i) {
        std::string sub = "D" + std::to_string(10 + i);
        fs::create_directory(dir / sub);
        hostFile(sub + "/OTHER1.TXT", "o");
        hostFile(sub + "/OTHER2.TXT", "o");
        ASSERT_FALSE(callWithName(0x4E00, sub + "\\*.TXT", 0x21).carry);
    }
    call(0x1A00, 0, 0, 0x0080);
    Result r = call(0x4F00);
    EXPECT_TRUE(r.carry) << getBytes(0x80 + 0x1E, 13).c_str();
    EXPECT_EQ(r.ax, 18);
}

TEST_F(Files, AliasesOfManyLongNamesOnOneBasis) {
    for (int i = 1; i <= 1200; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "picture_%04d.pcx", i);
        hostFile(name, name);
    }
    hostFile("pictura_x.pcx", "pictura_x.pcx");
    hostFile("PICTUR~3.PCX", "real");
    std::vector<std::string> names = searchNames("*.PCX", 0x21, 2000);
    ASSERT_EQ(names.size(), 1202u);
    EXPECT_TRUE(std::adjacent_find(names.begin(), names.end(), std::greater_equal<>()) == names.end());
    for (const char* alias : {"PICTUR~1.PCX", "PICTUR~2.PCX", "PICTUR~4.PCX", "PICTU~10.PCX", "PICT~100.PCX",
                              "PIC~1000.PCX", "PIC~1201.PCX"})
        EXPECT_TRUE(std::binary_search(names.begin(), names.end(), std::string(alias))) << alias;
    // In host name order: pictura_x first, then picture_0001 on, ~3 being taken.
    struct Opened {
        const char* alias;
        const char* contents;
    };
    for (const Opened& o : {Opened{"PICTUR~1.PCX", "pictura_x.pcx"}, Opened{"PICTUR~2.PCX", "picture_0001.pcx"},
                            Opened{"PICTUR~3.PCX", "real"}, Opened{"PICTUR~4.PCX", "picture_0002.pcx"},
                            Opened{"PIC~1201.PCX", "picture_1199.pcx"}}) {
        int h = openFile(o.alias);
        ASSERT_GE(h, 0) << o.alias;
        EXPECT_EQ(readHandle(h, 100), o.contents) << o.alias;
        closeHandle(h);
    }
}

TEST_F(Files, SearchAttributes) {
    hostFile("PLAIN.PCX", "1");
    hostFile("RO.PCX", "22");
    ::chmod((dir / "RO.PCX").c_str(), 0444);
    hostFile(".secret.pcx", "3");
    std::filesystem::create_directory(dir / "DIR.PCX");
    struct Case {
        uint16_t attributes;
        std::vector<std::string> found;
    };
    for (const Case& c : {Case{0x21, {"PLAIN.PCX", "RO.PCX"}}, Case{0x00, {"PLAIN.PCX", "RO.PCX"}},
                          Case{0x10, {"DIR.PCX", "PLAIN.PCX", "RO.PCX"}},
                          Case{0x02, {"PLAIN.PCX", "RO.PCX", "SECRET~1.PCX"}}, Case{0x08, {}}}) {
        uint16_t ended = 0;
        std::vector<std::string> names = searchNames("*.pcx", c.attributes, SIZE_MAX, &ended);
        EXPECT_EQ(ended, 18);
        EXPECT_EQ(names, c.found) << "attributes " << c.attributes;
    }
    // The record: attribute, size.
    callWithName(0x4E00, "RO.PCX", 0x21);
    EXPECT_EQ(uint8_t(getBytes(0x80 + 0x15, 1)[0]), 0x21);
    EXPECT_EQ(getBytes(0x80 + 0x1A, 4), std::string("\x02\0\0\0", 4));
    EXPECT_EQ(callWithName(0x4E00, "NONE.PCX", 0x21).ax, 2);
    EXPECT_EQ(callWithName(0x4E00, "*.NON", 0x21).ax, 18);
    EXPECT_EQ(callWithName(0x4E00, "NODIR\\*.*", 0x21).ax, 3);
}

// More entries than a 16-bit position can count: the matches lie past entry
// 65,535, and each comes once before "no more files".
TEST_F(Files, SearchOfAHugeDirectoryReturnsEachEntryOnce) {
    constexpr int kFiles = 70000;
    char name[16];
    for (int i = 0; i < kFiles; ++i) {
        std::snprintf(name, sizeof name, "F%06d.TXT", i);
        int fd = ::open((dir / name).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
    hostFile("ZA.PCX", "1");
    hostFile("ZB.PCX", "2");
    struct Case {
        const char* pattern;
        size_t count;
        std::string first, last;
    };
    for (const Case& c : {Case{"*.PCX", 2, "ZA.PCX", "ZB.PCX"}, Case{"*.*", kFiles + 2, "F000000.TXT", "ZB.PCX"}}) {
        uint16_t ended = 0;
        // A search that wraps would go on for ever.
        std::vector<std::string> names = searchNames(c.pattern, 0x21, c.count + 1, &ended);
        ASSERT_EQ(names.size(), c.count) << c.pattern;
        EXPECT_EQ(ended, 18) << c.pattern;
        EXPECT_EQ(names.front(), c.first);
        EXPECT_EQ(names.back(), c.last);
        EXPECT_TRUE(std::adjacent_find(names.begin(), names.end(), std::greater_equal<>()) == names.end())
            << c.pattern << ": each entry once, in name order";
    }
}

TEST_F(Files, CreateReplacesAFileOfAnotherCase) {
    hostFile("menu.vlr", "old contents");
    int h = createFile("MENU.VLR");
    ASSERT_GE(h, 0);
    writeHandle(h, "new");
    closeHandle(h);
    EXPECT_EQ(hostRead("menu.vlr"), "new");
    EXPECT_FALSE(std::filesystem::exists(dir / "MENU.VLR") && std::filesystem::exists(dir / "menu.vlr") &&
                 !std::filesystem::equivalent(dir / "MENU.VLR", dir / "menu.vlr"));
}

// A name is opened without reading the whole folder where it can be, and
// must still open what the listing shows under it: of host names that share
// an 8.3 form the first in the listing's order, never something the listing
// leaves out.
TEST_F(Files, OpeningByNameFindsWhatTheListingShows) {
    hostFile("pic.pcx", "small");
    hostFile("PIC.PCX", "capitals");  // sorts first: PIC.PCX; pic.pcx gets an alias
    hostFile("Only.Pcx", "mixed");
    ASSERT_EQ(::mkfifo((dir / "FIFO.PCX").c_str(), 0600), 0);  // not shown: fifo.pcx takes the name
    hostFile("fifo.pcx", "plain file");
    hostFile("caf\u00e9.pcx", "small e");
    hostFile("CAF\u00c9.PCX", "capital E");
    std::filesystem::create_directory(dir / "Sub");
    hostFile("Sub/inner.pcx", "inside");
    std::vector<std::string> names = searchNames("*.*", 0x10);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"CAF~1.PCX", "CAF\x90.PCX", "FIFO.PCX", "ONLY.PCX", "PIC.PCX",
                                               "PIC~1.PCX", "SUB"}));
    struct Case {
        const char* dosName;
        const char* contents;
    };
    for (const Case& c :
         {Case{"PIC.PCX", "capitals"}, Case{"pic.pcx", "capitals"}, Case{"PIC~1.PCX", "small"},
          Case{"ONLY.PCX", "mixed"}, Case{"FIFO.PCX", "plain file"}, Case{"CAF\x90.PCX", "capital E"},
          Case{"caf\x82.pcx", "capital E"}, Case{"CAF~1.PCX", "small e"}, Case{"sub\\INNER.PCX", "inside"}}) {
        int h = openFile(c.dosName);
        ASSERT_GE(h, 0) << c.dosName;
        EXPECT_EQ(readHandle(h, 20), c.contents) << c.dosName;
        closeHandle(h);
    }
    for (const char* missing : {"PICT.PCX", "SUB\\PIC.PCX", "NOSUB\\INNER.PCX"})
        EXPECT_LT(openFile(missing), 0) << missing;
}

// A create that would empty a file that is open (by this program or any
// other) fails with "access denied"; the file keeps its contents.
TEST_F(Files, CreateOverAnOpenFileIsRefused) {
    hostFile("PIC.PCX", "picture");
    std::filesystem::create_symlink(dir / "PIC.PCX", dir / "COPY.PCX");
    int in = openFile("PIC.PCX");
    ASSERT_GE(in, 0);
    EXPECT_EQ(createFile("pic.pcx"), -5);
    EXPECT_EQ(createFile("C:\\PIC.PCX"), -5);
    EXPECT_EQ(createFile("COPY.PCX"), -5) << "another name of the same file";
    EXPECT_EQ(readHandle(in, 100), "picture");
    closeHandle(in);
    int out = createFile("PIC.PCX");
    ASSERT_GE(out, 0) << "closed, it can be replaced";
    EXPECT_EQ(createFile("PIC.PCX"), -5) << "also while open for writing";
    closeHandle(out);
    EXPECT_EQ(hostRead("PIC.PCX"), "");
}

TEST_F(Files, FullDiskTakesPartOfAWrite) {
    dos().drive('C')->setFreeSpace(10);
    int h = createFile("BIG.DAT");
    ASSERT_GE(h, 0);
    EXPECT_EQ(writeHandle(h, "0123456"), 7);
    EXPECT_EQ(writeHandle(h, "789ABCDEF"), 3) << "the disk takes only what it has";
    EXPECT_EQ(writeHandle(h, "more"), 0);
    call(0x4200, uint16_t(h), 0, 0);
    EXPECT_EQ(writeHandle(h, "abcd"), 4) << "overwriting takes no new space";
    closeHandle(h);
    EXPECT_EQ(hostRead("BIG.DAT"), "abcd456789");
    Result r = call(0x3600, 0, 0, 3);
    EXPECT_EQ(r.regs.bx, 0) << "no cluster free";
}

TEST_F(Files, DirectoriesAndDotDotAtTheRoot) {
    EXPECT_FALSE(callWithName(0x3900, "Sub").carry);
    EXPECT_TRUE(std::filesystem::is_directory(dir / "SUB"));
    EXPECT_EQ(callWithName(0x3900, "sub").ax, 5);
    EXPECT_FALSE(callWithName(0x3B00, "\\sub").carry);
    int h = createFile("..\\..\\..\\IN.TXT");  // stays inside the drive
    ASSERT_GE(h, 0);
    closeHandle(h);
    EXPECT_TRUE(std::filesystem::exists(dir / "IN.TXT"));
    h = createFile("HERE.TXT");
    closeHandle(h);
    EXPECT_TRUE(std::filesystem::exists(dir / "SUB" / "HERE.TXT"));
    Regs r;
    r.ax = 0x4700;
    r.dx = 0;
    r.ds = scratchSegment;
    r.si = 0x100;
    call(r);
    EXPECT_EQ(std::string(getBytes(0x100, 8).c_str()), "SUB");
    EXPECT_EQ(callWithName(0x3A00, "\\SUB").ax, 16) << "the current directory";
    EXPECT_FALSE(callWithName(0x3B00, "..").carry);
    EXPECT_EQ(callWithName(0x3A00, "SUB").ax, 5) << "not empty";
    EXPECT_EQ(callWithName(0x3B00, "NOPE").ax, 3);
}

// A path is resolved in one walk: thirty levels down, or two dozen times
// through a link back to its own directory (as far as DOS's 128 characters
// of path go), is as quick as one.
TEST_F(Files, DeepPathsAndALinkToItsOwnDirectory) {
    namespace fs = std::filesystem;
    std::string deep, self;
    fs::path host = dir;
    for (int level = 0; level < 30; ++level) {
        host /= "d";
        deep += (deep.empty() ? "" : "\\") + std::string("D");
        if (level < 24) self += "SELF\\";
    }
    fs::create_directories(host);
    std::ofstream(host / "bottom.txt") << "deep";
    fs::create_directory_symlink(".", dir / "SELF");
    hostFile("TOP.TXT", "top");
    int h = openFile(deep + "\\BOTTOM.TXT");
    ASSERT_GE(h, 0);
    EXPECT_EQ(readHandle(h, 10), "deep");
    closeHandle(h);
    h = openFile(self + "TOP.TXT");
    ASSERT_GE(h, 0);
    EXPECT_EQ(readHandle(h, 10), "top");
    closeHandle(h);
    ASSERT_FALSE(callWithName(0x3B00, "\\" + deep).carry);
    Regs r;
    r.ax = 0x4700;
    r.ds = scratchSegment;
    r.si = 0x100;
    call(r);
    EXPECT_EQ(std::string(getBytes(0x100, 64).c_str()), deep);
    // The current directory is at most 63 characters long, as on DOS.
    EXPECT_EQ(callWithName(0x3B00, "\\" + self.substr(0, 60) + "SELF").ax, 3);
    EXPECT_FALSE(callWithName(0x3B00, "\\" + self.substr(0, 55) + "SELF").carry);
}

// Directories renamed or removed under a running program, the drive's root
// among them: each call gets DOS's error, and what is open stays readable.
TEST_F(Files, DirectoriesThatVanishGiveDosErrors) {
    namespace fs = std::filesystem;
    hostFile("SUB/IN.TXT", "inside");
    ASSERT_FALSE(callWithName(0x3B00, "SUB").carry);
    int h = openFile("IN.TXT");
    ASSERT_GE(h, 0);
    fs::rename(dir / "SUB", dir / "MOVED");
    EXPECT_EQ(readHandle(h, 10), "inside");
    closeHandle(h);
    EXPECT_EQ(openFile("IN.TXT"), -3);
    EXPECT_EQ(createFile("NEW.TXT"), -3);
    EXPECT_EQ(callWithName(0x4E00, "*.*", 0x10).ax, 3);
    EXPECT_EQ(callWithName(0x3900, "DEEPER").ax, 3);
    EXPECT_FALSE(callWithName(0x3B00, "..").carry);
    EXPECT_EQ(searchNames("*.*", 0x10), (std::vector<std::string>{"MOVED"}));
    fs::remove_all(dir);
    EXPECT_EQ(openFile("MOVED\\IN.TXT"), -3);
    EXPECT_EQ(createFile("NEW.TXT"), -3);
    EXPECT_EQ(callWithName(0x4E00, "*.*", 0x10).ax, 3);
    EXPECT_EQ(callWithName(0x3B00, "MOVED").ax, 3);
    EXPECT_EQ(callWithName(0x4300, "X.TXT").ax, 3);
    EXPECT_FALSE(call(0x3600, 0, 0, 0).carry);
    fs::create_directory(dir);  // for the scratch directory's own clean-up
}

TEST_F(Files, LinksThatLeaveTheDriveAreRefused) {
    std::string outside = dir.string() + "-outside";
    std::filesystem::create_directory(outside);
    std::ofstream(outside + "/SECRET.TXT") << "secret";
    std::filesystem::create_symlink(outside + "/SECRET.TXT", dir / "LINK.TXT");
    std::filesystem::create_directory_symlink(outside, dir / "OUT");
    hostFile("REAL.TXT", "real");
    std::filesystem::create_symlink(dir / "REAL.TXT", dir / "INNER.TXT");
    EXPECT_EQ(openFile("LINK.TXT"), -2);
    EXPECT_EQ(openFile("OUT\\SECRET.TXT"), -3);
    EXPECT_GE(openFile("INNER.TXT"), 0);
    std::filesystem::remove_all(outside);
}

// The drive's host opens look at what they opened: a link put in place of a
// listed file or directory after the listing (here, before the open) never
// leads out, and nothing outside is emptied or made.
TEST_F(Files, HostOpensNeverLeaveTheDriveThroughALinkSwappedIn) {
    namespace fs = std::filesystem;
    fs::path outside = dir.string() + "-outside";
    fs::create_directory(outside);
    std::ofstream(outside / "KEEP.TXT") << "keep";
    fs::create_directory(dir / "SUB");
    hostFile("REAL.TXT", "real");
    fs::create_symlink(outside / "KEEP.TXT", dir / "SWAPPED.TXT");
    fs::create_directory_symlink(outside, dir / "SWAPDIR");
    fs::create_symlink(outside / "NEW.TXT", dir / "DANGLING.TXT");
    fs::create_symlink(dir / "REAL.TXT", dir / "INNER.TXT");
    ::mkfifo((dir / "FIFO.TXT").c_str(), 0644);
    const HostDrive& drive = *dos().drive('C');
    struct Case {
        const char* path;
        int flags;
        bool opens;
    };
    for (const Case& c : {Case{"SWAPPED.TXT", O_RDWR | O_TRUNC, false}, Case{"SWAPDIR/KEEP.TXT", O_RDONLY, false},
                          Case{"SWAPDIR/NEW.TXT", O_RDWR | O_CREAT | O_EXCL, false},
                          Case{"DANGLING.TXT", O_RDWR | O_CREAT, false}, Case{"FIFO.TXT", O_RDONLY, false},
                          Case{"INNER.TXT", O_RDONLY, true}, Case{"SUB/NEW.TXT", O_RDWR | O_CREAT | O_EXCL, true}}) {
        int fd = drive.openFile(dir / c.path, c.flags);
        EXPECT_EQ(fd >= 0, c.opens) << c.path;
        if (fd >= 0) ::close(fd);
    }
    EXPECT_LT(drive.openDirectory(dir / "SWAPDIR"), 0);
    std::ifstream kept(outside / "KEEP.TXT");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "keep");
    EXPECT_FALSE(fs::exists(outside / "NEW.TXT"));
    fs::remove_all(outside);
}

TEST_F(Files, DevicesInAnyDirectoryAndWithAnyExtension) {
    std::filesystem::create_directory(dir / "SUB");
    for (const char* name : {"NUL", "nul.txt", "SUB\\NUL", "C:\\SUB\\con.dat", "LPT1:", "prn"}) {
        int h = openFile(name, 1);
        ASSERT_GE(h, 0) << name;
        Result info = call(0x4400, uint16_t(h));
        EXPECT_TRUE(info.regs.dx & 0x80) << name;
        closeHandle(h);
    }
    EXPECT_EQ(openFile("NODIR\\NUL"), -3);
    int h = openFile("NUL", 2);
    EXPECT_EQ(writeHandle(h, "gone"), 4);
    EXPECT_EQ(readHandle(h, 10), "");
    EXPECT_TRUE(call(0x4400, uint16_t(h)).regs.dx & 0x04);
    // Raw mode on a device; refused on a file.
    EXPECT_FALSE(call(0x4401, uint16_t(h), 0, 0x00A0).carry);
    EXPECT_TRUE(call(0x4400, uint16_t(h)).regs.dx & 0x20);
    int f = createFile("F.TXT");
    EXPECT_EQ(call(0x4400, uint16_t(f)).regs.dx & 0xBF, 2) << "a file on drive C";
    EXPECT_EQ(call(0x4401, uint16_t(f), 0, 0x20).ax, 1);
    EXPECT_TRUE(call(0x4400, 1).regs.dx & 0x02) << "standard output is CON";
}

// DOS names are code page 437 and host names UTF-8: a name made in the PC
// is its UTF-8 form on the host and comes back as itself; host names the
// code page cannot show, or that are no UTF-8, get aliases.
TEST_F(Files, NamesBeyondAsciiAreCodePage437InThePcAndUtf8OnTheHost) {
    namespace fs = std::filesystem;
    for (int round = 0; round < 2; ++round) {  // made twice: the second replaces the first
        int h = createFile("C\x90.PRN");
        ASSERT_GE(h, 0) << round;
        EXPECT_EQ(writeHandle(h, round ? "second" : "first"), round ? 6 : 5);
        closeHandle(h);
    }
    EXPECT_EQ(hostRead("C\u00c9.PRN"), "second");
    ASSERT_FALSE(callWithName(0x3900, "\x82t\x82").carry);  // "été", upper-cased as DOS does
    EXPECT_TRUE(fs::is_directory(dir / "\u00c9T\u00c9"));
    hostFile("na\u00efve.txt", "n");  // ï has no capital in code page 437
    hostFile("caf\u00e9.pcx", "c");   // é is shown as É
    hostFile("\u20ac.txt", "e");      // no euro sign in code page 437
    hostFile("C\x90.TXT", "raw");     // not UTF-8
    std::vector<std::string> names = searchNames("*.*", 0x10);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"CAF\x90.PCX", "C~1.TXT", "C\x90.PRN", "NA\x8BVE.TXT", "_~1.TXT",
                                               "\x90T\x90"}));
    int h = openFile("caf\x82.pcx");
    ASSERT_GE(h, 0);
    EXPECT_EQ(readHandle(h, 5), "c");
    closeHandle(h);
    h = openFile("C~1.TXT");
    ASSERT_GE(h, 0);
    EXPECT_EQ(readHandle(h, 5), "raw");
    closeHandle(h);
    EXPECT_FALSE(callWithName(0x3B00, "\x90T\x90").carry);
}

// Host files named like devices are listed under aliases that open them;
// the device names themselves open the devices, every one of them.
TEST_F(Files, HostFilesNamedLikeDevicesGetAliases) {
    const std::vector<std::string> devices = {"CON",  "NUL",  "PRN",  "AUX",  "LPT1", "LPT2",
                                              "LPT3", "COM1", "COM2", "COM3", "COM4", "CLOCK$"};
    for (const std::string& d : devices) hostFile(d + ".PCX", "host " + d);
    std::filesystem::create_directory(dir / "lpt2");
    std::vector<std::string> names = searchNames("*.*", 0x10);
    EXPECT_EQ(names.size(), devices.size() + 1);
    for (const std::string& d : devices) {
        std::string alias = d.substr(0, 6) + "~1.PCX";
        EXPECT_NE(std::find(names.begin(), names.end(), alias), names.end()) << alias;
        int h = openFile(alias);
        ASSERT_GE(h, 0) << alias;
        EXPECT_EQ(readHandle(h, 20), "host " + d) << alias;
        closeHandle(h);
        if (d == "CON") continue;  // the keyboard
        h = openFile(d + ".PCX", 2);
        ASSERT_GE(h, 0) << d;
        EXPECT_TRUE(call(0x4400, uint16_t(h)).regs.dx & 0x80) << d << " is a device";
        if (d != "PRN" && d != "LPT1") {
            // Nothing behind it: at end for reads, every byte taken, as NUL.
            EXPECT_EQ(readHandle(h, 20), "") << d;
            EXPECT_EQ(writeHandle(h, "bytes"), 5) << d;
        }
        closeHandle(h);
    }
    EXPECT_NE(std::find(names.begin(), names.end(), "LPT2~1"), names.end());
    EXPECT_FALSE(callWithName(0x3B00, "LPT2~1").carry);
    EXPECT_EQ(hostRead("COM1.PCX"), "host COM1") << "the host file is untouched";
}

TEST_F(Files, DuplicatedHandlesShareThePosition) {
    hostFile("D.TXT", "abcdef");
    int h = openFile("D.TXT");
    Result d = call(0x4500, uint16_t(h));
    ASSERT_FALSE(d.carry);
    EXPECT_EQ(readHandle(h, 2), "ab");
    EXPECT_EQ(readHandle(d.ax, 2), "cd");
    closeHandle(h);
    EXPECT_EQ(readHandle(d.ax, 2), "ef");
}

TEST_F(Files, TwoEntriesOfOneFileSeeEachOthersWrites) {
    // Positions and sizes are kept per entry between calls; a write through
    // one entry must reach the end, the free space and the reads of the other.
    dos().drive('C')->setFreeSpace(12);
    hostFile("TWO.DAT", "");
    int a = openFile("TWO.DAT", 2);
    int b = openFile("TWO.DAT", 2);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    EXPECT_EQ(writeHandle(a, "abcdef"), 6);
    Result end = call(0x4202, uint16_t(b), 0, 0);
    EXPECT_EQ(end.ax, 6) << "b sees the size a made";
    EXPECT_EQ(writeHandle(b, "ghij"), 4);
    EXPECT_EQ(writeHandle(a, "XY"), 2) << "a goes on at its own position, inside the file";
    EXPECT_EQ(writeHandle(a, "klmnop"), 4) << "a's write crosses b's end: the 2 free bytes and 2 inside";
    EXPECT_EQ(writeHandle(b, "qr"), 2) << "b overwrites a's last bytes: no new space needed";
    EXPECT_EQ(readHandle(b, 10), "") << "b is at the end";
    call(0x4200, uint16_t(b), 0, 0);
    EXPECT_EQ(readHandle(b, 20), "abcdefXYklqr");
    EXPECT_EQ(call(0x4202, uint16_t(b), 0, 0).ax, 12);
    call(0x4200, uint16_t(a), 0, 3);
    EXPECT_EQ(writeHandle(a, ""), 0) << "a truncates";
    EXPECT_EQ(call(0x4202, uint16_t(b), 0, 0).ax, 3) << "b sees the truncation";
    EXPECT_EQ(writeHandle(b, "123456789ABC"), 9) << "the space the truncation gave back";
    closeHandle(a);
    closeHandle(b);
    EXPECT_EQ(hostRead("TWO.DAT"), "abc123456789");
}

}  // namespace
}  // namespace pcbox::test
