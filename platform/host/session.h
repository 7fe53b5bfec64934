// One run of the virtual PC as the launcher and the tests drive it: a machine,
// its drives, printer, front end, key script, dumps and tone log, and the
// programs that can be started in it.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/pcservices.h"
#include "common/program.h"
#include "platform/host/printer/page.h"
#include "platform/host/terminal/terminal_graphics.h"
#include "platform/machine/machine.h"
#include "platform/machine/pit.h"
#include "platform/machine/printer_port.h"

namespace pcbox {

class Dos;

// TerminalIfAble: the terminal when standard output can show it, else headless.
enum class DisplayChoice { Auto, Headless, Terminal, Window, TerminalIfAble };
using PrinterFault = PrinterPort::Fault;

struct DriveMapping {
    char letter = 'C';
    std::filesystem::path directory;
};

// A drive made to fail, for trying what programs do then.
struct DriveFault {
    enum class Kind { Full, WriteProtected, NotReady } kind = Kind::Full;
    char letter = 'C';
    uint64_t freeBytes = 0;  // Full: what the disk still takes
};

struct SessionOptions {
    DisplayChoice display = DisplayChoice::Headless;
    std::vector<DriveMapping> drives;               // empty: C: is the current host directory
    std::string lpt1;                               // empty: LPT1.PRN in drive C's directory, made at the first byte;
                                                    // pdf:FILE or png:DIR: the virtual printer
    printer::Paper paper = printer::Paper::Letter;  // the virtual printer's sheet
    PrinterFault printerFault = PrinterFault::None;
    std::vector<DriveFault> driveFaults;
    std::string keys;                                            // the key script
    bool keysGiven = false;                                      // --keys or --keys-file, even when empty
    std::filesystem::path dumpDir;                               // empty: no dumps
    std::filesystem::path toneLog;                               // empty: no tone log
    bool keepTones = false;                                      // tones() lists every tone (for tests)
    TerminalGraphics terminalGraphics = TerminalGraphics::Auto;  // how the terminal draws graphics modes
    int sixelMaxWidth = 0, sixelMaxHeight = 0;                   // the largest sixel picture; 0: the terminal's
    MachineConfig machine;
    // A Unix tool's run: standard input that is not a terminal is typed as keys;
    // standard output that is not a terminal takes DOS handle 1, and the last
    // screen when nothing went through handle 1.
    bool hostStdio = false;
    bool stdoutDosBytes = false;              // that output as DOS's own bytes, not UTF-8 with LF line ends
    std::vector<pcsys::DosProgram> programs;  // what the prompt can start
    // The prompt that runShell runs, made from the programs and a way to start
    // one as its child (the launcher gives shell::commandShellProgram).
    std::function<pcsys::DosProgram(std::vector<pcsys::DosProgram>, pcsys::ProgramStarter)> shell;
};

// Whether a desktop is there to open a window on ($DISPLAY or $WAYLAND_DISPLAY).
bool hasDesktop();
// Whether standard output is a terminal that can show the PC's screen; else why not.
bool terminalCanShowScreen(std::string& why);

// A bad key script, a missing drive directory: reported before anything runs.
struct SessionError : std::runtime_error {
    // fromSettings: caused by a setting (not by the host, such as a current directory that is gone).
    explicit SessionError(const std::string& what, bool fromSettings = true)
        : std::runtime_error(what), fromSettings(fromSettings) {}
    bool fromSettings;
};

class Session {
public:
    static constexpr int kKeysExhaustedStatus = 124;

    explicit Session(SessionOptions options);  // throws SessionError
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    Machine& machine();
    Dos& dos();

    // Runs one program with that DOS command tail until it ends; its exit code,
    // or 124 when the key script ran out while it waited for a key. Writes the
    // final dump either way.
    // asTyped: the program's name as the person gave it, for the display's words about its end.
    int runProgram(const pcsys::DosProgram& program, std::string_view commandTail, std::string_view asTyped = {});
    // Runs a registered program by name, as typed at the prompt.
    int runProgram(std::string_view name, std::string_view commandTail);
    // The session prompt (options.shell) until EXIT (0), or 124 when the keys ran out.
    int runShell();
    // A run stops with 128 + the signal when the terminal got SIGTERM, SIGHUP or
    // SIGINT from outside, and with RunEnd::kClosedStatus when the window was closed.

    // Ends the printing of the run: the virtual printer's last page comes out,
    // the printer's file or command is closed. What failed on the host, and
    // what the virtual printer has to say, for standard error. Once; the
    // destructor does it when no one asked.
    PrinterReport closePrinter();

    // Whether the last run ended because the key script was used up, or the
    // keys piped in ended (status 124 could also be a program's own exit code).
    bool keysRanOut() const;
    bool inputEnded() const;
    // Whether the last run ended because the window was closed.
    bool windowClosed() const;
    // Why the last run ended at a piped answer it refused (a character code
    // page 437 lacks, by line and character), or empty; its status is 2.
    const std::string& inputRefusal() const;

    // What the screen shows now, for tests: 25 lines of 80 characters (UTF-8,
    // code page 437 as the Unicode characters they look like), each ended by LF.
    std::string screenText();
    std::vector<pcsys::TextCell> screenCells();
    // The 640 x 350 screen as 0xRRGGBB, as the window shows it.
    std::vector<uint32_t> screenRgb();
    const std::vector<Tone>& tones() const;  // every tone played so far, with keepTones (else none)

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace pcbox
