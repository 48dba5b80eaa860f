#pragma once
// Finding a level's files: the game's registry entries, the "-130" file names, the open-file
// dialogs and the name-mismatch warning, ending with the load options dialog.
//
// Paths here may be Windows paths (drive letters, "\"), host paths, or a mix of both (a host
// directory with "data\" appended). File access maps them to host paths first: a drive
// letter goes through the Wine prefix's dosdevices folder, either separator is accepted,
// and a path component that does not exist as written is matched without regard to letter
// case (files copied from the game's CD are upper case).

#include <functional>
#include <optional>
#include <string>

#include "level/LoadOptions.h"
#include "level/Settings.h"
#include "ui/UiServices.h"

namespace korvex {

inline constexpr const char* kGameRegistryKey = "SOFTWARE\\Brightfen Interactive\\Quenmire";

// The level name of a path: its file's name (after the last "\", else the last "/") cut at
// its last "-" (else its last "."). C:\Game\Data\be-130.swp gives be, /home/jean-paul/be.grf
// gives be.
std::string LevelBaseName(const std::string& path);
// The path up to and including its last "\" (else its last "/"; else the whole path), in
// lower case.
std::string DirectoryOf(const std::string& path);

// $WINEPREFIX, else $HOME/.wine; empty when neither is set.
std::string DefaultWinePrefix();

// A Windows path as a host path, not yet checked against the disk: "X:" becomes the prefix's
// dosdevices/x: entry and every "\" a "/". Other paths only get their separators turned.
std::string HostPath(const std::string& path, const std::string& winePrefix);

// The existing file or directory the path names, as a host path (components matched without
// regard to letter case where the exact name does not exist), or empty.
std::string ResolvePath(const std::string& path, const std::string& winePrefix = DefaultWinePrefix());
bool FileExists(const std::string& path, const std::string& winePrefix = DefaultWinePrefix());
bool DirectoryExists(const std::string& path, const std::string& winePrefix = DefaultWinePrefix());

// A string value under HKEY_LOCAL_MACHINE from the Wine prefix's system.reg (key names
// without regard to letter case, the 32-bit view first), or empty. A value that starts with
// a drive letter comes back as a host path through the prefix's dosdevices entry. Values of
// 260 bytes or more (with their terminating NUL) count as unreadable, as the fixed buffer
// the game's entries are read into would refuse them.
std::string ReadRegistryString(const std::string& key, const std::string& value,
                               const std::string& winePrefix = DefaultWinePrefix());

using RegistryReader = std::function<std::string(const std::string& key, const std::string& value)>;

// Where SelectLevelFiles looks: the registry and the Wine prefix for drive-letter paths.
struct LevelFileSources {
    RegistryReader registry;  // empty: ReadRegistryString with winePrefix
    std::string winePrefix = DefaultWinePrefix();
};

struct LevelFileSet {
    std::string grfPath;  // host paths of existing files, ready to open
    std::string pidPath;
    std::string swpPath;
    std::string levelName;
};

// The file choice of the Load Level command, through to the load options dialog (which sets
// options). Nothing when the user cancels any dialog; the log says which.
std::optional<LevelFileSet> SelectLevelFiles(UiServices& ui, const Settings& settings, LoadOptions& options,
                                             bool compressionSupported,
                                             const LevelFileSources& sources = LevelFileSources());

}  // namespace korvex
