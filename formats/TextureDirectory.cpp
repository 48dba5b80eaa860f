/*
 * Loads a directory of texture entries and palettes, finds entries by a checksum key made from a
 * diffuse value and two names, and decodes their texels to RGBA with an optional normal map. The
 * texels are not in the directory but in separate .swp data, read through SwpSource from an open
 * file or from memory. Loading a directory clears everything held before, the .swp data included,
 * so that data has to be opened or set after the load. A lookup then runs from TextureKey through
 * FindTexture to an entry index, which DecodeImage takes. Indices and entry pointers hold until
 * the next load or clear.
 */
#include "formats/TextureDirectory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include "formats/ByteReader.h"
#include "formats/FileIo.h"
#include "ui/Log.h"

namespace korvex {

namespace {

constexpr size_t kPaletteRecordFixedSize = 16;  // two words and four bytes before, four after
constexpr size_t kBuiltInColourCount = 256;
constexpr PaletteColour kBuiltInColour{210, 255, 0, 0};
constexpr uint8_t kGrey = 128;
// Tried in this order by FindTextureAnyDiffuse, so the first value with a known key wins.
constexpr std::array<float, 7> kAnyDiffuseValues{1.0f, 1.2f, 0.9f, 0.5f, 0.2f, 0.0f, 0.1f};

constexpr std::array<uint32_t, 256> MakeCrcTable() {
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        // Runs one byte through the eight shift steps of the reflected CRC-32 polynomial, so Crc32
        // needs one lookup per byte. For i = 128, seven shifts bring the bit down to 1 and the
        // eighth gives 0xEDB88320.
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[i] = c;
    }
    return table;
}
constexpr std::array<uint32_t, 256> kCrcTable = MakeCrcTable();

// A 16-bit texel's normal depends only on its low ten bits (heading in bits 4-9, tilt in 0-3).
using NormalTable = std::array<std::array<uint8_t, 4>, 1024>;

uint8_t NormalComponentByte(double c) {
    // Maps -1 to 1 onto 0 to 255: 0 becomes 127 and 1 becomes 255. The clamp catches results that
    // rounding pushes just outside before the cast.
    double v = std::floor((c + 1.0) * 127.5);
    return static_cast<uint8_t>(std::clamp(v, 0.0, 255.0));
}

NormalTable MakeNormalTable() {
    NormalTable table{};
    for (int t = 0; t < 1024; ++t) {
        // The heading factor is a full turn divided by 255, so heading 16 is angle 0. Tilt 0 leans
        // an eighth of a turn from straight up, and larger values lean less. Entry 256 (heading
        // 16, tilt 0) therefore comes out as 217, 127, 217, 255.
        double heading = (4 * ((t >> 4) & 63) - 64) * 0.024639942381090196;
        float tilt = static_cast<float>((255 - 16 * (t & 15)) * 0.006159985595272549 * 0.5);
        double s = std::sin(static_cast<double>(tilt));
        table[t] = {NormalComponentByte(s * std::cos(heading)), NormalComponentByte(s * std::sin(heading)),
                    NormalComponentByte(std::cos(static_cast<double>(tilt))), 255};
    }
    return table;
}

const NormalTable& Normals() {
    // Built on the first call that needs it and shared afterwards; the language makes this
    // initialisation happen once even with several threads.
    static const NormalTable table = MakeNormalTable();
    return table;
}

bool ReadEntries(const uint8_t* data, size_t size, uint32_t offset, uint32_t count,
                 std::vector<TextureEntry>& out) {
    // An empty table is valid whatever its offset says, so the offset is not looked at.
    if (count == 0) return true;
    ByteReader r(data, size);
    // Entry indices are handed out as int, so a count beyond int's range is refused along with a
    // table that does not fit.
    if (count > static_cast<uint32_t>(std::numeric_limits<int>::max()) || !r.Seek(offset) ||
        !r.CanRead(count, kPidEntrySize))
        return false;
    out.resize(count);
    for (TextureEntry& e : out) {
        // The reads and skips of one record add up to 14 words, 56 bytes. The next record is
        // reached only by reading on, so a dropped skip would shift all later entries.
        r.Skip(4);
        e.offset = r.U32();
        e.width = r.U32();
        e.height = r.U32();
        e.stride = r.U32();
        e.bits = r.U32();
        r.Skip(4);
        e.transparent = r.U32() != 0;
        e.hasBump = r.U32() != 0;
        e.flags = r.U32();
        e.palette = r.I32();
        r.Skip(4);
        e.key = r.U32();
        e.sizeLevel = r.U32();
    }
    return r.Ok();
}

bool ReadPalettes(const uint8_t* data, size_t size, uint32_t count, std::vector<Palette>& out) {
    if (count == 0) return true;
    ByteReader r(data, size);
    // Palettes vary in length, so this tests only the fixed part of each; the colours are tested
    // one palette at a time once their count is known.
    if (!r.Seek(kPidPaletteOffset) || !r.CanRead(count, kPaletteRecordFixedSize)) return false;
    out.resize(count);
    for (Palette& p : out) {
        r.Skip(4);
        uint32_t colours = r.U32();
        r.Skip(4);
        if (!r.CanRead(colours, 4)) return false;
        p.colours.resize(colours);
        for (PaletteColour& c : p.colours) {
            // Colours are stored blue first, while DecodeImage writes red first.
            c.blue = r.U8();
            c.green = r.U8();
            c.red = r.U8();
            c.unused = r.U8();
        }
        // A palette whose last four bytes are cut off is as truncated as one missing colours.
        r.Skip(4);
    }
    return r.Ok();
}

}  // namespace

uint32_t Crc32(const void* data, size_t size) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    uint32_t crc = 0xFFFFFFFFu;
    // The low byte of the running value, mixed with the next input byte, picks the table entry.
    // With the inversions before and after the loop this is the common CRC-32, which gives
    // 0xCBF43926 for the text "123456789".
    for (size_t i = 0; i < size; ++i) crc = kCrcTable[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

// ---- SwpSource

std::optional<SwpSource> SwpSource::OpenFile(const std::string& path, std::string* why) {
    const int fd = OpenRegularFileForReading(path, why);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        // The message is made before the close, which could change errno.
        if (why) *why = FormatText("cannot read the file (%s)", std::strerror(errno));
        ::close(fd);
        return std::nullopt;
    }
    SwpSource source;
    // From here the source owns the descriptor and its destructor closes it.
    source.fd_ = fd;
    source.size_ = static_cast<uint64_t>(st.st_size);
    return source;
}

SwpSource SwpSource::FromBytes(std::vector<uint8_t> bytes) {
    SwpSource source;
    // The size is taken before the next line moves the bytes away.
    source.size_ = bytes.size();
    source.bytes_ = std::move(bytes);
    return source;
}

SwpSource::SwpSource(SwpSource&& other) noexcept
    : fd_(other.fd_), bytes_(std::move(other.bytes_)), size_(other.size_) {
    // The moved-from source gives up the descriptor, otherwise both destructors would close the
    // same number. With size 0 it also refuses reads of one byte or more.
    other.fd_ = -1;
    other.size_ = 0;
}

SwpSource& SwpSource::operator=(SwpSource&& other) noexcept {
    // Without this test, assigning a source to itself would close its own file and then lose it.
    if (this != &other) {
        Close();
        fd_ = other.fd_;
        bytes_ = std::move(other.bytes_);
        size_ = other.size_;
        other.fd_ = -1;
        other.size_ = 0;
    }
    return *this;
}

SwpSource::~SwpSource() {
    Close();
}

void SwpSource::Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

bool SwpSource::ReadAt(uint64_t offset, void* out, size_t n) const {
    // Written as a subtraction because offset + n could overflow. With size 100 and offset 90, n
    // may be at most 10.
    if (offset > size_ || n > size_ - offset) return false;
    // No descriptor means the data is held in memory.
    if (fd_ < 0) {
        ByteReader r(bytes_);
        return r.Seek(static_cast<size_t>(offset)) && r.Bytes(out, n);
    }
    uint8_t* dst = static_cast<uint8_t*>(out);
    while (n > 0) {
        // pread may return fewer bytes than asked for, hence the loop. It leaves the file position
        // alone, so reads do not depend on the ones before them.
        ssize_t got = ::pread(fd_, dst, n, static_cast<off_t>(offset));
        // A signal interrupted the call before it read anything, so the same read is tried again.
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;  // the file shrank after it was opened, or an I/O error
        dst += got;
        offset += static_cast<uint64_t>(got);
        n -= static_cast<size_t>(got);
    }
    return true;
}

// ---- TextureDirectory

bool TextureDirectory::LoadTextureDirectory(const std::string& pidPath) {
    // Done before the file is read, so a file that cannot be opened also leaves the object empty
    // and not with the previous directory.
    ClearTextureDirectory();
    std::vector<uint8_t> bytes;
    if (!ReadWholeFile(pidPath, bytes, &error_)) return false;
    return LoadTextureDirectoryFromBytes(bytes.data(), bytes.size());
}

bool TextureDirectory::LoadTextureDirectoryFromBytes(const uint8_t* data, size_t size) {
    ClearTextureDirectory();
    ByteReader header(data, size);
    uint32_t magic = header.U32();
    header.Skip(4);
    uint32_t entryOffset = header.U32();
    uint32_t entryCount = header.U32();
    header.Skip(4);
    uint32_t paletteCount = header.U32();
    if (!header.Ok()) {
        error_ = FormatText("the file is too short for a texture directory header (%zu bytes)", size);
        return false;
    }
    if (magic != kPidMagic) {
        error_ = FormatText("the file is not a texture directory (magic %u instead of %u)", magic, kPidMagic);
        return false;
    }

    // Both tables are parsed into locals and moved into the members only when both succeed, so a
    // failed load leaves an empty directory and an error text.
    std::vector<TextureEntry> entries;
    if (!ReadEntries(data, size, entryOffset, entryCount, entries)) {
        error_ = FormatText("the entry table (%u entries at %u) runs past the end of the file", entryCount,
                            entryOffset);
        DebugPrintf("\nTexture directory: %s", error_.c_str());
        return false;
    }
    std::vector<Palette> palettes;
    if (!ReadPalettes(data, size, paletteCount, palettes)) {
        error_ = FormatText("the palette section (%u palettes) runs past the end of the file", paletteCount);
        DebugPrintf("\nTexture directory: %s", error_.c_str());
        return false;
    }
    // Appended even when the file has no palettes, because PaletteOf takes the last palette as the
    // built-in one. With 3 palettes in the file it gets index 3.
    palettes.push_back(Palette{std::vector<PaletteColour>(kBuiltInColourCount, kBuiltInColour)});

    entries_ = std::move(entries);
    palettes_ = std::move(palettes);
    for (size_t i = 0; i < entries_.size(); ++i) {
        // Only entries of size level 0 are findable by key; the other sizes are reached from them
        // in FindTexture. If two such entries share a key, the later one wins.
        if (entries_[i].sizeLevel == 0) keyMap_[entries_[i].key] = static_cast<int>(i);
    }
    return true;
}

void TextureDirectory::ClearTextureDirectory() {
    error_.clear();
    entries_ = {};
    palettes_ = {};
    keyMap_ = {};
    swp_.reset();
}

bool TextureDirectory::OpenSwp(const std::string& path) {
    error_.clear();
    // The assignment drops the earlier source even when the new file cannot be opened, so a
    // failure leaves no .swp data.
    swp_ = SwpSource::OpenFile(path, &error_);
    return swp_.has_value();
}

void TextureDirectory::SetSwpBytes(std::vector<uint8_t> bytes) {
    swp_ = SwpSource::FromBytes(std::move(bytes));
}

uint32_t TextureDirectory::TextureKey(float diffuse, std::string_view name1, std::string_view name2) {
    // Longer texts are cut to their first 511 characters, as a fixed text buffer of 512 would.
    std::array<uint8_t, kMaxTextureKeyText + 4> buffer{};
    // The first name has priority for the space: with 500 characters in it, only 11 of the second
    // are used.
    size_t n1 = std::min(name1.size(), kMaxTextureKeyText);
    size_t n2 = std::min(name2.size(), kMaxTextureKeyText - n1);
    std::memcpy(buffer.data(), name1.data(), n1);
    std::memcpy(buffer.data() + n1, name2.data(), n2);
    size_t n = n1 + n2;
    // Letter case and slash direction do not count, so "Wall\A" and "wall/a" give the same key.
    // Only A to Z are folded; other bytes stay as they are.
    for (size_t i = 0; i < n; ++i) {
        uint8_t& c = buffer[i];
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<uint8_t>(c - 'A' + 'a');
        } else if (c == '\\') {
            c = '/';
        }
    }
    uint32_t bits;
    std::memcpy(&bits, &diffuse, sizeof bits);
    // The float's bit pattern goes in low byte first on any host: 1.0 is 0x3F800000 and adds 00 00
    // 80 3F. The match is on bits, so values that differ only by rounding give different keys.
    for (int i = 0; i < 4; ++i) buffer[n++] = static_cast<uint8_t>(bits >> (8 * i));
    return Crc32(buffer.data(), n);
}

std::optional<int> TextureDirectory::FindTexture(uint32_t key) const {
    return FindTexture(key, lookupMaxDim_);
}

std::optional<int> TextureDirectory::FindTexture(uint32_t key, int lookupMaxDim) const {
    auto it = keyMap_.find(key);
    if (it == keyMap_.end()) return std::nullopt;
    const int e = it->second;
    uint32_t w = entries_[e].width;
    uint32_t h = entries_[e].height;
    // A 64-bit signed limit keeps a negative value negative in the comparison with unsigned sizes;
    // as a 32-bit int, -1 would turn into 4294967295.
    const int64_t maxDim = lookupMaxDim;
    bool halved = false;
    // The zero test only ends the loop for a negative limit, which no size can meet.
    while ((maxDim < w || maxDim < h) && (w != 0 || h != 0)) {
        // Both sides are halved until they fit: 256 x 128 with limit 64 becomes 128 x 64, then 64
        // x 32, and the scan below looks for size level 64.
        w /= 2;
        h /= 2;
        halved = true;
    }
    if (!halved) return e;
    // Smaller versions are expected directly after the full-size entry under the same key, so the
    // scan stops at the first other key. If none matches, the full-size entry is returned although
    // it exceeds the limit.
    for (size_t i = static_cast<size_t>(e); i < entries_.size() && entries_[i].key == key; ++i) {
        if ((entries_[i].sizeLevel & 0xFF) == w) return static_cast<int>(i);
    }
    return e;
}

uint32_t TextureDirectory::FindTextureAnyDiffuse(std::string_view name1, std::string_view name2) const {
    // The result is always a key, never a failure: when no diffuse value matches, the code below
    // returns one that FindTexture will not find.
    for (float diffuse : kAnyDiffuseValues) {
        uint32_t key = TextureKey(diffuse, name1, name2);
        if (keyMap_.count(key)) return key;
    }
    // The smallest key the map does not hold; one exists since the map has fewer than 2^32 keys.
    uint32_t key = 0;
    while (keyMap_.count(key)) ++key;
    return key;
}

const TextureEntry* TextureDirectory::Entry(int index) const {
    if (index < 0 || static_cast<size_t>(index) >= entries_.size()) return nullptr;
    return &entries_[index];
}

const Palette* TextureDirectory::PaletteOf(const TextureEntry& entry) const {
    if (palettes_.empty()) return nullptr;
    if (entry.palette == kBuiltInPalette) return &palettes_.back();
    // Palette numbers index the whole array, whose last member is the built-in palette.
    if (entry.palette < 0 || static_cast<size_t>(entry.palette) >= palettes_.size()) return nullptr;
    return &palettes_[entry.palette];
}

namespace {

// Empty when the entry's texel layout is one the decoder reads; else why not.
std::string LayoutProblem(const TextureEntry& e) {
    if (e.bits != 8 && e.bits != 16) return FormatText("its texels are %u bits wide, not 8 or 16", e.bits);
    if (e.width == 0 || e.height == 0 || e.width > kMaxImageDim || e.height > kMaxImageDim)
        return FormatText("its size %u x %u is outside 1 to %d", e.width, e.height, kMaxImageDim);
    // Overlapping rows would only come from a corrupt entry.
    if (e.stride < e.width * (e.bits / 8u))
        return FormatText("its row stride %u is shorter than a row of %u bytes", e.stride,
                          e.width * (e.bits / 8u));
    return {};
}

// One past the entry's last texel byte in the .swp data; the layout must be valid. Cannot
// overflow: 2^32 + 8191 * 2^32 + 2^14 < 2^64.
uint64_t DataEnd(const TextureEntry& e) {
    // The last row counts only its texels, not its full stride. An 8-bit 4 x 3 image at offset 100
    // with stride 8 ends at 100 + 2 * 8 + 4 = 120.
    return uint64_t{e.offset} + uint64_t{e.height - 1} * e.stride + uint64_t{e.width} * (e.bits / 8u);
}

void SetReason(std::string* why, std::string text) {
    if (why) *why = std::move(text);
}

}  // namespace

int TextureDirectory::ImagesPastSwpEnd() const {
    // With no .swp data the size is 0, so all entries with a valid layout are counted. Entries
    // with a bad layout are left out, since DataEnd cannot be worked out for them.
    const uint64_t size = swp_ ? swp_->Size() : 0;
    int count = 0;
    for (const TextureEntry& e : entries_)
        if (LayoutProblem(e).empty() && DataEnd(e) > size) ++count;
    return count;
}

std::optional<std::vector<uint16_t>> TextureDirectory::ReadTexels(int index, std::string* why) const {
    const TextureEntry* e = Entry(index);
    if (!e) return SetReason(why, FormatText("there is no image %d", index)), std::nullopt;
    if (!swp_) return SetReason(why, "no .swp data is open"), std::nullopt;
    if (std::string problem = LayoutProblem(*e); !problem.empty())
        return SetReason(why, std::move(problem)), std::nullopt;
    // Checked before anything is allocated.
    const uint64_t end = DataEnd(*e);
    if (end > swp_->Size()) {
        SetReason(why,
                  FormatText("its texels (bytes %u to %llu) lie past the end of the .swp data (%llu bytes)",
                             e->offset, static_cast<unsigned long long>(end),
                             static_cast<unsigned long long>(swp_->Size())));
        return std::nullopt;
    }

    const size_t texelBytes = e->bits / 8;
    const size_t rowBytes = e->width * texelBytes;
    // 8-bit texels are widened to 16 bits, so DecodeImage handles both depths with the same loops.
    std::vector<uint16_t> texels(size_t{e->width} * e->height);
    std::vector<uint8_t> row(rowBytes);
    uint16_t* out = texels.data();
    for (uint32_t y = 0; y < e->height; ++y) {
        // Rows start one stride apart, but only the texel bytes are read, so padding is passed
        // over and may be absent after the last row, as DataEnd assumes.
        const uint64_t at = uint64_t{e->offset} + uint64_t{y} * e->stride;
        if (!swp_->ReadAt(at, row.data(), rowBytes)) {
            SetReason(why, FormatText("the .swp data cannot be read at byte %llu",
                                      static_cast<unsigned long long>(at)));
            return std::nullopt;
        }
        ByteReader r(row);
        if (texelBytes == 1) {
            for (uint32_t x = 0; x < e->width; ++x) *out++ = r.U8();
        } else {
            for (uint32_t x = 0; x < e->width; ++x) *out++ = r.U16();
        }
    }
    return texels;
}

std::optional<DecodedImage> TextureDirectory::DecodeImage(int index, bool wantBump, std::string* why) const {
    const TextureEntry* e = Entry(index);
    if (!e) return SetReason(why, FormatText("there is no image %d", index)), std::nullopt;
    const Palette* palette = PaletteOf(*e);
    if (!palette)
        return SetReason(why, FormatText("its palette %d is not in the directory", e->palette)), std::nullopt;
    // The buffers grow with the image size; running out of memory for them becomes an ordinary
    // failure with a reason and does not reach the caller as an exception.
    try {
        std::optional<std::vector<uint16_t>> texels = ReadTexels(index, why);
        if (!texels) return std::nullopt;

        // Colour indices past the palette's colour count decode as black.
        std::array<std::array<uint8_t, 4>, 256> colours{};
        for (size_t i = 0; i < colours.size(); ++i) {
            colours[i][3] = 255;
            if (i < palette->colours.size()) {
                const PaletteColour& c = palette->colours[i];
                colours[i][0] = c.red;
                colours[i][1] = c.green;
                colours[i][2] = c.blue;
            }
        }
        // In an image marked transparent, colour 0 is the see-through one. It keeps its palette
        // colour here, and FillTransparentColours may replace that later.
        if (e->transparent) colours[0][3] = 0;

        DecodedImage image;
        image.width = static_cast<int>(e->width);
        image.height = static_cast<int>(e->height);
        const size_t count = texels->size();
        image.rgba.resize(count * 4);
        // A 16-bit texel holds the colour index in its top six bits and the normal in the low ten.
        // Texel 0x0D00 gives colour 3 and normal entry 256. An 8-bit texel is the index itself, so
        // either way the index stays below 256.
        const int shift = e->bits == 16 ? 10 : 0;
        uint8_t* rgba = image.rgba.data();
        for (size_t i = 0; i < count; ++i)
            std::memcpy(rgba + 4 * i, colours[(*texels)[i] >> shift].data(), 4);

        if (wantBump) {
            image.normals.resize(count * 4);
            uint8_t* normals = image.normals.data();
            if (e->bits == 16) {
                const NormalTable& table = Normals();
                for (size_t i = 0; i < count; ++i)
                    std::memcpy(normals + 4 * i, table[(*texels)[i] & 1023].data(), 4);
            } else {
                // 8-bit texels carry no bump data: a flat map pointing straight up.
                static constexpr uint8_t kFlat[4] = {127, 127, 255, 255};
                for (size_t i = 0; i < count; ++i) std::memcpy(normals + 4 * i, kFlat, 4);
            }
        }
        // Has to come after the colours are written, because it finds the texels to fill by their
        // alpha of 0.
        if (e->transparent) FillTransparentColours(image);
        return image;
    } catch (const std::bad_alloc&) {
        SetReason(why, "there is not enough memory to decode it");
        return std::nullopt;
    }
}

void TextureDirectory::FillTransparentColours(DecodedImage& image) {
    if (image.width <= 0 || image.height <= 0) return;
    // The overload below works on a bare pointer and cannot check its length, so a buffer too
    // small for the stated size is left untouched here.
    if (image.rgba.size() < size_t{4} * static_cast<size_t>(image.width) * static_cast<size_t>(image.height))
        return;
    FillTransparentColours(image.width, image.height, image.rgba.data());
}

void TextureDirectory::FillTransparentColours(int width, int height, uint8_t* rgba) {
    // Ends the recursion: 64 x 32 shrinks to 16 x 8, then to 4 x 2, where nothing more is done. An
    // image this small passed in directly is left unchanged as well.
    if (width < 4 || height < 4) return;
    const size_t w = static_cast<size_t>(width);
    const size_t h = static_cast<size_t>(height);
    const size_t rw = w / 4;
    const size_t rh = h / 4;
    // Texels past the last whole 4 x 4 block (sides not a multiple of 4) belong to the block
    // beside them rather than to one outside the reduced image.
    auto reducedIndex = [&](size_t y, size_t x) {
        // For a width of 10 the reduced width is 2, and x = 9 would fall in block 2; the limit
        // puts it in block 1.
        return 4 * (std::min(y / 4, rh - 1) * rw + std::min(x / 4, rw - 1));
    };

    std::vector<uint8_t> reduced(4 * rw * rh);
    for (size_t i = 0; i < reduced.size(); i += 4) {
        // Blocks start grey with alpha 0. One that receives no visible texel keeps alpha 0, which
        // marks it for filling in the recursive call, and stays grey if that finds no colour
        // either.
        reduced[i] = reduced[i + 1] = reduced[i + 2] = kGrey;
        reduced[i + 3] = 0;
    }
    for (size_t y = 0; y < h; ++y) {
        const uint8_t* p = rgba + 4 * y * w;
        for (size_t x = 0; x < w; ++x, p += 4) {
            // Later visible texels overwrite earlier ones, so a block ends up with its last one in
            // row order, not an average. The copied alpha is not 0 and marks the block as filled.
            if (p[3] != 0) std::memcpy(&reduced[reducedIndex(y, x)], p, 4);
        }
    }
    // Fills the empty blocks from ever larger neighbourhoods. It must run before the loop below,
    // which copies block colours back into the image.
    FillTransparentColours(static_cast<int>(rw), static_cast<int>(rh), reduced.data());
    for (size_t y = 0; y < h; ++y) {
        uint8_t* p = rgba + 4 * y * w;
        for (size_t x = 0; x < w; ++x, p += 4) {
            // Three bytes only: the texel takes the block's colour but keeps alpha 0, so it
            // remains invisible.
            if (p[3] == 0) std::memcpy(p, &reduced[reducedIndex(y, x)], 3);
        }
    }
}

}  // namespace korvex
