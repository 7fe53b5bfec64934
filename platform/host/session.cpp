#include "platform/host/session.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "platform/dos/dos.h"
#include "platform/host/dump.h"
#include "platform/host/headless.h"
#include "platform/host/host_paths.h"
#include "platform/host/keys/key_script.h"
#include "platform/host/printer/host_printer.h"
#include "platform/host/run_engine.h"
#include "platform/host/screen.h"
#include "platform/host/screen_transcript.h"
#include "platform/host/terminal/terminal_display.h"
#include "platform/machine/printer_port.h"
#include "platform/pc.h"
#include "platform/text/cp437.h"
#ifdef PCBOX_HAVE_PRINTER
#include "platform/host/printer/virtual_printer.h"
#endif
#ifdef PCBOX_HAVE_WINDOW
#include "platform/host/window/window_display.h"
#endif
#ifdef PCBOX_HAVE_WEB
#include "platform/host/web/web_display.h"
#endif

namespace pcbox {

namespace {

// The process's current directory; one that was removed is a bad setting, not an abort.
std::filesystem::path currentDirectory() {
    std::error_code ec;
    std::filesystem::path here = std::filesystem::current_path(ec);
    if (ec == std::errc::no_such_file_or_directory) throw SessionError("the current directory no longer exists", false);
    if (ec) throw SessionError("the current directory cannot be found: " + ec.message(), false);
    return here;
}

std::filesystem::path absoluteDirectory(const std::filesystem::path& dir, char letter) {
    std::error_code ec;
    if (!std::filesystem::is_directory(dir, ec)) {
        bool there = std::filesystem::exists(dir, ec);
        throw SessionError(std::string("drive ") + letter + ": " + (there ? "'" : "directory '") + dir.string() +
                           (there ? "' is not a directory" : "' does not exist"));
    }
    std::filesystem::path absolute = dir.is_absolute() ? dir : currentDirectory() / dir;
    return absolute.lexically_normal();
}

// The window's screenshot key: pcbox-shot-001.png, -002, ... the first free name.
[[maybe_unused]] std::string writeScreenshot(const std::filesystem::path& directory,
                                             const std::vector<uint32_t>& pixels, std::string& error) {
    std::error_code ec;
    for (int n = 1; n < 1000; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "pcbox-shot-%03d.png", n);
        std::filesystem::path path = directory / name;
        if (std::filesystem::exists(path, ec)) continue;
        if (!writePng(path, pixels, kScreenWidth, kScreenHeight, error)) return "";
        return path.string();
    }
    error = "999 screenshots are there already";
    return "";
}

struct FileCloser {
    void operator()(FILE* f) const {
        if (f) std::fclose(f);
    }
};

// Text shown as UTF-8 with LF line ends, as DOS's own bytes: code page 437, CR LF.
std::string dosBytes(std::string_view utf8) {
    std::string out;
    for (size_t i = 0; i < utf8.size();) {
        char32_t c;
        uint8_t code = '?';
        if (decodeUtf8(utf8, i, c) && c == '\n') {
            out += "\r\n";
            continue;
        }
        if (!unicodeToCp437(c, code)) code = '?';
        out += char(code);
    }
    return out;
}

// Whether a dump directory or a file can be made at path: its directory
// exists, and what is there already is of the kind asked for.
bool checkNewTarget(const std::string& option, const std::filesystem::path& path, bool directory, std::string& error) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::file_status st = fs::status(path, ec);
    std::string named = option + " " + path.string() + ": ";
    if (fs::exists(st)) {
        if (directory && !fs::is_directory(st)) error = named + "'" + path.string() + "' is not a directory";
        if (!directory && fs::is_directory(st)) error = named + "'" + path.string() + "' is a directory";
        return error.empty();
    }
    fs::path parent = path.lexically_normal().parent_path();
    if (std::string why = parent.empty() ? "" : notADirectory(parent); !why.empty()) error = named + why;
    return error.empty();
}

}  // namespace

bool hasDesktop() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* v = std::getenv(name);
        if (v && *v) return true;
    }
    return false;
}

bool terminalCanShowScreen(std::string& why) {
    if (!isatty(1)) {
        why = "standard output is not a terminal";
        return false;
    }
    const char* term = std::getenv("TERM");
    if (!term || !*term) {
        why = "TERM is not set, so the terminal cannot be told where to draw";
        return false;
    }
    if (std::strcmp(term, "dumb") == 0) {
        why = "the terminal (TERM=dumb) cannot position the cursor";
        return false;
    }
    return true;
}

struct Session::Impl {
    SessionOptions options;
    std::unique_ptr<Machine> machine;
    std::unique_ptr<ToneRecorder> tones;  // only with keepTones
    Dos* dos = nullptr;                   // installed on the machine
    std::unique_ptr<Display> display;
    std::unique_ptr<RunEngine> engine;
    std::unique_ptr<FILE, FileCloser> toneLog;
    bool ranOut = false;
    bool inputEnded = false;
    bool windowClosed = false;
    std::string refusal;
    std::unique_ptr<ScreenTranscript> transcript;  // standard output takes the text the screen shows

    // The steps of making a session: every setting checked (the drives as they
    // will be mapped), the machine built, the display chosen, the outputs opened.
    std::vector<DriveMapping> checkSettings(KeyScript& script);
    void buildMachine(const std::vector<DriveMapping>& drives);
    DisplayChoice chooseDisplay();  // a window or the page opened; else what is left to open
    void openOutputs(DisplayChoice chosen);
    void startEngine(KeyScript script);

    void writeDumpNamed(const std::string& name) {
        if (options.dumpDir.empty()) return;
        std::string error;
        // A dump that fails is told at once; the run goes on, since the program did nothing wrong.
        if (!writeScreenDump(*machine, options.dumpDir, name, error)) std::cerr << "pcbox: " << error << "\n";
    }

    // Runs a program to its end, turning the ways a run can stop into a status.
    int run(const pcsys::DosProgram& program, std::string_view tail, std::string_view asTyped) {
        ranOut = inputEnded = windowClosed = false;
        RunEnd end = engine->run(
            program.name, [&] { return dos->exec(program, tail); }, std::string(asTyped));
        ranOut = end.kind == RunEnd::Kind::ScriptUsedUp || end.kind == RunEnd::Kind::InputEnded;
        inputEnded = end.kind == RunEnd::Kind::InputEnded;
        windowClosed = end.kind == RunEnd::Kind::Closed;
        refusal = end.refusal;
        if (end.status < 0)
            throw MachineFault(program.name + " could not be loaded (DOS error " + std::to_string(-end.status) +
                               (end.status == Dos::kLoadFailedNoMemory ? ", not enough memory)" : ")"));
        flushScreenToStdout();
        return end.status;
    }

    // A tool's output that goes to a pipe or a file: the rest of the last screen.
    void flushScreenToStdout() {
        if (transcript) transcript->finish();
    }
};

Session::Session(SessionOptions options) : impl_(std::make_unique<Impl>()) {
    Impl& s = *impl_;
    s.options = std::move(options);
    KeyScript script;
    std::vector<DriveMapping> drives = s.checkSettings(script);
    s.buildMachine(drives);
    // The display is opened before any file is made, so that one that cannot open leaves nothing behind.
    DisplayChoice display = s.chooseDisplay();
    s.openOutputs(display);
    if (!s.display && display == DisplayChoice::Terminal)
        s.display = std::make_unique<TerminalDisplay>(*s.machine, s.options.terminalGraphics, s.options.sixelMaxWidth,
                                                      s.options.sixelMaxHeight);
    if (!s.display) s.display = std::make_unique<HeadlessDisplay>();
    s.startEngine(std::move(script));
}

std::vector<DriveMapping> Session::Impl::checkSettings(KeyScript& script) {
    SessionOptions& o = options;
    std::string error;
    if (!script.parse(std::move(o.keys), error)) throw SessionError("bad key script: " + error);

    // Drives: C: is the current directory unless it is given.
    std::vector<DriveMapping> drives = o.drives;
    bool haveC = false;
    for (auto& d : drives) {
        d.letter = char(std::toupper(static_cast<unsigned char>(d.letter)));
        if (d.letter < 'A' || d.letter > 'Z') throw SessionError(std::string("bad drive letter '") + d.letter + "'");
        d.directory = absoluteDirectory(d.directory, d.letter);
        haveC = haveC || d.letter == 'C';
    }
    if (!haveC) drives.insert(drives.begin(), DriveMapping{'C', absoluteDirectory(currentDirectory(), 'C')});
    // Refused before anything is created, like every other bad option.
    for (const auto& f : o.driveFaults) {
        char letter = char(std::toupper(static_cast<unsigned char>(f.letter)));
        if (std::none_of(drives.begin(), drives.end(), [letter](const DriveMapping& d) { return d.letter == letter; }))
            throw SessionError(std::string("--drive-fault names drive ") + letter + ":, which is not mapped");
    }
#ifdef PCBOX_HAVE_PRINTER
    if (!printer::checkPrinterTarget(o.lpt1, error)) throw SessionError(error);
#endif
    // The dump directory and the tone log are made only once every setting passed.
    if (!o.dumpDir.empty() && !checkNewTarget("--dump-dir", o.dumpDir, true, error)) throw SessionError(error);
    if (!o.toneLog.empty() && !checkNewTarget("--tone-log", o.toneLog, false, error)) throw SessionError(error);
    return drives;
}

void Session::Impl::buildMachine(const std::vector<DriveMapping>& drives) {
    std::string error;
    machine = std::make_unique<Machine>(options.machine);
    if (options.keepTones) tones = std::make_unique<ToneRecorder>(machine->pit());
    dos = &installPc(*machine).dos;
    for (const auto& d : drives) {
        if (!dos->mapDrive(d.letter, d.directory, error))
            throw SessionError(std::string("drive ") + d.letter + ": " + error);
    }
    for (const auto& f : options.driveFaults) {
        HostDrive* drive = dos->drive(f.letter);  // mapped: checked before
        switch (f.kind) {
            case DriveFault::Kind::Full: drive->setFreeSpace(f.freeBytes); break;
            case DriveFault::Kind::WriteProtected: drive->setWriteProtected(true); break;
            case DriveFault::Kind::NotReady: drive->setNotReady(true); break;
        }
    }
    dos->setCurrentDrive(2);
}

DisplayChoice Session::Impl::chooseDisplay() {
    const SessionOptions& o = options;
    [[maybe_unused]] Machine& m = *machine;  // not used where neither window nor page is built
    DisplayChoice choice = o.display;
    std::string why;
#ifdef PCBOX_HAVE_WEB
    // In the browser the page is the display.
    if (choice == DisplayChoice::Auto) display = openWebDisplay(m);
#endif
    if (!display && (choice == DisplayChoice::Window || choice == DisplayChoice::Auto)) {
#ifdef PCBOX_HAVE_WINDOW
        // Without a desktop to show it on, SDL may still "open" a window on a
        // video driver nobody sees; Auto does not try it there.
        if (choice == DisplayChoice::Window || hasDesktop()) {
            WindowSettings settings;
            std::filesystem::path shots = o.dumpDir.empty() ? currentDirectory() : o.dumpDir;
            settings.screenshot = [shots](const std::vector<uint32_t>& pixels, std::string& error) {
                return writeScreenshot(shots, pixels, error);
            };
            display = openWindowDisplay(m, std::move(settings));
        }
#endif
        if (!display && choice == DisplayChoice::Window)
            throw SessionError("no window can be opened here (try --display terminal or headless)");
        if (!display) {
            bool stdinUsable = isatty(0) || o.hostStdio;
            choice = (stdinUsable && terminalCanShowScreen(why)) ? DisplayChoice::Terminal : DisplayChoice::Headless;
        }
    }
    if (choice == DisplayChoice::TerminalIfAble)
        choice = terminalCanShowScreen(why) ? DisplayChoice::Terminal : DisplayChoice::Headless;
    if (!display && choice == DisplayChoice::Terminal) {
        if (!terminalCanShowScreen(why)) throw SessionError("--display terminal: " + why);
        if (!isatty(0) && !o.hostStdio)
            throw SessionError("--display terminal needs standard input to be the terminal");
    }
    return choice;
}

void Session::Impl::openOutputs(DisplayChoice chosen) {
    const SessionOptions& o = options;
    if (!o.dumpDir.empty()) {
        std::error_code ec;
        std::filesystem::create_directory(o.dumpDir, ec);
        if (!std::filesystem::is_directory(o.dumpDir, ec))
            throw SessionError("cannot create the dump directory '" + o.dumpDir.string() + "'");
    }
    if (!o.toneLog.empty()) {
        toneLog.reset(std::fopen(o.toneLog.c_str(), "w"));
        if (!toneLog)
            throw SessionError("cannot create the tone log '" + o.toneLog.string() + "': " + std::strerror(errno));
    }
    // No printer output ever replaces a file the PC has open (a program's own picture).
    Dos* pcDos = dos;
    auto openInPc = [pcDos](int fd) { return pcDos->files().holdsHostFile(fd); };
    std::unique_ptr<PrinterSink> sink;
#ifdef PCBOX_HAVE_PRINTER
    sink = printer::makeVirtualPrinter(o.lpt1, o.paper, openInPc);
#endif
    if (!sink) {
        printer::HostPrinterSettings settings;
        settings.target = o.lpt1;
        settings.defaultPath = dos->drive('C')->root() / "LPT1.PRN";
        settings.openInPc = openInPc;
        settings.stopAsked = [this] { return display && display->stopSignal() != 0; };
        settings.jobEnded = [this] {
            if (display) display->printerJobEnded();
        };
#ifdef __EMSCRIPTEN__
        // The page's in-memory files pay for every write and copy a file at
        // each step of its growth; the page keeps LPT1.PRN only at a job's end.
        settings.holdBytes = size_t(16) << 20;
#endif
        sink = printer::makeHostPrinter(std::move(settings));
    }
    machine->printer().setSink(std::move(sink));
    machine->printer().setFault(o.printerFault);
    // A tool run that writes to a pipe or a file, or that shows no screen (a
    // terminal that cannot draw one), writes the text the screen showed to standard output.
    if (o.hostStdio && (!isatty(1) || (!display && chosen == DisplayChoice::Headless))) {
        const bool dosOwnBytes = o.stdoutDosBytes;
        transcript = std::make_unique<ScreenTranscript>(
            *machine,
            [dosOwnBytes](std::string_view text) {
                std::string out = dosOwnBytes ? dosBytes(text) : std::string(text);
                std::fwrite(out.data(), 1, out.size(), stdout);
                std::fflush(stdout);
            },
            isatty(1) && isatty(0));
    }
}

void Session::Impl::startEngine(KeyScript script) {
    RunEngineOptions settings;
    settings.script = std::move(script);
    if (!options.dumpDir.empty()) settings.dump = [this](const std::string& name) { writeDumpNamed(name); };
    settings.toneLog = toneLog.get();
    // A tool's input: a pipe, a file, or a terminal that a headless run reads line by line.
    if (options.hostStdio) settings.textInput = standardInputText();
    if (transcript) settings.beforeKeyWait = [this] { transcript->waiting(); };
    engine = std::make_unique<RunEngine>(*machine, *display, std::move(settings));
}

Session::~Session() {
    if (impl_ && impl_->machine) impl_->machine->printer().finish();
    impl_->transcript.reset();
    impl_->engine.reset();
    // The display goes next: the terminal is handed back before anything else is said.
    impl_->display.reset();
}

Machine& Session::machine() { return *impl_->machine; }

Dos& Session::dos() { return *impl_->dos; }

int Session::runProgram(const pcsys::DosProgram& program, std::string_view commandTail, std::string_view asTyped) {
    return impl_->run(program, commandTail, asTyped);
}

int Session::runProgram(std::string_view name, std::string_view commandTail) {
    const pcsys::DosProgram* program = pcsys::findProgram(impl_->options.programs, name);
    if (!program) throw SessionError("unknown program '" + std::string(name) + "'");
    return impl_->run(*program, commandTail, name);
}

int Session::runShell() {
    Impl* s = impl_.get();
    if (!s->options.shell) throw SessionError("this session has no prompt to run");
    pcsys::DosProgram shell =
        s->options.shell(s->options.programs, [s](const pcsys::DosProgram& program, std::string_view tail) {
            s->display->programChanged(program.name);
            int code = s->dos->exec(program, tail);
            s->display->programChanged("COMMAND");
            return code;
        });
    return impl_->run(shell, "", {});
}

PrinterReport Session::closePrinter() { return impl_->machine->printer().finish(); }

bool Session::keysRanOut() const { return impl_->ranOut; }

bool Session::inputEnded() const { return impl_->inputEnded; }

bool Session::windowClosed() const { return impl_->windowClosed; }

const std::string& Session::inputRefusal() const { return impl_->refusal; }

std::string Session::screenText() { return cellsAsUtf8(readTextScreen(*impl_->machine).cells); }

std::vector<pcsys::TextCell> Session::screenCells() { return readTextScreen(*impl_->machine).cells; }

std::vector<uint32_t> Session::screenRgb() { return screenPixels(*impl_->machine); }

const std::vector<Tone>& Session::tones() const {
    static const std::vector<Tone> kNone;
    return impl_->tones ? impl_->tones->tones() : kNone;
}

}  // namespace pcbox
