#include "platform/dos/host_drive.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <cctype>
#include <ctime>
#include <set>
#include <system_error>

#include "platform/dos/dos_path.h"

namespace pcbox {

namespace fs = std::filesystem;

HostDrive::HostDrive(char letter, fs::path root) : letter_(letter), root_(std::move(root)) {
    std::error_code ec;
    canonicalRoot_ = fs::canonical(root_, ec);
    if (ec) canonicalRoot_ = fs::absolute(root_);
}

bool hostNameFits(const std::string& hostName, std::string& canonical) {
    if (hostName.empty() || hostName.size() > 12 || hostName.front() == '.') return false;
    size_t dot = hostName.find('.');
    std::string base = hostName.substr(0, dot);
    std::string ext = dot == std::string::npos ? "" : hostName.substr(dot + 1);
    if (base.empty() || base.size() > 8 || ext.size() > 3 || ext.find('.') != std::string::npos) return false;
    if (dot != std::string::npos && ext.empty()) return false;  // "NAME." would not come back as itself
    for (unsigned char c : hostName)
        if (c != '.' && (!dos::validNameCharacter(c) || c >= 0x80)) return false;
    canonical.clear();
    for (unsigned char c : hostName) canonical.push_back(static_cast<char>(std::toupper(c)));
    return true;
}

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

bool HostDrive::insideRoot(const fs::path& hostPath) const {
    std::error_code ec;
    fs::path real = fs::weakly_canonical(hostPath, ec);
    if (ec) return false;
    auto r = canonicalRoot_.begin();
    auto p = real.begin();
    for (; r != canonicalRoot_.end(); ++r, ++p) {
        if (r->empty()) continue;  // a trailing separator of the root
        if (p == real.end() || *p != *r) return false;
    }
    return true;
}

int HostDrive::list(const std::vector<std::string>& dir, std::vector<DirEntry>& out) const {
    out.clear();
    fs::path host;
    if (int e = hostDirectory(dir, host)) return e;
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(host, ec), end; !ec && it != end; it.increment(ec))
        names.push_back(it->path().filename().string());
    if (ec) return dos::kErrorPathNotFound;
    std::sort(names.begin(), names.end());

    struct Pending {
        std::string host;
        DirEntry entry;
        bool fits;
    };
    std::vector<Pending> found;
    std::set<std::string> taken;
    for (const std::string& name : names) {
        fs::path p = host / name;
        if (!insideRoot(p)) continue;  // a link that leads out of the drive
        struct stat st{};
        if (::stat(p.c_str(), &st) != 0) continue;
        if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) continue;
        Pending pending;
        pending.host = name;
        DirEntry& e = pending.entry;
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
        std::string canonical;
        pending.fits = hostNameFits(name, canonical) && !taken.count(canonical);
        if (pending.fits) {
            e.dosName = canonical;
            taken.insert(canonical);
        }
        found.push_back(std::move(pending));
    }
    // Aliases in host name order, so the same folder gives the same aliases.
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
        for (int n = 1; n < 1000000; ++n) {
            std::string suffix = "~" + std::to_string(n);
            std::string candidate = basis.substr(0, 8 - suffix.size()) + suffix;
            if (!ext.empty()) candidate += "." + ext;
            if (!taken.count(candidate)) {
                p.entry.dosName = candidate;
                taken.insert(candidate);
                break;
            }
        }
    }
    for (Pending& p : found) out.push_back(std::move(p.entry));
    std::sort(out.begin(), out.end(), [](const DirEntry& a, const DirEntry& b) { return a.dosName < b.dosName; });
    if (!dir.empty()) {
        DirEntry dot;
        dot.dosName = ".";
        dot.attributes = attr::kDirectory;
        struct stat st{};
        if (::stat(host.c_str(), &st) == 0) packTime(st.st_mtime, dot.time, dot.date);
        DirEntry dotdot = dot;
        dotdot.dosName = "..";
        out.insert(out.begin(), {dot, dotdot});
    }
    return 0;
}

int HostDrive::hostDirectory(const std::vector<std::string>& dir, fs::path& out) const {
    fs::path host = root_;
    std::vector<std::string> walked;
    for (const std::string& component : dir) {
        std::vector<DirEntry> entries;
        // Walk one level at a time through listings, so that names match
        // without regard to case and by alias, and never leave the root.
        if (int e = list(walked, entries)) return e;
        auto it = std::find_if(entries.begin(), entries.end(), [&](const DirEntry& d) {
            return d.dosName == component && (d.attributes & attr::kDirectory) && d.dosName != "." &&
                   d.dosName != "..";
        });
        if (it == entries.end()) return dos::kErrorPathNotFound;
        host /= it->hostName;
        walked.push_back(component);
    }
    std::error_code ec;
    if (!fs::is_directory(host, ec)) return dos::kErrorPathNotFound;
    out = host;
    return 0;
}

int HostDrive::find(const std::vector<std::string>& dir, const std::string& name, DirEntry& entry,
                    fs::path& hostPath) const {
    std::vector<DirEntry> entries;
    if (int e = list(dir, entries)) return e;
    for (const DirEntry& d : entries) {
        if (d.dosName != name || d.dosName == "." || d.dosName == "..") continue;
        fs::path host;
        if (int e = hostDirectory(dir, host)) return e;
        entry = d;
        hostPath = host / d.hostName;
        return 0;
    }
    return dos::kErrorFileNotFound;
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
    struct statvfs vfs{};
    if (::statvfs(root_.c_str(), &vfs) != 0) return 0;
    return uint64_t(vfs.f_bavail) * vfs.f_frsize;
}

uint64_t HostDrive::totalBytes() const {
    struct statvfs vfs{};
    if (::statvfs(root_.c_str(), &vfs) != 0) return availableBytes();
    return std::max<uint64_t>(uint64_t(vfs.f_blocks) * vfs.f_frsize, availableBytes());
}

}  // namespace pcbox
