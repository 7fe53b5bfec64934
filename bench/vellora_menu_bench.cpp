// Builds vellora's thumbnail menu from nine pictures in the virtual PC,
// headless, and reports the time and the process's peak memory.
//
//   vellora_menu_bench make DIR ega|busy|photo|noisy [HEIGHT]   nine pictures into DIR
//   vellora_menu_bench run DIR                       the menu build; prints
//                                                    "seconds=S peak_kib=K"
//   vellora_menu_bench dump DIR OUT [TIMES]          the menu build, then its
//                                                    screen dumped TIMES times
//                                                    (default 50) into OUT; prints
//                                                    "dump_ms=M" a dump
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/host/dump.h"
#include "platform/host/session.h"
#include "toolkit/tests/pcx_picture_builder.h"
#include "vellora/vellora.h"

namespace {

namespace fs = std::filesystem;
using pctoolkit::test::PictureLayout;

int makePictures(const fs::path& dir, const std::string& kind, int height) {
    fs::create_directories(dir);
    for (int n = 1; n <= 9; ++n) {
        PictureLayout layout;
        if (kind == "ega") {
            // A drawing: rings over four colour columns, areas of one colour.
            layout.width = 640;
            layout.height = 350;
            layout.pixel = [n](int x, int y) {
                int dx = x - 320, dy = y - 175;
                return uint8_t(((dx * dx + 3 * dy * dy) / (9000 + 1000 * n) + (x / 160) * 4 + y / 88 + n) & 15);
            };
        } else if (kind == "busy") {
            // A screen that changes colour every few pixels: worse than raw under the run-length code.
            layout.width = 640;
            layout.height = 350;
            layout.pixel = [n](int x, int y) { return uint8_t(((x / (4 + n)) + (y / 7) * 3 + n) & 15); };
        } else if (kind == "photo") {
            // A large 256-colour picture with its palette at the end.
            layout.width = 4000;
            layout.height = height > 0 ? height : 3000;
            layout.planes = 1;
            layout.bitsPerPixel = 8;
            layout.vgaPalette = true;
            layout.pixel = [n](int x, int y) { return uint8_t(((x >> 3) * 7 + (y >> 3) * 13 + n * 31) & 0xFF); };
            layout.trailerPalette = [](uint8_t* p) {
                for (int v = 0; v < 256; ++v) {
                    p[3 * v] = uint8_t(v);
                    p[3 * v + 1] = uint8_t((v * 3) & 0xFF);
                    p[3 * v + 2] = uint8_t(255 - v);
                }
            };
        } else if (kind == "noisy") {
            // A photograph's worth of noise: every pixel its own value, so the
            // code is about as large as the pixels (a quarter of them need a
            // count byte), the case where decoding costs most.
            layout.width = 4000;
            layout.height = height > 0 ? height : 3000;
            layout.planes = 1;
            layout.bitsPerPixel = 8;
            layout.vgaPalette = true;
            layout.pixel = [n](int x, int y) {
                uint32_t h = uint32_t(x) * 0x9E3779B1u ^ uint32_t(y) * 0x85EBCA77u ^ uint32_t(n) * 0xC2B2AE3Du;
                h ^= h >> 15;
                h *= 0x2C1B3C6Du;
                h ^= h >> 12;
                return uint8_t(h);
            };
            layout.trailerPalette = [](uint8_t* p) {
                for (int v = 0; v < 256; ++v) {
                    p[3 * v] = uint8_t(v);
                    p[3 * v + 1] = uint8_t((v * 7) & 0xFF);
                    p[3 * v + 2] = uint8_t(255 - v);
                }
            };
        } else {
            std::fprintf(stderr, "vellora_menu_bench: unknown picture kind '%s'\n", kind.c_str());
            return 2;
        }
        std::vector<uint8_t> bytes = pctoolkit::test::buildPcx(layout);
        char name[16];
        std::snprintf(name, sizeof name, "PIC%d.PCX", n);
        std::ofstream out(dir / name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        if (!out) {
            std::fprintf(stderr, "vellora_menu_bench: cannot write %s\n", (dir / name).c_str());
            return 1;
        }
    }
    return 0;
}

int runMenu(const fs::path& dir, const fs::path& dumps = {}, int times = 0) {
    // Slot k takes the k-th file: k - 1 Downs, then SPACE; ENTER in slot 9.
    std::string keys;
    for (int k = 1; k <= 9; ++k) {
        for (int d = 1; d < k; ++d) keys += "{Down}";
        keys += k < 9 ? "{Space}" : "{Enter}";
    }
    pcbox::SessionOptions options;
    options.display = pcbox::DisplayChoice::Headless;
    options.drives = {{'C', dir}};
    options.keys = keys;
    pcbox::Session session(options);
    auto start = std::chrono::steady_clock::now();
    int status = session.runProgram(vellora::program(), "");
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (status != pcbox::Session::kKeysExhaustedStatus) {
        std::fprintf(stderr, "vellora_menu_bench: vellora ended with status %d before the menu waited\n", status);
        return 1;
    }
    if (times > 0) {
        // The dump alone, as the end of a run makes it, the best of TIMES.
        double best = 1e30;
        for (int i = 0; i < times; ++i) {
            std::string error;
            auto at = std::chrono::steady_clock::now();
            if (!pcbox::writeScreenDump(session.machine(), dumps, "bench", error)) {
                std::fprintf(stderr, "vellora_menu_bench: %s\n", error.c_str());
                return 1;
            }
            best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - at).count());
        }
        std::printf("dump_ms=%.3f\n", best * 1e3);
        return 0;
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("seconds=%.4f peak_kib=%ld\n", seconds, usage.ru_maxrss);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string verb = argc > 1 ? argv[1] : "";
    if (verb == "make" && argc >= 4) return makePictures(argv[2], argv[3], argc > 4 ? std::atoi(argv[4]) : 0);
    if (verb == "run" && argc == 3) return runMenu(argv[2]);
    if (verb == "dump" && (argc == 4 || argc == 5))
        return runMenu(argv[2], argv[3], argc == 5 ? std::atoi(argv[4]) : 50);
    std::fprintf(stderr,
                 "usage: vellora_menu_bench make DIR ega|busy|photo|noisy [HEIGHT] | run DIR | dump DIR OUT [TIMES]\n");
    return 2;
}
