/*
 * Reads and writes placement records and the three-word head of an object block, and derives a
 * mesh's geometry type from that head and the blocks it points to. The region reader finds fields
 * by the offset constants, while the writer relies on plain field order, so the two must be kept
 * in step. Head words can be read or patched singly, which leaves the rest of the object block as
 * it is.
 */
#include "formats/ObjectRecords.h"

#include "formats/ByteReader.h"
#include "formats/ByteWriter.h"

namespace korvex {

// Floats are compared exactly, so a record whose scale is NaN does not even equal itself.
bool PlacementRecord::operator==(const PlacementRecord& o) const {
    return handle == o.handle && nameId == o.nameId && position == o.position && rotation == o.rotation &&
           scale == o.scale && valueGroupPosition == o.valueGroupPosition && hasValues == o.hasValues;
}

std::optional<std::vector<PlacementRecord>> ReadRegionBlock(const std::vector<uint8_t>& bytes) {
    ByteReader r(bytes);
    r.Seek(kRegionCountOffset);
    uint32_t count = r.U32();
    // The count is tested against the bytes left before it sizes the vector, so a damaged count
    // cannot cause a huge allocation.
    if (!r.Ok() || !r.CanRead(count, kPlacementRecordSize)) return std::nullopt;

    std::vector<PlacementRecord> records(count);
    for (uint32_t i = 0; i < count; ++i) {
        // Record 2 starts at 4 + 2 * 44 = 92, which puts its scale at 92 + 32 = 124.
        size_t base = kRegionRecordsOffset + size_t{i} * kPlacementRecordSize;
        PlacementRecord& rec = records[i];
        r.Seek(base + kPlacementHandleOffset);
        rec.handle = r.U32();
        r.Seek(base + kPlacementNameIdOffset);
        rec.nameId = r.U32();
        r.Seek(base + kPlacementPositionOffset);
        rec.position = ReadVec3(r);
        r.Seek(base + kPlacementRotationOffset);
        rec.rotation = ReadVec3(r);
        r.Seek(base + kPlacementScaleOffset);
        rec.scale = r.F32();
        r.Seek(base + kPlacementValueGroupOffset);
        rec.valueGroupPosition = r.U32();
        r.Seek(base + kPlacementHasValuesOffset);
        rec.hasValues = r.U32();
    }
    if (!r.Ok()) return std::nullopt;
    return records;
}

std::vector<uint8_t> WriteRegionBlock(const std::vector<PlacementRecord>& records,
                                      BlockHandle valueTableHandle) {
    ByteWriter w;
    w.Reserve(kRegionRecordsOffset + records.size() * kPlacementRecordSize + 4);
    w.U32(static_cast<uint32_t>(records.size()));
    // No offsets are used here: the order and widths, 4 + 4 + 12 + 12 + 4 + 4 + 4 = 44 bytes, must
    // reproduce the offset constants.
    for (const PlacementRecord& rec : records) {
        w.U32(rec.handle);
        w.U32(rec.nameId);
        WriteVec3(w, rec.position);
        WriteVec3(w, rec.rotation);
        w.F32(rec.scale);
        w.U32(rec.valueGroupPosition);
        w.U32(rec.hasValues);
    }
    w.U32(valueTableHandle);
    return w.Take();
}

std::optional<ObjectBlockHeader> ReadObjectBlockHeader(const std::vector<uint8_t>& data) {
    if (data.size() < kObjectBlockHeaderSize) return std::nullopt;
    ByteReader r(data);
    ObjectBlockHeader h;
    r.Seek(kObjectNameIdOffset);
    h.nameId = r.U32();
    r.Seek(kObjectGeometryHandleOffset);
    h.geometryHandle = r.U32();
    r.Seek(kObjectMappingHandleOffset);
    h.mappingHandle = r.U32();
    if (!r.Ok()) return std::nullopt;
    return h;
}

namespace {

uint32_t WordAt(const std::vector<uint8_t>& data, size_t offset) {
    ByteReader r(data);
    r.Seek(offset);
    const uint32_t v = r.U32();
    // A word cut off by the end of the data reads as 0, the same value that means no block.
    return r.Ok() ? v : 0;
}

}  // namespace

void SetObjectNameId(std::vector<uint8_t>& data, uint32_t nameId) {
    OverwriteU32(data, kObjectNameIdOffset, nameId);
}

BlockHandle ObjectGeometryHandle(const std::vector<uint8_t>& data) {
    return WordAt(data, kObjectGeometryHandleOffset);
}

BlockHandle ObjectMappingHandle(const std::vector<uint8_t>& data) {
    return WordAt(data, kObjectMappingHandleOffset);
}

void WriteObjectBlockHeader(std::vector<uint8_t>& data, const ObjectBlockHeader& header) {
    SetObjectNameId(data, header.nameId);
    OverwriteU32(data, kObjectGeometryHandleOffset, header.geometryHandle);
    OverwriteU32(data, kObjectMappingHandleOffset, header.mappingHandle);
}

int GeometryTypeOf(const ObjectBlockHeader& header, const std::vector<uint8_t>* mappingBytes,
                   const std::vector<uint8_t>* geometryBytes) {
    // A mapping handle settles the type by itself: word 1 of the geometry is then not consulted,
    // even if the mapping block is missing.
    if (header.mappingHandle != 0) {
        return (mappingBytes && mappingBytes->size() == kTypeTwoMappingSize) ? 2 : 1;
    }
    if (!geometryBytes) return 1;
    ByteReader r(*geometryBytes);
    r.Seek(kGeometryTypeWordOffset);
    uint32_t word1 = r.U32();
    return (r.Ok() && word1 == 1) ? 2 : 1;
}

}  // namespace korvex
