// The virtual printer behind LPT1: `pdf:FILE` or `png:DIR` as an --lpt1
// target. A LaserJet that renders what the PC prints and puts its pages into
// a PDF or numbered PNG files.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/host/printer/laserjet.h"
#include "platform/host/printer/page_writers.h"
#include "platform/machine/printer_port.h"

namespace pcbox::printer {

class VirtualPrinter : public PrinterSink {
public:
    VirtualPrinter(Paper paper, std::unique_ptr<PageWriter> writer, std::unique_ptr<GlyphSource> glyphs);
    ~VirtualPrinter() override;

    bool write(const uint8_t* data, size_t size, size_t& taken, std::string& error) override;
    bool endJob(std::string& error) override;
    bool close(std::string& error) override;
    std::string cutOff(size_t dropped) override;
    std::vector<std::string> notes() override { return laserJet_.notes(); }

    int pagesPrinted() const { return laserJet_.pagesPrinted(); }

private:
    std::unique_ptr<PageWriter> writer_;
    std::unique_ptr<GlyphSource> glyphs_;
    LaserJet laserJet_;
    bool opened_ = false, closed_ = false;
    bool inJob_ = false;  // bytes came since the last job's end
};

// Whether target names the virtual printer.
bool isVirtualPrinterTarget(const std::string& target);
// The printer for "pdf:FILE" or "png:DIR"; nullptr for any other target.
// openInPc tells a file the PC has open, which a PDF never replaces.
std::unique_ptr<PrinterSink> makeVirtualPrinter(const std::string& target, Paper paper,
                                                std::function<bool(int fd)> openInPc = {});
// Checks an --lpt1 target before anything is made: the directory that a file
// goes into exists, a png: directory exists. False with a message otherwise.
bool checkPrinterTarget(const std::string& target, std::string& error);

}  // namespace pcbox::printer
