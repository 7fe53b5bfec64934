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
