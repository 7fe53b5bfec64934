// Where the virtual printer's pages go: one PDF file (cairo's PDF surface),
// or numbered PNG files in a directory (libpng), 1 bit per dot at 300 dpi.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "platform/host/printer/laserjet.h"

typedef struct _cairo_surface cairo_surface_t;

namespace pcbox::printer {

class PageWriter : public PageOutput {
public:
    // Makes the output at the first byte the printer gets.
    virtual bool open(std::string& error) = 0;
    // After the last page; an output that was never opened stays unmade.
    virtual bool close(std::string& error) = 0;
    // The run was cut short after `pages` finished pages: they are kept as a
    // whole output, or the output is removed when there are none. A line on which.
    virtual std::string cutOff(int pages) = 0;
};

class PdfWriter : public PageWriter {
public:
    // openInPc: whether the PC has the file open (it is then not replaced).
    PdfWriter(std::filesystem::path path, const PageGeometry& geometry, std::function<bool(int fd)> openInPc = {});
    ~PdfWriter() override;

    bool open(std::string& error) override;
    bool page(const PageBitmap& page, std::string& error) override;
    bool close(std::string& error) override;
    std::string cutOff(int pages) override;

private:
    static int writeToFile(void* self, const unsigned char* data, unsigned int length);
    std::string failure(const char* what) const;

    // A PDF that failed is no PDF: what was written of it goes.
    void removePartial(std::string& error);

    std::filesystem::path path_;
    PageGeometry geometry_;
    std::function<bool(int fd)> openInPc_;
    int fd_ = -1;
    int writeErrno_ = 0;
    bool regularFile_ = false;  // a file of its own, not a device
    bool failed_ = false;
    cairo_surface_t* pdf_ = nullptr;
};

class PngWriter : public PageWriter {
public:
    explicit PngWriter(std::filesystem::path directory) : directory_(std::move(directory)) {}

    // Checks that the directory takes files, so that a page cannot fail later for that.
    bool open(std::string& error) override;
    bool page(const PageBitmap& page, std::string& error) override;
    bool close(std::string&) override { return true; }
    std::string cutOff(int pages) override;

    // PAGE001.PNG, PAGE002.PNG, ...
    static std::string pageName(int number);

private:
    std::filesystem::path directory_;
    int next_ = 1;
};

}  // namespace pcbox::printer
