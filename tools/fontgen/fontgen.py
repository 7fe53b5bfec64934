#!/usr/bin/env python3
"""Builds platform/video/font_8x14.cpp, the 8x14 screen font in code page 437 order.

The glyphs come from a PSF console font (PSF1 or PSF2) through its Unicode
table: each code page 437 character is looked up by the Unicode character it
shows as. The few characters the console font lacks are drawn below.

Usage: tools/fontgen/fontgen.py [FONT.psf.gz] [OUTPUT.cpp]
Defaults: /usr/share/consolefonts/Uni2-VGA14.psf.gz (Debian's console-setup-linux)
and platform/video/font_8x14.cpp beside this script's repository.
"""

import gzip
import os
import struct
import sys

HEIGHT = 14

# Code page 437 as the screen shows it: 00h-1Fh and 7Fh are graphic symbols.
CONTROL_SYMBOLS = [
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
]


def cp437_unicode(code):
    if code < 0x20:
        return CONTROL_SYMBOLS[code]
    if code == 0x7F:
        return 0x2302
    return ord(bytes([code]).decode("cp437"))


# Glyphs drawn here: '#' a lit pixel, '.' a dark one, 14 rows of 8.
def art(*rows):
    rows = list(rows) + ["........"] * (HEIGHT - len(rows))
    assert len(rows) == HEIGHT and all(len(r) == 8 for r in rows), rows
    return bytes(int(r.replace("#", "1").replace(".", "0"), 2) for r in rows)


DRAWN = {
    0x10: art("........", "........", "#.......", "##......", "###.....", "#####...",
              "#######.", "#####...", "###.....", "##......", "#......."),
    0x11: art("........", "........", "......#.", ".....##.", "....###.", "..#####.",
              "#######.", "..#####.", "....###.", ".....##.", "......#."),
    0x9E: art("........", "........", "#####...", "##..##..", "##..##..", "#####...",
              "##...#..", "##..####", "##...#..", "##...#..", "##...##."),
    0xA9: art("........", "........", "........", "........", "........", "........",
              "........", "#######.", "##......", "##......", "##......"),
    0xEC: art("........", "........", "........", "........", "........", ".##..##.",
              "#..##..#", "#..##..#", ".##..##."),
    0xEF: art("........", "........", "........", "..###...", ".##.##..", "##...##.",
              "##...##.", "##...##.", "##...##.", "##...##.", "##...##."),
    0xF0: art("........", "........", "........", "........", "#######.", "........",
              "........", "#######.", "........", "........", "#######."),
    0xFC: art("........", "##.##...", ".##.##..", ".##.##..", ".##.##..", ".##.##.."),
}


# Box drawing with double lines: the console font draws those as single lines.
# Single lines sit in columns 3-4 and row 7; double ones in columns 1-2 and 5-6,
# rows 6 and 8, so that every kind joins every other.
V1, VL, VR = (3, 4), (1, 2), (5, 6)
H1, HT, HB = 7, 6, 8
LAST_ROW, LAST_COL = HEIGHT - 1, 7


def box(*strokes):
    """strokes: ('h', row, first column, last column) or ('v', columns, first row, last row)."""
    grid = [[0] * 8 for _ in range(HEIGHT)]
    for kind, where, a, b in strokes:
        if kind == "h":
            for c in range(a, b + 1):
                grid[where][c] = 1
        else:
            for col in where:
                for r in range(a, b + 1):
                    grid[r][col] = 1
    return bytes(int("".join(map(str, row)), 2) for row in grid)


def h(row, a=0, b=LAST_COL):
    return ("h", row, a, b)


def v(cols, a=0, b=LAST_ROW):
    return ("v", cols, a, b)


BOXES = {
    0xB5: box(v(V1), h(HT, 0, 4), h(HB, 0, 4)),                                    # ╡
    0xB6: box(v(VL), v(VR), h(H1, 0, 2)),                                            # ╢
    0xB7: box(h(H1, 0, 6), v(VL, H1), v(VR, H1)),                                    # ╖
    0xB8: box(h(HT, 0, 4), h(HB, 0, 4), v(V1, HT)),                                  # ╕
    0xB9: box(v(VR), v(VL, 0, HT), v(VL, HB), h(HT, 0, 2), h(HB, 0, 2)),             # ╣
    0xBA: box(v(VL), v(VR)),                                                          # ║
    0xBB: box(h(HT, 0, 6), v(VR, HT), h(HB, 0, 2), v(VL, HB)),                       # ╗
    0xBC: box(h(HB, 0, 6), v(VR, 0, HB), h(HT, 0, 2), v(VL, 0, HT)),                 # ╝
    0xBD: box(h(H1, 0, 6), v(VL, 0, H1), v(VR, 0, H1)),                              # ╜
    0xBE: box(h(HT, 0, 4), h(HB, 0, 4), v(V1, 0, HB)),                               # ╛
    0xC6: box(v(V1), h(HT, 3), h(HB, 3)),                                            # ╞
    0xC7: box(v(VL), v(VR), h(H1, 5)),                                               # ╟
    0xC8: box(v(VL, 0, HB), h(HB, 1), v(VR, 0, HT), h(HT, 5)),                       # ╚
    0xC9: box(h(HT, 1), v(VL, HT), h(HB, 5), v(VR, HB)),                             # ╔
    0xCA: box(h(HB), h(HT, 0, 2), h(HT, 5), v(VL, 0, HT), v(VR, 0, HT)),             # ╩
    0xCB: box(h(HT), h(HB, 0, 2), h(HB, 5), v(VL, HB), v(VR, HB)),                   # ╦
    0xCC: box(v(VL), v(VR, 0, HT), v(VR, HB), h(HT, 5), h(HB, 5)),                   # ╠
    0xCD: box(h(HT), h(HB)),                                                          # ═
    0xCE: box(v(VL, 0, HT), h(HT, 0, 2), v(VR, 0, HT), h(HT, 5),
              v(VL, HB), h(HB, 0, 2), v(VR, HB), h(HB, 5)),                           # ╬
    0xCF: box(h(HT), h(HB), v(V1, 0, HT)),                                           # ╧
    0xD0: box(h(H1), v(VL, 0, H1), v(VR, 0, H1)),                                    # ╨
    0xD1: box(h(HT), h(HB), v(V1, HB)),                                              # ╤
    0xD2: box(h(H1), v(VL, H1), v(VR, H1)),                                          # ╥
    0xD3: box(h(H1, 1), v(VL, 0, H1), v(VR, 0, H1)),                                 # ╙
    0xD4: box(h(HT, 3), h(HB, 3), v(V1, 0, HB)),                                     # ╘
    0xD5: box(h(HT, 3), h(HB, 3), v(V1, HT)),                                        # ╒
    0xD6: box(h(H1, 1), v(VL, H1), v(VR, H1)),                                       # ╓
    0xD7: box(v(VL), v(VR), h(H1)),                                                  # ╫
    0xD8: box(v(V1), h(HT), h(HB)),                                                  # ╪
}

# Characters whose console-font glyph is missing (blank) or another shape.
DRAWN.update({
    0x14: art("........", "........", ".#######", "##.##.##", "##.##.##", "##.##.##", ".####.##",
              "...##.##", "...##.##", "...##.##", "...##.##"),                       # ¶
    0x1E: art("........", "........", "...#....", "...#....", "..###...", "..###...", ".#####..",
              ".#####..", "#######.", "#######."),                                  # ▲
    0x1F: art("........", "........", "#######.", "#######.", ".#####..", ".#####..", "..###...",
              "..###...", "...#....", "...#...."),                                  # ▼
})
DRAWN.update(BOXES)


def read_psf(path):
    """Returns (glyph height, list of glyph bitmaps, {unicode: glyph index})."""
    data = gzip.open(path).read() if path.endswith(".gz") else open(path, "rb").read()
    mapping = {}
    if data[:2] == b"\x36\x04":  # PSF1
        mode, height = data[2], data[3]
        count = 512 if mode & 1 else 256
        glyphs = [data[4 + i * height:4 + (i + 1) * height] for i in range(count)]
        if mode & 2:
            pos, glyph, in_sequence = 4 + count * height, 0, False
            while glyph < count and pos + 2 <= len(data):
                (value,) = struct.unpack_from("<H", data, pos)
                pos += 2
                if value == 0xFFFF:
                    glyph, in_sequence = glyph + 1, False
                elif value == 0xFFFE:
                    in_sequence = True
                elif not in_sequence:
                    mapping.setdefault(value, glyph)
        return height, glyphs, mapping
    if data[:4] == b"\x72\xb5\x4a\x86":  # PSF2
        _, header_size, flags, count, charsize, height, width = struct.unpack_from("<7I", data, 4)
        if width != 8:
            sys.exit("fontgen: %s: glyphs are %d pixels wide, 8 needed" % (path, width))
        glyphs = [data[header_size + i * charsize:header_size + (i + 1) * charsize] for i in range(count)]
        if flags & 1:
            pos, glyph = header_size + count * charsize, 0
            while glyph < count and pos < len(data):
                end = data.index(b"\xff", pos)
                entry = data[pos:end]
                pos = end + 1
                single = entry.split(b"\xfe")[0].decode("utf-8")
                for ch in single:
                    mapping.setdefault(ord(ch), glyph)
                glyph += 1
        return height, glyphs, mapping
    sys.exit("fontgen: %s is not a PSF font" % path)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    font = sys.argv[1] if len(sys.argv) > 1 else "/usr/share/consolefonts/Uni2-VGA14.psf.gz"
    out = sys.argv[2] if len(sys.argv) > 2 else os.path.join(here, "..", "..", "platform", "video", "font_8x14.cpp")
    height, glyphs, mapping = read_psf(font)
    if height != HEIGHT:
        sys.exit("fontgen: %s has %d-row glyphs, %d needed" % (font, height, HEIGHT))

    table = []
    for code in range(256):
        if code in DRAWN:
            table.append((DRAWN[code], "drawn"))
            continue
        u = cp437_unicode(code)
        if u not in mapping:
            sys.exit("fontgen: %s has no glyph for %02Xh (U+%04X); draw it in DRAWN" % (font, code, u))
        table.append((glyphs[mapping[u]], "U+%04X" % u))

    lines = [
        "// Generated by tools/fontgen/fontgen.py from %s; do not edit." % os.path.basename(font),
        "// Regenerate: python3 tools/fontgen/fontgen.py (from the repository root).",
        "// 256 glyphs of 14 rows in code page 437 order, bit 7 the leftmost pixel.",
        '#include "platform/video/font_8x14.h"',
        "",
        "namespace pcbox {",
        "",
        "const uint8_t kFont8x14[256 * 14] = {",
    ]
    for code, (glyph, source) in enumerate(table):
        lines.append("    " + ", ".join("0x%02X" % b for b in glyph) + ",  // %02X %s" % (code, source))
    lines += ["};", "", "}  // namespace pcbox", ""]
    with open(out, "w") as f:
        f.write("\n".join(lines))


if __name__ == "__main__":
    main()
