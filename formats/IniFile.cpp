/*
 * Keeps INI text as a list of lines, each with its own line end, so that an edit touches few lines
 * and Text() gives back the others unchanged. Get and Set locate lines through FindSection and
 * FindKey, which parse them afresh at each call, so no index has to be kept in step. The free
 * functions load the file anew for each call, and the writing ones put the whole text back through
 * WriteFileAtomically. Two writers at once are not merged: the later rename wins. Structures
 * travel as hex text with a checksum, on top of the string functions.
 */
#include "formats/IniFile.h"

#include "formats/AsciiText.h"

#include <sys/stat.h>

#include <cerrno>

#include "formats/FileIo.h"

namespace korvex {

namespace {

// No '\n' here, because lines are already split at it.
bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

// The result is a view into s and is valid only as long as the text behind it.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

// The name of a "[name]" line, or nothing.
std::optional<std::string_view> SectionName(std::string_view line) {
    std::string_view t = Trim(line);
    if (t.empty() || t.front() != '[') return std::nullopt;
    // The last bracket closes the name, so "[a]b]" names "a]b", and text after it is ignored: "[x]
    // note" names "x". A "[" line without "]" is no header and is read as a key.
    size_t close = t.rfind(']');
    if (close == std::string_view::npos) return std::nullopt;
    return Trim(t.substr(1, close - 1));
}

// Both are views into the parsed line and dangle once that line is changed.
struct KeyLine {
    std::string_view name;
    std::string_view value;
};

// Any non-blank line that is neither a section header nor a comment is a key; a line without
// "=" is a key with an empty value, as the private-profile functions read it.
std::optional<KeyLine> ParseKeyLine(std::string_view line) {
    std::string_view t = Trim(line);
    if (t.empty() || t.front() == ';' || SectionName(t)) return std::nullopt;
    // The first "=" splits the line, so a value may hold more of them: "a = b=c" gives "a" and
    // "b=c".
    size_t eq = t.find('=');
    if (eq == std::string_view::npos) return KeyLine{t, {}};
    return KeyLine{Trim(t.substr(0, eq)), Trim(t.substr(eq + 1))};
}

// Blanks inside the quotes survive, since trimming came first. A lone quote or an unmatched pair
// is left as it is.
std::string_view Unquote(std::string_view v) {
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        return v.substr(1, v.size() - 2);
    return v;
}

// A line break inside a value would turn the rest of it into lines of its own.
std::string_view FirstLine(std::string_view v) {
    return v.substr(0, v.find_first_of("\r\n"));
}

std::optional<IniFile> LoadIni(const std::string& file) {
    std::vector<uint8_t> bytes;
    if (!ReadWholeFile(file, bytes)) return std::nullopt;
    return IniFile(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

IniFile::IniFile(std::string_view text) {
    constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
    // Left in place, the mark would sit before the "[" of a first-line header and hide that
    // section.
    if (text.substr(0, kUtf8Bom.size()) == kUtf8Bom) {
        bom_ = kUtf8Bom;
        text.remove_prefix(kUtf8Bom.size());
    }
    // Text and end of each line add up to the input: "a\r\nb" becomes "a" with "\r\n" and "b" with
    // no end. A final line break does not produce an extra empty line.
    while (!text.empty()) {
        size_t nl = text.find('\n');
        Line line;
        if (nl == std::string_view::npos) {
            line.text = std::string(text);
            text = {};
        } else {
            std::string_view body = text.substr(0, nl);
            if (!body.empty() && body.back() == '\r') {
                body.remove_suffix(1);
                line.end = "\r\n";
            } else {
                line.end = "\n";
            }
            line.text = std::string(body);
            text.remove_prefix(nl + 1);
        }
        lines_.push_back(std::move(line));
    }
}

size_t IniFile::FindSection(std::string_view section) const {
    for (size_t i = 0; i < lines_.size(); ++i) {
        auto name = SectionName(lines_[i].text);
        if (name && EqualsNoCase(*name, section)) return i;
    }
    return lines_.size();
}

size_t IniFile::FindKey(size_t header, std::string_view key) const {
    // The search ends at the next header, so keys in a later section of the same name are not
    // seen.
    for (size_t i = header + 1; i < lines_.size() && !SectionName(lines_[i].text); ++i) {
        auto kl = ParseKeyLine(lines_[i].text);
        if (kl && EqualsNoCase(kl->name, key)) return i;
    }
    return lines_.size();
}

std::optional<std::string> IniFile::Get(std::string_view section, std::string_view key) const {
    size_t header = FindSection(section);
    if (header == lines_.size()) return std::nullopt;
    size_t at = FindKey(header, key);
    if (at == lines_.size()) return std::nullopt;
    // ParseKeyLine surely yields a value here, because FindKey returns only lines it could parse.
    return std::string(Unquote(ParseKeyLine(lines_[at].text)->value));
}

void IniFile::Set(std::string_view section, std::string_view key, std::string_view value) {
    // Only the part before the first line break is stored: "a\nb" is written as "a".
    value = FirstLine(value);
    auto keyLine = [&](std::string_view name) {
        std::string s(name);
        s += '=';
        s.append(value.data(), value.size());
        return Line{std::move(s), "\r\n"};
    };
    // A last line without a line end gets one before anything follows it.
    auto endLine = [&](size_t i) {
        if (lines_[i].end.empty()) lines_[i].end = "\r\n";
    };

    size_t header = FindSection(section);
    if (header == lines_.size()) {
        if (!lines_.empty()) endLine(lines_.size() - 1);
        lines_.push_back(Line{"[" + std::string(section) + "]", "\r\n"});
        lines_.push_back(keyLine(key));
        return;
    }
    size_t at = FindKey(header, key);
    if (at != lines_.size()) {
        // The key keeps the spelling it has in the file, whatever letter case the caller used. The
        // name is copied because the view points into the line about to be replaced.
        std::string name(ParseKeyLine(lines_[at].text)->name);
        lines_[at] = keyLine(name);
        return;
    }
    // Starts at the header, so a section without keys gets its first one right below it. With
    // "[A]", "x=1", a blank line and "[B]", the new key goes after "x=1" and the blank line still
    // separates the sections. Comments count as non-blank.
    size_t last = header;
    for (size_t i = header + 1; i < lines_.size() && !SectionName(lines_[i].text); ++i)
        if (!Trim(lines_[i].text).empty()) last = i;
    endLine(last);
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(last + 1), keyLine(key));
}

std::string IniFile::Text() const {
    std::string out = bom_;
    for (const Line& l : lines_) {
        out += l.text;
        out += l.end;
    }
    return out;
}

// Digits accumulate unsigned so that overflow wraps instead of being undefined: "4294967297" gives
// 1 and "4294967295" gives -1. The sign is applied last, also modulo 2^32.
int ParseIniInt(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && static_cast<unsigned char>(text[i]) <= ' ') ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    uint32_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        value = value * 10u + static_cast<uint32_t>(text[i] - '0');
    if (negative) value = 0u - value;
    return static_cast<int>(value);
}

int IniGetInt(const std::string& file, std::string_view section, std::string_view key, int defaultValue) {
    auto ini = LoadIni(file);
    if (!ini) return defaultValue;
    auto value = ini->Get(section, key);
    // An empty value gives the default, but one without leading digits, such as "abc", gives 0.
    if (!value || value->empty()) return defaultValue;
    return ParseIniInt(*value);
}

std::string IniGetString(const std::string& file, std::string_view section, std::string_view key,
                         std::string_view defaultValue, size_t maxChars) {
    // Without this, maxChars - 1 would wrap to the largest size and nothing would be cut.
    if (maxChars == 0) return {};
    std::string value(defaultValue);
    if (auto ini = LoadIni(file)) {
        // A key that is present but empty gives an empty string here, not the default, unlike
        // IniGetInt.
        if (auto stored = ini->Get(section, key)) value = std::move(*stored);
    }
    if (value.size() > maxChars - 1) value.resize(maxChars - 1);
    return value;
}

bool IniWriteString(const std::string& file, std::string_view section, std::string_view key,
                    std::string_view value) {
    IniFile ini;
    struct stat st {};
    if (::stat(file.c_str(), &st) == 0) {
        // An existing file we cannot read must not be replaced by one holding only this key.
        auto loaded = LoadIni(file);
        if (!loaded) return false;
        ini = std::move(*loaded);
    } else if (errno != ENOENT) {
        return false;
    }
    ini.Set(section, key, value);
    std::string text = ini.Text();
    return WriteFileAtomically(file, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

bool IniWriteInt(const std::string& file, std::string_view section, std::string_view key, int value) {
    return IniWriteString(file, section, key, std::to_string(value));
}

// The bytes 01 FF become "01FF00": their sum is 256, which is 0 in eight bits.
std::string EncodeIniStruct(const std::vector<uint8_t>& bytes) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(2 * (bytes.size() + 1));
    uint8_t sum = 0;
    auto put = [&](uint8_t b) {
        text += kHex[b >> 4];
        text += kHex[b & 15];
    };
    for (uint8_t b : bytes) {
        put(b);
        sum = static_cast<uint8_t>(sum + b);
    }
    put(sum);
    return text;
}

std::optional<std::vector<uint8_t>> DecodeIniStruct(std::string_view text, size_t size) {
    // The first test keeps 2 * (size + 1) from wrapping: with the largest size_t it would be 0 and
    // match an empty text. Past this line the length is even, so text[i + 1] exists, and at least
    // the checksum pair is there. A size of 2 needs 6 characters.
    if (size > text.size() / 2 || text.size() != 2 * (size + 1)) return std::nullopt;
    std::vector<uint8_t> bytes;
    bytes.reserve(size + 1);
    for (size_t i = 0; i < text.size(); i += 2) {
        int hi = HexDigit(text[i]), lo = HexDigit(text[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        bytes.push_back(static_cast<uint8_t>(hi * 16 + lo));
    }
    uint8_t sum = 0;
    for (size_t i = 0; i < size; ++i) sum = static_cast<uint8_t>(sum + bytes[i]);
    // The last pair is the checksum, not data, so it is compared and then removed.
    if (sum != bytes.back()) return std::nullopt;
    bytes.pop_back();
    return bytes;
}

std::optional<std::vector<uint8_t>> IniGetStruct(const std::string& file, std::string_view section,
                                                 std::string_view key, size_t size) {
    auto ini = LoadIni(file);
    if (!ini) return std::nullopt;
    auto value = ini->Get(section, key);
    if (!value) return std::nullopt;
    return DecodeIniStruct(*value, size);
}

bool IniWriteStruct(const std::string& file, std::string_view section, std::string_view key,
                    const std::vector<uint8_t>& bytes) {
    return IniWriteString(file, section, key, EncodeIniStruct(bytes));
}

}  // namespace korvex
