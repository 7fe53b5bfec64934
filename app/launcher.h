// The command line of pcbox and of the four standalone executables: options,
// the program and its DOS command tail, and the run that follows.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/host/session.h"

namespace pcbox {

inline constexpr int kStatusUsage = 2;         // bad command line, nothing ran
inline constexpr int kStatusMachineFault = 3;  // the virtual PC could not go on
// The program ended with 0 but the printer failed on the host (a file that
// could not be written, a printer command that failed): the print is not
// whole, so the run is no success. A program's own non-zero code stands.
inline constexpr int kStatusPrinterFailed = 4;

struct LaunchRequest {
    SessionOptions options;
    std::string program;  // empty: the session prompt
    std::string tail;     // the DOS command tail, arguments joined by single blanks
    bool help = false;
    bool version = false;
    // Where the options came from, as the errors about them say it ("PCBOX_OPTIONS: "); empty: the command line.
    std::string optionsFrom;
};

// Parses launcher options (and, when allowProgram, PROGRAM and its arguments).
// Reads --keys-file at once so that a missing file is a usage error.
bool parseLauncherArguments(const std::vector<std::string>& args, bool allowProgram, LaunchRequest& request,
                            std::string& error);

// Splits text into words as a POSIX shell would on blanks, with '...' and
// "..." quoting and backslash escapes; no expansion.
bool splitShellWords(std::string_view text, std::vector<std::string>& words, std::string& error);

std::string launcherHelp(std::string_view executable);

// The display and whether the run is a Unix tool's (answers read from
// standard input, text written to standard output), from what standard input
// and output are: a terminal; answers (a pipe or a file); output that takes
// text (a pipe or a file); whether a desktop is there, and whether the
// terminal can show the screen.
struct StreamChoice {
    DisplayChoice display = DisplayChoice::Auto;
    bool hostStdio = false;
};
StreamChoice chooseForStreams(bool stdinTerminal, bool stdinAnswers, bool stdoutTerminal, bool stdoutTakesText,
                              bool desktop, bool terminalShows);

// main() of pcbox.
int runLauncher(int argc, char** argv);
// main() of a standalone executable: PROGRAM is fixed, options come from PCBOX_OPTIONS.
int runStandalone(std::string_view program, int argc, char** argv);

}  // namespace pcbox
