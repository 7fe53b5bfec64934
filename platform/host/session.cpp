#include "platform/host/session.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <iostream>

#include "platform/dos/dos.h"
#include "platform/host/command_shell.h"
#include "platform/host/dump.h"
#include "platform/host/headless.h"
#include "platform/host/keys/key_script.h"
#include "platform/host/printer/virtual_printer.h"
#include "platform/host/programs.h"
#include "platform/host/screen.h"
#include "platform/host/terminal.h"
#include "platform/machine/printer_port.h"
#ifdef PCBOX_HAVE_WINDOW
#include "platform/host/window/window_front_end.h"
#endif

namespace pcbox {

namespace {

std::filesystem::path absoluteDirectory(const std::filesystem::path& dir, char letter) {
    std::error_code ec;
    if (!std::filesystem::is_directory(dir, ec))
        throw SessionError(std::string("drive ") + letter + ": directory '" + dir.string() + "' does not exist");
    std::filesystem::path absolute = std::filesystem::absolute(dir, ec);
    return ec ? dir : absolute.lexically_normal();
}

PrinterPort::Fault printerFaultOf(PrinterFault f) {
    switch (f) {
        case PrinterFault::NotReady: return PrinterPort::Fault::NotReady;
        case PrinterFault::Paper: return PrinterPort::Fault::Paper;
        case PrinterFault::Fault: return PrinterPort::Fault::WriteFault;
        case PrinterFault::None: break;
    }
    return PrinterPort::Fault::None;
}

#ifdef PCBOX_HAVE_WINDOW
bool hasDesktop() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* v = std::getenv(name);
        if (v && *v) return true;
    }
    return false;
}
#endif

struct FileCloser {
    void operator()(FILE* f) const {
        if (f) std::fclose(f);
    }
};

}  // namespace

struct Session::Impl {
    SessionOptions options;
    std::unique_ptr<Machine> machine;
    std::vector<KeyStep> steps;
    std::unique_ptr<FrontEnd> frontEnd;
    bool headless = false;
    bool ranOut = false;
    int dumpNumber = 0;
    std::unique_ptr<FILE, FileCloser> toneLog;
    std::function<void(const Tone&)> previousOnTone;

    void dumpNext() {
        ++dumpNumber;
        writeDumpNamed(dumpName(dumpNumber));
    }

    void writeDumpNamed(const std::string& name) {
        if (options.dumpDir.empty()) return;
        std::string error;
        // A dump that fails is told at once; the run goes on, since the program did nothing wrong.
        if (!writeScreenDump(*machine, options.dumpDir, name, error)) std::cerr << "pcbox: " << error << "\n";
    }

    void logTone(const Tone& tone) {
        if (previousOnTone) previousOnTone(tone);
        if (!toneLog) return;
        std::fprintf(toneLog.get(), "%d %d\n", tone.frequency, tone.ticks);
        std::fflush(toneLog.get());
    }

    // Runs a program to its end, turning the ways a run can stop into a status.
    int run(const pcsys::DosProgram& program, std::string_view tail) {
        if (frontEnd) frontEnd->programChanged(program.name);
        int status = 0;
        try {
            status = machine->dos().exec(program, tail);
        } catch (const InputExhausted&) {
            ranOut = true;
            status = kKeysExhaustedStatus;
        } catch (const HostClosed&) {
            status = closedStatus();
        } catch (const MachineFault&) {
            writeDumpNamed("final");
            throw;
        }
        writeDumpNamed("final");
        if (status < 0)
            throw MachineFault(program.name + " could not be loaded (DOS error " + std::to_string(-status) +
                               (status == Dos::kLoadFailedNoMemory ? ", not enough memory)" : ")"));
        return status;
    }

    int closedStatus() {
        // A signal ends the run as a signal would end a shell command; a closed window is a normal end.
        if (auto* terminal = dynamic_cast<TerminalFrontEnd*>(frontEnd.get()))
            if (int sig = terminal->stopSignal()) return 128 + sig;
        return 0;
    }
};

Session::Session(SessionOptions options) : impl_(std::make_unique<Impl>()) {
    Impl& s = *impl_;
    s.options = std::move(options);
    SessionOptions& o = s.options;

    std::string error;
    if (!parseKeyScript(o.keys, s.steps, error)) throw SessionError("bad key script: " + error);

    // Drives: C: is the current directory unless it is given.
    std::vector<DriveMapping> drives = o.drives;
    bool haveC = false;
    for (auto& d : drives) {
        d.letter = char(std::toupper(static_cast<unsigned char>(d.letter)));
        if (d.letter < 'A' || d.letter > 'Z') throw SessionError(std::string("bad drive letter '") + d.letter + "'");
        d.directory = absoluteDirectory(d.directory, d.letter);
        haveC = haveC || d.letter == 'C';
    }
    if (!haveC) drives.insert(drives.begin(), DriveMapping{'C', absoluteDirectory(std::filesystem::current_path(), 'C')});
    // Refused before anything is created, like every other bad option.
    for (const auto& f : o.driveFaults) {
        char letter = char(std::toupper(static_cast<unsigned char>(f.letter)));
        if (std::none_of(drives.begin(), drives.end(), [letter](const DriveMapping& d) { return d.letter == letter; }))
            throw SessionError(std::string("--drive-fault names drive ") + letter + ":, which is not mapped");
    }

    if (!printer::checkPrinterTarget(o.lpt1, error)) throw SessionError(error);

    if (!o.dumpDir.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(o.dumpDir, ec);
        if (!std::filesystem::is_directory(o.dumpDir, ec))
            throw SessionError("cannot create the dump directory '" + o.dumpDir.string() + "'");
    }
    if (!o.toneLog.empty()) {
        s.toneLog.reset(std::fopen(o.toneLog.c_str(), "w"));
        if (!s.toneLog)
            throw SessionError("cannot create the tone log '" + o.toneLog.string() + "': " + std::strerror(errno));
    }

    s.machine = std::make_unique<Machine>(o.machine);
    Machine& m = *s.machine;
    for (const auto& d : drives) {
        if (!m.dos().mapDrive(d.letter, d.directory, error))
            throw SessionError(std::string("drive ") + d.letter + ": " + error);
        if (d.letter == 'C') m.printer().setDefaultPath(d.directory / "LPT1.PRN");
    }
    for (const auto& f : o.driveFaults) {
        HostDrive* drive = m.dos().drive(f.letter);  // mapped: checked above
        switch (f.kind) {
            case DriveFault::Kind::Full: drive->setFreeSpace(f.freeBytes); break;
            case DriveFault::Kind::WriteProtected: drive->setWriteProtected(true); break;
            case DriveFault::Kind::NotReady: drive->setNotReady(true); break;
        }
    }
    m.dos().setCurrentDrive(2);
    if (auto virtualPrinter = printer::makeVirtualPrinter(o.lpt1, o.paper))
        m.printer().setSink(std::move(virtualPrinter));
    else
        m.printer().setTarget(o.lpt1);
    m.printer().setFault(printerFaultOf(o.printerFault));
    if (o.hostStdio) m.dos().setHostStdio(!isatty(0), !isatty(1));

    DisplayChoice display = o.display;
    if (display == DisplayChoice::Window || display == DisplayChoice::Auto) {
#ifdef PCBOX_HAVE_WINDOW
        // Without a desktop to show it on, SDL may still "open" a window on a
        // video driver nobody sees; Auto does not try it there.
        if (display == DisplayChoice::Window || hasDesktop()) s.frontEnd = openWindowFrontEnd(m);
#endif
        if (!s.frontEnd && display == DisplayChoice::Window)
            throw SessionError("no window can be opened here (try --display terminal or headless)");
        if (!s.frontEnd) display = (isatty(0) && isatty(1)) ? DisplayChoice::Terminal : DisplayChoice::Headless;
    }
    if (!s.frontEnd && display == DisplayChoice::Terminal) {
        if (!isatty(0) || !isatty(1))
            throw SessionError("--display terminal needs standard input and output to be a terminal");
        s.frontEnd = std::make_unique<TerminalFrontEnd>(m, s.steps, [&s] { s.dumpNext(); });
    }
    if (!s.frontEnd) {
        s.headless = true;
        s.frontEnd = std::make_unique<HeadlessFrontEnd>(s.steps, [&s] { s.dumpNext(); });
    }
    m.setFrontEnd(s.frontEnd.get());

    s.previousOnTone = std::move(m.pit().onTone);
    m.pit().onTone = [&s](const Tone& tone) { s.logTone(tone); };
}

Session::~Session() {
    if (impl_ && impl_->machine) {
        impl_->machine->pit().onTone = nullptr;
        impl_->machine->setFrontEnd(nullptr);
        impl_->machine->printer().finish();
    }
    // The front end goes first: the terminal is handed back before anything else is said.
    if (impl_) impl_->frontEnd.reset();
}

Machine& Session::machine() { return *impl_->machine; }

int Session::runProgram(const pcsys::DosProgram& program, std::string_view commandTail) {
    return impl_->run(program, commandTail);
}

int Session::runProgram(std::string_view name, std::string_view commandTail) {
    const pcsys::DosProgram* program = findProgram(impl_->options.programs, name);
    if (!program) throw SessionError("unknown program '" + std::string(name) + "'");
    return impl_->run(*program, commandTail);
}

int Session::runShell() {
    Machine* m = impl_->machine.get();
    Impl* s = impl_.get();
    pcsys::DosProgram shell = commandShellProgram(
        impl_->options.programs, [m, s](const pcsys::DosProgram& program, std::string_view tail) {
            if (s->frontEnd) s->frontEnd->programChanged(program.name);
            int code = m->dos().exec(program, tail);
            if (s->frontEnd) s->frontEnd->programChanged("COMMAND");
            return code;
        });
    return impl_->run(shell, "");
}

PrinterReport Session::closePrinter() { return impl_->machine->printer().finish(); }

bool Session::keysRanOut() const { return impl_->ranOut; }

std::string Session::screenText() { return cellsAsUtf8(readTextScreen(*impl_->machine).cells); }

std::vector<pcsys::TextCell> Session::screenCells() { return readTextScreen(*impl_->machine).cells; }

std::vector<uint32_t> Session::screenRgb() { return screenPixels(*impl_->machine); }

const std::vector<Tone>& Session::tones() const { return impl_->machine->pit().tones(); }

void Session::writeDump(const std::string& name) {
    if (impl_->options.dumpDir.empty()) throw SessionError("no dump directory was given");
    std::string error;
    if (!writeScreenDump(*impl_->machine, impl_->options.dumpDir, name, error)) throw SessionError(error);
}

}  // namespace pcbox
