// INT 17h: the printer on LPT1.
#include "platform/bios/bios.h"
#include "platform/bios/bios_data_area.h"
#include "platform/machine/machine.h"
#include "platform/machine/printer_port.h"

namespace pcbox {

void Bios::installPrinter() {
    Machine& m = machine_;
    m.hookRomVector(0x17, [&m](Regs& regs) {
        PrinterPort& printer = m.printer();
        if (regs.dx != 0 || m.peek16(bda::kPrinterBase) == 0) {
            // No such printer: a time-out with an I/O error, so nothing waits for it.
            regs.setAh(PrinterPort::kTimeOut | PrinterPort::kIoError);
            return;
        }
        switch (regs.ah()) {
            case 0x00:
                // Each byte goes out at once, as the printer takes it.
                if (printer.write(regs.al())) printer.flush();
                regs.setAh(printer.status());
                return;
            case 0x01:
                printer.flush();
                regs.setAh(printer.status());
                return;
            case 0x02:
                regs.setAh(printer.status());
                return;
            default:
                return;
        }
    });
}

}  // namespace pcbox
