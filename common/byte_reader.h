// The one forward reader of bytes that the decoders use: a DOS file read
// through a buffer of its own, or a block that is already in memory. A
// decoder either takes single bytes (next) or looks at the bytes at hand and
// takes as many as it used (available, skip), so that a whole buffer is
// decoded in one pass.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace pcsys {

class PcServices;
class DosBuffer;

class BufferedReader {
public:
    // A DOS file, from its current position on, `bufferSize` bytes a read.
    BufferedReader(PcServices& pc, int handle, size_t bufferSize = 16384);
    // The same through a buffer in the program's memory, read into where it
    // lies; the buffer must outlive the reader.
    BufferedReader(DosBuffer& buffer, int handle);
    // A block in memory, read where it lies; it must outlive the reader.
    explicit BufferedReader(std::span<const uint8_t> block);
    BufferedReader(const BufferedReader&) = delete;
    BufferedReader& operator=(const BufferedReader&) = delete;

    // The next byte, or -1 at the end of the data or on an error (see error()).
    int next() {
        if (pos_ == end_ && !refill()) return -1;
        return *pos_++;
    }
    // The bytes at hand, read in when there are none: empty only at the end of
    // the data or on an error.
    std::span<const uint8_t> available() {
        if (pos_ == end_) refill();
        return {pos_, size_t(end_ - pos_)};
    }
    // Takes `count` of the bytes that available() gave.
    void skip(size_t count) { pos_ += count; }
    // Bytes handed out so far.
    int64_t consumed() const { return before_ + (pos_ - start_); }
    // The DOS error that stopped the reading, or 0.
    int error() const { return error_; }

private:
    bool refill();

    PcServices* pc_ = nullptr;  // null for a block in memory
    DosBuffer* dos_ = nullptr;  // set when the reads go into the program's memory
    int handle_ = -1;
    std::vector<uint8_t> buffer_;
    const uint8_t* start_ = nullptr;  // the bytes at hand: [pos_, end_) of [start_, end_)
    const uint8_t* pos_ = nullptr;
    const uint8_t* end_ = nullptr;
    int64_t before_ = 0;  // bytes of the reads before the one at hand
    int error_ = 0;
    bool atEnd_ = false;
};

}  // namespace pcsys
