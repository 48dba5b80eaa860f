/*
 * Turns in-memory descriptions of level data into bytes: a container of named blocks, and a
 * directory and texel file for textures. Block payloads such as geometry, materials, placements
 * and value tables come from free functions that return byte vectors. ContainerBuilder gives these
 * payloads names and handles, and EncodeContainer lays the collected description out as one file
 * image. AddBlock returns a handle at once and SetData can replace the payload later, so blocks
 * may refer to each other in either direction. Counts can be overridden and indices are written as
 * given, so inconsistent input is encoded rather than rejected.
 */
#include "testdata/LevelWriter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>

#include "formats/ByteWriter.h"
#include "formats/FileIo.h"

namespace korvex::writer {

namespace {

// The low 28 bits of a handle are the block's index in the container; the top four bits carry
// flags.
constexpr uint32_t kIndexMask = 0x0FFFFFFF;

// Values for words that readers must ignore: recognisable, nonzero, different per place.
uint32_t Garbage(uint32_t salt) {
    // The multiplier is odd, so multiplication modulo 2^32 maps different salts to different
    // words; salt 0 gives 0xDEAD005A.
    return 0xDEAD0000u ^ (salt * 0x9E3779B1u) ^ 0x5Au;
}

// Order in which data items are placed; the result lists table indices.
std::vector<size_t> PlacementOrder(size_t count, DataOrder order, uint32_t seed) {
    // Only the position of the data changes with the order. Callers record each item's offset
    // under its table index, so the tables themselves stay in index order.
    std::vector<size_t> ids(count);
    std::iota(ids.begin(), ids.end(), size_t{0});
    if (order == DataOrder::Reversed) {
        std::reverse(ids.begin(), ids.end());
    } else if (order == DataOrder::Shuffled) {
        // The xorshift steps below map zero to zero, so a zero seed would swap with element 0
        // every time; it is replaced by 1.
        uint32_t s = seed ? seed : 1;
        // Fisher-Yates shuffle from the back: slot i - 1 receives one of the i items not yet
        // fixed. The same count and seed give the same order.
        for (size_t i = count; i > 1; --i) {
            s ^= s << 13;
            s ^= s >> 17;
            s ^= s << 5;
            std::swap(ids[i - 1], ids[s % i]);
        }
    }
    return ids;
}

void WriteFloat3(ByteWriter& w, const Float3& v) {
    w.F32(v.x);
    w.F32(v.y);
    w.F32(v.z);
}

Float3 Sub(const Float3& a, const Float3& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

Float3 Cross(const Float3& a, const Float3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

Float3 Normalised(const Float3& v) {
    float len = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    // Degenerate triangles have a zero cross product; a fixed unit vector avoids dividing by zero
    // and writing NaNs.
    if (len < 1e-20f) return {0, 0, 1};
    return {v.x / len, v.y / len, v.z / len};
}

// An index past the end reads as the origin, so normals and planes can be computed for faces with
// bad indices. The bad index itself is still written unchanged by the encoders.
Float3 At(const std::vector<Float3>& positions, uint32_t i) {
    return i < positions.size() ? positions[i] : Float3{};
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Container

std::vector<uint8_t> EncodeContainer(const ContainerDesc& desc) {
    const ContainerOptions& opt = desc.options;
    const size_t n = desc.blocks.size();
    // The sum matches what is written below: header, records, each block with its gap, and per
    // name three words, the text and its terminator.
    size_t total = kHeaderBytes + kRecordBytes * n;
    for (const BlockDesc& b : desc.blocks) total += b.data.size() + opt.gapBytes;
    for (const NameDesc& nm : desc.names) total += 12 + nm.text.size() + 1;

    ByteWriter w;
    w.Reserve(total);
    // Offsets are unknown until the data is placed, so header and record table are zeroed here and
    // patched afterwards.
    w.Zeros(kHeaderBytes + kRecordBytes * n);

    auto writeNames = [&]() {
        for (const NameDesc& nm : desc.names) {
            w.U32(nm.id);
            // The stored length includes the terminator: "abc" is stored as 4.
            w.U32(static_cast<uint32_t>(nm.text.size() + 1));
            w.U32(nm.refCount);
            w.CString(nm.text);
        }
    };

    size_t namesAt = 0, namesEnd = 0;
    if (opt.namesBeforeData) {
        namesAt = w.Position();
        writeNames();
        namesEnd = w.Position();
    }
    // Indexed by block, not by placement. With two blocks in reversed order, block 1 is written
    // first, yet its offset lands in dataAt[1].
    std::vector<size_t> dataAt(n, 0);
    for (size_t i : PlacementOrder(n, opt.dataOrder, opt.shuffleSeed)) {
        // The gap comes before the block and outside its recorded offset and size, so a reader
        // that assumes adjacent blocks lands in 0xCC bytes.
        for (uint32_t g = 0; g < opt.gapBytes; ++g) w.U8(0xCC);
        dataAt[i] = w.Position();
        w.Raw(desc.blocks[i].data);
    }
    if (!opt.namesBeforeData) {
        namesAt = w.Position();
        writeNames();
        namesEnd = w.Position();
    }

    const bool junk = opt.garbageReserved;
    // A record is eight words, 32 bytes, in the order of desc.blocks. A block's index here must
    // match the index bits of its handle, which AddBlock ensures.
    for (size_t i = 0; i < n; ++i) {
        const BlockDesc& b = desc.blocks[i];
        size_t at = kHeaderBytes + kRecordBytes * i;
        w.PatchU32(at + 0, b.nameId);
        w.PatchU32(at + 4, junk ? Garbage(static_cast<uint32_t>(4 * i + 1)) : 0);
        w.PatchU32(at + 8, static_cast<uint32_t>(dataAt[i]));
        w.PatchU32(at + 12, static_cast<uint32_t>(b.data.size()));
        w.PatchU32(at + 16, junk ? Garbage(static_cast<uint32_t>(4 * i + 2)) : 0);
        w.PatchU32(at + 20, junk ? Garbage(static_cast<uint32_t>(4 * i + 3)) : 0);
        w.PatchU32(at + 24, b.type);
        w.PatchU32(at + 28, b.handle);
    }

    // Plain values for the last six header words. They fill bytes 24 to 47, so the patches must
    // stay within the kHeaderBytes zeroed at the start.
    const uint32_t reserved[6] = {0, 12, 10, 0, 0, 0};
    w.PatchU32(0, kMagic);
    // With garbage on, the end and the size of the name section are both junk. What remains usable
    // is the start offset at byte 20 and the name count at byte 12, from which names are walked
    // one by one.
    w.PatchU32(4, junk ? Garbage(100) : static_cast<uint32_t>(namesEnd));
    w.PatchU32(8, static_cast<uint32_t>(n));
    w.PatchU32(12, static_cast<uint32_t>(desc.names.size()));
    w.PatchU32(16, junk ? Garbage(101) : static_cast<uint32_t>(namesEnd - namesAt));
    w.PatchU32(20, static_cast<uint32_t>(namesAt));
    for (size_t k = 0; k < 6; ++k)
        w.PatchU32(24 + 4 * k, junk ? Garbage(static_cast<uint32_t>(102 + k)) : reserved[k]);
    return w.Take();
}

bool WriteContainerFile(const std::string& path, const ContainerDesc& desc) {
    return WriteBytesToFile(path, EncodeContainer(desc));
}

// Returns one id per distinct text and counts each call as a reference. A new name takes the next
// multiple step of 16, so three new names get ids 16 apart, while a repeated name only raises its
// refCount.
uint32_t ContainerBuilder::InternName(std::string_view text) {
    auto it = names_.find(std::string(text));
    if (it != names_.end()) {
        ++it->second.refCount;
        return it->second.id;
    }
    nextId_ += 16;
    NameDesc entry;
    entry.id = nextId_;
    entry.refCount = 1;
    entry.text = std::string(text);
    names_.emplace(entry.text, entry);
    return nextId_;
}

// Looks a name up without adding a reference, so it leaves the stored counts alone. An unknown
// name gives 0xFFFFFFFF.
uint32_t ContainerBuilder::IdOf(std::string_view text) const {
    auto it = names_.find(std::string(text));
    return it == names_.end() ? 0xFFFFFFFFu : it->second.id;
}

uint32_t ContainerBuilder::AddBlock(std::string_view name, uint32_t type, std::vector<uint8_t> data,
                                    uint32_t flags) {
    BlockDesc b;
    b.type = type;
    // The handle is fixed by the number of blocks already added, so it must be taken before the
    // push. Flag bits that would overlap the index are dropped: the third block with flags
    // 0x10000005 gets handle 0x10000002.
    b.handle = static_cast<uint32_t>(blocks_.size()) | (flags & ~kIndexMask);
    b.nameId = InternName(name);
    b.data = std::move(data);
    blocks_.push_back(std::move(b));
    return blocks_.back().handle;
}

void ContainerBuilder::SetData(uint32_t handle, std::vector<uint8_t> data) {
    Block(handle).data = std::move(data);
}

// Flag bits are masked off, so 0x10000002 and 0x00000002 name the same block. An index that was
// never handed out throws std::out_of_range. Don't keep the reference across AddBlock, which may
// move the blocks.
BlockDesc& ContainerBuilder::Block(uint32_t handle) {
    return blocks_.at(handle & kIndexMask);
}

// Copies everything, so the builder can go on adding blocks and build again with the same handles
// and ids.
ContainerDesc ContainerBuilder::Build() const {
    ContainerDesc desc;
    desc.blocks = blocks_;
    desc.names.reserve(names_.size());
    for (const auto& entry : names_) desc.names.push_back(entry.second);
    desc.options = options_;
    return desc;
}

// Moves the payloads out instead of copying them, which matters for large levels. The builder is
// then reset to a fresh one, options included, so earlier handles and ids no longer refer to
// anything in it.
ContainerDesc ContainerBuilder::Release() {
    ContainerDesc desc;
    desc.blocks = std::move(blocks_);
    desc.names.reserve(names_.size());
    for (auto& entry : names_) desc.names.push_back(std::move(entry.second));
    desc.options = options_;
    *this = ContainerBuilder();
    return desc;
}

// ---------------------------------------------------------------------------------------------
// Value table

std::vector<uint8_t> EncodeValueTable(const ValueTableDesc& desc) {
    const bool junk = desc.garbageReserved;
    // The salts of the four calls continue one another (0, 6, 12, 17), so with garbage on the 22
    // reserved bytes run from 0xA0 to 0xB5 without a repeat.
    auto reservedBytes = [&](ByteWriter& w, size_t count, uint8_t salt) {
        for (size_t i = 0; i < count; ++i) w.U8(junk ? static_cast<uint8_t>(0xA0 + salt + i) : 0);
    };
    // An override changes only the stored count; the loops below still write each name and entry
    // of the description.
    const uint32_t nameCount = desc.nameCountOverride.value_or(static_cast<uint32_t>(desc.names.size()));
    const uint32_t entryCount = desc.entryCountOverride.value_or(static_cast<uint32_t>(desc.entries.size()));

    ByteWriter w;
    reservedBytes(w, 6, 0);
    w.U32(nameCount);
    reservedBytes(w, 6, 6);
    w.U32(junk ? Garbage(200) : nameCount);
    // Unlike container names, these have the text first and no length, so a reader must scan for
    // the terminator to find the id.
    for (const ValueNameDesc& nm : desc.names) {
        w.CString(nm.text);
        w.U32(nm.id);
        w.U32(nm.useCount);
    }
    reservedBytes(w, 5, 12);
    w.U32(entryCount);
    reservedBytes(w, 5, 17);
    w.U32(junk ? Garbage(201) : entryCount);

    for (size_t i = 0; i < desc.entries.size(); ++i) {
        const ValueEntryDesc& e = desc.entries[i];
        // Defaults to the entry's position, which is also what LayOutNode stores in a group's
        // child list.
        const uint32_t index = e.index.value_or(static_cast<uint32_t>(i));
        // Each entry owns the eight salts from salt + 1 to salt + 8, so its junk words don't
        // repeat those of its neighbours.
        const uint32_t salt = static_cast<uint32_t>(i * 8);
        w.I16(static_cast<int16_t>(e.kind));
        w.U8(junk ? 0x7E : 0);
        w.U32(index);
        w.U32(junk ? Garbage(salt + 1) : 1);
        w.U32(e.nameId);
        for (uint32_t k = 0; k < 3; ++k) w.U32(junk ? Garbage(salt + 2 + k) : 0);
        // The value's size depends on the kind, so entries can't be indexed directly. There are 27
        // bytes before the value and 8 after: an int entry takes 39 bytes, a group with two
        // children 27 + 4 + 16 + 8 = 55.
        switch (e.kind) {
            case kBool:
                w.U8(e.boolValue);
                break;
            case kInt:
                w.I32(e.intValue);
                break;
            case kFloat:
                w.F32(e.floatValue);
                break;
            case kString:
                w.CString(e.text);
                break;
            case kGroup:
                w.U32(static_cast<uint32_t>(e.children.size()));
                for (uint32_t child : e.children) {
                    w.U32(child);
                    w.U32(junk ? Garbage(salt + 6) : 1);
                }
                break;
            default:
                break;  // Empty and unknown kinds carry no value
        }
        w.U32(junk ? Garbage(salt + 7) : index);
        w.U32(junk ? Garbage(salt + 8) : 0);
    }
    return w.Take();
}

// Each of these factories sets the kind and the one field that belongs to it. The other fields
// keep their defaults, and EncodeValueTable writes just the field that the kind selects.
ValueNodeDesc ValueNodeDesc::Group(std::string name, std::vector<ValueNodeDesc> children) {
    ValueNodeDesc n;
    n.kind = kGroup;
    n.name = std::move(name);
    n.children = std::move(children);
    return n;
}

ValueNodeDesc ValueNodeDesc::Bool(std::string name, bool value) {
    ValueNodeDesc n;
    n.kind = kBool;
    n.name = std::move(name);
    n.boolValue = value;
    return n;
}

ValueNodeDesc ValueNodeDesc::Int(std::string name, int32_t value) {
    ValueNodeDesc n;
    n.kind = kInt;
    n.name = std::move(name);
    n.intValue = value;
    return n;
}

ValueNodeDesc ValueNodeDesc::Float(std::string name, float value) {
    ValueNodeDesc n;
    n.kind = kFloat;
    n.name = std::move(name);
    n.floatValue = value;
    return n;
}

ValueNodeDesc ValueNodeDesc::String(std::string name, std::string text) {
    ValueNodeDesc n;
    n.kind = kString;
    n.name = std::move(name);
    n.text = std::move(text);
    return n;
}

namespace {

// Counts the node and its whole subtree. It must run before LayOutNode on the same tree, because
// LayOutNode looks up each name with at(), which throws for a name that was not counted.
void CountNames(const ValueNodeDesc& node, std::map<std::string, uint32_t>& counts) {
    ++counts[node.name];
    for (const ValueNodeDesc& child : node.children) CountNames(child, counts);
}

// Appends the subtree in post-order and returns the node's position. Children go first because the
// parent needs their positions: a group A holding x and y gives x at 0, y at 1 and A at 2 with
// children {0, 1}.
uint32_t LayOutNode(const ValueNodeDesc& node, const std::map<std::string, uint32_t>& ids,
                    std::vector<ValueEntryDesc>& out) {
    ValueEntryDesc e;
    e.kind = node.kind;
    e.nameId = ids.at(node.name);
    if (node.kind == kGroup) {
        for (const ValueNodeDesc& child : node.children) e.children.push_back(LayOutNode(child, ids, out));
    }
    e.boolValue = node.boolValue ? 1 : 0;
    e.intValue = node.intValue;
    e.floatValue = node.floatValue;
    e.text = node.text;
    out.push_back(std::move(e));
    return static_cast<uint32_t>(out.size() - 1);
}

}  // namespace

ValueTableDesc LayOutValueTable(const std::vector<ValueNodeDesc>& roots,
                                std::vector<uint32_t>* rootPositions) {
    std::map<std::string, uint32_t> counts;
    for (const ValueNodeDesc& root : roots)
        if (root.kind == kGroup) CountNames(root, counts);

    ValueTableDesc desc;
    std::map<std::string, uint32_t> ids;
    uint32_t nextId = 0;
    // The map is sorted by text, so ids run from 0 in that order whatever the order of the nodes.
    // Nodes with equal names share an id, with count as the use count.
    for (const auto& [text, count] : counts) {
        desc.names.push_back({text, nextId, count});
        ids[text] = nextId++;
    }
    if (rootPositions) rootPositions->clear();
    for (const ValueNodeDesc& root : roots) {
        // A root that isn't a group is left out of the table, but still gets 0xFFFFFFFF in
        // rootPositions so that list stays parallel to roots.
        uint32_t at = 0xFFFFFFFFu;
        if (root.kind == kGroup) at = LayOutNode(root, ids, desc.entries);
        if (rootPositions) rootPositions->push_back(at);
    }
    return desc;
}

// ---------------------------------------------------------------------------------------------
// Object records

std::vector<uint8_t> EncodeRegion(const std::vector<PlacementDesc>& records, uint32_t valueTableHandle) {
    ByteWriter w;
    // A record is eleven words, 44 bytes. The value table handle follows the last record, at 4 +
    // 44 * count, so two records put it at byte 92.
    w.Reserve(8 + 44 * records.size());
    w.U32(static_cast<uint32_t>(records.size()));
    for (const PlacementDesc& r : records) {
        w.U32(r.objectHandle);
        w.U32(r.nameId);
        WriteFloat3(w, r.position);
        WriteFloat3(w, r.rotation);
        w.F32(r.scale);
        w.U32(r.valueGroup);
        w.U32(r.hasValues);
    }
    w.U32(valueTableHandle);
    return w.Take();
}

std::vector<uint8_t> EncodeObjectBlock(uint32_t nameId, uint32_t geometryHandle, uint32_t mappingHandle) {
    ByteWriter w;
    w.U32(nameId);
    w.U32(geometryHandle);
    w.U32(mappingHandle);
    return w.Take();
}

std::vector<uint8_t> EncodeGeometry1(const Geometry1Desc& desc) {
    const size_t v = desc.positions.size(), f = desc.faces.size();
    ByteWriter w;
    // Each face takes 60 bytes in three separate blocks: 12 for indices, 12 for the face normal
    // and 36 for three corner normals.
    w.Reserve(40 + 12 * v + 60 * f);
    for (uint32_t word : desc.headerWords) w.U32(word);
    w.U32(static_cast<uint32_t>(v));
    w.U32(static_cast<uint32_t>(f));
    w.Zeros(20);
    for (const Float3& p : desc.positions) WriteFloat3(w, p);
    for (const auto& face : desc.faces)
        for (uint32_t i : face) w.U32(i);

    std::vector<Float3> flat(f);
    for (size_t j = 0; j < f; ++j) {
        const auto& face = desc.faces[j];
        Float3 a = At(desc.positions, face[0]), b = At(desc.positions, face[1]),
               c = At(desc.positions, face[2]);
        // The winding sets the direction: (0,0,0), (1,0,0), (0,1,0) gives (0,0,1), and swapping
        // two corners flips it.
        flat[j] = Normalised(Cross(Sub(b, a), Sub(c, a)));
    }
    // The unread per-face block holds the face normal, as a plausible filler.
    for (const Float3& n : flat) WriteFloat3(w, n);
    // Corner normals are used only when there is a set for each face; otherwise the whole mesh
    // falls back to flat shading, with the face normal repeated for its three corners.
    const bool perCorner = desc.normals.size() == f;
    for (size_t j = 0; j < f; ++j)
        for (size_t k = 0; k < 3; ++k) WriteFloat3(w, perCorner ? desc.normals[j][k] : flat[j]);
    return w.Take();
}

// Appends one polygon together with its corners. The positions and vertices it uses must already
// be present, since the plane is computed here and isn't updated later.
void Geometry2Desc::AddPolygon(const std::vector<uint32_t>& vertexRecords, uint32_t material,
                               uint32_t flags) {
    Polygon2Desc poly;
    poly.cornerCount = static_cast<uint32_t>(vertexRecords.size());
    // Taken before the insert below, so it points at this polygon's first corner. After a triangle
    // and a quad, the next polygon starts at 7.
    poly.firstCorner = static_cast<uint32_t>(corners.size());
    poly.material = material;
    poly.flags = flags;
    corners.insert(corners.end(), vertexRecords.begin(), vertexRecords.end());
    // With fewer than three corners there is no plane to compute, and the default one stays.
    if (vertexRecords.size() >= 3) {
        auto pos = [&](uint32_t rec) {
            return rec < vertices.size() ? At(positions, vertices[rec].position) : Float3{};
        };
        Float3 a = pos(vertexRecords[0]), b = pos(vertexRecords[1]), c = pos(vertexRecords[2]);
        Float3 n = Normalised(Cross(Sub(b, a), Sub(c, a)));
        // The fourth value is the dot product of the normal and a corner, so points p on the plane
        // satisfy n.p = d. A polygon facing up at z = 2 gets {0, 0, 1, 2}.
        poly.plane = {n.x, n.y, n.z, n.x * a.x + n.y * a.y + n.z * a.z};
    }
    polygons.push_back(poly);
}

// Counts triangles as a fan makes them, n - 2 per polygon. Skipping polygons below three corners
// also keeps the unsigned subtraction from wrapping: corner counts 3, 4 and 2 give 1 + 2 + 0 = 3.
uint32_t TriangleCount(const Geometry2Desc& desc) {
    uint32_t count = 0;
    for (const Polygon2Desc& p : desc.polygons)
        if (p.cornerCount >= 3) count += p.cornerCount - 2;
    return count;
}

std::vector<uint8_t> EncodeGeometry2(const Geometry2Desc& desc) {
    ByteWriter w;
    // The fixed part is 44 bytes, a vertex 32, a corner 4 and a polygon 40. References form a
    // chain: polygons name a run of corners, corners index vertices, and vertices index positions.
    w.Reserve(44 + 12 * desc.positions.size() + 32 * desc.vertices.size() + 4 * desc.corners.size() +
              40 * desc.polygons.size());
    w.U32(desc.materialHandle);
    w.U32(desc.noMaterial);
    w.U32(0);
    WriteFloat3(w, desc.pivot);
    w.U32(static_cast<uint32_t>(desc.positions.size()));
    w.U32(static_cast<uint32_t>(desc.vertices.size()));
    w.U32(static_cast<uint32_t>(desc.corners.size()));
    w.U32(TriangleCount(desc));  // unread count
    w.U32(static_cast<uint32_t>(desc.polygons.size()));
    for (const Float3& p : desc.positions) WriteFloat3(w, p);
    for (const Vertex2Desc& v : desc.vertices) {
        w.U32(v.position);
        WriteFloat3(w, v.normal);
        w.F32(v.u);
        w.F32(v.v);
        w.U32(0);
        w.U32(0);
    }
    for (uint32_t c : desc.corners) w.U32(c);
    for (const Polygon2Desc& p : desc.polygons) {
        w.U32(p.cornerCount);
        w.U32(p.firstCorner);
        for (float f : p.plane) w.F32(f);
        w.U32(p.material);
        w.U32(p.flags);
        w.U32(0);
        w.U32(0);
    }
    return w.Take();
}

std::vector<uint8_t> EncodeMapping1(const Mapping1Desc& desc) {
    const size_t f = desc.faceUvs.size();
    ByteWriter w;
    w.Reserve(12 + 8 * desc.uvs.size() + 16 * f);
    w.U32(desc.materialHandle);
    w.U32(static_cast<uint32_t>(desc.uvs.size()));
    w.U32(static_cast<uint32_t>(f));
    for (const auto& uv : desc.uvs) {
        w.F32(uv[0]);
        w.F32(uv[1]);
    }
    for (const auto& face : desc.faceUvs)
        for (uint32_t i : face) w.U32(i);
    // Material indices follow the uv indices of all faces as a block of their own. It must hold
    // one word per face, so a short faceMaterials list is filled up with 0.
    for (size_t j = 0; j < f; ++j) w.U32(j < desc.faceMaterials.size() ? desc.faceMaterials[j] : 0);
    return w.Take();
}

std::vector<uint8_t> EncodeMapping2(uint32_t materialHandle) {
    ByteWriter w;
    w.U32(materialHandle);
    return w.Take();
}

std::vector<uint8_t> EncodeMaterial(const MaterialBlockDesc& desc) {
    const size_t n = desc.materials.size();
    ByteWriter w;
    w.U32(static_cast<uint32_t>(n));
    // The names are stored by column, not by material: all textures, then all opacities, then all
    // bumps. With two materials, the opacity of the second is at 4 + 8 + 4 = 16.
    for (const MaterialNames& m : desc.materials) w.U32(m.texture);
    for (const MaterialNames& m : desc.materials) w.U32(m.opacity);
    for (const MaterialNames& m : desc.materials) w.U32(m.bump);
    w.Zeros(12 * n);
    for (uint32_t word : desc.lighting) w.U32(word);
    return w.Take();
}

// ---------------------------------------------------------------------------------------------
// Textures

namespace {

struct CrcTable {
    uint32_t entries[256];
    CrcTable() {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            // One step of the bit-reversed CRC-32 polynomial; the table holds the result of eight
            // such steps for each byte value.
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            entries[i] = c;
        }
    }
};

uint32_t BytesPerTexel(const ImageDesc& image) {
    return image.bits == 16 ? 2 : 1;
}

}  // namespace

// The final inversion is undone on entry, so passing an earlier result as previous continues it:
// summing "ab" and then "c" equals summing "abc". For a new sum, previous must be 0.
uint32_t Crc32(const uint8_t* data, size_t size, uint32_t previous) {
    static const CrcTable table;
    uint32_t c = previous ^ 0xFFFFFFFFu;
    for (size_t i = 0; i < size; ++i) c = table.entries[(c ^ data[i]) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

uint32_t TextureKeyOf(float diffuse, std::string_view name1, std::string_view name2) {
    std::string text;
    text.reserve(name1.size() + name2.size() + 4);
    // The names are joined without a separator, so "ab" with "c" gives the same key as "a" with
    // "bc".
    text.append(name1).append(name2);
    // The cut comes before the diffuse bytes are added, so these four always count, even for very
    // long names.
    if (text.size() > 511) text.resize(511);
    // Case and slash direction are evened out, so "Tex\A" and "tex/a" share a key. Only ASCII
    // letters are folded, independent of the locale.
    for (char& ch : text) {
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
        if (ch == '\\') ch = '/';
    }
    uint32_t bits;
    std::memcpy(&bits, &diffuse, sizeof bits);
    // The float's bits go in low byte first whatever the host's byte order: 1.0f, 0x3F800000, adds
    // 00 00 80 3F.
    for (int i = 0; i < 4; ++i) text.push_back(static_cast<char>((bits >> (8 * i)) & 0xFF));
    return Crc32(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

// Without an explicit stride, rows are rounded up to four bytes: 5 texels of one byte give 8. An
// explicit one must cover the row, because EncodeTextures pads rows but doesn't shorten them.
uint32_t RowStride(const ImageDesc& image) {
    if (image.stride) return image.stride;
    return (image.width * BytesPerTexel(image) + 3) & ~3u;
}

TextureFiles EncodeTextures(const TextureSetDesc& desc) {
    const bool junk = desc.garbageUnread;
    TextureFiles files;

    // Texels first, so the directory knows every image's offset.
    std::vector<uint32_t> offsets(desc.images.size(), 0);
    ByteWriter swp;
    size_t swpSize = 0;
    for (const ImageDesc& img : desc.images) swpSize += size_t{RowStride(img)} * img.height;
    swp.Reserve(swpSize);
    // The seed is fixed, so a shuffled texel file is the same on each run. The directory keeps the
    // order of desc.images and finds texels by offset alone.
    for (size_t i : PlacementOrder(desc.images.size(), desc.swpOrder, 7)) {
        const ImageDesc& img = desc.images[i];
        offsets[i] = static_cast<uint32_t>(swp.Position());
        const uint32_t bpp = BytesPerTexel(img);
        const uint32_t stride = RowStride(img);
        const uint32_t rowBytes = img.width * bpp;
        for (uint32_t y = 0; y < img.height; ++y) {
            for (uint32_t x = 0; x < img.width; ++x) {
                size_t k = size_t{y} * img.width + x;
                // A texel list that is too short is filled up with 0, so the image keeps the size
                // its directory entry states.
                uint16_t t = k < img.texels.size() ? img.texels[k] : 0;
                if (bpp == 2)
                    swp.U16(t);
                else
                    swp.U8(static_cast<uint8_t>(t));
            }
            for (uint32_t p = rowBytes; p < stride; ++p) swp.U8(junk ? 0xEE : 0);
        }
    }
    files.swp = swp.Take();

    ByteWriter pid;
    pid.Zeros(kPidPalettesAt);
    for (size_t p = 0; p < desc.palettes.size(); ++p) {
        const PaletteDesc& pal = desc.palettes[p];
        pid.U32(junk ? Garbage(static_cast<uint32_t>(300 + p)) : static_cast<uint32_t>(p));
        pid.U32(static_cast<uint32_t>(pal.colours.size()));
        pid.U32(junk ? Garbage(static_cast<uint32_t>(400 + p)) : 0);
        for (const Rgb& c : pal.colours) {
            // Colours are stored blue first, each with a fourth byte of filler. A palette of 256
            // colours takes 12 + 1024 + 4 = 1040 bytes.
            pid.U8(c.b);
            pid.U8(c.g);
            pid.U8(c.r);
            pid.U8(junk ? 0x77 : 0);
        }
        pid.U32(junk ? Garbage(static_cast<uint32_t>(500 + p)) : 0);
    }
    // Palettes vary in size, so the directory's start is known only now and is patched into byte 8
    // below.
    const size_t tableAt = pid.Position();
    for (size_t i = 0; i < desc.images.size(); ++i) {
        const ImageDesc& img = desc.images[i];
        const uint32_t salt = static_cast<uint32_t>(1000 + 4 * i);
        pid.U32(junk ? Garbage(salt) : static_cast<uint32_t>(i));
        pid.U32(offsets[i]);
        pid.U32(img.width);
        pid.U32(img.height);
        pid.U32(RowStride(img));
        pid.U32(img.bits);
        pid.U32(junk ? Garbage(salt + 1) : 0);
        pid.U32(img.transparent ? 1 : 0);
        pid.U32(img.hasBump ? 1 : 0);
        pid.U32(img.flags);
        // Written as signed, so a negative palette value survives. The whole entry is fourteen
        // words, 56 bytes.
        pid.I32(img.palette);
        pid.U32(junk ? Garbage(salt + 2) : 0);
        pid.U32(img.key);
        pid.U32(img.sizeLevel);
    }
    pid.PatchU32(0, kPidMagicWord);
    pid.PatchU32(4, junk ? Garbage(600) : 0);
    pid.PatchU32(8, static_cast<uint32_t>(tableAt));
    pid.PatchU32(12, static_cast<uint32_t>(desc.images.size()));
    pid.PatchU32(16, junk ? Garbage(601) : 0);
    pid.PatchU32(20, static_cast<uint32_t>(desc.palettes.size()));
    pid.PatchU32(24, junk ? Garbage(602) : 0);
    pid.PatchU32(28, junk ? Garbage(603) : 0);
    files.pid = pid.Take();
    return files;
}

// Appends the full image and up to the given number of halved copies right behind it, and returns
// the index of the full one. The copies inherit key, palette and flags.
size_t AddImageWithReducedCopies(TextureSetDesc& set, ImageDesc full, int copies) {
    full.sizeLevel = 0;
    const size_t first = set.images.size();
    set.images.push_back(full);
    ImageDesc prev = std::move(full);
    // Stops early when a side can't be halved: 8x2 gives 4x1 and no more.
    for (int c = 0; c < copies && prev.width >= 2 && prev.height >= 2; ++c) {
        ImageDesc next = prev;
        next.width = prev.width / 2;
        next.height = prev.height / 2;
        // An explicit stride of the larger image wouldn't fit the smaller rows; 0 makes RowStride
        // work it out again.
        next.stride = 0;
        // The level is the copy's width, not a running number: a 64 texel wide image gets 32 and
        // 16, while the full image has 0.
        next.sizeLevel = next.width;
        next.texels.assign(size_t{next.width} * next.height, 0);
        for (uint32_t y = 0; y < next.height; ++y)
            for (uint32_t x = 0; x < next.width; ++x) {
                // Takes the top left texel of each 2x2 group. Averaging would be wrong for palette
                // indices, since the mean of two indices is an unrelated colour.
                size_t from = size_t{2 * y} * prev.width + 2 * x;
                next.texels[size_t{y} * next.width + x] = from < prev.texels.size() ? prev.texels[from] : 0;
            }
        set.images.push_back(next);
        prev = std::move(next);
    }
    return first;
}

bool WriteBytesToFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    return WriteFileAtomically(path, bytes);
}

}  // namespace korvex::writer
