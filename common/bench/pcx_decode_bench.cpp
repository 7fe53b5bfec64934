// pcx_decode_bench [busy|noisy|plain|mixed] [ROUNDS] [STEP]: the line decoder alone
// on 3000 lines of 2000 bytes coded in memory, handed over in 16 KiB pieces as
// a file's read buffer gives them, with each main loop this processor runs,
// keeping the lines and then only counting them (as skipped rows are); prints
// decoded megabytes a second and each loop's speed against the plain one.
// busy: the stripes of pcxprint's benchmark picture (solid bytes and noise);
// noisy: random bytes only; plain: no byte needs a run; mixed: runs of 1, 3,
// 20 and 63 bytes in random order. With STEP (a name the processor has, as
// PCBOX_PCX_STEP takes) only that step and the plain one.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/pcx.h"

int main(int argc, char** argv) {
    const std::string kind = argc > 1 ? argv[1] : "busy";
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 20;
    const char* only = argc > 3 ? argv[3] : nullptr;
    if (only && !pcsys::detail::pcxFindChunkExpander(only)) {
        std::fprintf(stderr, "pcx_decode_bench: this processor has no step %s\n", only);
        return 2;
    }
    if ((kind != "busy" && kind != "noisy" && kind != "plain" && kind != "mixed") || rounds < 1) {
        std::fprintf(stderr, "usage: pcx_decode_bench [busy|noisy|plain|mixed] [ROUNDS] [STEP]\n");
        return 2;
    }
    constexpr size_t kLine = 2000, kLines = 3000, kPiece = 16384;
    std::vector<uint8_t> codes, line(kLine);
    uint32_t seed = 1;
    for (size_t y = 0; y < kLines; ++y) {
        for (size_t k = 0; k < kLine && kind == "mixed";) {
            static constexpr size_t kRuns[4] = {1, 3, 20, 63};
            seed = seed * 1664525u + 1013904223u;
            const size_t length = kRuns[seed >> 30];
            for (size_t i = 0; i < length && k < kLine; ++i) line[k++] = uint8_t(seed >> 12);
        }
        for (size_t k = 0; k < kLine && kind != "mixed"; ++k) {
            seed = seed * 1664525u + 1013904223u;
            const uint8_t random = uint8_t(seed >> 24);
            const size_t band = (k + y / 8) % 24;
            if (kind == "busy") line[k] = band < 6 ? 0x00 : band < 12 ? 0xFF : random;
            else if (kind == "noisy") line[k] = random;
            else line[k] = uint8_t(k % 0xC0);
        }
        pcsys::encodePcxLine(line, codes);
    }
    size_t runs = 0;
    for (size_t at = 0; at < codes.size();) {
        pcsys::PcxCode c = pcsys::decodePcxCode(codes.data() + at, codes.size() - at);
        runs += c.used == 2;
        at += c.used;
    }
    std::printf("%s: %zu code bytes, %zu runs, %zu lines of %zu bytes\n", kind.c_str(), codes.size(), runs, kLines,
                kLine);
    // Each main loop the processor runs, in turn round by round (the machine
    // may be shared), the best round of each; kept lines, then counted ones.
    std::vector<pcsys::detail::PcxChunkExpander> expanders;
    for (const auto& e : pcsys::detail::pcxChunkExpanders())
        if (!only || e.name == std::string(only) || &e == &pcsys::detail::pcxChunkExpanders().back())
            expanders.push_back(e);
    for (const bool keep : {true, false}) {
        std::vector<double> best(expanders.size(), 1e30);
        std::vector<uint64_t> check(expanders.size(), 0);
        for (int r = 0; r < rounds; ++r)
            for (size_t e = 0; e < expanders.size(); ++e) {
                pcsys::detail::pcxUseChunkExpander(expanders[e]);
                auto start = std::chrono::steady_clock::now();
                pcsys::PcxLineDecoder decoder(kLine, pcsys::PcxRunAtLineEnd::Ends);
                size_t at = 0;
                uint64_t sum = 0;
                for (size_t y = 0; y < kLines; ++y) {
                    decoder.startLine(keep ? line.data() : nullptr, keep ? kLine : 0);
                    while (!decoder.lineDone() && at < codes.size())
                        at += decoder.decode(codes.data() + at, std::min(kPiece - at % kPiece, codes.size() - at));
                    if (keep)
                        for (size_t k = 0; k < kLine; k += 61) sum = sum * 31 + line[k];
                    sum = sum * 31 + at;
                }
                best[e] =
                    std::min(best[e], std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
                check[e] = sum;
            }
        std::printf(" %s:\n", keep ? "kept" : "counted");
        for (size_t e = 0; e < expanders.size(); ++e)
            std::printf("  %-12s best of %d: %6.2f ms, %6.0f MB/s decoded, %.2fx the last%s\n", expanders[e].name,
                        rounds, best[e] * 1e3, double(kLine * kLines) / best[e] / 1e6, best.back() / best[e],
                        check[e] == check.back() ? "" : " (DIFFERENT LINES)");
    }
    return 0;
}
