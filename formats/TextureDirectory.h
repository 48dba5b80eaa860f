#pragma once
// The level's texture directory (.pid) and the image data it points into (.swp): loading,
// lookups by texture key, and decoding of one image into RGBA colour and normal maps.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace korvex {

constexpr uint32_t kPidMagic = 304;
constexpr size_t kPidHeaderSize = 24;
constexpr size_t kPidPaletteOffset = 32;
constexpr size_t kPidEntrySize = 56;
constexpr uint32_t kHiddenTextureFlags = 0x2000000;
constexpr int32_t kBuiltInPalette = -1;
constexpr int kDefaultLookupMaxDim = 64;
// Longest name text that takes part in a texture key; longer texts are cut to it.
constexpr size_t kMaxTextureKeyText = 511;
// Largest image side DecodeImage accepts. The game's images are far smaller; the limit only
// keeps a corrupt entry from asking for gigabytes.
constexpr uint32_t kMaxImageDim = 8192;

struct TextureEntry {
    uint32_t offset = 0;  // of the first row in the .swp data
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t stride = 0;  // bytes from one row's start to the next
    uint32_t bits = 0;    // 8 or 16 in a sound file
    bool transparent = false;
    bool hasBump = false;
    uint32_t flags = 0;
    int32_t palette = kBuiltInPalette;
    uint32_t key = 0;
    uint32_t sizeLevel = 0;  // 0: full size; else the copy's width in the low byte

    bool IsHidden() const { return flags == kHiddenTextureFlags; }
};

struct PaletteColour {
    uint8_t blue = 0;
    uint8_t green = 0;
    uint8_t red = 0;
    uint8_t unused = 0;
};

// A palette's colour count is colours.size().
struct Palette {
    std::vector<PaletteColour> colours;
};

struct DecodedImage {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;     // width * height texels R, G, B, A, first row first
    std::vector<uint8_t> normals;  // same layout; empty unless asked for
};

// Random-access read-only view of the .swp data: an open file (kept open while the level is
// loaded) or a byte buffer.
class SwpSource {
public:
    // Nothing, with the reason in *why, when the file cannot be opened or is not a regular file.
    static std::optional<SwpSource> OpenFile(const std::string& path, std::string* why = nullptr);
    static SwpSource FromBytes(std::vector<uint8_t> bytes);

    SwpSource(SwpSource&& other) noexcept;
    SwpSource& operator=(SwpSource&& other) noexcept;
    SwpSource(const SwpSource&) = delete;
    SwpSource& operator=(const SwpSource&) = delete;
    ~SwpSource();

    uint64_t Size() const { return size_; }
    // Reads exactly n bytes at offset; false (out untouched or partly written) when any of
    // them lies past the end or the file cannot be read.
    bool ReadAt(uint64_t offset, void* out, size_t n) const;

private:
    SwpSource() = default;
    void Close();

    int fd_ = -1;
    std::vector<uint8_t> bytes_;
    uint64_t size_ = 0;
};

// CRC-32 of zip and PNG (reflected 0xEDB88320, initial and final value 0xFFFFFFFF).
uint32_t Crc32(const void* data, size_t size);

class TextureDirectory {
public:
    TextureDirectory() = default;
    TextureDirectory(const TextureDirectory&) = delete;
    TextureDirectory& operator=(const TextureDirectory&) = delete;

    // Clears the directory (closing the .swp data) and reads the .pid file. False, with the
    // directory left empty, when the file is missing, has another magic, or its entry table or
    // palettes run past its end.
    bool LoadTextureDirectory(const std::string& pidPath);
    bool LoadTextureDirectoryFromBytes(const uint8_t* data, size_t size);
    void ClearTextureDirectory();

    bool OpenSwp(const std::string& path);
    // Why the last LoadTextureDirectory or OpenSwp failed.
    const std::string& LastError() const { return error_; }
    void SetSwpBytes(std::vector<uint8_t> bytes);
    bool HasSwp() const { return swp_.has_value(); }

    int LookupMaxDim() const { return lookupMaxDim_; }
    void SetLookupMaxDim(int dim) { lookupMaxDim_ = dim; }

    static uint32_t TextureKey(float diffuse, std::string_view name1, std::string_view name2);
    std::optional<int> FindTexture(uint32_t key) const;
    // The same under another limit than the one in force (the exports choose their own).
    std::optional<int> FindTexture(uint32_t key, int lookupMaxDim) const;
    // The key of the first diffuse value under which the names are held; otherwise a key that
    // the key map does not hold, so FindTexture never finds it.
    uint32_t FindTextureAnyDiffuse(std::string_view name1, std::string_view name2) const;

    // None when the entry cannot be decoded safely: index, texel format, size, stride, palette
    // or data position out of bounds, or no .swp data; *why (when given) then says which.
    std::optional<DecodedImage> DecodeImage(int index, bool wantBump, std::string* why = nullptr) const;
    // The entry's raw texels (8-bit values widened), width * height, row after row without the
    // stride padding. None on the same geometry checks as DecodeImage.
    std::optional<std::vector<uint16_t>> ReadTexels(int index, std::string* why = nullptr) const;
    // How many images of a readable layout have texels past the end of the .swp data (all of
    // them when it is empty or not open).
    int ImagesPastSwpEnd() const;
    uint64_t SwpSize() const { return swp_ ? swp_->Size() : 0; }

    static void FillTransparentColours(DecodedImage& image);
    static void FillTransparentColours(int width, int height, uint8_t* rgba);

    int EntryCount() const { return static_cast<int>(entries_.size()); }
    const std::vector<TextureEntry>& Entries() const { return entries_; }
    const TextureEntry* Entry(int index) const;
    // The file's palettes followed by the built-in one (empty while nothing is loaded).
    const std::vector<Palette>& Palettes() const { return palettes_; }
    // The entry's palette, or null when its palette number names none.
    const Palette* PaletteOf(const TextureEntry& entry) const;
    const std::unordered_map<uint32_t, int>& KeyMap() const { return keyMap_; }

private:
    std::vector<TextureEntry> entries_;
    std::vector<Palette> palettes_;
    std::unordered_map<uint32_t, int> keyMap_;
    std::optional<SwpSource> swp_;
    int lookupMaxDim_ = kDefaultLookupMaxDim;
    std::string error_;
};

// Sets the lookup limit for a scope and restores the previous one when it ends.
class ScopedLookupMaxDim {
public:
    ScopedLookupMaxDim(TextureDirectory& directory, int dim)
        : directory_(directory), previous_(directory.LookupMaxDim()) {
        directory_.SetLookupMaxDim(dim);
    }
    ~ScopedLookupMaxDim() { directory_.SetLookupMaxDim(previous_); }
    ScopedLookupMaxDim(const ScopedLookupMaxDim&) = delete;
    ScopedLookupMaxDim& operator=(const ScopedLookupMaxDim&) = delete;

private:
    TextureDirectory& directory_;
    int previous_;
};

}  // namespace korvex
