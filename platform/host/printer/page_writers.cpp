/*
 * Turns finished page bitmaps into files on the host, either one PDF that grows page by page or
 * one PNG per page. For the PDF, open() takes the descriptor, cairo pushes its output back through
 * a callback into that descriptor, and close() finishes the document; a failure on the way is
 * remembered so that close() takes the broken file away. For PNG, page() stands alone: libpng
 * writes a partial file, which gets its final name once it is complete. cutOff() ends an
 * interrupted job and returns the sentence that says what is left of it.
 */
#include "platform/host/printer/page_writers.h"

#include <fcntl.h>
#include <unistd.h>

#include <sys/stat.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include "platform/host/png_library.h"
#include "platform/host/printer/cairo_library.h"

namespace pcbox::printer {

namespace {
// Dereferences without a check, so the library must have been loaded before: open() goes through
// needCairo() ahead of its first use, and close() comes here only while a surface exists.
const CairoLibrary& cairo() { return *cairoLibrary(); }
}  // namespace

PdfWriter::PdfWriter(std::filesystem::path path, const PageGeometry& geometry, std::function<bool(int fd)> openInPc)
    : path_(std::move(path)), geometry_(geometry), openInPc_(std::move(openInPc)) {}

// Finishes a document that is still open; with nobody left to tell, the error text is dropped.
// After an explicit close() both handles are cleared and this does nothing.
PdfWriter::~PdfWriter() {
    std::string ignored;
    close(ignored);
}

// Cairo's stream callback, with the writer as its closure. One write() may take less than asked:
// of 4096 bytes with 1000 accepted, the loop goes on with the other 3096.
int PdfWriter::writeToFile(void* self, const unsigned char* data, unsigned int length) {
    auto* w = static_cast<PdfWriter*>(self);
    while (length > 0) {
        ssize_t n = ::write(w->fd_, data, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // Cairo passes on no more than a general write error, so the system's reason is kept
            // here for failure(). A write of zero bytes sets no errno and is counted as a full
            // disk.
            w->writeErrno_ = n < 0 ? errno : ENOSPC;
            return CAIRO_STATUS_WRITE_ERROR;
        }
        data += n;
        length -= unsigned(n);
    }
    return CAIRO_STATUS_SUCCESS;
}

// Prefers the errno saved by writeToFile() to cairo's own status, which would name no cause.
// Without a surface the status counts as success.
std::string PdfWriter::failure(const char* what) const {
    cairo_status_t status = pdf_ ? cairo().surface_status(pdf_) : CAIRO_STATUS_SUCCESS;
    std::string why = writeErrno_ ? std::strerror(writeErrno_) : cairo().status_to_string(status);
    return std::string("cannot ") + what + " the PDF '" + path_.string() + "': " + why;
}

bool PdfWriter::open(std::string& error) {
    if (fd_ >= 0) return true;
    if (!needCairo(error)) return false;
    // Emptied only once it is known not to be a file the PC has open.
    fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd_ < 0) {
        error = "cannot create the PDF '" + path_.string() + "': " + std::strerror(errno);
        return false;
    }
    // Asked with the open descriptor and before the ftruncate() below, so a refused file keeps its
    // contents.
    if (openInPc_ && openInPc_(fd_)) {
        ::close(fd_);
        fd_ = -1;
        error = "the PDF '" + path_.string() + "' is a file the PC has open: nothing is printed into it";
        return false;
    }
    struct stat st {};
    // Pipes and devices can be printed into as well, but they are neither emptied here nor
    // unlinked by removePartial().
    regularFile_ = ::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode);
    if (regularFile_ && ::ftruncate(fd_, 0) != 0) {
        error = "cannot create the PDF '" + path_.string() + "': " + std::strerror(errno);
        ::close(fd_);
        fd_ = -1;
        return false;
    }
    pdf_ = cairo().pdf_surface_create_for_stream(reinterpret_cast<cairo_write_func_t>(&PdfWriter::writeToFile), this,
                                                 geometry_.widthPoints, geometry_.heightPoints);
    cairo().pdf_surface_set_metadata(pdf_, CAIRO_PDF_METADATA_CREATOR, "pcbox virtual printer");
    // Cairo reports a failed creation through the surface's status, not with a null pointer. The
    // surface and descriptor stay held here; close() releases them and, because failed_ is set,
    // removes the file.
    if (cairo().surface_status(pdf_) != CAIRO_STATUS_SUCCESS) {
        error = failure("write");
        failed_ = true;
        return false;
    }
    return true;
}

bool PdfWriter::page(const PageBitmap& page, std::string& error) {
    // A cairo surface keeps its first error, so once a write has failed every later page ends here
    // too.
    if (!pdf_ || cairo().surface_status(pdf_) != CAIRO_STATUS_SUCCESS) {
        error = failure("write");
        failed_ = true;
        return false;
    }
    // The page bitmap is already an A1 image: cairo reads it in place and
    // puts it on the page as a 300 dpi stencil of black ink.
    cairo_surface_t* image = cairo().image_surface_create_for_data(const_cast<uint8_t*>(page.data()), CAIRO_FORMAT_A1,
                                                                   page.width(), page.height(), page.stride());
    cairo_t* cr = cairo().create(pdf_);
    // Cairo's PDF units are points: 72 / 300 = 0.24 per dot, so the 2550 dots of a Letter sheet
    // span 612 points.
    cairo().scale(cr, 72.0 / kDotsPerInch, 72.0 / kDotsPerInch);
    cairo().set_source_rgb(cr, 0, 0, 0);
    cairo_pattern_t* mask = cairo().pattern_create_for_surface(image);
    // Keeps each dot hard-edged, without blending it with its neighbours when the image is scaled.
    cairo().pattern_set_filter(mask, CAIRO_FILTER_NEAREST);
    cairo().mask(cr, mask);
    cairo().pattern_destroy(mask);
    cairo().destroy(cr);
    cairo().surface_show_page(pdf_);
    // The page is written out by now; the bitmap is the printer's again.
    cairo().surface_finish(image);
    cairo().surface_destroy(image);
    if (cairo().surface_status(pdf_) != CAIRO_STATUS_SUCCESS) {
        error = failure("write");
        failed_ = true;
        return false;
    }
    return true;
}

void PdfWriter::removePartial(std::string& error) {
    if (!regularFile_) return;
    if (::unlink(path_.c_str()) == 0) error += "; the unfinished PDF was removed";
    else error += "; the unfinished PDF could not be removed: " + std::string(std::strerror(errno));
}

bool PdfWriter::close(std::string& error) {
    bool ok = true;
    if (pdf_) {
        // Finishing sends the rest of the document through writeToFile(), so it has to happen
        // while fd_ is still open.
        cairo().surface_finish(pdf_);
        if (cairo().surface_status(pdf_) != CAIRO_STATUS_SUCCESS) {
            error = failure("write");
            ok = false;
        }
        cairo().surface_destroy(pdf_);
        pdf_ = nullptr;
    }
    if (fd_ >= 0) {
        // The descriptor is gone even if this reports an error; the message is taken only when no
        // earlier one would be overwritten.
        if (::close(fd_) != 0 && ok) {
            error = "cannot write the PDF '" + path_.string() + "': " + std::strerror(errno);
            ok = false;
        }
        fd_ = -1;
        if (!ok || failed_) {
            if (ok) error = "cannot write the PDF '" + path_.string() + "'";
            removePartial(error);
            ok = false;
        }
    }
    return ok;
}

std::string PdfWriter::cutOff(int pages) {
    std::string error;
    // Noted now because close() resets fd_, and the wording below depends on whether a file was
    // ever opened.
    bool made = fd_ >= 0;
    if (pages == 0) failed_ = true;  // nothing to keep: the file goes
    bool ok = close(error);
    if (pages > 0 && ok)
        return "the print job was cut off: the PDF '" + path_.string() + "' keeps the " + std::to_string(pages) +
               (pages == 1 ? " page" : " pages") + " finished before, without the page in progress";
    if (pages > 0) return "the print job was cut off, and " + error;
    if (!made || !regularFile_) return "the print job was cut off before a page was finished: nothing was printed";
    // With no page finished, close() returns false even when the removal worked, so the text added
    // by removePartial() is what tells the two outcomes apart.
    if (error.find("could not be removed") != std::string::npos) return "the print job was cut off, and " + error;
    return "the print job was cut off before a page was finished: the PDF '" + path_.string() + "' was removed";
}

std::string PngWriter::cutOff(int pages) {
    // A page is written beside its name and renamed when whole: a cut one never stands.
    if (pages == 0)
        return "the print job was cut off before a page was finished: no page was written into '" +
               directory_.string() + "'";
    return "the print job was cut off: '" + directory_.string() + "' keeps the " + std::to_string(pages) +
           (pages == 1 ? " page" : " pages") + " finished before (" + pageName(1) +
           (pages == 1 ? "" : " to " + pageName(pages)) + "), without the page in progress";
}

std::string PngWriter::pageName(int number) {
    char name[32];
    // Three digits at least: 7 gives PAGE007.PNG, and 1000 simply grows to PAGE1000.PNG.
    std::snprintf(name, sizeof name, "PAGE%03d.PNG", number);
    return name;
}

namespace {
struct PngFailure {
    std::string message;
};

// libpng requires that an error handler does not return. The message is stored first, then the
// jump lands at the setjmp in writePagePng().
void pngError(png_structp png, png_const_charp message) {
    static_cast<PngFailure*>(pngLibrary()->get_error_ptr(png))->message = message;
    pngLibrary()->longjmp(png, 1);
}

void pngWarning(png_structp, png_const_charp) {}

// libpng's own writer says only "Write Error"; this one keeps the system's reason.
void pngWrite(png_structp png, png_bytep data, size_t length) {
    const PngLibrary& lib = *pngLibrary();
    FILE* file = static_cast<FILE*>(lib.get_io_ptr(png));
    if (std::fwrite(data, 1, length, file) != length) lib.error(png, std::strerror(errno ? errno : EIO));
}

void pngFlush(png_structp png) {
    const PngLibrary& lib = *pngLibrary();
    if (std::fflush(static_cast<FILE*>(lib.get_io_ptr(png))) != 0) lib.error(png, std::strerror(errno ? errno : EIO));
}

// Writes the page as a 1-bit grey PNG; false with failure.message set.
bool writePagePng(FILE* file, const PageBitmap& page, PngFailure& failure) {
    const PngLibrary* found = pngLibrary();
    if (!found) {
        failure.message = pngLibraryProblem();
        return false;
    }
    const PngLibrary& lib = *found;
    png_structp png = lib.create_write_struct(PNG_LIBPNG_VER_STRING, &failure, pngError, pngWarning);
    if (!png) {
        failure.message = "out of memory";
        return false;
    }
    png_infop info = lib.create_info_struct(png);
    // Every libpng error after this point comes back here with a nonzero value. If the info struct
    // could not be made, no message was stored, hence the fallback text.
    if (!info || setjmp(*lib.set_longjmp_fn(png, std::longjmp, sizeof(std::jmp_buf)))) {
        if (failure.message.empty()) failure.message = "out of memory";
        lib.destroy_write_struct(&png, &info);
        return false;
    }
    lib.set_write_fn(png, file, pngWrite, pngFlush);
    lib.set_IHDR(png, info, png_uint_32(page.width()), png_uint_32(page.height()), 1, PNG_COLOR_TYPE_GRAY,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // 300 / 0.0254 is 11811.02, stored as 11811 dots per metre.
    const png_uint_32 dotsPerMetre = png_uint_32(kDotsPerInch / 0.0254 + 0.5);
    lib.set_pHYs(png, info, dotsPerMetre, dotsPerMetre, PNG_RESOLUTION_METER);
    // A page is about 1 MiB of dots: the fastest deflate keeps printing quick and
    // still packs blank paper tightly.
    lib.set_compression_level(png, 1);
    lib.write_info(png, info);
    // In the bitmap 1 is ink; in a grey PNG 0 is black.
    lib.set_invert_mono(png);
    // PNG wants the leftmost dot in the high bit, so rows are swapped on little-endian hosts.
    if (PageBitmap::kLowBitFirst) lib.set_packswap(png);
    // Rows are padded to 32-bit words, and libpng reads just what the width needs: 310 of the 312
    // bytes of an A4 row.
    for (int y = 0; y < page.height(); ++y) lib.write_row(png, page.row(y));
    lib.write_end(png, info);
    lib.destroy_write_struct(&png, &info);
    return true;
}
}  // namespace

bool PngWriter::open(std::string& error) {
    // The first page's name, made and taken away again: a directory that
    // takes no files fails here, at the first byte, as a PDF that cannot be made does.
    std::filesystem::path path = directory_ / pageName(next_);
    std::filesystem::path partial = path;
    partial += ".part";
    // O_EXCL makes sure that the file unlinked below is one made here. A partial file left from
    // before is no obstacle, since page() opens it with "wb" and overwrites it.
    int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) {
        error = "cannot create the page '" + path.string() + "': " + std::strerror(errno);
        return false;
    }
    if (fd >= 0) {
        ::close(fd);
        ::unlink(partial.c_str());
    }
    return true;
}

bool PngWriter::page(const PageBitmap& page, std::string& error) {
    std::filesystem::path path = directory_ / pageName(next_);
    // Written beside its name first, so that a failed page never stands as a whole one.
    std::filesystem::path partial = path;
    partial += ".part";
    FILE* file = std::fopen(partial.c_str(), "wb");
    if (!file) {
        error = "cannot create the page '" + path.string() + "': " + std::strerror(errno);
        return false;
    }
    PngFailure failure;
    bool ok = writePagePng(file, page, failure);
    // Buffered bytes may fail to reach the disk only now or at fclose(), so both results count
    // before the rename. The first failure keeps its message.
    if (std::fflush(file) != 0 && ok) {
        failure.message = std::strerror(errno);
        ok = false;
    }
    if (std::fclose(file) != 0 && ok) {
        failure.message = std::strerror(errno);
        ok = false;
    }
    std::error_code ec;
    if (ok) {
        std::filesystem::rename(partial, path, ec);
        if (ec) {
            failure.message = ec.message();
            ok = false;
        }
    }
    if (!ok) {
        std::filesystem::remove(partial, ec);
        error = "cannot write the page '" + path.string() + "': " + failure.message;
        return false;
    }
    // Advances on success alone, so a failed page leaves no gap in the numbering.
    ++next_;
    return true;
}

}  // namespace pcbox::printer
