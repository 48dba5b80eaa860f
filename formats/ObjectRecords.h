#pragma once
// The level's object records: the ".region" block of placement records, the head of an
// object block and the geometry-type rule. The scene built from them is in level/Scene.h.
//
// The readers take a block's bytes (never the container), never throw, and never read past
// the data they are given.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "math/Vec3.h"

namespace korvex {

using BlockHandle = uint32_t;

// ".region" block: count N, N placement records, then the ".valuetable" handle.
constexpr size_t kRegionCountOffset = 0;
constexpr size_t kRegionRecordsOffset = 4;
constexpr size_t kPlacementRecordSize = 44;

// Field offsets inside one placement record.
constexpr size_t kPlacementHandleOffset = 0;
constexpr size_t kPlacementNameIdOffset = 4;
constexpr size_t kPlacementPositionOffset = 8;
constexpr size_t kPlacementRotationOffset = 20;
constexpr size_t kPlacementScaleOffset = 32;
constexpr size_t kPlacementValueGroupOffset = 36;
constexpr size_t kPlacementHasValuesOffset = 40;

struct PlacementRecord {
    BlockHandle handle = 0;  // object block whose mesh the instance shows
    uint32_t nameId = 0;
    Vec3 position;
    Vec3 rotation;  // Euler angles in radians, R = Rz Ry Rx
    float scale = 1.0f;
    uint32_t valueGroupPosition = 0;  // entry position of the root group in ".valuetable"
    uint32_t hasValues = 0;           // nonzero: the instance has a value table

    bool operator==(const PlacementRecord& o) const;
};

// None when the block is shorter than its count says. The trailing ".valuetable" handle is
// not read, so a block that stops right after the records is fine.
std::optional<std::vector<PlacementRecord>> ReadRegionBlock(const std::vector<uint8_t>& bytes);
// 8 + 44 N bytes.
std::vector<uint8_t> WriteRegionBlock(const std::vector<PlacementRecord>& records,
                                      BlockHandle valueTableHandle);

// The three words an object block's data starts with.
constexpr size_t kObjectNameIdOffset = 0;
constexpr size_t kObjectGeometryHandleOffset = 4;
constexpr size_t kObjectMappingHandleOffset = 8;
constexpr size_t kObjectBlockHeaderSize = 12;

struct ObjectBlockHeader {
    uint32_t nameId = 0;
    BlockHandle geometryHandle = 0;  // 0: none
    BlockHandle mappingHandle = 0;   // 0: none
};

// None when the data is shorter than the three words.
std::optional<ObjectBlockHeader> ReadObjectBlockHeader(const std::vector<uint8_t>& data);
// The head's handles one at a time, for data that may hold only part of the head: 0 where the
// data ends before the word.
BlockHandle ObjectGeometryHandle(const std::vector<uint8_t>& data);
BlockHandle ObjectMappingHandle(const std::vector<uint8_t>& data);
// Writes the head's words into data that holds them (a word the data ends before is not written).
void WriteObjectBlockHeader(std::vector<uint8_t>& data, const ObjectBlockHeader& header);
void SetObjectNameId(std::vector<uint8_t>& data, uint32_t nameId);

// Word 1 of a ".geometry" block: 1 marks a type-2 mesh without material.
constexpr size_t kGeometryTypeWordOffset = 4;
constexpr size_t kTypeTwoMappingSize = 4;

// The mesh's source geometry type, 1 or 2. With a mapping handle: 2 when the mapping data is
// exactly 4 bytes. Without: 2 when word 1 of the geometry data is 1. A missing block (null)
// or geometry data too short to hold word 1 gives 1.
int GeometryTypeOf(const ObjectBlockHeader& header, const std::vector<uint8_t>* mappingBytes,
                   const std::vector<uint8_t>* geometryBytes);

}  // namespace korvex
