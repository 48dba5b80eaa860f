#pragma once
// The chunk writer of 3D Studio .3ds files: a tree of chunks (u16 id, u32 length counting the
// whole chunk with its 6-byte header, data, sub-chunks), written into memory one kind of chunk
// per call, in the caller's order. A chunk that holds others is opened with a zero length that
// its close fills in, so no size is needed in advance. The caller commits the finished bytes to
// disk (atomically), so a failed export never leaves a half-written file behind.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "formats/ByteWriter.h"
#include "math/Vec3.h"

namespace korvex {

namespace chunk3ds {
constexpr uint16_t kMain = 0x4D4D;
constexpr uint16_t kVersion = 0x0002;
constexpr uint16_t kColour24 = 0x0011;
constexpr uint16_t kLinearColour24 = 0x0012;
constexpr uint16_t kPercentInt = 0x0030;
constexpr uint16_t kMeshData = 0x3D3D;
constexpr uint16_t kMeshVersion = 0x3D3E;
constexpr uint16_t kNamedObject = 0x4000;
constexpr uint16_t kTriMesh = 0x4100;
constexpr uint16_t kPoints = 0x4110;
constexpr uint16_t kFaces = 0x4120;
constexpr uint16_t kFaceMaterial = 0x4130;
constexpr uint16_t kTexVerts = 0x4140;
constexpr uint16_t kMeshMatrix = 0x4160;
constexpr uint16_t kMaterialName = 0xA000;
constexpr uint16_t kAmbient = 0xA010;
constexpr uint16_t kDiffuse = 0xA020;
constexpr uint16_t kSpecular = 0xA030;
constexpr uint16_t kTextureMap = 0xA200;
constexpr uint16_t kOpacityMap = 0xA210;
constexpr uint16_t kBumpMap = 0xA230;
constexpr uint16_t kMapFileName = 0xA300;
constexpr uint16_t kMaterial = 0xAFFF;
constexpr uint16_t kKeyframer = 0xB000;
constexpr uint16_t kObjectNode = 0xB002;
constexpr uint16_t kSegment = 0xB008;
constexpr uint16_t kCurrentTime = 0xB009;
constexpr uint16_t kKeyframerHeader = 0xB00A;
constexpr uint16_t kNodeHeader = 0xB010;
constexpr uint16_t kInstanceName = 0xB011;
constexpr uint16_t kPositionTrack = 0xB020;
constexpr uint16_t kRotationTrack = 0xB021;
constexpr uint16_t kScaleTrack = 0xB022;
constexpr uint16_t kNodeId = 0xB030;
constexpr size_t kHeaderSize = 6;
}  // namespace chunk3ds

// The format counts points, faces and a material's faces in 16 bits.
constexpr size_t kMax3dsCount = 65535;

struct Rgb8 {
    uint8_t r = 0, g = 0, b = 0;
};

struct TexCoord {
    float u = 0.0f, v = 0.0f;
};

class Writer3ds {
public:
    // Starts a new file in memory: opens the main chunk and writes the version chunk.
    void Open();
    // Closes the main chunk. The file's bytes are then in Bytes().
    void Close();

    void BeginMeshData();
    void EndMeshData();

    void BeginMaterial(std::string_view name);
    void MaterialColors(Rgb8 ambient, Rgb8 diffuse, Rgb8 specular);
    void TextureMap(std::string_view name);
    void OpacityMap(std::string_view name);
    void BumpMap(std::string_view name);
    void EndMaterial();

    // While a named object is open: prints the refusal on standard output and writes nothing.
    void BeginObject(std::string_view name);
    void EndObject();

    void BeginTriMesh();
    void Points(const std::vector<Vec3>& positions);
    void TexVerts(const std::vector<TexCoord>& uvs);
    // corners holds three vertex indices per face.
    void BeginFaces(const std::vector<uint32_t>& corners);
    void FaceMaterial(std::string_view name, const std::vector<uint32_t>& faces);
    void EndFaces();
    void MeshMatrix(const Vec3& translation);
    // Writes the identity matrix with no translation first when MeshMatrix was not called.
    void EndTriMesh();

    void BeginKeyframer();
    void EndKeyframer();
    void BeginNode(std::string_view instanceName, std::string_view objectName);
    void PositionKey(const Vec3& p);
    void ScaleKey(const Vec3& s);
    void RotationKey(float angle, const Vec3& axis);
    void EndNode();

    // Whether everything written fits the format; otherwise the first reason ("the model has
    // 70000 points; a .3ds mesh holds at most 65535"), and the bytes must not be used.
    bool Ok() const { return error_.empty(); }
    const std::string& Error() const { return error_; }

    const std::vector<uint8_t>& Bytes() const { return out_.Bytes(); }
    std::vector<uint8_t> Take() { return out_.Take(); }

private:
    enum Slot {
        kMainSlot,
        kMeshDataSlot,
        kMaterialSlot,
        kObjectSlot,
        kTriMeshSlot,
        kFacesSlot,
        kKeyframerSlot,
        kNodeSlot,
        kSlotCount
    };
    static constexpr int64_t kNotOpen = -1;

    void OpenChunk(Slot slot, uint16_t id);
    void CloseChunk(Slot slot);
    // A chunk of fixed content: Begin writes the header, End patches the length.
    size_t BeginFixed(uint16_t id);
    void EndFixed(size_t start);
    void PatchLength(size_t start);
    void Colour(uint16_t id, Rgb8 c);
    void Map(uint16_t id, std::string_view name);
    void TrackHeader();
    void Count(size_t n, const char* what);
    void Name(std::string_view name);

    ByteWriter out_;
    int64_t open_[kSlotCount] = {kNotOpen, kNotOpen, kNotOpen, kNotOpen,
                                 kNotOpen, kNotOpen, kNotOpen, kNotOpen};
    bool meshMatrixWritten_ = false;
    std::string error_;
};

}  // namespace korvex
