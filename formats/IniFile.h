#pragma once
// INI files with the semantics of the Win32 private-profile functions the settings rely on.
//
// Section and key names compare without regard to ASCII letter case; the first matching
// section and, inside it, the first matching key count. Lines starting with ";" are comments.
// Reading accepts LF or CR LF line ends. Writing keeps every other line of the file byte for
// byte, writes its own lines with CR LF and replaces the file atomically: on any failure the
// file is left as it was and the write returns false.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvex {

// The file's lines as a model: parse, query, change, serialise.
class IniFile {
public:
    IniFile() = default;
    explicit IniFile(std::string_view text);

    // The key's value (blanks around it trimmed, one pair of matching surrounding quotes
    // removed), or nothing when the section or key is missing.
    std::optional<std::string> Get(std::string_view section, std::string_view key) const;
    // Replaces the key's line in place, or appends "key=value" after the section's last
    // non-blank line, or appends the section with the key at the end of the text.
    void Set(std::string_view section, std::string_view key, std::string_view value);
    std::string Text() const;

private:
    struct Line {
        std::string text;  // without its line end
        std::string end;   // "\r\n", "\n" or "" (a last line without one)
    };
    // Index of the section's header line, or lines_.size().
    size_t FindSection(std::string_view section) const;
    // Index of the key's line inside the section starting at header, or lines_.size().
    size_t FindKey(size_t header, std::string_view key) const;

    std::string bom_;  // a UTF-8 byte-order mark the file starts with, kept as it was
    std::vector<Line> lines_;
};

// Like GetPrivateProfileInt: leading blanks, an optional sign and decimal digits, stopping at
// the first other character (so "12ab" gives 12 and "ab" gives 0); overflow wraps as in a
// 32-bit register. A missing file, section or key, or an empty value, gives the default.
int IniGetInt(const std::string& file, std::string_view section, std::string_view key, int defaultValue);

// Like GetPrivateProfileString into a buffer of maxChars characters: the value (or the
// default when the key is missing) cut to maxChars - 1 characters.
std::string IniGetString(const std::string& file, std::string_view section, std::string_view key,
                         std::string_view defaultValue, size_t maxChars);

// Like WritePrivateProfileString with a value: creates the file, section or key as needed.
bool IniWriteString(const std::string& file, std::string_view section, std::string_view key,
                    std::string_view value);
bool IniWriteInt(const std::string& file, std::string_view section, std::string_view key, int value);

// Like Get/WritePrivateProfileStruct: the bytes as upper-case hex pairs followed by their sum
// modulo 256 as one more pair. The read gives nothing unless the stored text holds exactly
// size bytes with a matching sum.
std::optional<std::vector<uint8_t>> IniGetStruct(const std::string& file, std::string_view section,
                                                 std::string_view key, size_t size);
bool IniWriteStruct(const std::string& file, std::string_view section, std::string_view key,
                    const std::vector<uint8_t>& bytes);

// The hex text IniWriteStruct stores, and its inverse (nothing on a length or sum mismatch).
std::string EncodeIniStruct(const std::vector<uint8_t>& bytes);
std::optional<std::vector<uint8_t>> DecodeIniStruct(std::string_view text, size_t size);

// The integer reading of IniGetInt on a value text.
int ParseIniInt(std::string_view text);

}  // namespace korvex
