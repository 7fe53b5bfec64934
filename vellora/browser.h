// The browser's screens and what they share for the whole run.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "common/pcservices.h"
#include "toolkit/toolkit.h"
#include "vellora/picture_table.h"

namespace vellora {

inline constexpr const char* kMenuCacheName = "MENU.VLR";

struct Browser {
    explicit Browser(pcsys::PcServices& services) : pc(services), toolkit(services) {}
    pcsys::PcServices& pc;
    pctoolkit::Toolkit toolkit;
    PictureTable table;
    // Single objects used again by every cell and every view.
    pctoolkit::OffscreenImage image;
    pctoolkit::PaletteBuffer palette{};
    // The coded menu as last built, and whether "MENU.VLR" took it: a restore
    // after a failed save comes from this copy, so that it is never an older
    // menu that the file still holds.
    std::vector<uint8_t> menuCopy;
    bool menuBuilt = false;
    bool menuSaved = false;
};

// How a chooser (and the selection pass) is left.
enum class ChooserExit {
    Closed,  // ESC: the chooser below takes the keys again
    View,    // ENTER: the thumbnail menu opens
    Quit,    // F10: the closing screens
};

enum class MenuExit { MoreChoices, Quit };

// Text output helpers: at (row, column) in a colour.
void writeAt(Browser& b, int row, int column, int colour, std::string_view text);

// Selection screen and choosers.
ChooserExit showSelectionScreen(Browser& b);
void scrollClearScreen(Browser& b);
void showSlotLabel(Browser& b, int k);
// What SPACE in slot k's chooser does: the label, then the number of the
// slot whose chooser opens on top (0: none, after the limit notice of slot 9).
int confirmSlot(Browser& b, int k);
// Slot k's chooser and every chooser opened over it, until k's own closes.
ChooserExit runSlotChooser(Browser& b, int k);

// Thumbnail menu, its cache and loop.
MenuExit buildMenuScreen(Browser& b);
void saveMenuCache(Browser& b);
void restoreMenuScreen(Browser& b);
MenuExit runMenuLoop(Browser& b);
void viewPictureFullSize(Browser& b, int k);

// Boxes and closing screens.
void showHelpBox(Browser& b);
void showNoticeBox(Browser& b);
void showClosingScreens(Browser& b);

}  // namespace vellora
