// What the user hands tambrix: the command tail and the typed file name.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "tambrix/installer.h"
#include "tambrix/popup.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    tambrix::Command c = tambrix::parseCommandLine(text.substr(0, 127));
    if (c == tambrix::Command::Uninstall && text.find_first_of("/") == std::string_view::npos) std::abort();

    std::string field(text.substr(0, size_t(tambrix::kNameFieldLength)));
    field.resize(size_t(tambrix::kNameFieldLength), ' ');
    std::string name = tambrix::completeName(field);
    bool blank = field.find_first_not_of(' ') == std::string::npos;
    if (blank != name.empty()) std::abort();
    if (!name.empty() && name.size() != size_t(tambrix::kNameFieldLength)) std::abort();
    // What was typed before any completion stays as it was.
    size_t typed = field.find_last_not_of(' ') + 1;
    if (!name.empty() && name.compare(0, typed, field, 0, typed) != 0) std::abort();
    return 0;
}
