/*
 * Renders a range of characters from a FreeType font into one-bit glyphs and draws text with them
 * at the current raster position. Build records each glyph as a display list and then tries to
 * pack the same bitmaps into an alpha texture. Draw prefers one batch of quads from that texture
 * and falls back to the lists when the atlas or the GL state does not allow it. The GLPrint
 * functions add a background box, or line breaks and tabs. The GL work needs a current context.
 */
#include "render/OverlayFont.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "render/GlHeaders.h"
#include "ui/Log.h"

namespace korvex {

namespace {

// Frees the FreeType objects on every return from Build, including the early ones. The face goes
// first because it belongs to the library.
class FreeTypeFace {
public:
    ~FreeTypeFace() {
        if (face) FT_Done_Face(face);
        if (library) FT_Done_FreeType(library);
    }
    FT_Library library = nullptr;
    FT_Face face = nullptr;
};

// Rounds FreeType's 26.6 fixed point (64ths of a pixel) to the nearest whole pixel: 95 becomes 127
// >> 6 = 1, and 96, which is 1.5 pixels, becomes 2.
int Pixels26_6(FT_Pos value) {
    return static_cast<int>((value + 32) >> 6);
}

}  // namespace

std::string FontDirectory() {
    const char* dir = std::getenv("KORVEX_FONT_DIR");
    // A variable that is set but empty counts as unset and falls through to the built-in
    // directory.
    if (dir && *dir) return dir;
#ifdef KORVEX_FONT_DIR
    return KORVEX_FONT_DIR;
#else
    return "/usr/share/fonts/truetype/liberation2";
#endif
}

// Replaces any earlier font; since the old one is released first, a failure leaves listBase_ at 0
// rather than the previous glyphs. last must not be below first: 32 to 126 gives 95 glyphs.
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
    // The descender is negative below the baseline, so subtracting it adds: 12 and -3 give 15.
    lineHeight_ = Pixels26_6(metrics.ascender) - Pixels26_6(metrics.descender);

    count_ = last - first + 1;
    first_ = first;
    advances_.assign(size_t(count_), 0);
    // One contiguous block, so a character's list is listBase_ plus its code minus first_. ListFor
    // and the atlas index both depend on this.
    listBase_ = glGenLists(count_);
    if (listBase_ == 0) {
        if (error) *error = "no display lists for the font";
        return false;
    }
    // glBitmap reads its data while the list compiles, under the pixel store settings of that
    // moment. They must match the rows built below: byte-aligned, with the leftmost pixel in the
    // high bit.
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_LSB_FIRST, GL_FALSE);
    std::vector<uint8_t> rows;
    glyphs_.assign(size_t(count_), Glyph{});
    std::vector<std::vector<uint8_t>> bitmaps(static_cast<size_t>(count_));
    for (int i = 0; i < count_; ++i) {
        const int code = first + i;
        // A list is made even for a control code or a glyph that fails to load. It stays empty
        // with advance 0 and keeps the numbering free of gaps.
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
                // FreeType may pad its rows, so the source advances by pitch and the target by
                // rowBytes, which is 2 for a glyph 9 pixels wide.
                const int pitch = bitmap.pitch < 0 ? -bitmap.pitch : bitmap.pitch;
                // glBitmap wants the bottom row first.
                for (int y = 0; y < height; ++y)
                    std::memcpy(&rows[size_t(height - 1 - y) * size_t(rowBytes)],
                                bitmap.buffer + size_t(y) * size_t(pitch), size_t(rowBytes));
            }
            // The origin's height is the part of the glyph below the baseline: 10 rows with
            // bitmap_top 7 give 3, so drawing starts 3 pixels under the raster position. A blank
            // glyph still moves the position by its advance.
            glBitmap(width, height, static_cast<GLfloat>(-glyph->bitmap_left),
                     static_cast<GLfloat>(height - glyph->bitmap_top), static_cast<GLfloat>(advance), 0.0f,
                     rows.empty() ? nullptr : rows.data());
            Glyph& g = glyphs_[size_t(i)];
            g.width = width;
            g.height = height;
            g.xorig = static_cast<float>(-glyph->bitmap_left);
            g.yorig = static_cast<float>(height - glyph->bitmap_top);
            bitmaps[size_t(i)] = rows;
        }
        glEndList();
    }
    glPopClientAttrib();
    BuildAtlas(bitmaps);
    return true;
}

// The glyphs' bitmaps side by side in one alpha texture (shelf after shelf), so that a text can
// be drawn as one batch of quads that cover exactly the pixels its bitmaps would.
void BitmapFont::BuildAtlas(const std::vector<std::vector<uint8_t>>& bitmaps) {
    constexpr int kAtlasWidth = 1024;
    int x = 0, y = 0, shelf = 0;
    for (Glyph& g : glyphs_) {
        // Every early return here leaves atlas_ at 0. Build still succeeds, and Draw then uses the
        // display lists.
        if (g.width > kAtlasWidth) return;
        // Starts a new shelf when the glyph does not fit: at x = 1020 a width of 9 would reach
        // 1029, past 1024. One texel stays free between neighbours and between shelves.
        if (x + g.width > kAtlasWidth) {
            x = 0;
            y += shelf + 1;
            shelf = 0;
        }
        g.x = x;
        g.y = y;
        x += g.width + 1;
        shelf = std::max(shelf, g.height);
    }
    // Doubles up to a power of two, so 70 used rows give a texture 128 high.
    int height = 1;
    while (height < y + shelf) height *= 2;
    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    if (height > maxSize || kAtlasWidth > maxSize) return;
    std::vector<uint8_t> texels(size_t(kAtlasWidth) * size_t(height), 0);
    for (size_t i = 0; i < glyphs_.size(); ++i) {
        const Glyph& g = glyphs_[i];
        const size_t rowBytes = size_t(g.width + 7) / 8;
        if (bitmaps[i].size() < rowBytes * size_t(g.height)) continue;
        // Expands bits to bytes: column 10 is byte 1, mask 0x20. Row 0 is the glyph's bottom row
        // here and in the texture, so the quads need no vertical flip.
        for (int r = 0; r < g.height; ++r)
            for (int c = 0; c < g.width; ++c)
                if (bitmaps[i][size_t(r) * rowBytes + size_t(c / 8)] & (0x80 >> (c % 8)))
                    texels[size_t(g.y + r) * kAtlasWidth + size_t(g.x + c)] = 255;
    }
    // The caller's texture binding is read here and put back after the upload.
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP);
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_ALPHA8, kAtlasWidth, height, 0, GL_ALPHA, GL_UNSIGNED_BYTE,
                 texels.data());
    glPopClientAttrib();
    glBindTexture(GL_TEXTURE_2D, GLuint(bound));
    atlas_ = name;
    atlasWidth_ = kAtlasWidth;
    atlasHeight_ = height;
}

// Frees lists and texture and resets the state; names that are 0 are skipped, so repeated calls do
// no harm.
void BitmapFont::Release() {
    if (listBase_ != 0) glDeleteLists(listBase_, count_);
    if (atlas_ != 0) {
        const GLuint name = atlas_;
        glDeleteTextures(1, &name);
    }
    atlas_ = 0;
    glyphs_.clear();
    listBase_ = 0;
    count_ = 0;
    advances_.clear();
}

// Characters outside the range are shown as '?', so the range given to Build has to include code
// 63.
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

// Returns true when the text is dealt with, and false, with nothing drawn, when the caller has to
// use the lists.
bool BitmapFont::DrawFromAtlas(std::string_view text) const {
    // Only where the bitmaps' fragments meet no test and no fog that quads would meet otherwise.
    if (atlas_ == 0 || glIsEnabled(GL_FOG) || glIsEnabled(GL_DEPTH_TEST) || glIsEnabled(GL_ALPHA_TEST) ||
        glIsEnabled(GL_STENCIL_TEST))
        return false;
    // With a buffer bound, the array pointers below would be taken as offsets into it instead of
    // as client memory.
    if (glBindBuffer) {
        GLint buffer = 0;
        glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &buffer);
        if (buffer != 0) return false;
    }
    GLboolean valid = GL_FALSE;
    glGetBooleanv(GL_CURRENT_RASTER_POSITION_VALID, &valid);
    if (!valid) return true;  // a bitmap there draws nothing and moves nothing
    GLfloat raster[4] = {0, 0, 0, 0}, colour[4] = {1, 1, 1, 1};
    glGetFloatv(GL_CURRENT_RASTER_POSITION, raster);
    // glBitmap uses the colour latched by the last glRasterPos, not the current one, so the quads
    // take that colour too.
    glGetFloatv(GL_CURRENT_RASTER_COLOR, colour);
    GLint viewport[4] = {0, 0, 1, 1};
    glGetIntegerv(GL_VIEWPORT, viewport);

    // Each bitmap's lower left pixel lies where the raster position, less its origin, falls
    // (the small bias as the rasteriser rounds it).
    std::vector<GLfloat> corners, texels;
    corners.reserve(text.size() * 8);
    texels.reserve(text.size() * 8);
    float x = raster[0];
    const float su = 1.0f / float(atlasWidth_), sv = 1.0f / float(atlasHeight_);
    for (char c : text) {
        const size_t i = ListFor(static_cast<unsigned char>(c)) - listBase_;
        const Glyph& g = glyphs_[i];
        if (g.width > 0 && g.height > 0) {
            // Raster positions are window coordinates, while the projection below starts at the
            // viewport's corner, hence the subtraction. With x = 100.3, xorig = -1 and a viewport
            // at 0, the left edge is floor(101.3) = 101.
            const float x0 = std::floor(x + 1.0e-4f - g.xorig) - float(viewport[0]);
            const float y0 = std::floor(raster[1] + 1.0e-4f - g.yorig) - float(viewport[1]);
            const float x1 = x0 + float(g.width), y1 = y0 + float(g.height);
            const float u0 = float(g.x) * su, v0 = float(g.y) * sv;
            const float u1 = float(g.x + g.width) * su, v1 = float(g.y + g.height) * sv;
            corners.insert(corners.end(), {x0, y0, x1, y0, x1, y1, x0, y1});
            texels.insert(texels.end(), {u0, v0, u1, v0, u1, v1, u0, v1});
        }
        x += float(advances_[i]);
    }
    if (!corners.empty()) {
        // Attribute groups do not include the matrices, so those are pushed one by one. The matrix
        // mode is not restored: it is GL_MODELVIEW afterwards.
        glPushAttrib(GL_ENABLE_BIT | GL_TEXTURE_BIT | GL_CURRENT_BIT | GL_COLOR_BUFFER_BIT | GL_POLYGON_BIT);
        glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
        glMatrixMode(GL_TEXTURE);
        glPushMatrix();
        glLoadIdentity();
        glMatrixMode(GL_PROJECTION);
        glPushMatrix();
        glLoadIdentity();
        glOrtho(0.0, viewport[2], 0.0, viewport[3], -1.0, 1.0);
        glMatrixMode(GL_MODELVIEW);
        glPushMatrix();
        glLoadIdentity();
        // Puts the quads at the raster position's depth: 0.25 gives z = 0.5, which this projection
        // turns into -0.5 and the default depth range into 0.25 again.
        glTranslatef(0.0f, 0.0f, 1.0f - 2.0f * raster[2]);
        glDisable(GL_LIGHTING);
        glDisable(GL_CULL_FACE);
        glDisable(GL_TEXTURE_GEN_S);
        glDisable(GL_TEXTURE_GEN_T);
        glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, atlas_);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
        // Background texels have alpha 0, so the test drops them and only the glyph's own pixels
        // are written.
        glEnable(GL_ALPHA_TEST);
        glAlphaFunc(GL_GREATER, 0.5f);
        glColor4fv(colour);
        glEnableClientState(GL_VERTEX_ARRAY);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glDisableClientState(GL_NORMAL_ARRAY);
        glDisableClientState(GL_COLOR_ARRAY);
        glVertexPointer(2, GL_FLOAT, 0, corners.data());
        glTexCoordPointer(2, GL_FLOAT, 0, texels.data());
        // Each glyph adds 8 floats, two per corner, so 5 glyphs give 40 / 2 = 20 vertices.
        glDrawArrays(GL_QUADS, 0, GLsizei(corners.size() / 2));
        glPopMatrix();
        glMatrixMode(GL_PROJECTION);
        glPopMatrix();
        glMatrixMode(GL_TEXTURE);
        glPopMatrix();
        glMatrixMode(GL_MODELVIEW);
        glPopClientAttrib();
        glPopAttrib();
    }
    // The raster position moves on as the bitmaps would have moved it.
    glBitmap(0, 0, 0.0f, 0.0f, x - raster[0], 0.0f, nullptr);
    return true;
}

void BitmapFont::Draw(std::string_view text) const {
    if (!Built() || text.empty()) return;
    if (useAtlas && DrawFromAtlas(text)) return;
    std::vector<GLuint> lists;
    lists.reserve(text.size());
    for (char c : text) lists.push_back(ListFor(static_cast<unsigned char>(c)));
    // ListFor returns absolute list names, so the base has to be 0 during the call; the attribute
    // push preserves the caller's base.
    glPushAttrib(GL_LIST_BIT);
    glListBase(0);
    glCallLists(static_cast<GLsizei>(lists.size()), GL_UNSIGNED_INT, lists.data());
    glPopAttrib();
}

void BitmapFont::DrawChar(unsigned char c) const {
    if (Built()) glCallList(ListFor(c));
}

// Uses the raster position, given in window pixels, as vertex coordinates, so the matrices must
// map one unit to one pixel from the window's corner. The box takes the current colour and the
// text the colour latched with the raster position, so the two can differ.
void GLPrintBoxedText(const BitmapFont& font, std::string_view text) {
    GLfloat raster[4] = {0, 0, 0, 0};
    glGetFloatv(GL_CURRENT_RASTER_POSITION, raster);
    const float x = raster[0];
    const float y = raster[1];
    const float w = static_cast<float>(font.TextWidth(text));
    const float h = static_cast<float>(font.LineHeight());
    // Pads the text: x = 100 and a width of 50 give a box from 96 to 153. It is drawn first so
    // that the text lies on top.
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

// Lays out several lines from the current raster position, with the same pixel matrices as the
// boxed text. Each line starts again at x0, and y decreases because window coordinates grow
// upwards.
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
            // Moves to the next tab stop counted from x0, not from the window's edge. If the step
            // were 50, an offset of 70 would go to 100, and one exactly at 100 would go on to 150.
            glRasterPos2i(x0 + ((x - x0) / kTabStep + 1) * kTabStep, y);
        } else {
            // Drawing one character at a time leaves the raster position at the true end of the
            // text, which the tab branch reads back.
            font.DrawChar(static_cast<unsigned char>(c));
        }
    }
}

}  // namespace korvex
