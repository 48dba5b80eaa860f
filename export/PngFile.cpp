/*
 * Converts between RGBA pixels in memory and PNG files through libpng, which here reads from and
 * writes to byte buffers, never files. The public functions check their input, own the libpng
 * structures and buffers, and call Encode or Decode, where the setjmp points are. A libpng error
 * goes through OnPngError back to that point and comes out as false, after which the public
 * function empties its output. Disk access is left to ReadWholeFile and WriteFileAtomically.
 */
#include "export/PngFile.h"

#include <png.h>

#include <csetjmp>
#include <cstring>
#include <new>

#include "formats/FileIo.h"
#include "ui/Log.h"

namespace korvex {

namespace {

// Limits both sides of a picture being read. At 16384 by 16384 the RGBA buffer is 1 GiB, so its
// size still fits a 32-bit size_t.
constexpr png_uint_32 kMaxReadSide = 16384;

// libpng reports errors by longjmp. The functions that call setjmp below hold no objects with
// destructors of their own (the long jump would skip them); the libpng structures and the
// buffers belong to their callers.

void OnPngError(png_structp png, png_const_charp message) {
    // libpng requires that an error handler does not return, hence the jump after logging.
    DebugPrintf("\nPNG: %s", message ? message : "error");
    png_longjmp(png, 1);
}

// Drops warnings; with a null handler libpng would print them to stderr itself.
void OnPngWarning(png_structp, png_const_charp) {}

// Owns the write structures, so they are freed on every return, including the one after a long
// jump. A null info means that creating either structure failed, so callers test info alone.
// Copying is off because two destructors would free the same structures.
struct PngWriter {
    png_structp png = nullptr;
    png_infop info = nullptr;
    PngWriter() {
        png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, OnPngError, OnPngWarning);
        if (png) info = png_create_info_struct(png);
    }
    ~PngWriter() {
        if (png) png_destroy_write_struct(&png, info ? &info : nullptr);
    }
    PngWriter(const PngWriter&) = delete;
    PngWriter& operator=(const PngWriter&) = delete;
};

struct PngReader {
    png_structp png = nullptr;
    png_infop info = nullptr;
    PngReader() {
        png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, OnPngError, OnPngWarning);
        if (png) info = png_create_info_struct(png);
    }
    ~PngReader() {
        if (png) png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    }
    PngReader(const PngReader&) = delete;
    PngReader& operator=(const PngReader&) = delete;
};

struct MemorySource {
    const uint8_t* data;
    size_t size;
    size_t pos;
};

// A C++ exception must not pass through libpng's C frames, so a failed allocation is turned into a
// libpng error.
void WriteToVector(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    bool ok = true;
    try {
        out->insert(out->end(), data, data + length);
    } catch (const std::bad_alloc&) {
        ok = false;
    }
    // Outside the handler: the long jump must not leave a live exception behind.
    if (!ok) png_error(png, "out of memory");
}

// The bytes are already in the vector. A null flush function would select libpng's default, which
// treats the io pointer as a FILE.
void FlushNothing(png_structp) {}

void ReadFromMemory(png_structp png, png_bytep out, png_size_t length) {
    auto* src = static_cast<MemorySource*>(png_get_io_ptr(png));
    // pos never exceeds size, so the subtraction cannot wrap, whereas pos + length could. With
    // size 100 and pos 90, a request for 20 bytes exceeds the 10 left and fails.
    if (length > src->size - src->pos) png_error(png, "file is truncated");
    std::memcpy(out, src->data + src->pos, length);
    src->pos += length;
}

bool Encode(PngWriter& w, int width, int height, const uint8_t* rgba, std::vector<uint8_t>* out) {
    // setjmp returns 0 when first called and nonzero when OnPngError jumps back, so any later
    // libpng failure leaves through this return.
    if (setjmp(png_jmpbuf(w.png))) return false;
    png_set_write_fn(w.png, out, WriteToVector, FlushNothing);
    png_set_IHDR(w.png, w.info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(w.png, w.info);
    const size_t rowBytes = static_cast<size_t>(width) * 4;
    for (int y = 0; y < height; ++y) png_write_row(w.png, rgba + static_cast<size_t>(y) * rowBytes);
    png_write_end(w.png, nullptr);
    return true;
}

// Throws std::bad_alloc only from our own allocation, never through libpng.
bool Decode(PngReader& r, MemorySource* src, int* width, int* height, std::vector<uint8_t>* rgba) {
    if (setjmp(png_jmpbuf(r.png))) return false;
    png_set_read_fn(r.png, src, ReadFromMemory);
    png_set_user_limits(r.png, kMaxReadSide, kMaxReadSide);
    png_read_info(r.png, r.info);
    // These settings bring every PNG colour type to four bytes per pixel: palettes and low bit
    // depths are expanded, 16-bit samples reduced to 8, grey copied to three channels, and opaque
    // alpha added where there is none. They must precede png_read_update_info, which computes the
    // resulting row size.
    png_set_expand(r.png);
    png_set_strip_16(r.png);
    png_set_gray_to_rgb(r.png);
    png_set_add_alpha(r.png, 0xFF, PNG_FILLER_AFTER);
    const int passes = png_set_interlace_handling(r.png);
    png_read_update_info(r.png, r.info);
    const png_uint_32 w = png_get_image_width(r.png, r.info);
    const png_uint_32 h = png_get_image_height(r.png, r.info);
    const size_t rowBytes = static_cast<size_t>(w) * 4;
    // png_read_row writes png_get_rowbytes bytes, so a layout other than width * 4 would not match
    // the rows allocated below. A width of 300 must give 1200.
    if (w == 0 || h == 0 || png_get_rowbytes(r.png, r.info) != rowBytes)
        png_error(r.png, "unexpected layout");
    rgba->assign(rowBytes * h, 0);
    // An interlaced picture takes several passes, each adding its own pixels to the rows, so every
    // pass must be given the same row memory.
    for (int pass = 0; pass < passes; ++pass) {
        for (png_uint_32 y = 0; y < h; ++y) png_read_row(r.png, rgba->data() + y * rowBytes, nullptr);
    }
    png_read_end(r.png, nullptr);
    *width = static_cast<int>(w);
    *height = static_cast<int>(h);
    return true;
}

}  // namespace

bool EncodePngRgba(int width, int height, const uint8_t* rgba, std::vector<uint8_t>& out) {
    out.clear();
    // Negative sizes must stop here, because Encode casts them to unsigned.
    if (width <= 0 || height <= 0 || !rgba) return false;
    PngWriter writer;
    if (!writer.info || !Encode(writer, width, height, rgba, &out)) {
        out.clear();
        return false;
    }
    return true;
}

bool WritePngRgba(const std::string& path, int width, int height, const uint8_t* rgba, std::string* why) {
    // Set beforehand because EncodePngRgba gives no reason; WriteFileAtomically receives the same
    // pointer for its own failures.
    if (why) *why = "the picture could not be encoded";
    std::vector<uint8_t> bytes;
    if (!EncodePngRgba(width, height, rgba, bytes)) return false;
    return WriteFileAtomically(path, bytes, why);
}

bool ReadPngRgba(const std::string& path, int& width, int& height, std::vector<uint8_t>& rgba) {
    width = height = 0;
    rgba.clear();
    std::vector<uint8_t> bytes;
    if (!ReadWholeFile(path, bytes)) return false;
    // The size test comes first because png_sig_cmp looks at 8 bytes.
    if (bytes.size() < 8 || png_sig_cmp(bytes.data(), 0, 8) != 0) return false;
    PngReader reader;
    if (!reader.info) return false;
    // Reading starts at 0 again, since libpng expects to read the signature itself.
    MemorySource src{bytes.data(), bytes.size(), 0};
    int w = 0;
    int h = 0;
    bool ok = false;
    try {
        ok = Decode(reader, &src, &w, &h, &rgba);
    } catch (const std::bad_alloc&) {
        ok = false;
    }
    // Decode may fail with rows already filled in, so the partial picture is discarded; width and
    // height are still 0.
    if (!ok) {
        rgba.clear();
        return false;
    }
    width = w;
    height = h;
    return true;
}

}  // namespace korvex
