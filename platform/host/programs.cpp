/*
 * Lists the DOS programs compiled into this build and finds one by the name typed. findProgram
 * returns a pointer into the caller's vector, so the result is good only while that vector lives
 * unchanged.
 */
#include "platform/host/programs.h"

#include <cctype>
#include <string>

// Each program library that is built defines its PCBOX_HAVE_ macro (see CMakeLists.txt).
#ifdef PCBOX_HAVE_VELLORA
#include "vellora/vellora.h"
#endif
#ifdef PCBOX_HAVE_TAMBRIX
#include "tambrix/tambrix.h"
#endif
#ifdef PCBOX_HAVE_PCXPRINT
#include "pcxprint/pcxprint.h"
#endif
#ifdef PCBOX_HAVE_ORVANIX
#include "orvanix/orvanix.h"
#endif

namespace pcbox {

std::vector<pcsys::DosProgram> knownPrograms() {
    std::vector<pcsys::DosProgram> programs;
#ifdef PCBOX_HAVE_VELLORA
    programs.push_back(vellora::program());
#endif
#ifdef PCBOX_HAVE_TAMBRIX
    programs.push_back(tambrix::program());
#endif
#ifdef PCBOX_HAVE_PCXPRINT
    programs.push_back(pcxprint::program());
#endif
#ifdef PCBOX_HAVE_ORVANIX
    programs.push_back(orvanix::program());
#endif
    return programs;
}

const pcsys::DosProgram* findProgram(const std::vector<pcsys::DosProgram>& programs, std::string_view name) {
    std::string upper;
    // std::toupper is undefined for negative values, hence the cast to unsigned char.
    for (char c : name) upper.push_back(char(std::toupper(static_cast<unsigned char>(c))));
    // Longer than four, so a bare ".EXE" is not stripped to nothing. "tambrix.exe" becomes
    // "TAMBRIX"; a single extension is removed, so "A.COM.EXE" leaves "A.COM".
    if (upper.size() > 4) {
        std::string_view ext = std::string_view(upper).substr(upper.size() - 4);
        if (ext == ".EXE" || ext == ".COM") upper.resize(upper.size() - 4);
    }
    if (upper.empty()) return nullptr;
    for (const auto& p : programs) {
        std::string pn;
        for (char c : p.name) pn.push_back(char(std::toupper(static_cast<unsigned char>(c))));
        // The first match wins if two programs share a name.
        if (pn == upper) return &p;
    }
    return nullptr;
}

}  // namespace pcbox
