/*
 * Builds a .3ds file in memory as nested chunks. Chunks that can hold others are opened into a
 * slot of open_ and closed by the matching End call; the rest are written whole between BeginFixed
 * and EndFixed. Both ways leave a zero length that PatchLength later fills in. Nesting follows
 * purely from call order: Open, mesh data with its materials and objects, the keyframer with its
 * nodes, then Close. Writing continues after a limit is exceeded, with the first reason kept in
 * error_, so Ok() must be checked before the bytes are used.
 */
#include "export/Writer3ds.h"

#include <cstdio>

namespace korvex {

using namespace chunk3ds;

namespace {

constexpr uint16_t kFaceFlagsAllEdges = 7;
constexpr uint16_t kNodeFlags = 0x4000;
constexpr uint16_t kNoParent = 0xFFFF;
constexpr uint32_t kFormatVersion = 3;

}  // namespace

// Resets all state, so one writer can produce several files in turn.
void Writer3ds::Open() {
    out_ = ByteWriter();
    for (int64_t& start : open_) start = kNotOpen;
    meshMatrixWritten_ = false;
    error_.clear();
    OpenChunk(kMainSlot, kMain);
    const size_t version = BeginFixed(kVersion);
    out_.U32(kFormatVersion);
    EndFixed(version);
}

// Only the main chunk is closed here. A chunk still open would keep length 0, so its End call must
// come first.
void Writer3ds::Close() {
    CloseChunk(kMainSlot);
}

void Writer3ds::BeginMeshData() {
    OpenChunk(kMeshDataSlot, kMeshData);
    const size_t version = BeginFixed(kMeshVersion);
    out_.U32(kFormatVersion);
    EndFixed(version);
}

void Writer3ds::EndMeshData() {
    CloseChunk(kMeshDataSlot);
}

// The material chunk stays open after its name, so that colours and maps land inside it until
// EndMaterial.
void Writer3ds::BeginMaterial(std::string_view name) {
    OpenChunk(kMaterialSlot, kMaterial);
    const size_t start = BeginFixed(kMaterialName);
    Name(name);
    EndFixed(start);
}

void Writer3ds::MaterialColors(Rgb8 ambient, Rgb8 diffuse, Rgb8 specular) {
    Colour(kAmbient, ambient);
    Colour(kDiffuse, diffuse);
    Colour(kSpecular, specular);
}

void Writer3ds::TextureMap(std::string_view name) {
    Map(kTextureMap, name);
}

void Writer3ds::OpacityMap(std::string_view name) {
    Map(kOpacityMap, name);
}

void Writer3ds::BumpMap(std::string_view name) {
    Map(kBumpMap, name);
}

void Writer3ds::EndMaterial() {
    CloseChunk(kMaterialSlot);
}

void Writer3ds::BeginObject(std::string_view name) {
    // A refused call leaves the earlier object open, so what follows still goes into that one. The
    // refusal does not set error_, so Ok() does not show it.
    if (open_[kObjectSlot] != kNotOpen) {
        std::fputs("ERROR: Must end object yourself before starting new one.\n", stdout);
        return;
    }
    OpenChunk(kObjectSlot, kNamedObject);
    Name(name);
}

void Writer3ds::EndObject() {
    CloseChunk(kObjectSlot);
}

void Writer3ds::BeginTriMesh() {
    OpenChunk(kTriMeshSlot, kTriMesh);
    // Reset for each mesh, so that EndTriMesh knows whether this one already has its matrix.
    meshMatrixWritten_ = false;
}

// The chunk takes 6 + 2 + 12 bytes per point, so 44 for three points. Too many points set error_
// but are still written, with the 16-bit count wrapped: 70000 becomes 4464.
void Writer3ds::Points(const std::vector<Vec3>& positions) {
    Count(positions.size(), "points");
    const size_t start = BeginFixed(kPoints);
    out_.U16(static_cast<uint16_t>(positions.size()));
    for (const Vec3& p : positions) {
        out_.F32(p.x);
        out_.F32(p.y);
        out_.F32(p.z);
    }
    EndFixed(start);
}

void Writer3ds::TexVerts(const std::vector<TexCoord>& uvs) {
    Count(uvs.size(), "texture coordinates");
    const size_t start = BeginFixed(kTexVerts);
    out_.U16(static_cast<uint16_t>(uvs.size()));
    for (const TexCoord& t : uvs) {
        out_.F32(t.u);
        out_.F32(t.v);
    }
    EndFixed(start);
}

// Corners beyond the last whole triple are ignored: 7 corners make 2 faces. The chunk is left open
// because FaceMaterial chunks belong inside it, so those calls go between this one and EndFaces.
void Writer3ds::BeginFaces(const std::vector<uint32_t>& corners) {
    const size_t faces = corners.size() / 3;
    Count(faces, "faces");
    OpenChunk(kFacesSlot, kFaces);
    out_.U16(static_cast<uint16_t>(faces));
    for (size_t f = 0; f < faces; ++f) {
        for (size_t k = 0; k < 3; ++k) {
            const uint32_t v = corners[f * 3 + k];
            if (v > kMax3dsCount && error_.empty())
                error_ = "a face names vertex " + std::to_string(v) + "; a .3ds face can name at most 65535";
            out_.U16(static_cast<uint16_t>(v));
        }
        out_.U16(kFaceFlagsAllEdges);
    }
}

// Readers find the material by name, so it must be one given to BeginMaterial. The face numbers
// index the list passed to BeginFaces.
void Writer3ds::FaceMaterial(std::string_view name, const std::vector<uint32_t>& faces) {
    Count(faces.size(), "faces in one material");
    const size_t start = BeginFixed(kFaceMaterial);
    Name(name);
    out_.U16(static_cast<uint16_t>(faces.size()));
    for (uint32_t f : faces) out_.U16(static_cast<uint16_t>(f));
    EndFixed(start);
}

void Writer3ds::EndFaces() {
    CloseChunk(kFacesSlot);
}

// Writes the nine values of an identity rotation, then the translation: 12 floats, 54 bytes with
// the header.
void Writer3ds::MeshMatrix(const Vec3& translation) {
    const size_t start = BeginFixed(kMeshMatrix);
    for (float f : {1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f}) out_.F32(f);
    out_.F32(translation.x);
    out_.F32(translation.y);
    out_.F32(translation.z);
    EndFixed(start);
    meshMatrixWritten_ = true;
}

void Writer3ds::EndTriMesh() {
    // Must run before the close, or the default matrix would fall outside the mesh chunk.
    if (!meshMatrixWritten_) MeshMatrix(Vec3{0.0f, 0.0f, 0.0f});
    CloseChunk(kTriMeshSlot);
}

void Writer3ds::BeginKeyframer() {
    OpenChunk(kKeyframerSlot, kKeyframer);
    size_t start = BeginFixed(kKeyframerHeader);
    out_.U16(5);
    Name("");
    out_.U32(1);  // animation length
    EndFixed(start);
    // The segment runs from frame 0 to frame 1, in step with the animation length of 1 above.
    start = BeginFixed(kSegment);
    out_.U32(0);
    out_.U32(1);
    EndFixed(start);
    start = BeginFixed(kCurrentTime);
    out_.U32(0);
    EndFixed(start);
}

void Writer3ds::EndKeyframer() {
    CloseChunk(kKeyframerSlot);
}

// objectName ties the node to the named object holding the mesh, while instanceName labels this
// placement. Every node is written without a parent. The node stays open for its position,
// rotation and scale tracks.
void Writer3ds::BeginNode(std::string_view instanceName, std::string_view objectName) {
    OpenChunk(kNodeSlot, kObjectNode);
    size_t start = BeginFixed(kNodeId);
    out_.U16(0);
    EndFixed(start);
    start = BeginFixed(kNodeHeader);
    Name(objectName);
    out_.U16(kNodeFlags);
    out_.U16(0);
    out_.U16(kNoParent);
    EndFixed(start);
    start = BeginFixed(kInstanceName);
    Name(instanceName);
    EndFixed(start);
}

void Writer3ds::PositionKey(const Vec3& p) {
    const size_t start = BeginFixed(kPositionTrack);
    TrackHeader();
    out_.F32(p.x);
    out_.F32(p.y);
    out_.F32(p.z);
    EndFixed(start);
}

void Writer3ds::ScaleKey(const Vec3& s) {
    const size_t start = BeginFixed(kScaleTrack);
    TrackHeader();
    out_.F32(s.x);
    out_.F32(s.y);
    out_.F32(s.z);
    EndFixed(start);
}

// The angle goes before the axis, and both are stored just as passed. With its track header this
// chunk is 6 + 20 + 16 = 42 bytes.
void Writer3ds::RotationKey(float angle, const Vec3& axis) {
    const size_t start = BeginFixed(kRotationTrack);
    TrackHeader();
    out_.F32(angle);
    out_.F32(axis.x);
    out_.F32(axis.y);
    out_.F32(axis.z);
    EndFixed(start);
}

void Writer3ds::EndNode() {
    CloseChunk(kNodeSlot);
}

// Does not check whether the slot is in use. Opening it twice would lose the first start and leave
// that chunk's length at 0, so each slot must be closed before it is opened again.
void Writer3ds::OpenChunk(Slot slot, uint16_t id) {
    open_[slot] = static_cast<int64_t>(BeginFixed(id));
}

void Writer3ds::CloseChunk(Slot slot) {
    // An End call without an open chunk does nothing. The marker is -1 because 0 is a real start,
    // that of the main chunk.
    if (open_[slot] == kNotOpen) return;
    PatchLength(static_cast<size_t>(open_[slot]));
    open_[slot] = kNotOpen;
}

size_t Writer3ds::BeginFixed(uint16_t id) {
    const size_t start = out_.Position();
    out_.U16(id);
    out_.U32(0);
    return start;
}

void Writer3ds::EndFixed(size_t start) {
    PatchLength(start);
}

// The length covers the header and everything nested inside, and sits 2 bytes in, after the id.
// The version chunk starts at 6 and ends at 16, so 10 is written at offset 8.
void Writer3ds::PatchLength(size_t start) {
    const size_t length = out_.Position() - start;
    if (length > UINT32_MAX && error_.empty()) error_ = "the file would be larger than 4 GiB";
    out_.PatchU32(start + 2, static_cast<uint32_t>(length));
}

void Writer3ds::Colour(uint16_t id, Rgb8 c) {
    const size_t start = BeginFixed(id);
    // The same three bytes are stored under both colour ids, making 6 + 2 * 9 = 24 bytes.
    for (uint16_t sub : {kColour24, kLinearColour24}) {
        const size_t inner = BeginFixed(sub);
        out_.U8(c.r);
        out_.U8(c.g);
        out_.U8(c.b);
        EndFixed(inner);
    }
    EndFixed(start);
}

void Writer3ds::Map(uint16_t id, std::string_view name) {
    const size_t start = BeginFixed(id);
    const size_t percent = BeginFixed(kPercentInt);
    out_.U16(100);
    EndFixed(percent);
    const size_t file = BeginFixed(kMapFileName);
    Name(name);
    EndFixed(file);
    EndFixed(start);
}

// Every track holds a single key at frame 0; the key's values must follow at once. These fields
// take 20 bytes.
void Writer3ds::TrackHeader() {
    out_.U16(0);  // flags
    out_.U32(0);
    out_.U32(0);
    out_.U32(1);  // one key
    out_.U32(0);  // at frame 0
    out_.U16(0);  // spline flags
}

// Records a count too large for 16 bits without stopping the write: 65535 passes, 65536 does not.
// An earlier error is not overwritten.
void Writer3ds::Count(size_t n, const char* what) {
    if (n > kMax3dsCount && error_.empty())
        error_ = std::to_string(n) + " " + what + "; a .3ds mesh holds at most 65535";
}

// Without a NUL, find returns npos and substr keeps the whole name.
void Writer3ds::Name(std::string_view name) {
    // Names end at a NUL as the format's strings do.
    out_.CString(name.substr(0, name.find('\0')));
}

}  // namespace korvex
