// A host folder mounted as a DOS drive: listings in name order with 8.3
// names (short aliases for host names that do not fit), case-insensitive
// lookup, and the faults a test can switch on (full, write-protected, not ready).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace pcbox {

namespace attr {
inline constexpr uint8_t kReadOnly = 0x01;
inline constexpr uint8_t kHidden = 0x02;
inline constexpr uint8_t kSystem = 0x04;
inline constexpr uint8_t kLabel = 0x08;
inline constexpr uint8_t kDirectory = 0x10;
inline constexpr uint8_t kArchive = 0x20;
}  // namespace attr

struct DirEntry {
    std::string dosName;  // canonical 8.3 ("PIC.PCX", "LONGNA~1.PCX")
    std::string hostName;
    uint8_t attributes = 0;
    uint32_t size = 0;
    uint16_t time = 0, date = 0;  // DOS packed forms
};

class HostDrive {
public:
    // The caller has checked that root is a directory.
    HostDrive(char letter, std::filesystem::path root);

    char letter() const { return letter_; }
    const std::filesystem::path& root() const { return root_; }

    // Fault controls. A free-space limit counts down as files grow.
    void setFreeSpace(std::optional<uint64_t> bytes) { freeSpace_ = bytes; }
    std::optional<uint64_t> freeSpace() const { return freeSpace_; }
    void setWriteProtected(bool on) { writeProtected_ = on; }
    bool writeProtected() const { return writeProtected_; }
    void setNotReady(bool on) { notReady_ = on; }
    bool notReady() const { return notReady_; }

    // The current directory as canonical names from the root.
    const std::vector<std::string>& currentDirectory() const { return current_; }
    void setCurrentDirectory(std::vector<std::string> dir) { current_ = std::move(dir); }

    // The host folder of a DOS directory; 0 or 3 (path not found).
    int hostDirectory(const std::vector<std::string>& dir, std::filesystem::path& out) const;
    // Every entry of a DOS directory in name order ("." and ".." first below
    // the root); 0 or 3.
    int list(const std::vector<std::string>& dir, std::vector<DirEntry>& out) const;
    // One entry by its canonical name (or alias); 0, 2 (not there) or 3.
    int find(const std::vector<std::string>& dir, const std::string& name, DirEntry& entry,
             std::filesystem::path& hostPath) const;

    // How many of `growth` new bytes the disk still takes; takes them.
    uint64_t claimSpace(uint64_t growth);
    // Gives back space from a file that shrank or was deleted.
    void releaseSpace(uint64_t bytes);
    // Free bytes as DOS reports them (the limit, or the host's).
    uint64_t availableBytes() const;
    uint64_t totalBytes() const;

    // Bumped by every change DOS makes, so cached listings know they are old.
    uint32_t generation() const { return generation_; }
    void changed() { ++generation_; }

    // Whether a host path stays inside the drive once links are followed.
    bool insideRoot(const std::filesystem::path& hostPath) const;

    // Host opens that never lead out of the drive, even when a link is
    // swapped in after the listing found the name: what was opened is
    // checked before it is used. -1 with errno set on failure (EACCES for
    // something outside the drive or not a plain file).
    // A file by its host path, with openInside's flags.
    int openFile(const std::filesystem::path& hostPath, int flags, unsigned mode = 0666) const;
    // A directory of the drive, for the *at calls.
    int openDirectory(const std::filesystem::path& hostDirectory) const;

private:
    // The entries of a host folder already resolved ("." and ".." too below the root).
    int listHost(const std::filesystem::path& host, bool belowRoot, std::vector<DirEntry>& out) const;
    // One entry of a host folder by its DOS name, without listing the whole
    // folder where the name is not an alias; 0, 2 (not there) or 3.
    int lookupHost(const std::filesystem::path& host, bool belowRoot, const std::string& dosName,
                   DirEntry& entry) const;
    // The entry for host name `name` in the folder open as dirFd; false for
    // what DOS does not show (neither file nor folder, a link out of the drive).
    bool describeHostEntry(int dirFd, const std::filesystem::path& host, const std::string& name,
                           DirEntry& entry) const;

    char letter_;
    std::filesystem::path root_;
    std::filesystem::path canonicalRoot_;
    std::vector<std::string> current_;
    std::optional<uint64_t> freeSpace_;
    bool writeProtected_ = false;
    bool notReady_ = false;
    uint32_t generation_ = 0;
};

// Opens the regular file at `path` as O_RDONLY, O_WRONLY or O_RDWR say,
// following links only where they stay inside the directory `root`. With
// O_CREAT a missing file is made in the parent directory (never through a
// link); with O_EXCL it must be missing; with O_TRUNC an existing file is
// emptied, but only once it is known to lie inside. -1 with errno on failure.
int openInside(const std::filesystem::path& root, const std::filesystem::path& path, int flags, unsigned mode = 0666);

// The 8.3 alias basis rules, exposed for tests: whether a host name (UTF-8)
// fits 8.3 as it stands (once in code page 437 and upper-cased) and names no
// device, and its canonical form if so.
bool hostNameFits(const std::string& hostName, std::string& canonical);
// The host (UTF-8) name DOS makes a new file or directory under.
std::string hostNameOf(const std::string& dosName);

}  // namespace pcbox
