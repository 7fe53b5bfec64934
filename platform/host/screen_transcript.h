// The text the screen showed, for standard output when it is a pipe or a
// file: each row as it scrolls off the top, each screen as a clear or a mode
// set replaces it, and the last one at the end of the run; nothing of a
// graphics screen. Rows are cut of their trailing blanks; blank rows at the
// end of a screen, and a screen scrolled away into blanks, leave no lines.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pcbox {

class Machine;
struct TextScreen;

class ScreenTranscript {
public:
    // Watches the machine's video from now on; write takes UTF-8 text with LF line ends.
    // typedShown: standard output is a terminal that shows what the person
    // types itself (one that cannot draw the screen): at each wait for a key
    // the rows so far and the cursor's row up to the cursor are written, so
    // that the question is there before the answer, and the rest of that row
    // (the answer's echo) is not written again.
    ScreenTranscript(Machine& machine, std::function<void(std::string_view)> write, bool typedShown = false);
    ~ScreenTranscript();
    ScreenTranscript(const ScreenTranscript&) = delete;
    ScreenTranscript& operator=(const ScreenTranscript&) = delete;

    // The rows of the screen as it stands that are not written yet.
    void finish();
    // The program waits for a key (see typedShown).
    void waiting();

private:
    void leaving(int rows);
    void writeLines(const std::vector<std::string>& lines);
    void writeRows(const TextScreen& screen, int from, int to);
    // The screen last replaced: written now, unless `screen` (the text screen
    // that follows; nullptr for a graphics one) is that screen given back.
    void settleReplaced(const TextScreen* screen);

    Machine& machine_;
    std::function<void(std::string_view)> write_;
    int written_ = 0;         // rows at the top of the page written already
    size_t heldBlanks_ = 0;   // blank rows written only once text follows them
    bool wroteText_ = false;  // blank rows before the first text are no lines
    bool typedShown_ = false;
    struct Replaced {
        std::vector<std::string> rows;  // its rows with text, and the blank ones between them
        int written = 0;                // those at the top written already
    };
    std::optional<Replaced> replaced_;
    int partialRow_ = -1;             // the row written up to the cursor at a wait (typedShown)
    std::string partialText_;         // ...what of it was written
    uint64_t changesAtWait_ = ~0ull;  // the screen's change count at the last wait looked at
};

}  // namespace pcbox
