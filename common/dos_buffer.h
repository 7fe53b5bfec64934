// A program's file buffer in its own conventional memory, as a DOS program
// keeps one: DOS reads into it and writes from it where it lies, and the
// program works on its bytes in place, so no byte is copied through the
// transfer area. Where no such block can be had (memory full, or no plain
// RAM view of it) the bytes live in the host and go through the transfer
// area as readBytes and writeBytes carry them; the program sees no difference.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/pcservices.h"

namespace pcsys {

class DosBuffer {
public:
    // `size` is at most 0xFFF0, what one DOS call moves.
    DosBuffer(PcServices& pc, size_t size);
    ~DosBuffer();
    DosBuffer(const DosBuffer&) = delete;
    DosBuffer& operator=(const DosBuffer&) = delete;

    uint8_t* data() { return bytes_; }
    size_t size() const { return size_; }
    // Whether the bytes are in the PC's memory (false: the host fallback).
    bool inProgramMemory() const { return segment_ != 0; }

    // DOS read of up to `count` bytes into data(), or write of the first `count`.
    DosResult read(int handle, uint16_t count);
    DosResult write(int handle, uint16_t count);

private:
    PcServices& pc_;
    size_t size_;
    uint16_t segment_ = 0;  // the DOS block, 0 when the host holds the bytes
    uint8_t* bytes_ = nullptr;
    std::vector<uint8_t> host_;
};

}  // namespace pcsys
