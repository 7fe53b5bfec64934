#include "platform/host/screen_transcript.h"

#include <algorithm>

#include "platform/host/screen.h"
#include "platform/machine/machine.h"
#include "platform/text/cp437.h"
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

void ScreenTranscript::writeLines(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& text : lines) {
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

void ScreenTranscript::writeRows(const TextScreen& screen, int from, int to) {
    std::vector<std::string> lines;
    for (int r = from; r < to; ++r) {
        if (r == partialRow_) {
            // Its start is out already; the rest is the answer the terminal showed
            // as it was typed, with the line end typed after it.
            writeLines(lines);
            lines.clear();
            if (heldBlanks_ > 0) write_(std::string(heldBlanks_, '\n'));
            heldBlanks_ = 0;
            partialRow_ = -1;
            continue;
        }
        lines.push_back(rowText(screen, r));
    }
    writeLines(lines);
}

void ScreenTranscript::settleReplaced(const TextScreen* screen) {
    if (!replaced_) return;
    Replaced old = std::move(*replaced_);
    replaced_.reset();
    // Given back: every row as it was, the last one perhaps written on since
    // (the prompt's line after a pop-up): the screen goes on as if never left.
    bool same = screen && written_ == 0;
    const size_t rows = old.rows.size();
    for (size_t r = 0; r < rows && same; ++r) {
        const std::string now = rowText(*screen, int(r));
        same = r + 1 < rows ? now == old.rows[r] : now.starts_with(old.rows[r]);
    }
    if (same) {
        written_ = old.written;
        return;
    }
    std::vector<std::string> lines(old.rows.begin() + std::min<size_t>(size_t(old.written), rows), old.rows.end());
    writeLines(lines);
    heldBlanks_ = 0;  // the screen is over, its last blank rows with it
}

void ScreenTranscript::leaving(int rows) {
    TextScreen screen = readTextScreen(machine_);
    if (screen.graphics) return;
    settleReplaced(&screen);
    if (rows == Video::kWholePage) {
        // A clear or a mode set: this screen is over. Its rows are written once
        // it is clear that the next screen is not this one given back (a pop-up
        // that shows a graphics screen for a while).
        const int end = std::max(textRows(screen), partialRow_ + 1);
        if (typedShown_) {
            writeRows(screen, written_, end);
            heldBlanks_ = 0;
        } else if (end > 0) {
            replaced_ = Replaced{{}, written_};
            for (int r = 0; r < end; ++r) replaced_->rows.push_back(rowText(screen, r));
        }
        written_ = 0;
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
    settleReplaced(screen.graphics ? nullptr : &screen);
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
