#include "render/OverlayFont.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "render/GlHeaders.h"
#include "ui/Log.h"

namespace korvex {

namespace {

class FreeTypeFace {
public:
    ~FreeTypeFace() {
        if (face) FT_Done_Face(face);
        if (library) FT_Done_FreeType(library);
    }
    FT_Library library = nullptr;
    FT_Face face = nullptr;
};

int Pixels26_6(FT_Pos value) {
    return static_cast<int>((value + 32) >> 6);
}

}  // namespace

std::string FontDirectory() {
    const char* dir = std::getenv("KORVEX_FONT_DIR");
    if (dir && *dir) return dir;
#ifdef KORVEX_FONT_DIR
    return KORVEX_FONT_DIR;
#else
    return "/usr/share/fonts/truetype/liberation2";
#endif
}

bool BitmapFont::Build(const std::string& path, int pixels, int first, int last, std::string* error) {
    Release();
    FreeTypeFace ft;
    if (FT_Init_FreeType(&ft.library) != 0) {
        if (error) *error = "FreeType could not be initialised";
        return false;
    }
    if (FT_New_Face(ft.library, path.c_str(), 0, &ft.face) != 0) {
        if (error) *error = "cannot read the font '" + path + "' (package fonts-liberation2)";
        return false;
    }
    if (FT_Set_Pixel_Sizes(ft.face, 0, static_cast<FT_UInt>(pixels)) != 0) {
        if (error) *error = "the font '" + path + "' has no size of " + std::to_string(pixels) + " pixels";
        return false;
    }
    const FT_Size_Metrics& metrics = ft.face->size->metrics;
    lineHeight_ = Pixels26_6(metrics.ascender) - Pixels26_6(metrics.descender);

    count_ = last - first + 1;
    first_ = first;
    advances_.assign(size_t(count_), 0);
    listBase_ = glGenLists(count_);
    if (listBase_ == 0) {
        if (error) *error = "no display lists for the font";
        return false;
    }
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_LSB_FIRST, GL_FALSE);
    std::vector<uint8_t> rows;
    for (int i = 0; i < count_; ++i) {
        const int code = first + i;
        glNewList(listBase_ + GLuint(i), GL_COMPILE);
        // Control codes draw nothing.
        if (code >= 32 && FT_Load_Char(ft.face, FT_ULong(code), FT_LOAD_RENDER | FT_LOAD_TARGET_MONO) == 0) {
            const FT_GlyphSlot glyph = ft.face->glyph;
            const FT_Bitmap& bitmap = glyph->bitmap;
            const int advance = Pixels26_6(glyph->advance.x);
            advances_[size_t(i)] = advance;
            const int width = static_cast<int>(bitmap.width);
            const int height = static_cast<int>(bitmap.rows);
            const int rowBytes = (width + 7) / 8;
            rows.assign(size_t(rowBytes) * size_t(height), 0);
            if (bitmap.pixel_mode == FT_PIXEL_MODE_MONO && bitmap.buffer) {
                const int pitch = bitmap.pitch < 0 ? -bitmap.pitch : bitmap.pitch;
                // glBitmap wants the bottom row first.
                for (int y = 0; y < height; ++y)
                    std::memcpy(&rows[size_t(height - 1 - y) * size_t(rowBytes)],
                                bitmap.buffer + size_t(y) * size_t(pitch), size_t(rowBytes));
            }
            glBitmap(width, height, static_cast<GLfloat>(-glyph->bitmap_left),
                     static_cast<GLfloat>(height - glyph->bitmap_top), static_cast<GLfloat>(advance), 0.0f,
                     rows.empty() ? nullptr : rows.data());
        }
        glEndList();
    }
    glPopClientAttrib();
    return true;
}

void BitmapFont::Release() {
    if (listBase_ != 0) glDeleteLists(listBase_, count_);
    listBase_ = 0;
    count_ = 0;
    advances_.clear();
}

uint32_t BitmapFont::ListFor(unsigned char c) const {
    int i = int(c) - first_;
    if (i < 0 || i >= count_) i = '?' - first_;
    return listBase_ + uint32_t(i);
}

int BitmapFont::Advance(unsigned char c) const {
    int i = int(c) - first_;
    if (i < 0 || i >= count_) i = '?' - first_;
    return i >= 0 && i < count_ ? advances_[size_t(i)] : 0;
}

int BitmapFont::TextWidth(std::string_view text) const {
    int width = 0;
    for (char c : text) width += Advance(static_cast<unsigned char>(c));
    return width;
}

void BitmapFont::Draw(std::string_view text) const {
    if (!Built() || text.empty()) return;
    std::vector<GLuint> lists;
    lists.reserve(text.size());
    for (char c : text) lists.push_back(ListFor(static_cast<unsigned char>(c)));
    glPushAttrib(GL_LIST_BIT);
    glListBase(0);
    glCallLists(static_cast<GLsizei>(lists.size()), GL_UNSIGNED_INT, lists.data());
    glPopAttrib();
}

void BitmapFont::DrawChar(unsigned char c) const {
    if (Built()) glCallList(ListFor(c));
}

void GLPrintBoxedText(const BitmapFont& font, std::string_view text) {
    GLfloat raster[4] = {0, 0, 0, 0};
    glGetFloatv(GL_CURRENT_RASTER_POSITION, raster);
    const float x = raster[0];
    const float y = raster[1];
    const float w = static_cast<float>(font.TextWidth(text));
    const float h = static_cast<float>(font.LineHeight());
    glRectf(x - 4.0f, y - 4.0f, x + w + 3.0f, y + h - 1.0f);
    font.Draw(text);
}

void GLPrintBoxed(const BitmapFont& font, const char* format, ...) {
    if (!format) return;
    std::va_list args;
    va_start(args, format);
    const std::string text = FormatTextV(format, args);
    va_end(args);
    GLPrintBoxedText(font, text);
}

void GLPrintLinesText(const BitmapFont& font, std::string_view text) {
    GLfloat raster[4] = {0, 0, 0, 0};
    glGetFloatv(GL_CURRENT_RASTER_POSITION, raster);
    const int x0 = static_cast<int>(raster[0]);
    int y = static_cast<int>(raster[1]);
    for (char c : text) {
        if (c == '\n') {
            y -= kLineStep;
            glRasterPos2i(x0, y);
        } else if (c == '\t') {
            glGetFloatv(GL_CURRENT_RASTER_POSITION, raster);
            const int x = static_cast<int>(raster[0]);
            glRasterPos2i(x0 + ((x - x0) / kTabStep + 1) * kTabStep, y);
        } else {
            font.DrawChar(static_cast<unsigned char>(c));
        }
    }
}

}  // namespace korvex
