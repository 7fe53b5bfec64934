"""The site's generated files: the app icons (PNG, drawn here: a PC screen with
the prompt's cursor) and the service worker, whose version is a hash of every
file it keeps, so that a new build is a new version and replaces the old whole.

make_site_files.py icons DIR       writes DIR/icon-192.png and DIR/icon-512.png
make_site_files.py worker TEMPLATE DIR   writes DIR/sw.js for the files of DIR"""
import hashlib
import os
import struct
import sys
import zlib


def png(size):
    border = size // 12
    rows = []
    for y in range(size):
        row = bytearray([0])
        for x in range(size):
            inside = border <= x < size - border and border <= y < size - border
            cell = size // 16
            # C:\> as blocks would be unreadable this small: a prompt's cursor, and a line of text above it.
            cursor = inside and size * 5 // 16 <= x < size * 5 // 16 + cell * 2 and \
                size * 9 // 16 <= y < size * 9 // 16 + cell
            text = inside and size * 3 // 16 <= x < size * 10 // 16 and size * 6 // 16 <= y < size * 6 // 16 + cell
            if cursor or text:
                row += bytes((170, 170, 170))
            elif inside:
                row += bytes((0, 0, 0))
            else:
                row += bytes((0, 0, 170))
        rows.append(bytes(row))

    def chunk(kind, data):
        return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data) & 0xFFFFFFFF)

    header = struct.pack('>IIBBBBB', size, size, 8, 2, 0, 0, 0)
    return b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', header) + chunk(b'IDAT', zlib.compress(b''.join(rows), 9)) + \
        chunk(b'IEND', b'')


def main():
    if sys.argv[1] == 'icons':
        for size in (192, 512):
            with open(os.path.join(sys.argv[2], 'icon-%d.png' % size), 'wb') as out:
                out.write(png(size))
        return
    template, site = sys.argv[2], sys.argv[3]
    names = sorted(n for n in os.listdir(site)
                   if os.path.isfile(os.path.join(site, n)) and not n.endswith('.gz') and n != 'sw.js')
    digest = hashlib.sha256()
    for name in names:
        with open(os.path.join(site, name), 'rb') as f:
            digest.update(name.encode() + b'\0' + hashlib.sha256(f.read()).digest())
    with open(template, encoding='utf-8') as f:
        text = f.read()
    text = text.replace('@VERSION@', digest.hexdigest()[:16]).replace('@FILES@', repr(['./'] + names))
    with open(os.path.join(site, 'sw.js'), 'w', encoding='utf-8') as out:
        out.write(text)


main()
