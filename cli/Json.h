#pragma once
// A small streaming JSON writer for the command-line tool's machine-readable output.
//
// Texts from level files are byte strings in the game's 8-bit code page; bytes of 0x80 and
// above are written as \u00XX (read as Latin-1), so any name survives the trip unchanged.
// Numbers that JSON cannot hold (NaN, infinities) are written as null.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace korvex::cli {

class JsonWriter {
public:
    JsonWriter& BeginObject();
    JsonWriter& EndObject();
    JsonWriter& BeginArray();
    JsonWriter& EndArray();
    JsonWriter& Key(std::string_view key);

    JsonWriter& String(std::string_view s);
    JsonWriter& Int(int64_t v);
    JsonWriter& UInt(uint64_t v);
    JsonWriter& Float(double v);
    JsonWriter& Bool(bool v);
    JsonWriter& Null();
    // A string, or null when there is none.
    JsonWriter& StringOrNull(const std::string* s) { return s ? String(*s) : Null(); }
    JsonWriter& FloatArray(const float* v, size_t n);

    const std::string& Text() const { return out_; }

private:
    void BeforeValue();

    std::string out_;
    std::vector<bool> first_;  // per open container: nothing written into it yet
    bool afterKey_ = false;
};

std::string JsonQuote(std::string_view s);

}  // namespace korvex::cli
