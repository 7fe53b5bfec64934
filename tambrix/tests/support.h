// What the tambrix tests share: a scratch drive, headless sessions, small
// DOS programs of the tests' own, and a reader for the pictures written.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "common/pcservices.h"
#include "common/pcx.h"
#include "platform/host/session.h"
#include "tambrix/installer.h"
#include "tambrix/layout.h"
#include "tambrix/tambrix.h"
#include "tests/support/scratch_directory.h"
#include "shell/command_shell.h"

namespace tambrix::test {

inline pcbox::SessionOptions sessionOptions(const pcbox::test::ScratchDirectory& dir, std::string keys = "",
                                            pcbox::MachineConfig machine = {}) {
    pcbox::SessionOptions o;
    o.display = pcbox::DisplayChoice::Headless;
    o.drives = {pcbox::DriveMapping{'C', dir.path()}};
    o.keys = std::move(keys);
    o.machine = machine;
    o.keepTones = true;
    o.programs = {tambrix::program()};
    o.shell = shell::commandShellProgram;
    return o;
}

inline uint16_t currentPsp(pcsys::Cpu& cpu) {
    pcsys::Regs r;
    r.ax = 0x5100;
    cpu.interrupt(0x21, r);
    return r.bx;
}

// A program of the tests: tambrix's image, so its data segment (PSP + 10h)
// holds the writer's data area and the marker at the usual places.
inline pcsys::DosProgram testProgram(std::string name, std::function<int(pcsys::Cpu&, uint16_t dataSegment)> body) {
    pcsys::DosProgram p;
    p.name = std::move(name);
    p.image = programImage();
    p.extraParagraphs = kExtraParagraphs;
    p.main = [body](pcsys::Cpu& cpu) { return body(cpu, uint16_t(currentPsp(cpu) + 0x10)); };
    return p;
}

// A program that reads keys through the BIOS until Q and keeps them.
inline pcsys::DosProgram keyReader(std::vector<pcsys::KeyPress>& keys) {
    return testProgram("KEYS", [&keys](pcsys::Cpu& cpu, uint16_t ds) {
        pcsys::PcServices pc(cpu, pcsys::FarPtr{off::kTransferArea, ds}, off::kTransferBytes);
        for (;;) {
            pcsys::KeyPress k = pc.readKeyFull();
            if (k.character == 'Q') return 0;
            keys.push_back(k);
        }
    });
}

// The 25 lines of the screen without trailing blanks.
inline std::vector<std::string> screenLines(pcbox::Session& s) {
    std::vector<std::string> lines;
    std::vector<pcsys::TextCell> cells = s.screenCells();
    for (int r = 0; r < 25; ++r) {
        std::string line;
        for (int c = 0; c < 80; ++c) line.push_back(char(cells[size_t(r * 80 + c)].character));
        line.erase(line.find_last_not_of(' ') + 1);
        lines.push_back(line);
    }
    return lines;
}

// The lines the last tambrix run wrote after its three opening lines.
inline std::vector<std::string> linesOfLastRun(pcbox::Session& s) {
    std::vector<std::string> lines = screenLines(s);
    int banner = -1;
    for (int i = 0; i < int(lines.size()); ++i)
        if (lines[size_t(i)] == kResidentMarker) banner = i;
    std::vector<std::string> out;
    if (banner < 0) return out;
    for (size_t i = size_t(banner) + 3; i < lines.size(); ++i)
        if (!lines[i].empty()) out.push_back(lines[i]);
    return out;
}

inline std::vector<uint8_t> readFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A decoded four-plane 640 x 350 picture: colour number per pixel.
struct Picture {
    pcsys::PcxHeader header;
    std::vector<uint8_t> pixels;  // 640 * 350
    bool complete = false;
    int at(int x, int y) const { return pixels[size_t(y * 640 + x)]; }
};

inline Picture decodePicture(const std::vector<uint8_t>& file) {
    Picture pic;
    if (file.size() < pcsys::kPcxHeaderSize) return pic;
    pic.header = pcsys::parsePcxHeader(file.data());
    pic.pixels.assign(640 * 350, 0);
    std::vector<uint8_t> line;
    size_t pos = pcsys::kPcxHeaderSize;
    for (int y = 0; y < 350; ++y)
        for (int plane = 0; plane < 4; ++plane) {
            line.clear();
            while (line.size() < 80) {
                pcsys::PcxCode c = pcsys::decodePcxCode(file.data() + pos, file.size() - pos);
                if (c.used == 0) return pic;
                pos += c.used;
                for (int i = 0; i < c.count; ++i) line.push_back(c.value);
            }
            if (line.size() != 80) return pic;  // a run across the plane line's end
            for (int x = 0; x < 640; ++x)
                if (line[size_t(x / 8)] & (0x80 >> (x % 8))) pic.pixels[size_t(y * 640 + x)] |= uint8_t(1 << plane);
        }
    pic.complete = pos == file.size();
    return pic;
}

// Colour number of one pixel of the 640 x 350 screen, plane by plane.
inline int screenPixel(pcsys::PcServices& pc, int x, int y) {
    int colour = 0;
    for (int p = 0; p < 4; ++p) {
        pc.writeGraphicsController(4, uint8_t(p));
        if (pc.readDisplayByte(uint16_t(y * 80 + x / 8)) & (0x80 >> (x % 8))) colour |= 1 << p;
    }
    pc.writeGraphicsController(4, 0);
    return colour;
}

inline std::vector<int> toneFrequencies(const pcbox::Session& s) {
    std::vector<int> f;
    for (const auto& t : s.tones()) f.push_back(t.frequency);
    return f;
}

inline const std::vector<int> kOpening = {800, 600, 800, 600};
inline const std::vector<int> kOpeningAndSaved = {800, 600, 800, 600, 2500};
inline const std::vector<int> kOpeningAndFailure = {800, 600, 800, 600, 200};

}  // namespace tambrix::test
