// The BIOS: the default handlers of INT 05h, 08h-1Ch (the video BIOS's INT 10h
// among them) and the BIOS data area they keep. Installed on a machine by
// installPc (platform/pc.h); it owns its pieces, and they their vectors.
#pragma once

#include <memory>
#include <vector>

namespace pcbox {

class Machine;
class BiosPart;

class Bios {
public:
    explicit Bios(Machine& machine);
    ~Bios();
    Bios(const Bios&) = delete;
    Bios& operator=(const Bios&) = delete;

private:
    std::vector<std::unique_ptr<BiosPart>> parts_;
};

}  // namespace pcbox
