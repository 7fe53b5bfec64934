// The PC service layer: display, keyboard, files, devices, speaker and program
// end, as the four programs use them. Every operation is built on the processor
// only (software interrupts with registers, ports, memory), so a program that
// hooks a vector sees every call that goes through it.
//
// Text positions are rows 1..25 and columns 1..80. File operations report
// failure with the DOS error number in DosResult::error (0 on success).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/byte_reader.h"
#include "common/cpu.h"

namespace pcsys {

struct TextCell {
    uint8_t character = ' ';
    uint8_t attribute = 0x07;
    friend bool operator==(TextCell a, TextCell b) { return a.character == b.character && a.attribute == b.attribute; }
};

inline constexpr int kTextRows = 25;
inline constexpr int kTextColumns = 80;

struct VideoModeInfo {
    uint8_t mode = 3;
    uint8_t columns = 80;
    uint8_t page = 0;
};

struct TextPosition {
    int row = 1;     // 1..25
    int column = 1;  // 1..80
};

struct CursorShape {
    uint8_t start = 6;  // bit 5 set hides the cursor
    uint8_t end = 7;
};

struct KeyPress {
    uint8_t character = 0;  // 0 for an extended key
    uint8_t scanCode = 0;
};

struct DosResult {
    int error = 0;      // DOS error number; 0 for success
    int32_t value = 0;  // handle, byte count, position, size or segment
    bool ok() const { return error == 0; }
};

// One match of a directory search, as DOS leaves it in the transfer area.
struct FoundFile {
    char name[13] = {};  // 8.3, upper case, zero-terminated
    int32_t size = 0;
    uint8_t attributes = 0;
    uint16_t time = 0;
    uint16_t date = 0;
};

enum class SeekFrom : uint8_t { Start = 0, Current = 1, End = 2 };

// How Ctrl-C and Ctrl-Break act at a key wait.
enum class BreakHandling {
    System,  // DOS's own break handling ends the program (vellora, tambrix)
    Flag,    // the break key sets a flag, tested after key reads and screen
             // writes: keys flushed, "^C" and a line end, exit code 255 (pcxprint)
};

// The answer to a critical error (drive not ready, write protection, printer fault).
enum class CriticalErrorAnswer {
    SystemPrompt,   // leave DOS's "Abort, Retry, Fail?" prompt in force (vellora)
    FailCall,       // fail the call at once; it reports 150 + the critical-error code
    ReturnQuietly,  // no prompt; the failing call returns to its caller failed (tambrix pop-up)
};

struct DosVersion {
    uint8_t major = 5;
    uint8_t minor = 0;
};

class PcServices {
public:
    // DOS calls that pass memory (file data, names, palettes) go through a
    // transfer area in conventional memory: the one given, or a block taken
    // from DOS at first use and given back at destruction.
    explicit PcServices(Cpu& cpu, FarPtr transferArea = {}, uint16_t transferBytes = 0);
    PcServices(const PcServices&) = delete;
    PcServices& operator=(const PcServices&) = delete;
    ~PcServices();

    Cpu& cpu() { return cpu_; }

    // ---- Video modes
    VideoModeInfo getVideoMode();
    void setVideoMode(uint8_t mode);  // 3, 7 or 10h; clears, loads the default palette
    void restoreStartupMode();        // the mode active when this object was made

    // ---- Text screen (the text position and colour of the 'write' family)
    void setTextPosition(int row, int column);  // clamped to the screen; moves the cursor
    void setTextColour(int colour);             // 0..31 in text mode (16..31 blink), 0..15 in 10h
    void writeText(std::string_view text);      // at the text position, in the text colour, on colour 0
    void consoleWrite(std::string_view text);   // plain standard output at the hardware cursor
    // The 'crt' family (pcxprint): attribute found at the cursor at start, blink cleared.
    void crtClear();
    void crtWrite(std::string_view text);
    TextPosition crtGetCursor();
    void crtSetCursor(int column, int row);  // ignored when outside the screen
    // Cursor of the active page.
    TextPosition getCursor();
    void setCursor(int row, int column);
    CursorShape getCursorShape();
    void setCursorShape(uint8_t start, uint8_t end);
    TextCell readCellAtCursor();
    // 25 x 80 cells of page 0, row length 2 x the current column count.
    void copyTextScreenOut(TextCell* cells);
    void copyTextScreenIn(const TextCell* cells);

    // ---- Graphics screen (mode 10h, 640 x 350)
    void setLineColour(int colour);
    void drawLine(int x1, int y1, int x2, int y2);
    void fillRectangle(int x1, int y1, int x2, int y2);
    void drawRectangle(int x1, int y1, int x2, int y2);
    void clearGraphicsScreen();
    static uint32_t imageSize(int x1, int y1, int x2, int y2);
    void saveRectangle(int x1, int y1, int x2, int y2, uint8_t* block);
    void restoreRectangle(int x, int y, const uint8_t* block);
    void setPalette(const uint8_t values[17]);  // 16 palette registers, then the border
    // Register level: Graphics Controller (3CEh/3CFh) and Sequencer (3C4h/3C5h),
    // each written as one word, index in the low byte.
    void writeGraphicsController(uint8_t index, uint8_t value);
    void writeSequencer(uint8_t index, uint8_t value);
    uint8_t readDisplayByte(uint16_t offset);  // A000:offset; loads the latches
    void writeDisplayByte(uint16_t offset, uint8_t value);
    // The graphics font behind vector 43h and its height (0040:0085).
    FarPtr fontAddress();
    int characterHeight();

    // ---- Keyboard
    int readKey();  // one code, no echo; extended keys give 0, then the scan code
    bool keyWaiting();
    KeyPress readKeyFull();
    // pcxprint's line editor, at most 126 characters; extended keys are ignored.
    // Without echo nothing is written, not even the line end.
    std::string readLine(bool echo);
    // Flag hooks INT 1Bh and INT 23h (restored on System or at destruction).
    void setBreakHandling(BreakHandling handling);
    void flushKeys();

    // ---- Files, directories and devices
    DosResult openRead(std::string_view name);
    DosResult create(std::string_view name);
    DosResult readBytes(int handle, void* buffer, uint16_t count);
    DosResult writeBytes(int handle, const void* buffer, uint16_t count);
    // The same straight into or out of the program's own memory at `at`
    // (DS:DX), one DOS call, no transfer area.
    DosResult readInto(int handle, FarPtr at, uint16_t count);
    DosResult writeFrom(int handle, FarPtr at, uint16_t count);
    DosResult seek(int handle, int32_t position, SeekFrom from = SeekFrom::Start);
    DosResult getFileSize(int handle);  // keeps the file position
    DosResult close(int handle);
    std::optional<std::string> readStdinLine();  // without its line end; none at end of input
    DosResult findFirst(std::string_view pattern, uint8_t attributes, FoundFile& found);
    DosResult findNext(FoundFile& found);
    void selectDrive(int drive);  // 1 = A:
    int currentDrive();           // 1 = A:
    // INT 21h 36h: the bytes free on a drive (0 the current one, 1 = A:), in whole clusters.
    DosResult freeDiskSpace(int drive);
    DosResult openPrinter();  // LPT1 in binary (raw) mode
    void setCriticalErrorAnswer(CriticalErrorAnswer answer);

    // ---- Speaker and timer
    // Below 37 Hz nothing sounds but the ticks still pass; ticks <= 0 does nothing.
    void tone(int frequency, int ticks);
    uint32_t tickCount();

    // ---- Program end
    [[noreturn]] void exitProgram(int code);

    // ---- Resident machinery (tambrix)
    FarPtr getVector(uint8_t n);                                    // INT 21h 35h
    void setVector(uint8_t n, FarPtr handler);                      // INT 21h 25h
    [[noreturn]] void keepProcess(int code, uint16_t paragraphs);   // INT 21h 31h
    FarPtr inDosAddress();                                          // INT 21h 34h
    uint16_t currentProcess();                                      // INT 21h 51h
    void setCurrentProcess(uint16_t psp);                           // INT 21h 50h
    FarPtr listOfLists();                                           // INT 21h 52h
    FarPtr getTransferAddress();                                    // INT 21h 2Fh
    void setTransferAddress(FarPtr dta);                            // INT 21h 1Ah
    DosResult allocateMemory(uint16_t paragraphs);                  // value: segment; on failure the largest block
    DosResult freeMemory(uint16_t segment);                         // INT 21h 49h
    DosResult resizeMemory(uint16_t segment, uint16_t paragraphs);  // INT 21h 4Ah; on failure value: the largest size
    DosVersion dosVersion();

private:
    struct HookState;

    // Transfer area: where names and data passed to DOS are placed.
    bool ensureTransfer();
    // INT 21h 3Fh or 40h on `count` bytes at `at`.
    DosResult transferAt(uint16_t function, int handle, FarPtr at, uint16_t count);
    // Copies an ASCIIZ name into the transfer area; false when it does not fit.
    bool putName(std::string_view name);
    // The error number of a failed call, as the chosen critical-error answer reports it.
    int callError(const Regs& regs);
    DosResult dosCall(Regs& regs);  // INT 21h; DosResult from carry and AX
    FarPtr stubAddress(int slot);   // where this layer's native handlers live
    void hook(uint8_t n, int slot, FarPtr& previous, std::string name, InterruptHandler handler);
    void unhook(uint8_t n, FarPtr previous);
    void checkBreak();
    void writeBreakNotice();
    int readKeyCode();  // one code, no break test
    // The cursor and character calls on a display page the caller asked for
    // once: a string's characters need not query the mode one by one.
    TextPosition getCursorOnPage(uint8_t page);
    void setCursorOnPage(uint8_t page, int row, int column);
    void biosWriteCharacter(uint8_t page, uint8_t ch, uint8_t attribute);
    bool inTextMode();
    // Text mode set when another is on; the mode then on.
    VideoModeInfo crtEnsureTextMode();
    void crtPutCharacter(uint8_t page, uint8_t ch, int& row, int& column, int columns);
    void crtLineFeed(int& row, int columns);
    void crtOutput(std::string_view text);
    // One INT 10h write-string call for printable text within a row; false
    // when there is no transfer area to hold it.
    bool crtWriteStretch(uint8_t page, std::string_view stretch, int row, int column);
    uint16_t textSegment();
    bool retraceWaitNeeded();
    // EGA register state that the graphics primitives leave behind.
    void graphicsBegin();
    void graphicsEnd();
    void plotPixel(int x, int y);
    void fillSpan(int x1, int x2, int y);

    Cpu& cpu_;
    uint8_t startupMode_ = 3;
    int textRow_ = 1, textColumn_ = 1;
    int textColour_ = 7;
    int lineColour_ = 15;
    uint8_t crtAttribute_ = 0x07;
    BreakHandling breakHandling_ = BreakHandling::System;
    CriticalErrorAnswer criticalAnswer_ = CriticalErrorAnswer::SystemPrompt;
    std::string previousLine_;
    int pendingScanCode_ = -1;  // the second code of an extended key read by readKey
    // Native handlers this layer places (break flag, critical errors). Their
    // state is shared with the handlers so that a handler outliving this
    // object never touches freed memory.
    std::shared_ptr<HookState> hookState_;
    FarPtr previousBreakVector_{};
    FarPtr previousCtrlCVector_{};
    FarPtr previousCriticalVector_{};
    bool breakHooked_ = false;
    bool criticalHooked_ = false;
    uint16_t stubSegment_ = 0;
    bool ownStubBlock_ = false;
    // The transfer area.
    FarPtr transfer_{};
    uint16_t transferBytes_ = 0;
    bool ownTransfer_ = false;
    bool transferTried_ = false;
};

}  // namespace pcsys
