/*
 * Holds the overlay's wording as compile-time constants: a stand-alone introduction and an array
 * of topic pages, with no logic of its own. The first page prints the topic numbers for the user,
 * so the array order, those menu lines and the page count have to change together. Line breaks and
 * tabs are embedded as control characters, so whatever draws a text has to turn them into layout.
 */
#pragma once
// The help overlay's texts: the introduction shown while no level is loaded, and the five
// topic pages that the number keys choose.

namespace korvex {

// Neighbouring literals join into one string at compile time, so a row ends only where \n is
// written, not where a source line ends.
constexpr const char* kHelpIntroText =
    "F1 toggles help (controls and basic tutorials)\n"
    "\n"
    "To load a level Korvex requires a .SWP file created by Quenmire.\n"
    "For the demo, the SWP will be in the Demo\\data directory.\n"
    "For the full version, load a level in Quenmire, and the corresponding\n"
    ".SWP file will be created in the Quenmire directory.\n";

// Sizes the array below. A sixth text fails to compile until this is raised, while a count above
// the number of texts leaves null pointers at the end.
constexpr int kHelpPageCount = 5;
// Indices start at 0 but the menu numbers start at 1, so topic n is element n - 1: topic 3, the
// editing keys, is kHelpPages[2]. Only the comma after a page's last literal separates it from the
// next. Without it two pages fuse into one string, the later ones move down an index and the last
// element becomes null.
constexpr const char* kHelpPages[kHelpPageCount] = {
    // 1
    "\n"
    "Main help menu\n"
    "\n"
    "Number keys select help topics:\n"
    "\n"
    "  1\tThis main help screen\n"
    "  2\tMouse and keyboard controls - General\n"
    "  3\tKeyboard controls - Editing\n"
    "  4\tSaving levels (experimental)\n"
    "  5\tStuff useful for hacking and learning how Quenmire works\n",
    // 2
    "\n"
    "Mouse controls:\n"
    "  ESC toggles between\n"
    "  - Flying mode: move mouse to look around\n"
    "  - Selection mode:\n"
    "     Left button:\t[+drag/CTRL] select objects, Double-click opens QScript editor\n"
    "     Right button: Drag to move/rotate objects (alone:move x/y, +ctrl: move x/z, "
    "+shift(+ctrl/alt): rotate)\n"
    "     Middle button: Look around, +SHIFT to pan\n"
    "\n"
    "Keyboard controls: (NOTE: see menus for other hotkeys)\n"
    "  F1\tToggle this help screen\n"
    "  ESC\tToggle flying/selection mode\n"
    "  CTRL+[1-6]\tSet movement speed\n"
    "  W/S/A/D\tMove\n"
    "  F2\tJump to next bookmarked position. F2+Ctrl: set/remove bookmark at current position\n"
    "  P\tToggle object positions (very useful for finding distant OTP stuff)\n"
    "  Alt+Enter\tToggle full screen mode [experimental]\n"
    "  F11\tToggle menubar in full screen mode\n"
    "  L\tToggle lighting\n"
    "  U\tToggle bumpmap mode if bumpmaps were loaded (none-normal-bump-combined)\n",
    // 3
    "\n"
    "Keyboard controls: (NOTE: see menus for other hotkeys)\n"
    "  1/2/3\tHold key and drag right mouse button to move along X/Y/Z axis\n"
    "  4/5/6\tHold key and drag right mouse button to rotate along X/Y/Z axis\n"
    "       \t(Can also hold SHIFT while pressing 1/2/3)\n"
    "  DEL\tDelete object\n"
    "  Keypad +/-\tScale object\n"
    "  B\tDisplay selected object and model info\n"
    "  V\tDisplay selected object QScript editor (valuetable entries)\n",
    // 4
    "\n"
    "Saving levels\n"
    "\n"
    "This is experimental, I take no responsibility if it corrupts your install of Quenmire.\n"
    "* Saving will overwrite the original level, but a backup is made first.\n"
    "* Objects with names that end in '-00' may not move correctly, because I'm not\n"
    "   updating many of the sub-objects (only Model00, often used for physics).\n"
    "* You will need to restart quenmire to restart the level.\n",
    // 5
    "\n"
    "Hacking\n"
    "\n"
    "* Various useful things in the option menu - display FPS, location, ...\n"
    "* Press 'V' to display the script associated with the selected object.\n"
    "* To view non-visual objects such as triggers, sounds, and physics you must\n"
    "   have selected the option on the load level dialog box. Use the Hacking menu\n"
    "   to select which types of objects to display. (Occlusion objects are the\n"
    "   only ones that cannot be displayed in this manner.)\n"
    "* Press 'P' to display object positions. This is very useful for finding objects\n"
    "   away from the main playing area, and finding triggers as they are sometimes very\n"
    "   small and so otherwise would not show up unless you were very close.\n"
    "* Extract text information about the level using the Hacking menu\n",
};

}  // namespace korvex
