#pragma once
// Byte-level encoders of the level file formats (.grf/.scn containers and their blocks, .pid and
// .swp texture files). They are deliberately independent of the readers: tests and fuzz seeds use
// them to make canonical files as well as odd but legal ones (unsorted names, shuffled block data,
// garbage in ignored words, index fields that differ from positions...).
//
// Every description is a plain struct written out exactly as given; the builders on top lay data
// out the way the program itself does.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvex::writer {

struct Float3 {
    float x = 0, y = 0, z = 0;
};

// ---------------------------------------------------------------------------------------------
// Block container (.grf, .scn)

constexpr uint32_t kMagic = 0x0ACEBABE;
constexpr uint32_t kObjectType = 4;
constexpr uint32_t kAddedFlag = 0x80000000;
constexpr size_t kHeaderBytes = 48;
constexpr size_t kRecordBytes = 32;

struct BlockDesc {
    uint32_t type = 0;
    uint32_t handle = 0;  // written as is: index and flag bits
    uint32_t nameId = 0;
    std::vector<uint8_t> data;
};

struct NameDesc {
    uint32_t id = 0;
    uint32_t refCount = 1;
    std::string text;
};

// Where block data goes in the file; the reader follows each record's data offset.
enum class DataOrder { TableOrder, Reversed, Shuffled };

struct ContainerOptions {
    DataOrder dataOrder = DataOrder::TableOrder;
    uint32_t shuffleSeed = 1;
    uint32_t gapBytes = 0;         // filler bytes (0xCC) in front of every block's data
    bool namesBeforeData = false;  // name table right after the block records
    bool garbageReserved = false;  // ignored header and record words get nonzero values
};

struct ContainerDesc {
    std::vector<BlockDesc> blocks;
    std::vector<NameDesc> names;  // written in this order
    ContainerOptions options;
};

std::vector<uint8_t> EncodeContainer(const ContainerDesc& desc);
bool WriteContainerFile(const std::string& path, const ContainerDesc& desc);

// Builds a container the way the program grows one: names are interned with ids 16, 32, 48, ...
// in interning order and kept in ascending byte order of their texts; blocks are appended with
// handle = index | flags.
class ContainerBuilder {
public:
    // Id of the text, raising its count when it is present, else a new entry with count 1.
    uint32_t InternName(std::string_view text);
    // Id of the text without interning; 0xFFFFFFFF when absent.
    uint32_t IdOf(std::string_view text) const;

    // Appends a block named `name` (interned) and returns its handle.
    uint32_t AddBlock(std::string_view name, uint32_t type, std::vector<uint8_t> data = {},
                      uint32_t flags = 0);
    void SetData(uint32_t handle, std::vector<uint8_t> data);
    BlockDesc& Block(uint32_t handle);  // by handle & 0x0FFFFFFF; the handle must exist
    size_t BlockCount() const { return blocks_.size(); }
    size_t NameCount() const { return names_.size(); }

    ContainerOptions& Options() { return options_; }
    ContainerDesc Build() const;
    ContainerDesc Release();  // Build() that moves the blocks out and leaves the builder empty

private:
    std::vector<BlockDesc> blocks_;
    std::map<std::string, NameDesc> names_;  // std::string orders by unsigned bytes
    uint32_t nextId_ = 0;
    ContainerOptions options_;
};

// ---------------------------------------------------------------------------------------------
// ".valuetable" block

constexpr int32_t kBool = 257;
constexpr int32_t kEmpty = 258;
constexpr int32_t kInt = 259;
constexpr int32_t kFloat = 260;
constexpr int32_t kString = 261;
constexpr int32_t kGroup = 262;

// One entry as it lies in the block. The kind is written as 16 bits; unknown kinds carry no value.
struct ValueEntryDesc {
    int32_t kind = kEmpty;
    uint32_t nameId = 0;
    std::optional<uint32_t> index;  // both index fields; the entry's position when unset
    uint8_t boolValue = 0;          // written as the byte itself
    int32_t intValue = 0;
    float floatValue = 0;
    std::string text;
    std::vector<uint32_t> children;  // entry positions of a group's members
};

struct ValueNameDesc {
    std::string text;
    uint32_t id = 0;
    uint32_t useCount = 0;
};

struct ValueTableDesc {
    std::vector<ValueNameDesc> names;  // written in this order
    std::vector<ValueEntryDesc> entries;
    bool garbageReserved = false;               // skipped bytes and repeated counts nonzero
    std::optional<uint32_t> nameCountOverride;  // written instead of names.size()
    std::optional<uint32_t> entryCountOverride;
};

std::vector<uint8_t> EncodeValueTable(const ValueTableDesc& desc);

// A node of a value tree, for the program-style layout below.
struct ValueNodeDesc {
    int32_t kind = kGroup;
    std::string name;
    bool boolValue = false;
    int32_t intValue = 0;
    float floatValue = 0;
    std::string text;
    std::vector<ValueNodeDesc> children;

    static ValueNodeDesc Group(std::string name, std::vector<ValueNodeDesc> children = {});
    static ValueNodeDesc Bool(std::string name, bool value);
    static ValueNodeDesc Int(std::string name, int32_t value);
    static ValueNodeDesc Float(std::string name, float value);
    static ValueNodeDesc String(std::string name, std::string text);
    ValueNodeDesc& Add(ValueNodeDesc child) {
        children.push_back(std::move(child));
        return *this;
    }
};

// Lays out a forest as the program's save does: only group roots are written, each subtree in
// post-order, names in ascending byte order with ids 0..N-1 and their use counts. rootPositions,
// when given, receives each root's entry position (0xFFFFFFFF for a dropped non-group root).
ValueTableDesc LayOutValueTable(const std::vector<ValueNodeDesc>& roots,
                                std::vector<uint32_t>* rootPositions = nullptr);

// ---------------------------------------------------------------------------------------------
// Object records: ".region", object, ".geometry", ".mapping", ".material" blocks

struct PlacementDesc {
    uint32_t objectHandle = 0;
    uint32_t nameId = 0;
    Float3 position;
    Float3 rotation;  // Euler angles in radians
    float scale = 1;
    uint32_t valueGroup = 0;
    uint32_t hasValues = 0;
};

std::vector<uint8_t> EncodeRegion(const std::vector<PlacementDesc>& records, uint32_t valueTableHandle);
std::vector<uint8_t> EncodeObjectBlock(uint32_t nameId, uint32_t geometryHandle, uint32_t mappingHandle);

struct Geometry1Desc {
    std::array<uint32_t, 3> headerWords{0, 0, 0};  // word 1 = 1 makes a mesh without mapping type 2
    std::vector<Float3> positions;
    std::vector<std::array<uint32_t, 3>> faces;  // vertex indices
    std::vector<std::array<Float3, 3>> normals;  // per face corner; flat normals when not one per face
};
std::vector<uint8_t> EncodeGeometry1(const Geometry1Desc& desc);

struct Vertex2Desc {
    uint32_t position = 0;
    Float3 normal{0, 0, 1};
    float u = 0, v = 0;
};

struct Polygon2Desc {
    uint32_t cornerCount = 0;
    uint32_t firstCorner = 0;
    std::array<float, 4> plane{0, 0, 1, 0};
    uint32_t material = 0;
    uint32_t flags = 0;
};

struct Geometry2Desc {
    uint32_t materialHandle = 0;
    uint32_t noMaterial = 0;  // 1: no material (decides the type when there is no mapping)
    Float3 pivot;
    std::vector<Float3> positions;
    std::vector<Vertex2Desc> vertices;
    std::vector<uint32_t> corners;  // vertex record indices, polygon after polygon
    std::vector<Polygon2Desc> polygons;

    // Appends a polygon over the given vertex records; its plane comes from the positions.
    void AddPolygon(const std::vector<uint32_t>& vertexRecords, uint32_t material, uint32_t flags = 0);
};
std::vector<uint8_t> EncodeGeometry2(const Geometry2Desc& desc);
// Triangles the program makes of the polygons (k - 2 for a polygon of k >= 3 corners).
uint32_t TriangleCount(const Geometry2Desc& desc);

struct Mapping1Desc {
    uint32_t materialHandle = 0;
    std::vector<std::array<float, 2>> uvs;
    std::vector<std::array<uint32_t, 3>> faceUvs;  // the face count F is its size
    std::vector<uint32_t> faceMaterials;           // padded with 0 up to F
};
std::vector<uint8_t> EncodeMapping1(const Mapping1Desc& desc);
std::vector<uint8_t> EncodeMapping2(uint32_t materialHandle);

struct MaterialNames {
    uint32_t texture = 0;  // name id A
    uint32_t opacity = 0;  // name id B
    uint32_t bump = 0;     // name id C
};

struct MaterialBlockDesc {
    std::vector<MaterialNames> materials;
    std::array<uint32_t, 5> lighting{50, 50, 50, 100, 0};
};
std::vector<uint8_t> EncodeMaterial(const MaterialBlockDesc& desc);

// ---------------------------------------------------------------------------------------------
// Texture directory (.pid) and texels (.swp)

constexpr uint32_t kPidMagicWord = 304;
constexpr uint32_t kHiddenImage = 0x2000000;
constexpr size_t kPidEntryBytes = 56;
constexpr size_t kPidPalettesAt = 32;

struct Rgb {
    uint8_t r = 0, g = 0, b = 0;
};

struct PaletteDesc {
    std::vector<Rgb> colours;
};

struct ImageDesc {
    uint32_t width = 0, height = 0;
    uint32_t bits = 8;    // 8 or 16
    uint32_t stride = 0;  // 0: width x bytes per texel, rounded up to 4
    bool transparent = false;
    bool hasBump = false;
    uint32_t flags = 0;
    int32_t palette = 0;  // -1: the built-in palette
    uint32_t key = 0;
    uint32_t sizeLevel = 0;
    std::vector<uint16_t> texels;  // width x height, first row first; 8-bit images use the low byte
};

struct TextureSetDesc {
    std::vector<PaletteDesc> palettes;
    std::vector<ImageDesc> images;  // directory order
    DataOrder swpOrder = DataOrder::TableOrder;
    bool garbageUnread = false;  // unread words and row padding get nonzero values
};

struct TextureFiles {
    std::vector<uint8_t> pid, swp;
};

TextureFiles EncodeTextures(const TextureSetDesc& desc);
uint32_t RowStride(const ImageDesc& image);

// Standard CRC-32 (reflected 0xEDB88320, as zip and PNG); pass the previous result to continue.
uint32_t Crc32(const uint8_t* data, size_t size, uint32_t previous = 0);
// The key under which a material finds its image: CRC-32 of name1 + name2, lower-cased, "\" turned
// into "/" (at most 511 characters), followed by the 4 little-endian bytes of diffuse.
uint32_t TextureKeyOf(float diffuse, std::string_view name1, std::string_view name2);

// 16-bit texel: colour index in bits 10-15, bump heading in bits 4-9, tilt in bits 0-3.
constexpr uint16_t Texel16(unsigned colour, unsigned heading, unsigned tilt) {
    return static_cast<uint16_t>(((colour & 63u) << 10) | ((heading & 63u) << 4) | (tilt & 15u));
}

// Appends the image at size level 0 and then `copies` reduced copies (each half the previous one,
// point-sampled, same key, size level = its width), as the game stores them. Returns the index of
// the full-size image.
size_t AddImageWithReducedCopies(TextureSetDesc& set, ImageDesc full, int copies);

// Writes bytes through a temporary file; false on failure.
bool WriteBytesToFile(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace korvex::writer
