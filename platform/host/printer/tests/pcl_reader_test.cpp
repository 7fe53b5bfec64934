// The PCL reader as a transcript of what it hands over, for streams that
// keep the rules and streams that break them.
#include "platform/host/printer/pcl_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pcbox::printer {
namespace {

// High half first, always two digits: 0x0A gives "0A".
std::string hex(uint8_t c) {
    const char* d = "0123456789ABCDEF";
    return std::string{d[c >> 4], d[c & 15]};
}

// Writes each call of the reader as a word, separated by blanks, so that a whole stream can be
// compared as one string.
struct Transcript : PclHandler {
    std::string log;
    // Data may arrive in pieces of any size. It is gathered here until the next other event, so
    // the transcript does not depend on how the stream was cut.
    std::string pendingData;
    void add(const std::string& s) { log += (log.empty() ? "" : " ") + s; }
    // Every other event calls this first, which keeps data in its place in the order. Empty data
    // adds no word: a count of zero shows as "end:0/0" alone.
    void flushData() {
        if (!pendingData.empty()) add("data:" + pendingData);
        pendingData.clear();
    }
    void text(uint8_t b) override {
        flushData();
        // A blank is written as "t:20", not as itself, because blanks separate the events.
        add(b >= 0x21 && b < 0x7F ? std::string("t:") + char(b) : "t:" + hex(b));
    }
    void escape(uint8_t letter) override {
        flushData();
        add(std::string("esc:") + char(letter));
    }
    void command(const PclCommand& c) override {
        flushData();
        add("cmd:" + c.text());
    }
    // The bytes are copied, since the buffer they came from may be gone before they are written
    // out.
    void data(const uint8_t* bytes, size_t size) override { pendingData.append(bytes, bytes + size); }
    void dataEnd(int32_t received, int32_t announced) override {
        flushData();
        add("end:" + std::to_string(received) + "/" + std::to_string(announced));
    }
    void problem(PclProblem p, const std::string& detail) override {
        flushData();
        // Indexed by the value of PclProblem, so the order and number of names must follow that
        // enum.
        static const char* names[] = {"value-too-long", "too-many", "broken", "count-cut", "cut-by-end", "data-cut"};
        add(std::string("problem:") + names[int(p)] + "[" + detail + "]");
    }
};

std::string transcript(const std::string& pcl, bool byteByByte = false, bool end = true) {
    Transcript t;
    PclReader reader(t);
    // An exact-size copy, so that a read past the end shows under the sanitizer.
    std::vector<uint8_t> bytes(pcl.begin(), pcl.end());
    if (byteByByte) {
        // Each byte lives in a vector of its own that is freed after the call, so a sequence split
        // across calls works only if the reader has stored what it needs.
        for (size_t i = 0; i < bytes.size(); ++i) {
            std::vector<uint8_t> one{bytes[i]};
            reader.feed(one.data(), 1);
        }
    } else {
        reader.feed(bytes.data(), bytes.size());
    }
    // Tells the reader that the stream is over; this is what turns an open sequence or missing
    // data into a problem event.
    if (end) reader.end();
    t.flushData();
    return t.log;
}

struct ReaderCase {
    const char* name;
    std::string pcl;
    std::string events;
};

class Reader : public ::testing::TestWithParam<ReaderCase> {};

TEST_P(Reader, HandsOverTheseEvents) {
    EXPECT_EQ(transcript(GetParam().pcl), GetParam().events);
    // Pieces of any size give the same events.
    EXPECT_EQ(transcript(GetParam().pcl, true), GetParam().events);
}

// A lowercase letter ends one parameter and lets the sequence go on, so "b0m3W" gives two
// commands, both shown with capitals. Values stop at 32767; for a data count that is also
// reported. "\x1B" and "E" are separate literals because E would otherwise be read as another hex
// digit, and the raster row gives its length of 10 because it contains a zero byte.
INSTANTIATE_TEST_SUITE_P(
    Streams, Reader,
    ::testing::Values(
        ReaderCase{"Text", "A \r\n\f\xE9", "t:A t:20 t:0D t:0A t:0C t:E9"},
        ReaderCase{"Reset",
                   "\x1B"
                   "E",
                   "esc:E"},
        ReaderCase{"LoneEscapeBeforeAnother",
                   "\x1B\x1B"
                   "E",
                   "esc:E"},
        ReaderCase{"RasterRowCombined", std::string("\x1B*b0m3Wx\0z", 10) + "Q",
                   "cmd:ESC*b0M cmd:ESC*b3W data:x" + std::string(1, '\0') + "z end:3/3 t:Q"},
        ReaderCase{"NoValueIsZero", "\x1B*rB", "cmd:ESC*r0B"},
        ReaderCase{"NoGroupCharacter", "\x1B(10U\x1B%-12345X", "cmd:ESC(10U cmd:ESC%-12345X"},
        ReaderCase{"SignsAndDecimals", "\x1B&a+720.5h-3.25V", "cmd:ESC&a+720.5H cmd:ESC&a-3.25V"},
        ReaderCase{"DataInTheMiddleOfASequence", "\x1B(s2wab3B", "cmd:ESC(s2W data:ab end:2/2 cmd:ESC(s3B"},
        ReaderCase{"ZeroCount", "\x1B*b0WA", "cmd:ESC*b0W end:0/0 t:A"},
        ReaderCase{"TransparentPrintData",
                   "\x1B&p2X\x1B"
                   "EC",
                   "cmd:ESC&p2X data:\x1B"
                   "E end:2/2 t:C"},
        ReaderCase{"LargeValueHeldAt32767", "\x1B*t99999R", "cmd:ESC*t32767R"},
        ReaderCase{"CountPastTheLimitIsCut", "\x1B*b40000W",
                   "cmd:ESC*b32767W problem:count-cut[ESC*b32767W] problem:data-cut[ESC*b32767W: 0 of 32767 bytes] "
                   "end:0/32767"},
        ReaderCase{"JobEndsInsideData", "\x1B*b5Wab",
                   "cmd:ESC*b5W data:ab problem:data-cut[ESC*b5W: 2 of 5 bytes] end:2/5"},
        ReaderCase{"JobEndsInsideASequence", "A\x1B*t30", "t:A problem:cut-by-end[ESC*t...]"},
        ReaderCase{"JobEndsAfterEscape", "\x1B", "problem:cut-by-end[ESC]"},
        ReaderCase{"ControlCodeBreaksASequence", "\x1B*b1\nA",
                   "problem:broken[ESC*b broken by the byte 0x0A] t:0A t:A"},
        ReaderCase{"EscapeBeforeABlank", "\x1B A", "problem:broken[ESC followed by the byte 0x20] t:20 t:A"},
        ReaderCase{"MisplacedSignSkipsToTheLetter", "\x1B*b1-2WA", "problem:broken[ESC*b broken by the byte 0x2D] t:A"},
        ReaderCase{"ValueWithoutEndIsCut", "\x1B*b" + std::string(1000, '7') + "WA",
                   "problem:value-too-long[ESC*b...] t:A"},
        ReaderCase{"ParametersWithoutEndAreCut",
                   [] {
                       std::string s = "\x1B*b";
                       // 200 parameters, well past the 64 that are handed over.
                       for (int i = 0; i < 200; ++i) s += "1m";
                       // The capital W ends the sequence, so the A after it must come out as text
                       // again.
                       return s + "0WA";
                   }(),
                   [] {
                       std::string s;
                       for (int i = 0; i < 64; ++i) s += "cmd:ESC*b1M ";
                       // The problem is told once, not for each of the 136 further "1m"
                       // parameters, and the closing 0W gives no command either.
                       return s + "problem:too-many[ESC*b...] t:A";
                   }()}),
    [](const ::testing::TestParamInfo<ReaderCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pcbox::printer
