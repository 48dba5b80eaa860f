/*
 * Loads a list of name spellings and gives the names in a value tree the letter case of that list.
 * Load cuts the file's text into lines and passes them to Add, which files each new name under its
 * lower-case form and also as a pattern when it holds a "%". RestoreValueNameCase then walks a
 * tree and looks up each name exactly first, then against the patterns in order. The pattern test
 * is a small scanf matcher whose helpers share one input position through Field.
 */
#include "level/KnownValues.h"

#include "formats/AsciiText.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>

#include "formats/FileIo.h"
#include "ui/Log.h"

namespace korvex {

namespace {

// A fixed set, so the result depends neither on the locale nor on the sign of char.
bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

bool IsDigitOf(char c, int base) {
    c = FoldCase(c);
    if (base == 16) return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
    if (base == 8) return c >= '0' && c <= '7';
    return c >= '0' && c <= '9';
}

// The input of one conversion: what is left, and at most width characters of it.
class Field {
public:
    // pos is the caller's own position, so whatever is taken here stays consumed after the Field
    // is gone. A width of 0 means no limit.
    Field(std::string_view input, size_t& pos, size_t width)
        : input_(input), pos_(pos), limit_(width ? width : std::numeric_limits<size_t>::max()) {}
    bool More() const { return used_ < limit_ && pos_ < input_.size(); }
    char Peek(size_t ahead = 0) const {
        // The end of the width looks like the end of the input: with width 1, Peek(1) gives a null
        // character even when more text follows.
        if (used_ + ahead >= limit_ || pos_ + ahead >= input_.size()) return '\0';
        return input_[pos_ + ahead];
    }
    void Take() {
        ++pos_;
        ++used_;
    }
    bool TakeIf(char c) {
        if (!More() || Peek() != c) return false;
        Take();
        return true;
    }
    size_t TakeWhile(int base) {
        size_t n = 0;
        while (More() && IsDigitOf(Peek(), base)) {
            Take();
            ++n;
        }
        return n;
    }

private:
    std::string_view input_;
    size_t& pos_;
    size_t limit_;
    size_t used_ = 0;
};

// As the C libraries do it, a "0" before an "x" counts as a digit, so "0x" alone reads 0.
bool ScanInteger(Field& f, int base) {
    if (!f.TakeIf('+')) f.TakeIf('-');
    bool digits = false;
    // Base 0 lets the text choose: "0x1f" is read as hexadecimal, "017" as octal and "17" as
    // decimal. With "09" the 0 is accepted and the 9 is left for the rest of the format.
    if ((base == 0 || base == 16) && f.Peek() == '0') {
        f.Take();
        digits = true;
        if (FoldCase(f.Peek()) == 'x') {
            f.Take();
            base = 16;
        } else if (base == 0) {
            base = 8;
        }
    }
    if (base == 0) base = 10;
    return f.TakeWhile(base) > 0 || digits;
}

bool TakeWord(Field& f, std::string_view word) {
    // The whole word is compared before anything is taken, so a failed try leaves the field
    // unchanged for the next one. word must be given in lower case.
    for (size_t i = 0; i < word.size(); ++i)
        if (FoldCase(f.Peek(i)) != word[i]) return false;
    for (size_t i = 0; i < word.size(); ++i) f.Take();
    return true;
}

bool ScanFloat(Field& f) {
    if (!f.TakeIf('+')) f.TakeIf('-');
    if (TakeWord(f, "nan")) return true;
    if (TakeWord(f, "inf")) {
        TakeWord(f, "inity");
        return true;
    }
    int base = 10;
    char exponent = 'e';
    size_t digits = 0;
    if (f.Peek() == '0' && FoldCase(f.Peek(1)) == 'x') {
        f.Take();
        f.Take();
        base = 16;
        exponent = 'p';
        // The 0 of the prefix counts as a digit, so "0x" alone passes. The exponent letter becomes
        // "p" because "e" is a hexadecimal digit.
        digits = 1;
    }
    digits += f.TakeWhile(base);
    if (f.TakeIf('.')) digits += f.TakeWhile(base);
    // ".5" and "5." pass, but a sign or a point alone does not. The exponent below may lack
    // digits, so "1e" passes as well.
    if (digits == 0) return false;
    if (FoldCase(f.Peek()) == exponent) {
        f.Take();
        if (!f.TakeIf('+')) f.TakeIf('-');
        f.TakeWhile(10);
    }
    return true;
}

// A "[...]" set starting after the "["; f is left after the "]". Nothing when it is open.
std::optional<std::vector<bool>> ParseScanSet(std::string_view format, size_t& f) {
    std::vector<bool> set(256, false);
    bool negate = f < format.size() && format[f] == '^';
    if (negate) ++f;
    size_t start = f;
    // A "]" directly after the "[" or "[^" is a member of the set and does not close it.
    while (f < format.size() && (format[f] != ']' || f == start)) {
        auto lo = static_cast<unsigned char>(format[f]);
        // A "-" makes a range only between two characters in rising order. In "[a-]" and "[z-a]"
        // it is an ordinary member.
        if (f + 2 < format.size() && format[f + 1] == '-' && format[f + 2] != ']' &&
            static_cast<unsigned char>(format[f + 2]) >= lo) {
            // The counter is wider than a byte, because an unsigned char could never pass an upper
            // end of 255 and the loop would not finish.
            for (unsigned c = lo; c <= static_cast<unsigned char>(format[f + 2]); ++c) set[c] = true;
            f += 3;
        } else {
            set[lo] = true;
            ++f;
        }
    }
    if (f >= format.size()) return std::nullopt;
    ++f;
    if (negate) set.flip();
    return set;
}

void SkipSpace(std::string_view s, size_t& pos) {
    while (pos < s.size() && IsSpace(s[pos])) ++pos;
}

}  // namespace

// Walks format and input side by side and stops at the first assigning conversion, so later format
// text has no say: "door7_x" matches "door%d_y". Literal characters are compared exactly; a caller
// that wants to ignore case must fold both texts first.
bool ScanFormatMatches(std::string_view input, std::string_view format) {
    size_t in = 0, f = 0;
    while (f < format.size()) {
        char c = format[f];
        if (IsSpace(c)) {
            while (f < format.size() && IsSpace(format[f])) ++f;
            SkipSpace(input, in);
            continue;
        }
        if (c != '%') {
            if (in >= input.size() || input[in] != c) return false;
            ++in;
            ++f;
            continue;
        }
        if (++f >= format.size()) return false;
        if (format[f] == '%') {
            SkipSpace(input, in);
            if (in >= input.size() || input[in] != '%') return false;
            ++in;
            ++f;
            continue;
        }
        bool assign = true;
        if (format[f] == '*') {
            assign = false;
            ++f;
        }
        size_t width = 0;
        while (f < format.size() && format[f] >= '0' && format[f] <= '9') {
            // The cap keeps a long run of digits from overflowing the width.
            width = std::min<size_t>(width * 10 + static_cast<size_t>(format[f] - '0'), 1u << 20);
            ++f;
        }
        if (f < format.size() && format[f] == '$') return false;
        while (f < format.size() && std::string_view("hljztLq").find(format[f]) != std::string_view::npos)
            ++f;
        if (f >= format.size()) return false;
        const char conv = format[f++];

        bool ok = false;
        switch (conv) {
            case 'n':
                // Takes no input and does not count as an assignment, so this goes on with the
                // outer loop and skips the checks below the switch.
                continue;
            case 'c': {
                size_t n = width ? width : 1;
                // Unlike the number and "s" conversions, "c" and "[" do not skip leading white
                // space. in never exceeds the input's size, so the subtraction cannot wrap.
                ok = input.size() - in >= n;
                if (ok) in += n;
                break;
            }
            case '[': {
                auto set = ParseScanSet(format, f);
                if (!set) return false;
                Field field(input, in, width);
                size_t n = 0;
                while (field.More() && (*set)[static_cast<unsigned char>(field.Peek())]) {
                    field.Take();
                    ++n;
                }
                ok = n > 0;
                break;
            }
            case 's': {
                SkipSpace(input, in);
                Field field(input, in, width);
                size_t n = 0;
                while (field.More() && !IsSpace(field.Peek())) {
                    field.Take();
                    ++n;
                }
                ok = n > 0;
                break;
            }
            case 'd':
            case 'u':
            case 'i':
            case 'o':
            case 'x':
            case 'X':
            case 'p': {
                SkipSpace(input, in);
                Field field(input, in, width);
                int base = (conv == 'd' || conv == 'u') ? 10 : conv == 'i' ? 0 : conv == 'o' ? 8 : 16;
                ok = ScanInteger(field, base);
                break;
            }
            case 'f':
            case 'e':
            case 'g':
            case 'a':
            case 'F':
            case 'E':
            case 'G':
            case 'A': {
                SkipSpace(input, in);
                Field field(input, in, width);
                ok = ScanFloat(field);
                break;
            }
            default:
                return false;
        }
        if (!ok) return false;
        if (assign) return true;
    }
    // The format ended without an assignment, as with plain text or only "%*d", and that is no
    // match.
    return false;
}

std::vector<std::string> KnownValueLines(std::string_view text) {
    // Text mode: CR LF reads as LF.
    std::string t;
    t.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) t += text[i];

    constexpr size_t kLineBuffer = 1024;
    std::vector<std::string> lines;
    size_t pos = 0;
    while (pos < t.size()) {
        size_t end = pos;
        while (end < t.size() && end - pos < kLineBuffer - 1 && t[end] != '\n') ++end;
        // The line end is taken only if it still fits. A line of exactly 1023 characters leaves it
        // to the next piece, which trims to nothing and is dropped; a line of 1500 gives two
        // names, of 1023 and 477 characters before trimming.
        if (end < t.size() && t[end] == '\n' && end - pos < kLineBuffer - 1) ++end;
        std::string_view piece(t.data() + pos, end - pos);
        pos = end;
        // pos has already moved past the whole piece, so text after a null character is dropped
        // and not read as another name.
        piece = piece.substr(0, piece.find('\0'));
        while (!piece.empty() && (piece.front() == ' ' || piece.front() == '\t')) piece.remove_prefix(1);
        while (!piece.empty() && (piece.back() == ' ' || piece.back() == '\t' || piece.back() == '\n'))
            piece.remove_suffix(1);
        if (piece.empty() || piece.front() == '%') continue;
        lines.emplace_back(piece);
    }
    return lines;
}

void KnownValues::Clear() {
    names_.clear();
    patterns_.clear();
}

void KnownValues::Add(const std::string& name) {
    std::string l = Lower(name);
    // The first spelling wins, and a repeated pattern does not reach patterns_. emplace copies l
    // into the map, which leaves it free to be moved below.
    if (!names_.emplace(l, name).second) return;
    if (name.find('%') != std::string::npos) patterns_.emplace_back(std::move(l), name);
}

bool KnownValues::Load(const std::string& path, UiServices& ui) {
    // Clearing before the read is what leaves the tables empty, without names from an earlier
    // file, when the read fails.
    Clear();
    std::vector<uint8_t> bytes;
    if (!ReadWholeFile(path, bytes)) {
        ui.ShowMessageBoxWithoutOwner(FormatText("Couldn't locate file \"%s\"\n", path.c_str()), "Message",
                                      MessageButtons::Ok);
        LogPrintf("Couldn't find \"%s\"\n\n", path.c_str());
        return false;
    }
    LogPrintf("Found \"%s\":\n", path.c_str());
    auto lines = KnownValueLines(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    for (const std::string& line : lines) LogPrintf("  \"%s\"\n", line.c_str());
    for (const std::string& line : lines) Add(line);
    return true;
}

void KnownValues::RestoreOne(ValueNode& node) const {
    const std::string l = Lower(node.name);
    // An exact name goes before the patterns, even when a pattern stands earlier in the file.
    if (auto it = names_.find(l); it != names_.end()) {
        if (node.name != it->second) node.name = it->second;
        return;
    }
    for (const auto& [pattern, written] : patterns_) {
        if (!ScanFormatMatches(l, pattern)) continue;
        // Only the part before the first "%" is respelled: with "Door%d", "dOOR12" becomes
        // "Door12". From there on positions need not correspond, since "%d" may stand for several
        // characters, so the node keeps its own text.
        for (size_t j = 0; j < written.size() && j < node.name.size() && written[j] != '%'; ++j)
            node.name[j] = written[j];
        return;
    }
}

void KnownValues::RestoreValueNameCase(ValueNode* entry) const {
    // Iterative: value trees can be deep.
    std::vector<ValueNode*> pending;
    if (entry) pending.push_back(entry);
    while (!pending.empty()) {
        ValueNode* node = pending.back();
        pending.pop_back();
        // Children are pushed in reverse so that they are popped in their own order, each with its
        // subtree before the next. Only names change during the walk, so the raw pointers on the
        // stack stay valid.
        if (node->kind == ValueKind::Group)
            for (auto it = node->children.rbegin(); it != node->children.rend(); ++it)
                if (*it) pending.push_back(it->get());
        RestoreOne(*node);
    }
}

}  // namespace korvex
