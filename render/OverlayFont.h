#pragma once
// Bitmap fonts as GL display lists (one glBitmap list per character), rasterised with
// FreeType from the Liberation fonts, whose metrics match Arial's.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace korvex {

constexpr int kOverlayFontPixels = 14;
constexpr int kLoadingFontPixels = 64;
constexpr int kLineStep = 18;
constexpr int kTabStep = 100;
constexpr const char* kOverlayFontFile = "LiberationSans-Regular.ttf";
constexpr const char* kLoadingFontFile = "LiberationSans-Bold.ttf";

// The directory the fonts are read from: $KORVEX_FONT_DIR when set, else the build's.
std::string FontDirectory();

class BitmapFont {
public:
    BitmapFont() = default;
    ~BitmapFont() { Release(); }
    BitmapFont(const BitmapFont&) = delete;
    BitmapFont& operator=(const BitmapFont&) = delete;

    // Builds one list per character code first .. last of the font file at the given pixel
    // size (the em height). Needs a current context. False, with the reason in *error, when
    // the file cannot be read.
    bool Build(const std::string& path, int pixels, int first, int last, std::string* error);
    // Deletes the lists (with the context current).
    void Release();
    bool Built() const { return listBase_ != 0; }

    // The width of the text in pixels (advances summed) and the font's line height.
    int TextWidth(std::string_view text) const;
    int LineHeight() const { return lineHeight_; }
    int Advance(unsigned char c) const;

    // Draws the text at the current raster position through the lists, leaving the list base
    // as it was. A code the font has no list for is drawn as '?', so that no other list of
    // the context (a model's) is ever called by text.
    void Draw(std::string_view text) const;
    void DrawChar(unsigned char c) const;

    // Draw lays the glyphs out of one texture in a single draw where no fog or per-fragment test
    // could tell it from the bitmaps (off: the bitmaps one after another; the same pixels).
    bool useAtlas = true;

private:
    struct Glyph {
        int width = 0, height = 0;
        float xorig = 0.0f, yorig = 0.0f;  // as the bitmap is drawn
        int x = 0, y = 0;                  // in the atlas
    };
    uint32_t ListFor(unsigned char c) const;
    void BuildAtlas(const std::vector<std::vector<uint8_t>>& bitmaps);
    // False, having drawn nothing, where the text must be drawn as bitmaps.
    bool DrawFromAtlas(std::string_view text) const;

    uint32_t listBase_ = 0;
    int first_ = 0;
    int count_ = 0;
    int lineHeight_ = 0;
    std::vector<int> advances_;
    std::vector<Glyph> glyphs_;
    uint32_t atlas_ = 0;
    int atlasWidth_ = 0, atlasHeight_ = 0;
};

// At the current raster position (x, y): fills (x - 4, y - 4) .. (x + w + 3, y + h - 1) in the
// current colour, then draws the text in the raster colour latched with the position.
void GLPrintBoxed(const BitmapFont& font, const char* format, ...) __attribute__((format(printf, 2, 3)));
void GLPrintBoxedText(const BitmapFont& font, std::string_view text);

// Character by character from the current raster position (x0, y0): "\n" goes 18 pixels down
// and back to x0, "\t" to the next 100-pixel stop from x0.
void GLPrintLinesText(const BitmapFont& font, std::string_view text);

}  // namespace korvex
