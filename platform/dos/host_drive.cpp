#include "platform/dos/host_drive.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <map>
#include <set>
#include <system_error>

#include "platform/dos/devices.h"
#include "platform/dos/dos_path.h"
#include "platform/text/cp437.h"

namespace pcbox {

namespace fs = std::filesystem;

HostDrive::HostDrive(char letter, fs::path root) : letter_(letter), root_(std::move(root)) {
    std::error_code ec;
    canonicalRoot_ = fs::canonical(root_, ec);
    if (ec) canonicalRoot_ = fs::absolute(root_, ec);
    if (ec) canonicalRoot_ = root_;
}

bool hostNameFits(const std::string& hostName, std::string& canonical) {
    // Host names are UTF-8, DOS's are code page 437: a name fits when every
    // character has its code there and the code page 437 form is 8.3.
    std::string name;
    if (!utf8TextToCp437(hostName, name)) return false;
    if (name.empty() || name.size() > 12 || name.front() == '.') return false;
    size_t dot = name.find('.');
    std::string base = name.substr(0, dot);
    std::string ext = dot == std::string::npos ? "" : name.substr(dot + 1);
    if (base.empty() || base.size() > 8 || ext.size() > 3 || ext.find('.') != std::string::npos) return false;
    if (dot != std::string::npos && ext.empty()) return false;  // "NAME." would not come back as itself
    for (unsigned char c : name)
        if (c != '.' && !dos::validNameCharacter(c)) return false;
    canonical.clear();
    for (unsigned char c : name) canonical.push_back(static_cast<char>(dos::upperCase(c)));
    // A file named like a device ("CON.PCX") would open the device: it gets an alias.
    return devices::byName(canonical) == DeviceKind::None;
}

std::string hostNameOf(const std::string& dosName) { return cp437TextToUtf8(dosName); }

namespace {

// The characters of a host name that may stand in an alias, upper-cased.
std::string aliasCharacters(std::string_view s) {
    std::string r;
    for (unsigned char c : s)
        if (c != '.' && c < 0x80 && dos::validNameCharacter(c)) r.push_back(static_cast<char>(std::toupper(c)));
    return r;
}

void packTime(std::time_t t, uint16_t& time, uint16_t& date) {
    std::tm tm{};
    localtime_r(&t, &tm);
    int year = std::clamp(tm.tm_year + 1900, 1980, 2107);
    date = uint16_t(((year - 1980) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
    time = uint16_t((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
}

}  // namespace

namespace {

// Whether the canonical path `real` lies in the canonical directory `root`.
bool within(const fs::path& root, const fs::path& real) {
    auto r = root.begin();
    auto p = real.begin();
    for (; r != root.end(); ++r, ++p) {
        if (r->empty()) continue;  // a trailing separator of the root
        if (p == real.end() || *p != *r) return false;
    }
    return true;
}

fs::path canonicalOrAbsolute(const fs::path& p) {
    std::error_code ec;
    fs::path c = fs::canonical(p, ec);
    if (!ec) return c;
    c = fs::absolute(p, ec);
    return ec ? p : c;
}

// Whether what `fd` has open lies in `root`: the kernel's own name for it
// where /proc shows one; else a canonical path inside the root that leads
// to the very same file.
bool openedWithin(const fs::path& root, int fd, const fs::path& openedAs) {
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    std::error_code ec;
    fs::path real = fs::read_symlink(link, ec);
    if (!ec) return real.is_absolute() && within(root, real);
    struct stat opened {
    }, named{};
    fs::path canonical = fs::canonical(openedAs, ec);
    if (ec || !within(root, canonical) || ::fstat(fd, &opened) != 0 || ::stat(canonical.c_str(), &named) != 0)
        return false;
    return opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

int openDirectoryWithin(const fs::path& root, const fs::path& dir) {
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return -1;
    if (!openedWithin(root, fd, dir)) {
        ::close(fd);
        errno = EACCES;
        return -1;
    }
    return fd;
}

}  // namespace

int openInside(const fs::path& rootPath, const fs::path& path, int flags, unsigned mode) {
    const fs::path root = canonicalOrAbsolute(rootPath);
    const int access = flags & O_ACCMODE;
    int dir = openDirectoryWithin(root, path.parent_path());
    if (dir < 0) return -1;
    const std::string name = path.filename().string();
    int fd = -1;
    if (!(flags & O_EXCL)) {
        // Non-blocking, so that a FIFO or device put there opens at once and is refused.
        fd = ::openat(dir, name.c_str(), access | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        if (fd >= 0) {
            struct stat st {};
            if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !openedWithin(root, fd, path)) {
                ::close(fd);
                ::close(dir);
                errno = EACCES;
                return -1;
            }
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
            if ((flags & O_TRUNC) && ::ftruncate(fd, 0) != 0) {
                int e = errno;
                ::close(fd);
                ::close(dir);
                errno = e;
                return -1;
            }
        }
    }
    if (fd < 0 && (flags & O_CREAT) && ((flags & O_EXCL) || errno == ENOENT)) {
        // A new file in the directory checked above; a name that is a
        // dangling link is not followed.
        fd = ::openat(dir, name.c_str(), access | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, mode_t(mode));
    }
    int e = errno;
    ::close(dir);
    errno = e;
    return fd;
}

bool HostDrive::insideRoot(const fs::path& hostPath) const {
    std::error_code ec;
    fs::path real = fs::weakly_canonical(hostPath, ec);
    if (ec) return false;
    return within(canonicalRoot_, real);
}

int HostDrive::openFile(const fs::path& hostPath, int flags, unsigned mode) const {
    return openInside(canonicalRoot_, hostPath, flags, mode);
}

int HostDrive::openDirectory(const fs::path& hostDirectory) const {
    return openDirectoryWithin(canonicalRoot_, hostDirectory);
}

int HostDrive::list(const std::vector<std::string>& dir, std::vector<DirEntry>& out) const {
    out.clear();
    fs::path host;
    if (int e = hostDirectory(dir, host)) return e;
    return listHost(host, !dir.empty(), out);
}

namespace {
// A host folder read through a descriptor already checked to lie inside the
// drive, so that a link swapped in for it reads nothing of elsewhere.
class HostFolder {
public:
    explicit HostFolder(int fd) : stream_(fd >= 0 ? ::fdopendir(fd) : nullptr) {
        if (fd >= 0 && !stream_) ::close(fd);
    }
    ~HostFolder() {
        if (stream_) ::closedir(stream_);
    }
    HostFolder(const HostFolder&) = delete;
    HostFolder& operator=(const HostFolder&) = delete;
    bool open() const { return stream_ != nullptr; }
    int fd() const { return ::dirfd(stream_); }
    // The names that `keep` takes, "." and ".." never, in byte order.
    template <class Keep>
    std::vector<std::string> names(Keep keep) {
        std::vector<std::string> out;
        while (dirent* d = ::readdir(stream_)) {
            std::string name = d->d_name;
            if (name != "." && name != ".." && keep(name)) out.push_back(std::move(name));
        }
        std::sort(out.begin(), out.end());
        return out;
    }

private:
    DIR* stream_;
};
}  // namespace

int HostDrive::listHost(const fs::path& host, bool belowRoot, std::vector<DirEntry>& out) const {
    out.clear();
    HostFolder folder(openDirectory(host));
    if (!folder.open()) return dos::kErrorPathNotFound;
    const int dirFd = folder.fd();
    const std::vector<std::string> names = folder.names([](const std::string&) { return true; });

    struct Pending {
        std::string host;
        DirEntry entry;
        bool fits;
    };
    std::vector<Pending> found;
    std::set<std::string> taken;
    for (const std::string& name : names) {
        Pending pending;
        pending.host = name;
        if (!describeHostEntry(dirFd, host, name, pending.entry)) continue;
        DirEntry& e = pending.entry;
        std::string canonical;
        pending.fits = hostNameFits(name, canonical) && !taken.count(canonical);
        if (pending.fits) {
            e.dosName = canonical;
            taken.insert(canonical);
        }
        found.push_back(std::move(pending));
    }
    // Aliases in host name order, so the same folder gives the same aliases.
    // Names whose bases agree in their first six characters try the same
    // aliases in the same order, so each group goes on from the number its
    // last alias took: a folder of thousands of such names takes no
    // quadratic time.
    std::map<std::string, int> nextNumber;
    for (Pending& p : found) {
        if (p.fits) continue;
        std::string stem = p.host;
        size_t lastDot = stem.rfind('.');
        std::string ext;
        if (lastDot != std::string::npos && lastDot > 0) {
            ext = aliasCharacters(stem.substr(lastDot + 1)).substr(0, 3);
            stem = stem.substr(0, lastDot);
        }
        std::string basis = aliasCharacters(stem);
        if (basis.empty()) basis = "_";
        int& next = nextNumber.try_emplace(basis.substr(0, 6) + "." + ext, 1).first->second;
        for (; next < 1000000; ++next) {
            std::string suffix = "~" + std::to_string(next);
            std::string candidate = basis.substr(0, 8 - suffix.size()) + suffix;
            if (!ext.empty()) candidate += "." + ext;
            if (!taken.count(candidate)) {
                p.entry.dosName = candidate;
                taken.insert(candidate);
                break;
            }
        }
    }
    // A name left without an alias (every number taken) cannot be shown.
    for (Pending& p : found)
        if (!p.entry.dosName.empty()) out.push_back(std::move(p.entry));
    std::sort(out.begin(), out.end(), [](const DirEntry& a, const DirEntry& b) { return a.dosName < b.dosName; });
    if (belowRoot) {
        DirEntry dot;
        dot.dosName = ".";
        dot.attributes = attr::kDirectory;
        struct stat st {};
        if (::fstat(dirFd, &st) == 0) packTime(st.st_mtime, dot.time, dot.date);
        DirEntry dotdot = dot;
        dotdot.dosName = "..";
        out.insert(out.begin(), {dot, dotdot});
    }
    return 0;
}

bool HostDrive::describeHostEntry(int dirFd, const fs::path& host, const std::string& name, DirEntry& e) const {
    struct stat st {};
    if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
    if (S_ISLNK(st.st_mode)) {
        if (!insideRoot(host / name)) return false;  // a link that leads out of the drive
        if (::fstatat(dirFd, name.c_str(), &st, 0) != 0) return false;
    }
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return false;
    e.hostName = name;
    if (S_ISDIR(st.st_mode)) {
        e.attributes = attr::kDirectory;
    } else {
        e.attributes = attr::kArchive;
        if (!(st.st_mode & S_IWUSR)) e.attributes |= attr::kReadOnly;
        e.size = st.st_size > 0xFFFFFFFFLL ? 0xFFFFFFFFu : uint32_t(st.st_size);
    }
    if (name.front() == '.') e.attributes |= attr::kHidden;
    packTime(st.st_mtime, e.time, e.date);
    return true;
}

namespace {
// Whether host name `name` can stand as itself for the canonical DOS name
// `dosName`; a cheap test first, since a folder may hold many thousands.
bool isAscii(const std::string& s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return (unsigned char)c < 0x80; });
}

bool fitsAs(const std::string& name, const std::string& dosName) {
    if (isAscii(name) &&
        (name.size() != dosName.size() || !std::equal(name.begin(), name.end(), dosName.begin(), [](char a, char b) {
             return std::toupper((unsigned char)a) == (unsigned char)b;
         })))
        return false;
    std::string canonical;
    return hostNameFits(name, canonical) && canonical == dosName;
}
}  // namespace

int HostDrive::lookupHost(const fs::path& host, bool belowRoot, const std::string& dosName, DirEntry& entry) const {
    // An alias depends on every name of the folder: those are found in the
    // listing. Any other DOS name belongs to the first host name, in the
    // listing's order, that DOS shows and whose 8.3 form it is; so only
    // those names are looked at.
    if (dosName.find('~') != std::string::npos || dosName == "." || dosName == "..") {
        std::vector<DirEntry> entries;
        if (int e = listHost(host, belowRoot, entries)) return e;
        for (const DirEntry& d : entries)
            if (d.dosName == dosName) {
                entry = d;
                return 0;
            }
        return dos::kErrorFileNotFound;
    }
    HostFolder folder(openDirectory(host));
    if (!folder.open()) return dos::kErrorPathNotFound;
    const int dirFd = folder.fd();
    // The name itself, in capitals, comes first in that order whenever it is
    // there (capitals sort before small letters and before any UTF-8
    // sequence), so an existing file is found without reading the folder.
    if (isAscii(dosName) && fitsAs(dosName, dosName)) {
        DirEntry found;
        if (describeHostEntry(dirFd, host, dosName, found)) {
            found.dosName = dosName;
            entry = std::move(found);
            return 0;
        }
    }
    for (const std::string& name : folder.names([&](const std::string& n) { return fitsAs(n, dosName); })) {
        DirEntry found;
        if (!describeHostEntry(dirFd, host, name, found)) continue;
        found.dosName = dosName;
        entry = std::move(found);
        return 0;
    }
    return dos::kErrorFileNotFound;
}

int HostDrive::hostDirectory(const std::vector<std::string>& dir, fs::path& out) const {
    // One walk from the root, each level looked up once, so that names match
    // without regard to case and by alias, and never leave the root; the
    // work grows with the path's length alone, even through a link back to
    // a directory above.
    fs::path host = root_;
    for (size_t level = 0; level < dir.size(); ++level) {
        DirEntry found;
        if (dir[level] == "." || dir[level] == ".." || lookupHost(host, level > 0, dir[level], found) != 0 ||
            !(found.attributes & attr::kDirectory))
            return dos::kErrorPathNotFound;
        host /= found.hostName;
    }
    std::error_code ec;
    if (!fs::is_directory(host, ec)) return dos::kErrorPathNotFound;
    out = host;
    return 0;
}

int HostDrive::find(const std::vector<std::string>& dir, const std::string& name, DirEntry& entry,
                    fs::path& hostPath) const {
    fs::path host;
    if (int e = hostDirectory(dir, host)) return e;
    if (name == "." || name == "..") return dos::kErrorFileNotFound;
    if (int e = lookupHost(host, !dir.empty(), name, entry)) return e;
    hostPath = host / entry.hostName;
    return 0;
}

uint64_t HostDrive::claimSpace(uint64_t growth) {
    if (!freeSpace_) return growth;
    uint64_t granted = std::min(growth, *freeSpace_);
    *freeSpace_ -= granted;
    return granted;
}

void HostDrive::releaseSpace(uint64_t bytes) {
    if (freeSpace_) *freeSpace_ += bytes;
}

uint64_t HostDrive::availableBytes() const {
    if (freeSpace_) return *freeSpace_;
    struct statvfs vfs {};
    if (::statvfs(root_.c_str(), &vfs) != 0) return 0;
    return uint64_t(vfs.f_bavail) * vfs.f_frsize;
}

uint64_t HostDrive::totalBytes() const {
    struct statvfs vfs {};
    if (::statvfs(root_.c_str(), &vfs) != 0) return availableBytes();
    return std::max<uint64_t>(uint64_t(vfs.f_blocks) * vfs.f_frsize, availableBytes());
}

}  // namespace pcbox
