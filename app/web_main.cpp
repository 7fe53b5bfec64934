// main() of the PC's module: its query (the page's address, or what an embedding
// page asked for, in the same form) as the launcher's command line, drive C: the
// PC's drive (/c, kept in the browser's storage by pcbox.mjs), then the
// launcher's run as on the command line.
#include <emscripten.h>

#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "app/launcher.h"
#include "platform/host/web/web_query.h"

// The JavaScript in these blocks is not C++: clang-format would break its operators.
// clang-format off
EM_JS(char*, pcbox_page_query, (), {
    const query = Module.pcbox.query();
    const size = lengthBytesUTF8(query) + 1;
    const text = _malloc(size);
    stringToUTF8(query, text, size);
    return text;
});

EM_JS(void, pcbox_page_run_ended, (const char* program, int status),
      { Module.pcbox.runEnded(UTF8ToString(program), status); });
// clang-format on

int main() {
    char* rawQuery = pcbox_page_query();
    const std::string query = rawQuery;
    std::free(rawQuery);

    pcbox::PageQuery page;
    std::string error;
    int status = pcbox::kStatusUsage;
    if (!pcbox::parsePageQuery(query, page, error)) {
        std::cerr << "pcbox: " << error << "\n";
    } else {
        std::vector<std::string> args = {"pcbox", "--drive", "C=/c"};
        args.insert(args.end(), page.arguments.begin(), page.arguments.end());
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        status = pcbox::runLauncher(int(args.size()), argv.data());
    }
    pcbox_page_run_ended(page.program.c_str(), status);
    return status;
}
