/*
 * Reads and writes the program's ini file through typed setting descriptions, each carrying its
 * section, key and default, and locates that file in the directory the program started in. The
 * start directory is taken once and then reused, while settings are not cached: each Get or Set
 * goes through the ini functions with the stored path. At start the option switches and the
 * selection colour are read here and then copied into the renderer's flags by ApplyOptions.
 */
#include "level/Settings.h"

#include <unistd.h>

#include <cerrno>

#include "formats/IniFile.h"
#include "level/DataFiles.h"
#include "level/ViewState.h"

namespace korvex {

namespace {

std::string CurrentDirectory() {
    std::vector<char> buffer(4096);
    for (;;) {
        if (::getcwd(buffer.data(), buffer.size())) return buffer.data();
        // ERANGE means the path did not fit, so the buffer doubles from 4096 bytes, with a last
        // try at 2 MiB. Other errors, such as a current directory that has been removed, give "."
        // at once.
        if (errno != ERANGE || buffer.size() > (1u << 20)) return ".";
        buffer.resize(buffer.size() * 2);
    }
}

// Taken during static initialisation, before main can change the current directory.
[[maybe_unused]] const std::string& gStartDirectoryTaken = StartDirectory();

bool IsHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The character must have passed IsHexDigit; anything else falls through to the last line and
// gives a meaningless number.
uint32_t HexValue(char c) {
    if (c >= '0' && c <= '9') return static_cast<uint32_t>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<uint32_t>(c - 'a' + 10);
    return static_cast<uint32_t>(c - 'A' + 10);
}

// The six characters isspace accepts in the C locale, tested directly so that the program's locale
// has no say.
bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

}  // namespace

// The static is filled by the first call, so other static initialisers may call this too, whatever
// order the source files are initialised in.
const std::string& StartDirectory() {
    static const std::string dir = CurrentDirectory();
    return dir;
}

std::string StartDirectoryFile(const std::string& name) {
    const std::string& dir = StartDirectory();
    // Only a start directory such as "/" ends in a slash; the test avoids "//korvex.ini" there.
    if (!dir.empty() && dir.back() == '/') return dir + name;
    return dir + "/" + name;
}

std::string SettingsFile() {
    return StartDirectoryFile("korvex.ini");
}
std::string KnownValuesFile() {
    return DataFile("Fendral.knownvalues.txt");
}

SelectionColour ParseSelectionColour(const std::string& text) {
    uint32_t value = 0xFF80C0;
    // " %x": blanks, an optional sign, an optional 0x prefix, hex digits. As the C libraries
    // read it, the "0" of a prefix is a digit, so "0x" alone reads 0.
    size_t i = 0;
    while (i < text.size() && IsSpace(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    bool digits = false;
    uint32_t parsed = 0;
    if (i < text.size() && text[i] == '0') {
        digits = true;
        ++i;
        if (i < text.size() && (text[i] == 'x' || text[i] == 'X')) ++i;
    }
    // Reading stops at the first character that is not a hex digit, so "12zz" reads 0x12. Long
    // texts wrap in unsigned arithmetic and keep their last eight digits.
    for (; i < text.size() && IsHexDigit(text[i]); ++i) {
        parsed = parsed * 16u + HexValue(text[i]);
        digits = true;
    }
    // Without a digit, as in "" or "#FF0000", the default stays. A minus sign negates modulo 2^32:
    // "-1" becomes 0xFFFFFFFF, which is white.
    if (digits) value = negative ? 0u - parsed : parsed;
    SelectionColour c;
    // Bits above the low 24 are ignored. "0xFF80C0" gives 255/255 = 1, 128/255 = about 0.50 and
    // 192/255 = about 0.75.
    c.r = static_cast<float>((value >> 16) & 0xFF) / 255.0f;
    c.g = static_cast<float>((value >> 8) & 0xFF) / 255.0f;
    c.b = static_cast<float>(value & 0xFF) / 255.0f;
    return c;
}

// Any number other than 0 counts as true, though Set writes only 1 or 0.
bool Settings::Get(const BoolSetting& s) const {
    return IniGetInt(path_, s.section, s.key, s.defaultValue ? 1 : 0) != 0;
}

bool Settings::Set(const BoolSetting& s, bool value) const {
    return IniWriteInt(path_, s.section, s.key, value ? 1 : 0);
}

int Settings::Get(const IntSetting& s) const {
    return IniGetInt(path_, s.section, s.key, s.defaultValue);
}

bool Settings::Set(const IntSetting& s, int value) const {
    return IniWriteInt(path_, s.section, s.key, value);
}

std::string Settings::Get(const TextSetting& s) const {
    return IniGetString(path_, s.section, s.key, s.defaultValue, s.bufferChars);
}

bool Settings::Set(const TextSetting& s, const std::string& value) const {
    return IniWriteString(path_, s.section, s.key, value);
}

OptionFlags Settings::ReadOptions() const {
    OptionFlags f;
    f.DisplayFPS = Get(setting::kDisplayFPS);
    f.DisplayLocation = Get(setting::kDisplayLocation);
    f.TerrainShadows = Get(setting::kTerrainShadows);
    f.ObjectShadows = Get(setting::kObjectShadows);
    f.Fog = Get(setting::kFog);
    f.DrawTerrainInsts = Get(setting::kDrawTerrainInsts);
    f.AlternatePickingHack = Get(setting::kAlternatePickingHack);
    return f;
}

bool Settings::WriteOptions(const OptionFlags& f) const {
    bool ok = Set(setting::kDisplayFPS, f.DisplayFPS);
    // Set stands left of the && so that it runs even after an earlier write failed; one bad write
    // makes the result false but does not keep the rest from being tried.
    ok = Set(setting::kDisplayLocation, f.DisplayLocation) && ok;
    ok = Set(setting::kTerrainShadows, f.TerrainShadows) && ok;
    ok = Set(setting::kObjectShadows, f.ObjectShadows) && ok;
    ok = Set(setting::kFog, f.Fog) && ok;
    ok = Set(setting::kDrawTerrainInsts, f.DrawTerrainInsts) && ok;
    ok = Set(setting::kAlternatePickingHack, f.AlternatePickingHack) && ok;
    return ok;
}

SelectionColour Settings::LoadSelectionColour() const {
    std::string text = Get(setting::kSelectionColour);
    // When the key is missing, this puts the default text into the file. The result is ignored, so
    // a file that cannot be written still yields its colour.
    Set(setting::kSelectionColour, text);
    return ParseSelectionColour(text);
}

std::optional<std::vector<uint8_t>> Settings::ReadWindowPlacement(size_t size) const {
    return IniGetStruct(path_, setting::kMainWindowSection, setting::kWindowPlacementKey, size);
}

bool Settings::WriteWindowPlacement(const std::vector<uint8_t>& record) const {
    return IniWriteStruct(path_, setting::kMainWindowSection, setting::kWindowPlacementKey, record);
}

// Only the switches and three colour components are set; everything else in flags stays as the
// caller had it. A new switch needs a line here as well as in ReadOptions and WriteOptions.
void ApplyOptions(RenderFlags& flags, const OptionFlags& o, const SelectionColour& colour) {
    flags.DisplayFPS = o.DisplayFPS;
    flags.DisplayLocation = o.DisplayLocation;
    flags.TerrainShadows = o.TerrainShadows;
    flags.ObjectShadows = o.ObjectShadows;
    flags.Fog = o.Fog;
    flags.DrawTerrainInsts = o.DrawTerrainInsts;
    flags.AlternatePickingHack = o.AlternatePickingHack;
    flags.SelectionColor[0] = colour.r;
    flags.SelectionColor[1] = colour.g;
    flags.SelectionColor[2] = colour.b;
}

}  // namespace korvex
