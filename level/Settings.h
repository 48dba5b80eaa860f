#pragma once
// The program's settings file korvex.ini: every section and key in use with its default, and
// where the settings and known-values files live.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace korvex {

// The process's current directory when the program started, taken once before main runs,
// so that the file dialogs changing the current directory later do not move the files.
const std::string& StartDirectory();
// name inside StartDirectory().
std::string StartDirectoryFile(const std::string& name);
std::string SettingsFile();  // korvex.ini
// Fendral.knownvalues.txt: the start directory's, else the installed one (DataFiles.h).
std::string KnownValuesFile();

struct BoolSetting {
    const char* section;
    const char* key;
    bool defaultValue;
};
struct IntSetting {
    const char* section;
    const char* key;
    int defaultValue;
};
struct TextSetting {
    const char* section;
    const char* key;
    const char* defaultValue;
    size_t bufferChars;  // what the reader's buffer holds, its terminating NUL included
};

namespace setting {
inline constexpr BoolSetting kDisplayFPS{"Options", "DisplayFPS", false};
inline constexpr BoolSetting kDisplayLocation{"Options", "DisplayLocation", true};
inline constexpr BoolSetting kTerrainShadows{"Options", "TerrainShadows", true};
inline constexpr BoolSetting kObjectShadows{"Options", "ObjectShadows", false};
inline constexpr BoolSetting kFog{"Options", "Fog", true};
inline constexpr BoolSetting kDrawTerrainInsts{"Options", "DrawTerrainInsts", false};
inline constexpr BoolSetting kAlternatePickingHack{"Options", "AlternatePickingHack", false};
inline constexpr TextSetting kSelectionColour{"Options", "SelectionColor", "0xFF80C0", 16};

inline constexpr const char* kMainWindowSection = "MainWindow";
inline constexpr const char* kWindowPlacementKey = "WindowPlacement";

inline constexpr IntSetting kConsoleX{"Console2Window", "X", 0};
inline constexpr IntSetting kConsoleY{"Console2Window", "Y", 0};

inline constexpr IntSetting kTextureDetail{"LoadLevelDlg", "TextureDetail", 2};
inline constexpr BoolSetting kLoadAllInsts{"LoadLevelDlg", "LoadAllInsts", true};
inline constexpr BoolSetting kUseHighTerrainTexDetail{"LoadLevelDlg", "UseHighTerrainTexDetail", false};
inline constexpr BoolSetting kUseCompressedTextures{"LoadLevelDlg", "UseCompressedTextures", false};
inline constexpr BoolSetting kLoadBumpmaps{"LoadLevelDlg", "LoadBumpmaps", false};

inline constexpr BoolSetting kCenterObjects{"Extract3dsDlg", "CenterObjects", true};
inline constexpr BoolSetting kShortNames{"Extract3dsDlg", "ShortNames", true};
inline constexpr BoolSetting kTextureNames{"Extract3dsDlg", "TextureNames", true};
inline constexpr BoolSetting kValues{"Extract3dsDlg", "Values", false};
inline constexpr BoolSetting kBumpmaps{"Extract3dsDlg", "Bumpmaps", false};
inline constexpr BoolSetting kExtractGeomType{"Extract3dsDlg", "ExtractGeomType", false};

inline constexpr TextSetting kRecentSWP{"Paths", "RecentSWP", "", 256};
inline constexpr TextSetting kRecent3DS{"Paths", "Recent3DS", "\\", 260};
inline constexpr TextSetting kRecentGLTF{"Paths", "RecentGLTF", "", 4096};
}  // namespace setting

// The seven "Options" switches, read at start and written at shutdown.
struct OptionFlags {
    bool DisplayFPS = setting::kDisplayFPS.defaultValue;
    bool DisplayLocation = setting::kDisplayLocation.defaultValue;
    bool TerrainShadows = setting::kTerrainShadows.defaultValue;
    bool ObjectShadows = setting::kObjectShadows.defaultValue;
    bool Fog = setting::kFog.defaultValue;
    bool DrawTerrainInsts = setting::kDrawTerrainInsts.defaultValue;
    bool AlternatePickingHack = setting::kAlternatePickingHack.defaultValue;
};

struct SelectionColour {
    float r = 0xFF / 255.0f;
    float g = 0x80 / 255.0f;
    float b = 0xC0 / 255.0f;
};

struct RenderFlags;
// Puts the "Options" switches and the selection colour into the viewer's flags, as the viewer
// does at start (korvex-cli render too, so that its pictures match).
void ApplyOptions(RenderFlags& flags, const OptionFlags& options, const SelectionColour& colour);

// The colour a "SelectionColor" text stands for, read as " %x " would into a value that
// starts as 0xFF80C0 (so an unreadable text gives the default pink).
SelectionColour ParseSelectionColour(const std::string& text);

// Every read goes to the file (a missing file or key gives the default); every write changes
// the file at once and returns whether it could.
class Settings {
public:
    explicit Settings(std::string iniPath) : path_(std::move(iniPath)) {}
    const std::string& Path() const { return path_; }

    bool Get(const BoolSetting& s) const;
    bool Set(const BoolSetting& s, bool value) const;
    int Get(const IntSetting& s) const;
    bool Set(const IntSetting& s, int value) const;
    std::string Get(const TextSetting& s) const;
    bool Set(const TextSetting& s, const std::string& value) const;

    OptionFlags ReadOptions() const;
    bool WriteOptions(const OptionFlags& flags) const;

    // The start-up step: reads "SelectionColor", writes the text read back at once, and
    // gives its colour.
    SelectionColour LoadSelectionColour() const;

    // The main window's placement record, stored as opaque bytes; nothing unless the stored
    // record has exactly size bytes and a matching checksum.
    std::optional<std::vector<uint8_t>> ReadWindowPlacement(size_t size) const;
    bool WriteWindowPlacement(const std::vector<uint8_t>& record) const;

private:
    std::string path_;
};

}  // namespace korvex
