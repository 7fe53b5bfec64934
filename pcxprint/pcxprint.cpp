#include "pcxprint/pcxprint.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/dos_buffer.h"
#include "common/pcservices.h"
#include "pcxprint/rows.h"

namespace pcxprint {
namespace {

using pcsys::DosResult;
using pcsys::PcServices;

constexpr const char* kLineEnd = "\r\n";
constexpr const char* kPrinterName = "LPT1";
// Each DOS call is a system call: the reads move the most whole 4 KiB pages
// one call can, so that every read starts on a page of the host's cache.
constexpr size_t kFileBufferBytes = 0xF000;
// The writes move 32 KiB, the largest power of two one call can: each then
// fills whole, aligned blocks of pages, which the host's cache takes as a
// few large pieces (writes of 60 KiB, at offsets 60 KiB apart, break into
// many small ones and cost the kernel a good deal more).
constexpr size_t kOutputBufferBytes = 0x8000;

// An output written through a buffer in the program's memory. The first
// failure is kept (the DOS error, or 101 for a short write) and later bytes
// are dropped.
struct Output {
    PcServices* pc = nullptr;
    int handle = -1;
    std::string name;
    std::unique_ptr<pcsys::DosBuffer> buffer;
    size_t used = 0;
    int error = 0;
    // What the disk can still take, as DOS told at the create, less what was
    // written since (a device: no end). Once the buffer holds more, each row
    // goes out at its end, so that a full disk fails at the write of the row
    // that does not fit; a disk with room gets one write per buffer.
    uint64_t room = UINT64_MAX;

    void open(PcServices& services, int h, std::string n) {
        pc = &services;
        handle = h;
        name = std::move(n);
        buffer = std::make_unique<pcsys::DosBuffer>(services, kOutputBufferBytes);
    }
    void put(uint8_t b) {
        if (used == buffer->size()) flush();
        buffer->data()[used++] = b;
    }
    void put(const uint8_t* p, size_t n) {
        while (n > 0) {
            if (used == buffer->size()) flush();
            size_t k = std::min(n, buffer->size() - used);
            std::copy(p, p + k, buffer->data() + used);
            used += k;
            p += k;
            n -= k;
        }
    }
    void put(const std::string& s) { put(reinterpret_cast<const uint8_t*>(s.data()), s.size()); }
    // put of the n bytes with every bit flipped.
    void putInverted(const uint8_t* p, size_t n) {
        while (n > 0) {
            if (used == buffer->size()) flush();
            size_t k = std::min(n, buffer->size() - used);
            pcxprint::invertInto(buffer->data() + used, p, k);
            used += k;
            p += k;
            n -= k;
        }
    }
    void rowDone() {
        if (used > room) flush();
    }
    bool flush() {
        if (used > 0 && error == 0) {
            DosResult r = buffer->write(handle, uint16_t(used));
            if (!r.ok()) {
                error = r.error;
            } else if (size_t(r.value) < used) {
                error = 101;
            }
            if (r.ok()) room -= std::min(room, uint64_t(r.value));
        }
        used = 0;
        return error == 0;
    }
};

struct Job {
    explicit Job(PcServices& services) : pc(services) {}
    PcServices& pc;
    PrintSettings s;
    int pictureHandle = -1;
    Output printer;
    std::optional<Output> dataFile;
    std::optional<Output> mono;
    std::string marginArgument;
    int arguments = 0;
};

// Writes the fatal-error line and gives the exit code.
int fatal(Job& job, int code, const std::string& place) {
    job.pc.crtWrite(fatalErrorLine(code, place));
    job.pc.crtWrite(kLineEnd);
    return code;
}

void endLine(Job& job) { job.pc.crtWrite(kLineEnd); }

// A line answer: the typed text without its line end, cut to 30 characters.
std::string lineAnswer(Job& job) {
    std::string line = job.pc.readLine(true);
    if (line.size() > kMaxText) line.resize(kMaxText);
    return line;
}

// A key answer: keys without echo until one is in the set, then that
// letter, upper case, and a line end.
char keyAnswer(Job& job, std::string_view set) {
    for (;;) {
        int code = job.pc.readKey();
        char c = char(code);
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
        if (c != 0 && set.find(c) != std::string_view::npos) {
            job.pc.crtWrite(std::string(1, c));
            endLine(job);
            return c;
        }
    }
}

// "Output filespec: " with a default for an empty answer, shown right
// after the prompt.
std::string outputAnswer(Job& job, const char* defaultName) {
    job.pc.crtWrite("Output filespec: ");
    pcsys::TextPosition at = job.pc.crtGetCursor();
    std::string answer = lineAnswer(job);
    if (answer.empty()) {
        answer = defaultName;
        // On the bottom line the Enter scrolled the prompt up by one row.
        pcsys::TextPosition now = job.pc.crtGetCursor();
        int row = (now.row == at.row && at.row == pcsys::kTextRows) ? at.row - 1 : at.row;
        job.pc.crtSetCursor(at.column, row);
        job.pc.crtWrite(answer);
        endLine(job);
    }
    return answer;
}

int createOutput(Job& job, const std::string& name, Output& out) {
    DosResult r = job.pc.create(name);
    if (!r.ok()) return fatal(job, r.error, "create of " + name);
    out.open(job.pc, r.value, name);
    int drive = name.size() >= 2 && name[1] == ':' ? (name[0] & 0x1F) : 0;  // A: or a: is 1
    if (DosResult free = job.pc.freeDiskSpace(drive); free.ok()) out.room = uint64_t(free.value);
    return 0;
}

int runDialog(Job& job) {
    PcServices& pc = job.pc;
    PrintSettings& s = job.s;
    pc.crtClear();

    std::string marginAnswer;
    if (job.arguments < 2) {
        pc.crtWrite("Number of spaces left margin: ");
        marginAnswer = lineAnswer(job);
    } else {
        marginAnswer = job.marginArgument.substr(0, kMaxText);
    }
    s.leftMargin = parseMargin(marginAnswer);

    for (;;) {
        pc.crtWrite("File with graphics data: ");
        s.inputName = completeInputName(lineAnswer(job));
        DosResult r = pc.openRead(s.inputName);
        if (r.ok()) {
            job.pictureHandle = r.value;
            break;
        }
        pc.crtWrite("Failed to open file " + s.inputName + ".");
        endLine(job);
    }

    DosResult size = pc.getFileSize(job.pictureHandle);
    if (!size.ok()) return fatal(job, size.error, "size of " + s.inputName);
    s.fileSize = size.value;
    pc.crtWrite("Successfully opened file " + s.inputName + ".  Size=" + std::to_string(s.fileSize) + ".");
    endLine(job);
    pc.crtWrite("Size of header: " + std::to_string(pcsys::kPcxHeaderSize));
    endLine(job);

    uint8_t raw[pcsys::kPcxHeaderSize];
    DosResult got = pc.readBytes(job.pictureHandle, raw, uint16_t(sizeof raw));
    if (!got.ok()) return fatal(job, got.error, "header read of " + s.inputName);
    if (size_t(got.value) < sizeof raw) return fatal(job, 100, "header read of " + s.inputName);
    s.header = pcsys::parsePcxHeader(raw);
    const pcsys::PcxHeader& h = s.header;

    pc.crtWrite("xmin=" + std::to_string(h.xmin) + "  xmax=" + std::to_string(h.xmax) +
                "   ymin=" + std::to_string(h.ymin) + "   ymax=" + std::to_string(h.ymax) +
                "   hres=" + std::to_string(h.hres) + "   vres=" + std::to_string(h.vres));
    endLine(job);
    pc.crtWrite("bytesperline=" + std::to_string(h.bytesperline) + "    bitsperpixel=" +
                std::to_string(h.bitsperpixel) + "  colorplanes=" + std::to_string(h.colorplanes));
    endLine(job);

    if (h.colorplanes > 1) {
        pc.crtWrite("Convert to mono? ");
        s.convertToMono = keyAnswer(job, "YN") == 'Y';
    }
    if (s.convertToMono) {
        s.outputName = outputAnswer(job, "E:\\MONO.PCX");
        job.mono.emplace();
        if (int e = createOutput(job, s.outputName, *job.mono)) return e;
        pcsys::PcxHeader one = h;
        one.colorplanes = 1;
        auto bytes = pcsys::formatPcxHeader(one);
        job.mono->put(bytes.data(), bytes.size());
        if (!job.mono->flush()) return fatal(job, job.mono->error, "write of " + job.mono->name);
    }

    pc.crtWrite("To [P]rinter or [F]ile? ");
    s.toPrinter = keyAnswer(job, "PF") == 'P';
    if (!s.toPrinter) {
        s.outputName = outputAnswer(job, "E:GRAPH.PRN");
        job.dataFile.emplace();
        if (int e = createOutput(job, s.outputName, *job.dataFile)) return e;
    }
    return 0;
}

int checkOutputs(Job& job, Output& dest) {
    if (dest.error) return fatal(job, dest.error, "write of " + dest.name);
    if (job.mono && job.mono->error) return fatal(job, job.mono->error, "write of " + job.mono->name);
    return 0;
}

int printRows(Job& job) {
    PcServices& pc = job.pc;
    const PrintSettings& s = job.s;
    Output& dest = s.toPrinter ? job.printer : *job.dataFile;

    dest.put(streamStart(s.leftMargin, s.toPrinter));
    if (s.toPrinter) dest.flush();
    if (int e = checkOutputs(job, dest)) return e;

    pcsys::DosBuffer readBuffer(pc, kFileBufferBytes);
    pcsys::BufferedReader reader(readBuffer, job.pictureHandle);
    const RowShape shape = rowShape(s.header);
    pcsys::PcxLineDecoder decoder = scanLineDecoder(shape);
    // Sized for this picture's bytesperline and the decoder's slack, so no row can overrun it.
    std::vector<uint8_t> rowBuffer(rowBufferSize(s.header));
    // The progress line "read/size", made in place each row without an allocation.
    char progress[48];
    const std::string total = "/" + std::to_string(s.fileSize);

    for (int32_t y = s.header.ymin; y <= s.header.ymax; ++y) {
        int32_t n = 0;
        Output* mono = job.mono ? &*job.mono : nullptr;
        bool planeZero = decodePlaneZero(shape, decoder, reader, rowBuffer.data(), n, mono, true, false);
        // The row goes out as soon as plane 0 is whole, so that it is there
        // also when the picture ends in a later plane: the one-plane copy
        // already holds its codes.
        if (planeZero) {
            sendInvertedRow(dest, rowBuffer.data(), n);
            // The printer gets every row as it is made.
            if (s.toPrinter) dest.flush();
            else dest.rowDone();
            if (job.mono) job.mono->rowDone();
            if (int e = checkOutputs(job, dest)) return e;
        }
        if (!planeZero || !skipOtherPlanes(decoder, reader)) {
            // What was converted stays in the outputs.
            dest.flush();
            if (job.mono) job.mono->flush();
            int code = reader.error() ? reader.error() : 100;
            return fatal(job, code, "read of row " + std::to_string(y) + " of " + s.inputName);
        }

        // A carriage return first puts it at the start of the row: one call
        // instead of reading and setting the cursor around it.
        progress[0] = '\r';
        char* end = std::to_chars(progress + 1, progress + 25, int64_t(pcsys::kPcxHeaderSize) + reader.consumed()).ptr;
        end = std::copy(total.begin(), total.end(), end);
        pc.crtWrite(std::string_view(progress, size_t(end - progress)));
    }

    dest.put(reinterpret_cast<const uint8_t*>(kStreamEnd), 4);
    dest.flush();
    if (job.mono) job.mono->flush();
    if (int e = checkOutputs(job, dest)) return e;
    if (!s.toPrinter) {
        DosResult r = pc.close(dest.handle);
        if (!r.ok()) return fatal(job, r.error, "close of " + dest.name);
    }
    if (job.mono) {
        DosResult r = pc.close(job.mono->handle);
        if (!r.ok()) return fatal(job, r.error, "close of " + job.mono->name);
    }
    pc.crtWrite(",...ALL DONE");
    endLine(job);
    return 0;
}

// The command tail at PSP:0080h, split at blanks and tabs.
std::vector<std::string> commandArguments(pcsys::Cpu& cpu) {
    pcsys::Regs r;
    r.ax = 0x6200;
    cpu.interrupt(0x21, r);
    const uint16_t psp = r.bx;
    int length = cpu.readByte(pcsys::FarPtr{0x80, psp});
    std::vector<std::string> args;
    std::string word;
    for (int i = 0; i < length && i < 127; ++i) {
        char c = char(cpu.readByte(pcsys::FarPtr{uint16_t(0x81 + i), psp}));
        if (c == '\r') break;
        if (c == ' ' || c == '\t') {
            if (!word.empty()) args.push_back(std::move(word));
            word.clear();
        } else {
            word += c;
        }
    }
    if (!word.empty()) args.push_back(std::move(word));
    return args;
}

int run(pcsys::Cpu& cpu) {
    std::vector<std::string> args = commandArguments(cpu);
    PcServices pc(cpu);
    pc.setBreakHandling(pcsys::BreakHandling::Flag);
    pc.setCriticalErrorAnswer(pcsys::CriticalErrorAnswer::FailCall);
    Job job(pc);
    job.arguments = int(args.size());
    // The first argument only holds the place before the margin; the dialog
    // always asks for the picture.
    if (args.size() >= 2) job.marginArgument = args[1];

    DosResult lpt = pc.openPrinter();
    if (!lpt.ok()) return fatal(job, lpt.error, std::string("open of ") + kPrinterName);
    job.printer.open(pc, lpt.value, kPrinterName);

    if (int e = runDialog(job)) return e;
    return printRows(job);
}

}  // namespace

pcsys::DosProgram program() {
    pcsys::DosProgram p;
    p.name = "PCXPRINT";
    p.image.assign(16, 0);
    p.extraParagraphs = 0x100;
    p.main = [](pcsys::Cpu& cpu) { return run(cpu); };
    return p;
}

}  // namespace pcxprint
