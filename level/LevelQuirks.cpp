/*
 * Holds the per-level exceptions: which model blocks and region indices stay off the terrain, and
 * which fog, sun, ground, sea-face and raised-terrain settings differ. The records are built once,
 * on the first lookup, and are constant from then on. QuirksOf searches them by level name and
 * falls back to a shared record for a name that isn't listed.
 */
#include "level/LevelQuirks.h"

namespace korvex {

namespace {

// Sets only the name, the row and the two lists; the other fields keep their LevelQuirks defaults
// until the caller changes them.
LevelQuirks Row(std::string_view name, int row, std::vector<uint32_t> modelBlocks,
                std::vector<uint32_t> regionIndices) {
    LevelQuirks q;
    q.name = name;
    q.offTerrainRow = row;
    q.offTerrainModelBlocks = std::move(modelBlocks);
    q.offTerrainRegionIndices = std::move(regionIndices);
    return q;
}

struct Table {
    // Every level not listed, "testscene" included, keeps these objects off the terrain.
    LevelQuirks other = Row("", 0, {1698}, {412, 445, 456, 468, 492, 512});
    // A record's row is not its position here: "be" has row 1 but sits at index 0.
    std::vector<LevelQuirks> levels;

    // push_back stores a copy, so a record's extra fields must be set before it is added.
    Table() {
        LevelQuirks be =
            Row("be", 1, {}, {128, 415, 882, 883, 1133, 1445, 1497, 1532, 1534, 1572, 1576, 1579});
        be.seaFaceLeftOutRegionIndex = 1141;
        be.seaFaceLeftOut = 12;
        levels.push_back(be);
        levels.push_back(Row("jr", 2, {4212}, {568,  569,  570,  571,  572,  574,  575,  576,  577,  578,
                                               579,  580,  581,  582,  1655, 1659, 1881, 1898, 1994, 1995,
                                               2536, 2572, 5484, 5485, 5488, 5487, 5498, 5499, 5500, 5519}));
        LevelQuirks it = Row("it", 3, {1944, 1948, 1952, 1956, 1960, 1964, 1968, 2454, 2458},
                             {243, 245, 246, 2407, 8964, 8965, 8966, 8967, 9068, 13598, 13599});
        it.fogInRgbOrder = true;
        it.raisedGround = true;
        it.groundZ = 43.9f;
        it.startViewerZ = 47.0f;
        levels.push_back(it);
        LevelQuirks ij = Row("ij", 4, {6806, 6810, 6814, 6818, 6822, 6826}, {2147, 2183, 14589});
        ij.fogInRgbOrder = true;
        levels.push_back(ij);
        levels.push_back(
            Row("lab", 5, {}, {1573, 1876, 1877, 2086, 2269, 2271, 2277, 2468, 4098, 4439, 4729}));
        levels.push_back(Row("as", 6, {}, {7384}));
        // Two empty lists still matter: without this entry "as2" would get row 0 and that row's
        // exclusions.
        levels.push_back(Row("as2", 7, {}, {}));
        LevelQuirks sum = Row("sum", 8, {1846, 1918, 1922, 2354, 2472}, {489, 490, 491, 1026, 717});
        sum.fogInRgbOrder = true;
        sum.sunFromFog = true;
        levels.push_back(sum);
        LevelQuirks demo = Row("demo", 9, {222, 226, 2656, 2652, 2660, 2664, 2668, 2672, 2676, 2680, 2684},
                               {523, 2288, 2291, 2292, 2293});
        demo.fogInRgbOrder = true;
        levels.push_back(demo);
        // Copying works because other is initialized before the constructor body runs; row 0 and
        // both lists carry over.
        LevelQuirks testscene = other;
        testscene.name = "testscene";
        testscene.raisedTerrainBlock = 0x6C6;
        testscene.raisedTerrainLayers = 5;
        levels.push_back(testscene);
    }
};

const Table& TheTable() {
    static const Table table;
    return table;
}

}  // namespace

// The match is exact and case-sensitive, so "as2" never finds "as". The reference stays valid
// until the program's static objects are destroyed.
const LevelQuirks& QuirksOf(std::string_view levelName) {
    const Table& table = TheTable();
    for (const LevelQuirks& q : table.levels)
        if (q.name == levelName) return q;
    return table.other;
}

}  // namespace korvex
