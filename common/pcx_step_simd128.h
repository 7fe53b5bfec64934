// The line decoder's step with WebAssembly's 128-bit vectors (the web build,
// compiled with -msimd128): the count bytes of 64 code bytes found, and their
// decoded lengths summed, sixteen bytes an instruction, for the run-by-run
// loop and the counting loop of pcx_expand.cpp.
#pragma once

#include <wasm_simd128.h>

#include <cstddef>
#include <cstdint>

#include "common/pcx.h"

namespace pcsys::detail::simd128 {

// Bytes 0..15 of 00 or FF from bits 0..15 of m.
inline v128_t bytesOfBits(unsigned m) {
    const v128_t word = wasm_i16x8_splat(int16_t(m));
    const v128_t spread = wasm_i8x16_swizzle(word, wasm_i8x16_make(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1));
    const v128_t bits = wasm_u8x16_make(1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128);
    return wasm_i8x16_eq(wasm_v128_and(spread, bits), bits);
}

// FF for each of the 16 bytes at p with both top bits set.
inline v128_t countBytes(v128_t v) {
    // v + v moves bit 6 of each byte to bit 7.
    return wasm_i8x16_lt(wasm_v128_and(v, wasm_i8x16_add(v, v)), wasm_i8x16_splat(0));
}

// A count byte's low six bits, 1 for any other byte.
inline v128_t lengthsOf(v128_t v, v128_t isCount) {
    return wasm_v128_bitselect(wasm_v128_and(v, wasm_i8x16_splat(0x3F)), wasm_i8x16_splat(1), isCount);
}

inline size_t sum16(v128_t sums) {
    const v128_t wide = wasm_u32x4_extadd_pairwise_u16x8(sums);
    return size_t(wasm_u32x4_extract_lane(wide, 0)) + wasm_u32x4_extract_lane(wide, 1) +
           wasm_u32x4_extract_lane(wide, 2) + wasm_u32x4_extract_lane(wide, 3);
}

// As pcxCountMask64(p, bound): the count bytes, and in `bound` every count
// byte's run length and 1 for every other byte.
inline uint64_t countMask64(const uint8_t* p, size_t& bound) {
    uint64_t mask = 0;
    v128_t sums = wasm_i16x8_splat(0);
    for (int k = 0; k < 4; ++k) {
        const v128_t v = wasm_v128_load(p + 16 * k);
        const v128_t isCount = countBytes(v);
        mask |= uint64_t(uint32_t(wasm_i8x16_bitmask(isCount))) << (16 * k);
        sums = wasm_i16x8_add(sums, wasm_u16x8_extadd_pairwise_u8x16(lengthsOf(v, isCount)));
    }
    bound = sum16(sums);
    return mask;
}

// The decoded length of the codes that start among the 64 bytes at p, as the
// counting loop takes it; `carried` as pcxValueMask64's.
inline size_t stepLength(const uint8_t* p, uint64_t& carried) {
    v128_t vs[4], counts[4];
    uint64_t mask = 0;
    for (int k = 0; k < 4; ++k) {
        vs[k] = wasm_v128_load(p + 16 * k);
        counts[k] = countBytes(vs[k]);
        mask |= uint64_t(uint32_t(wasm_i8x16_bitmask(counts[k]))) << (16 * k);
    }
    // A count byte's value gives nothing of its own.
    const uint64_t starts = ~pcxValueMask64(mask, carried);
    v128_t sums = wasm_i16x8_splat(0);
    for (int k = 0; k < 4; ++k) {
        const v128_t given = wasm_v128_and(lengthsOf(vs[k], counts[k]), bytesOfBits(unsigned(starts >> (16 * k))));
        sums = wasm_i16x8_add(sums, wasm_u16x8_extadd_pairwise_u8x16(given));
    }
    return sum16(sums);
}

}  // namespace pcsys::detail::simd128
