#include "platform/host/screen_transcript.h"

#include <algorithm>

#include "platform/host/screen.h"
#include "platform/machine/machine.h"
#include "platform/video/cp437.h"
#include "platform/video/video.h"

namespace pcbox {

namespace {

std::string rowText(const TextScreen& screen, int row) {
    std::string line;
    int end = pcsys::kTextColumns;
    auto at = [&](int c) { return screen.cells[size_t(row) * pcsys::kTextColumns + size_t(c)].character; };
    while (end > 0 && (at(end - 1) == ' ' || at(end - 1) == 0)) --end;
    for (int c = 0; c < end; ++c) line += cp437ToUtf8(at(c) == 0 ? uint8_t(' ') : at(c));
    return line;
}

bool rowBlank(const TextScreen& screen, int row) {
    for (int c = 0; c < pcsys::kTextColumns; ++c) {
        uint8_t ch = screen.cells[size_t(row) * pcsys::kTextColumns + size_t(c)].character;
        if (ch != ' ' && ch != 0) return false;
    }
    return true;
}

// One past the last row with text.
int textRows(const TextScreen& screen) {
    int rows = pcsys::kTextRows;
    while (rows > 0 && rowBlank(screen, rows - 1)) --rows;
    return rows;
}

}  // namespace

ScreenTranscript::ScreenTranscript(Machine& machine, std::function<void(std::string_view)> write, bool typedShown)
    : machine_(machine), write_(std::move(write)), typedShown_(typedShown) {
    machine_.video().onTextLeaving = [this](int rows) { leaving(rows); };
}

ScreenTranscript::~ScreenTranscript() { machine_.video().onTextLeaving = nullptr; }

void ScreenTranscript::writeRows(const TextScreen& screen, int from, int to) {
    std::string out;
    for (int r = from; r < to; ++r) {
        if (r == partialRow_) {
            // Its start is out already; the rest is the answer the terminal showed
            // as it was typed, with the line end typed after it.
            out.append(heldBlanks_, '\n');
            heldBlanks_ = 0;
            partialRow_ = -1;
            continue;
        }
        std::string text = rowText(screen, r);
        if (text.empty()) {
            if (wroteText_) ++heldBlanks_;
            continue;
        }
        out.append(heldBlanks_, '\n');
        heldBlanks_ = 0;
        out += text;
        out.push_back('\n');
        wroteText_ = true;
    }
    if (!out.empty()) write_(out);
}

void ScreenTranscript::leaving(int rows) {
    TextScreen screen = readTextScreen(machine_);
    if (screen.graphics) return;
    if (rows == Video::kWholePage) {
        // A clear or a mode set: this screen is over, its last blank rows with it.
        writeRows(screen, written_, std::max(textRows(screen), partialRow_ + 1));
        written_ = 0;
        heldBlanks_ = 0;
        partialRow_ = -1;
        return;
    }
    writeRows(screen, written_, rows);
    written_ = std::max(0, written_ - rows);
    if (partialRow_ >= 0) partialRow_ = partialRow_ >= rows ? partialRow_ - rows : -1;
    // Scrolled away into blanks (line feeds that clear the screen): the screen is over too.
    bool restBlank = true;
    for (int r = rows; r < pcsys::kTextRows && restBlank; ++r) restBlank = rowBlank(screen, r);
    if (restBlank) heldBlanks_ = 0;
}

void ScreenTranscript::finish() {
    TextScreen screen = readTextScreen(machine_);
    if (screen.graphics) return;
    const int rows = std::max(textRows(screen), partialRow_ + 1);
    writeRows(screen, std::min(written_, rows), rows);
    written_ = std::max(written_, rows);
    heldBlanks_ = 0;
}

void ScreenTranscript::waiting() {
    if (!typedShown_ || machine_.video().changeCount() == changesAtWait_) return;
    changesAtWait_ = machine_.video().changeCount();
    TextScreen screen = readTextScreen(machine_);
    if (screen.graphics) return;
    const int row = screen.cursorRow;
    if (row < written_ || (partialRow_ >= 0 && row < partialRow_)) return;
    // The rows above the cursor's are done with, as on a teletype.
    writeRows(screen, written_, row);
    written_ = row;
    // Once per row: what follows on it is the answer's echo, as the keys go in one by one.
    if (partialRow_ == row) return;
    partialRow_ = row;
    partialText_.clear();
    std::string upToCursor;
    for (int c = 0; c < screen.cursorColumn; ++c) {
        uint8_t ch = screen.cells[size_t(row) * pcsys::kTextColumns + size_t(c)].character;
        upToCursor += cp437ToUtf8(ch == 0 ? uint8_t(' ') : ch);
    }
    if (!upToCursor.starts_with(partialText_) || upToCursor.size() == partialText_.size()) return;
    std::string more = upToCursor.substr(partialText_.size());
    if (!wroteText_) heldBlanks_ = 0;
    more.insert(0, heldBlanks_, '\n');
    heldBlanks_ = 0;
    wroteText_ = true;
    partialText_ = upToCursor;
    write_(more);
}

}  // namespace pcbox
