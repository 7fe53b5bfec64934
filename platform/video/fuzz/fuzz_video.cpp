// Programs hand the video BIOS and the EGA registers whatever they like:
// random INT 10h calls, register writes and display memory accesses must
// neither crash nor reach outside memory, and the render must stay whole.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/machine/machine.h"
#include "platform/video/video.h"
#include "tests/support/pc_machine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    pcbox::test::PcMachine machine;
    size_t i = 0;
    auto next = [&]() -> uint8_t { return i < size ? data[i++] : 0; };
    auto word = [&]() -> uint16_t { return uint16_t(next() | (next() << 8)); };
    int steps = 0;
    while (i < size && steps++ < 64) {
        switch (next() % 4) {
            case 0: {
                pcbox::Regs r;
                r.ax = word();
                if (r.ah() == 0x0E && r.al() == 0x07) r.setAl('*');  // a bell only waits
                r.bx = word();
                r.cx = uint16_t(word() & 0x0FFF);
                r.dx = word();
                r.es = word();
                r.bp = word();
                machine.interrupt(0x10, r);
                break;
            }
            case 1: {
                static constexpr uint16_t kPorts[] = {0x3C0, 0x3C4, 0x3C5, 0x3CE, 0x3CF, 0x3D4, 0x3D5, 0x3DA};
                uint16_t port = kPorts[next() % 8];
                machine.out(port, next());
                break;
            }
            case 2: {
                pcsys::FarPtr at{word(), uint16_t(0xA000 + (next() & 0x1F) * 0x100)};
                machine.writeByte(at, next());
                break;
            }
            default: {
                pcsys::FarPtr at{word(), 0xA000};
                (void)machine.readByte(at);
                break;
            }
        }
    }
    std::vector<uint32_t> rgb;
    machine.video().renderRgb(rgb, pcbox::Video::RenderOptions{true, true});
    if (rgb.size() != size_t(pcbox::Video::kScreenWidth) * pcbox::Video::kScreenHeight) __builtin_trap();
    (void)machine.video().textView();
    return 0;
}
