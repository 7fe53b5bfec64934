// The directory chooser that fills one picture slot: a scrolling list of the
// PCX files of the current directory in the list window, and the drive change.
#include <new>
#include <string>
#include <vector>

#include "vellora/browser.h"

namespace vellora {

namespace {

constexpr int kFirstRow = 10, kLastRow = 18, kListColumn = 17;
constexpr int kListColour = 2, kCursorColour = 4;
constexpr uint8_t kSearchAttributes = 0x21;  // read-only and archive
// Indexes and counts are 16-bit: a longer listing stops here.
constexpr int kMaxEntries = 32767;

enum Key : int {
    kEnter = 13, kEsc = 27, kSpace = 32, kF2 = 60, kF10 = 68, kUp = 72, kDown = 80,
};

struct FileEntry {
    pcsys::FoundFile found;
    int16_t index = 0;
};

// Entry 0 is the empty entry that is never shown.
struct FileList {
    std::vector<FileEntry> entries;
    int16_t count = 0;
};

struct SlotChooser {
    int slot = 1;
    FileList list;
    FileEntry current;
    int16_t windowTop = 1;
};

FileList scanPictureFiles(Browser& b) {
    FileList list;
    list.entries.push_back(FileEntry{});
    pcsys::FoundFile found;
    pcsys::DosResult r = b.pc.findFirst("*.PCX", kSearchAttributes, found);
    while (r.ok() && list.count < kMaxEntries) {
        try {
            list.entries.push_back(FileEntry{found, int16_t(list.count + 1)});
        } catch (const std::bad_alloc&) {
            break;  // no memory for another entry: the list so far
        }
        ++list.count;
        r = b.pc.findNext(found);
    }
    return list;
}

const FileEntry& entryAt(const SlotChooser& c, int index) { return c.list.entries[size_t(index)]; }

void writeEntryLine(Browser& b, SlotChooser& c, const FileEntry& e, int row) {
    PictureSlot& slot = b.table.slot(c.slot);
    formatListLine(slot, e.found.name, e.found.size);
    b.pc.setTextPosition(row, kListColumn);
    b.pc.writeText(slot.text);
}

void drawListWindow(Browser& b, SlotChooser& c, int top) {
    int row = kFirstRow;
    for (int i = top; i <= c.list.count && row <= kLastRow; ++i, ++row) {
        b.pc.setTextColour(kListColour);
        writeEntryLine(b, c, entryAt(c, i), row);
    }
    for (; row <= kLastRow; ++row) {
        b.pc.setTextPosition(row, kListColumn);
        b.pc.writeText(std::string(24, ' '));
    }
}

void drawEntry(Browser& b, SlotChooser& c, const FileEntry& e, int colour) {
    b.pc.setTextColour(colour);
    if (e.index == 0) return;
    writeEntryLine(b, c, e, e.index - c.windowTop + kFirstRow);
}

int readChooserKey(Browser& b) {
    for (;;) {
        int code = b.pc.readKey();
        if (code == 0) code = b.pc.readKey();
        switch (code) {
        case kEnter: case kEsc: case kSpace: case kF2: case kF10: case kUp: case kDown: return code;
        default: break;
        }
    }
}

// The F2 prompt. Every key that is not a drive letter leaves one more slot-1
// chooser to open after the one the letter opens.
ChooserExit changeDrive(Browser& b) {
    writeAt(b, 20, 16, 5, "F2 to change Drives: ");
    long pending = 0;
    for (;;) {
        int code = b.pc.readKey();
        int letter = (code >= 'a' && code <= 'z') ? code - 'a' + 'A' : code;
        if (letter >= 'A' && letter <= 'E') {
            b.pc.selectDrive(letter - 'A' + 1);
            char drive[4] = {char(letter), ':', '\\', 0};
            writeAt(b, 20, 37, 15, drive);
            break;
        }
        ++pending;
    }
    ChooserExit exit = runSlotChooser(b, 1);
    for (; exit == ChooserExit::Closed && pending > 0; --pending) exit = runSlotChooser(b, 1);
    return exit;
}

}  // namespace

ChooserExit runSlotChooser(Browser& b, int k) {
    SlotChooser c;
    c.slot = k;
    c.list = scanPictureFiles(b);
    c.windowTop = 1;
    drawListWindow(b, c, 1);
    c.current = c.list.count > 0 ? entryAt(c, 1) : entryAt(c, 0);
    drawEntry(b, c, c.current, kListColour);

    for (;;) {
        switch (readChooserKey(b)) {
        case kEsc: return ChooserExit::Closed;
        case kDown:
            if (c.current.index == c.list.count) break;
            drawEntry(b, c, c.current, kListColour);
            if (c.current.index - c.windowTop == kLastRow - kFirstRow) {
                ++c.windowTop;
                drawListWindow(b, c, c.windowTop);
            }
            c.current = entryAt(c, c.current.index + 1);
            drawEntry(b, c, c.current, kCursorColour);
            break;
        case kUp:
            if (c.current.index <= 1) break;
            drawEntry(b, c, c.current, kListColour);
            if (c.current.index == c.windowTop) {
                drawListWindow(b, c, c.windowTop - 1);
                --c.windowTop;
            }
            c.current = entryAt(c, c.current.index - 1);
            drawEntry(b, c, c.current, kCursorColour);
            break;
        case kSpace:
            if (ChooserExit e = confirmSlot(b, k); e != ChooserExit::Closed) return e;
            break;
        case kF2:
            if (ChooserExit e = changeDrive(b); e != ChooserExit::Closed) return e;
            break;
        case kEnter: return ChooserExit::View;
        case kF10: return ChooserExit::Quit;
        }
    }
}

}  // namespace vellora
