#include "dos_test_support.h"

namespace pcbox::test {
namespace {

using Memory = DosFixture;

struct Mcb {
    uint16_t segment;
    char type;
    uint16_t owner;
    uint16_t size;
};

// Walks the chain the way a resident program does: from the word before the
// list of lists, each next block at this one + size + 1, up to the 'Z'.
std::vector<Mcb> walk(Machine& m) {
    Regs r;
    r.ax = 0x5200;
    m.interrupt(0x21, r);
    uint16_t seg = m.readWord(FarPtr{uint16_t(r.bx - 2), r.es});
    std::vector<Mcb> chain;
    for (int guard = 0; guard < 1000; ++guard) {
        uint32_t at = uint32_t(seg) << 4;
        Mcb b{seg, char(m.peek8(at)), m.peek16(at + 1), m.peek16(at + 3)};
        chain.push_back(b);
        if (b.type != 'M') break;
        seg = uint16_t(seg + b.size + 1);
    }
    return chain;
}

TEST_F(Memory, AllocateFreeResizeAndTheChain) {
    Result a = call(0x4800, 0x100);
    Result b = call(0x4800, 0x200);
    ASSERT_FALSE(a.carry);
    ASSERT_FALSE(b.carry);
    EXPECT_EQ(b.ax, a.ax + 0x101);
    std::vector<Mcb> chain = walk(*machine);
    ASSERT_GE(chain.size(), 4u);
    EXPECT_EQ(chain.back().type, 'Z');
    EXPECT_EQ(chain.back().segment + chain.back().size + 1, Dos::kMemoryTop) << "the chain covers 640 KiB";
    bool found = false;
    for (const Mcb& m : chain)
        if (m.segment + 1 == a.ax) {
            found = true;
            EXPECT_EQ(m.owner, dos().currentPsp());
            EXPECT_EQ(m.size, 0x100);
        }
    EXPECT_TRUE(found);

    // Shrink, then grow into what was freed; A cannot grow past B.
    Regs r;
    r.ax = 0x4A00;
    r.es = a.ax;
    r.bx = 0x80;
    EXPECT_FALSE(call(r).carry);
    r.ax = 0x4A00;
    r.bx = 0x100;
    EXPECT_FALSE(call(r).carry);
    r.ax = 0x4A00;
    r.bx = 0x180;
    Result big = call(r);
    EXPECT_TRUE(big.carry);
    EXPECT_EQ(big.ax, 8);
    EXPECT_EQ(big.regs.bx, 0x100) << "the most it can have";

    // Free B: A can now grow over it.
    r = Regs{};
    r.ax = 0x4900;
    r.es = b.ax;
    EXPECT_FALSE(call(r).carry);
    r.ax = 0x4900;
    Result twice = call(r);
    EXPECT_FALSE(twice.carry) << "a free block is still a block";
    r.ax = 0x4A00;
    r.es = a.ax;
    r.bx = 0x300;
    EXPECT_FALSE(call(r).carry);
}

TEST_F(Memory, Errors) {
    Result tooMuch = call(0x4800, 0xFFFF);
    EXPECT_TRUE(tooMuch.carry);
    EXPECT_EQ(tooMuch.ax, 8);
    Result largest = call(0x4800, tooMuch.regs.bx);
    EXPECT_FALSE(largest.carry) << "the size 48h reports can be had";
    EXPECT_EQ(call(0x4800, 1).ax, 8) << "nothing left";
    Regs r;
    r.ax = 0x4900;
    r.es = uint16_t(largest.ax + 1);
    Result bad = call(r);
    EXPECT_TRUE(bad.carry);
    EXPECT_EQ(bad.ax, 9);
    r.ax = 0x4A00;
    r.bx = 1;
    EXPECT_EQ(call(r).ax, 9);
}

}  // namespace
}  // namespace pcbox::test
