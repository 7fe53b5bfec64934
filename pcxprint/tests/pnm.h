// Runs a netpbm reader on a file and parses its raw PBM or PPM output, so
// that tests can check what another program sees in our files.
#pragma once

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace pcxprint::test {

struct Pnm {
    char kind = 0;  // '4' PBM, '6' PPM
    int width = 0, height = 0;
    std::vector<uint8_t> data;
    // PBM: 1 for black; PPM: the pixel as 0xRRGGBB.
    uint32_t pixel(int x, int y) const {
        if (kind == '4') {
            size_t rowBytes = size_t(width + 7) / 8;
            return (data[size_t(y) * rowBytes + size_t(x / 8)] >> (7 - x % 8)) & 1;
        }
        size_t at = (size_t(y) * size_t(width) + size_t(x)) * 3;
        return uint32_t(data[at] << 16 | data[at + 1] << 8 | data[at + 2]);
    }
};

inline bool haveTool(const char* name) {
    std::string cmd = std::string("command -v ") + name + " >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}

// Runs COMMAND and parses its standard output; false when it failed.
inline bool runPnm(const std::string& command, Pnm& out) {
    FILE* p = popen((command + " 2>/dev/null").c_str(), "r");
    if (!p) return false;
    std::vector<uint8_t> all;
    uint8_t buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) all.insert(all.end(), buf, buf + n);
    if (pclose(p) != 0 || all.size() < 2 || all[0] != 'P') return false;
    out.kind = char(all[1]);
    size_t at = 2;
    auto number = [&]() {
        while (at < all.size()) {
            if (all[at] == '#') {
                while (at < all.size() && all[at] != '\n') ++at;
            } else if (isspace(all[at])) {
                ++at;
            } else {
                break;
            }
        }
        int v = 0;
        while (at < all.size() && isdigit(all[at])) v = v * 10 + (all[at++] - '0');
        return v;
    };
    out.width = number();
    out.height = number();
    if (out.kind == '6') number();
    ++at;  // the one blank after the header
    out.data.assign(all.begin() + long(at), all.end());
    return out.kind == '4' || out.kind == '6';
}

}  // namespace pcxprint::test
