/*
 * Turns the bytes a program prints into pages: the LaserJet interprets them, draws with the glyph
 * source and hands its pages to the PageWriter. The first write opens the writer, so a run that
 * never writes leaves it unopened. Jobs end through endJob; the run ends through close, which
 * prints the page in progress, or cutOff, which leaves it out, and closed_ keeps the second from
 * acting after the first. The free functions check a target string or build the printer for it.
 */
#include "platform/host/printer/virtual_printer.h"

#include <filesystem>

#include "platform/host/host_paths.h"
#include "platform/host/printer/cairo_glyphs.h"
#include "platform/host/printer/cairo_library.h"

namespace pcbox::printer {

namespace fs = std::filesystem;

// laserJet_ is built from *glyphs_ and *writer_, so neither may be null and both must stay
// declared before it in the class.
VirtualPrinter::VirtualPrinter(Paper paper, std::unique_ptr<PageWriter> writer, std::unique_ptr<GlyphSource> glyphs)
    : writer_(std::move(writer)), glyphs_(std::move(glyphs)), laserJet_(paper, *glyphs_, *writer_) {}

// Brings out the last page if nobody called close; an error has nowhere to go here.
VirtualPrinter::~VirtualPrinter() {
    std::string ignored;
    close(ignored);
}

bool VirtualPrinter::write(const uint8_t* data, size_t size, size_t& taken, std::string& error) {
    taken = 0;
    if (closed_) {
        error = "the virtual printer is closed";
        return false;
    }
    // opened_ is set only once both steps succeed, so the next write tries again after a failure.
    if (!opened_) {
        // Both targets draw their characters with cairo.
        if (!needCairo(error) || !writer_->open(error)) return false;
        opened_ = true;
    }
    inJob_ = inJob_ || size > 0;
    if (laserJet_.feed(data, size)) {
        taken = size;
        return true;
    }
    error = laserJet_.error();
    return false;
}

bool VirtualPrinter::endJob(std::string& error) {
    inJob_ = false;
    if (!opened_ || closed_) return true;
    if (laserJet_.endJob()) return true;
    error = laserJet_.error();
    return false;
}

bool VirtualPrinter::close(std::string& error) {
    if (closed_) return true;
    // Set before the work, so a failed close is not repeated: a second call returns true.
    closed_ = true;
    // A run always yields its pages: the last one comes out without a form feed.
    bool ok = !opened_ || laserJet_.endJob();
    if (!ok) error = laserJet_.error();
    std::string closeError;
    // The writer is closed even if the last page failed, but the earlier error is the one
    // reported.
    if (opened_ && !writer_->close(closeError) && ok) {
        error = closeError;
        ok = false;
    }
    return ok;
}

std::string VirtualPrinter::cutOff(size_t dropped) {
    // Between jobs with nothing dropped, or after a printer error, closed_ stays false and a later
    // close still does its work.
    if (closed_ || (!inJob_ && dropped == 0) || !laserJet_.error().empty()) return {};
    closed_ = true;
    // The page in progress stays in the printer: only pages that came out are kept.
    int pages = laserJet_.pagesPrinted();
    if (!opened_) return pages == 0 ? writer_->cutOff(0) : std::string();
    return writer_->cutOff(pages);
}

namespace {
bool startsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }
}  // namespace

bool isVirtualPrinterTarget(const std::string& target) {
    return startsWith(target, "pdf:") || startsWith(target, "png:");
}

std::unique_ptr<PrinterSink> makeVirtualPrinter(const std::string& target, Paper paper,
                                                std::function<bool(int fd)> openInPc) {
    if (!isVirtualPrinterTarget(target)) return nullptr;
    // Both prefixes are four characters long: "pdf:out.pdf" leaves "out.pdf".
    fs::path where = target.substr(4);
    std::unique_ptr<PageWriter> writer;
    if (startsWith(target, "pdf:")) writer = std::make_unique<PdfWriter>(where, geometryOf(paper), std::move(openInPc));
    else writer = std::make_unique<PngWriter>(where);
    return std::make_unique<VirtualPrinter>(paper, std::move(writer), std::make_unique<CairoGlyphs>());
}

bool checkPrinterTarget(const std::string& target, std::string& error) {
    if (target.empty() || target[0] == '|') return true;  // the default file, or a command
    std::error_code ec;
    if (startsWith(target, "png:")) {
        fs::path dir = target.substr(4);
        std::string why = dir.empty() ? "no directory" : notADirectory(dir);
        if (!why.empty()) {
            error = "--lpt1 " + target + ": " + why;
            return false;
        }
        return true;
    }
    fs::path file = startsWith(target, "pdf:") ? fs::path(target.substr(4)) : fs::path(target);
    // A path ending in a slash, such as "pdf:out/", has an empty filename.
    if (file.empty() || file.filename().empty()) {
        error = "--lpt1 " + target + ": no file name";
        return false;
    }
    if (fs::is_directory(file, ec)) {
        error = "--lpt1 " + target + ": '" + file.string() + "' is a directory";
        return false;
    }
    fs::path dir = file.parent_path();
    // A bare "out.pdf" has no parent path and means the current directory, so there is nothing to
    // check.
    if (std::string why = dir.empty() ? "" : notADirectory(dir); !why.empty()) {
        error = "--lpt1 " + target + ": " + why;
        return false;
    }
    return true;
}

}  // namespace pcbox::printer
