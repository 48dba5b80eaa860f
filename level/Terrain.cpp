/*
 * Builds a grid of terrain heights around the camera from the places where the level's instances
 * stand. A fill empties the cells, stamps heights from the instances, lays a floor outside the
 * terrain area and then closes the gaps by way of ever coarser grids. While this runs the sign is
 * a mark: a known height is stored negated, and a cell of 0 or more is still unknown. Stamping
 * must therefore be over before interpolation, and the marks are dropped last, so that the height
 * queries see plain heights. LevelTerrain repeats the fill when the camera strays too far from the
 * grid's centre.
 */
#include "level/Terrain.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <string_view>

#include "formats/AsciiText.h"
#include "level/LevelDatabase.h"
#include "level/LevelQuirks.h"
#include "level/Scene.h"
#include "ui/Log.h"
#include "ui/StatusLine.h"

namespace korvex {

namespace {

// High enough that the first stamp wins the lower-of-two test in StampPoint, and positive so that
// the cell counts as unknown.
constexpr float kEmptyCell = 1e10f;
// Positive, hence unknown. It is also the height that remains where no coarser grid has a known
// one to offer.
constexpr float kCoarseEmpty = 1.0f;
constexpr int kStatusEvery = 50;
constexpr float kSeaLowering = 1.0f;
constexpr float kStampingScale = 1.5f;
constexpr float kRasterDensity = 1.5f;
// A triangle that needs more samples per side than this spans far more than the grid; it is
// left out rather than stalling the load.
constexpr float kMaxRasterSteps = float(1 << 20);

// The integer part of g, clamped into [lo, hi], for any float (NaN gives lo).
int CellIndex(float g, int lo, int hi) {
    // The negated test also catches NaN. Both limits are checked before the cast, because
    // converting a float outside the range of int is undefined.
    if (!(g >= float(lo))) return lo;
    if (g >= float(hi)) return hi;
    return static_cast<int>(g);
}

// Rounds a grid coordinate as the stamps do (add 0.5, cut towards zero); false when the result
// is outside [0, n).
bool RoundedIndex(float g, int n, int& index) {
    // Cutting towards zero sends everything between -1 and 0 to cell 0: g = -1.2 gives r = -0.7
    // and index 0. NaN fails the test.
    const float r = g + 0.5f;
    if (!(r > -1.0f && r < float(n))) return false;
    index = static_cast<int>(r);
    return true;
}

// A known height z (> 0) at the rounded grid position keeps the lower of it and what is there.
void StampPoint(TerrainGrid& grid, float x, float y, float z) {
    // A height of 0 or less could not carry the mark, as its negation is not negative.
    if (!(z > 0.0f)) return;
    const Vec3 g = grid.WorldToGrid(x, y, z);
    int i = 0, j = 0;
    HeightGrid& cells = grid.cells;
    if (!RoundedIndex(g.x, cells.width, i) || !RoundedIndex(g.y, cells.height, j)) return;
    float& cell = cells.At(i, j);
    // With -5 in the cell, z = 3 stores -3 and z = 7 changes nothing.
    if (z < std::fabs(cell)) cell = -z;
}

bool IsSeaName(std::string_view name) {
    return StartsWithNoCase(name, "tocean") || StartsWithNoCase(name, "ocean");
}

// Checks the vertex and material indices as well, so callers may index model.vertices by an
// accepted face without further tests.
bool FaceDrawn(const Model& model, const Face& face) {
    const size_t n = model.vertices.size();
    if (face.v[0] >= n || face.v[1] >= n || face.v[2] >= n) return false;
    if (face.material < 0 || size_t(face.material) >= model.materials.size()) return false;
    return !model.materials[size_t(face.material)].hidden;
}

void StampSea(TerrainGrid& grid, const LevelDatabase& level, const Instance& instance) {
    const Model& model = *instance.model;
    const LevelQuirks& quirks = QuirksOf(level.levelName);
    const bool leaveOut =
        quirks.seaFaceLeftOutRegionIndex >= 0 && instance.regionIndex == quirks.seaFaceLeftOutRegionIndex;
    for (size_t f = 0; f < model.faces.size(); ++f) {
        const Face& face = model.faces[f];
        if (!FaceDrawn(model, face)) continue;
        if (leaveOut && static_cast<int>(f) == quirks.seaFaceLeftOut) continue;
        Vec3 t[3];
        for (int k = 0; k < 3; ++k) {
            t[k] = InstanceTransformPoint(instance, model.vertices[face.v[k]].position);
            // A point at height 4 is stamped as 3; one at 1 or below is no longer above 0, and
            // StampPoint drops it.
            t[k].z -= kSeaLowering;
        }
        RasteriseTriangle(grid, t[0], t[1], t[2]);
    }
}

// A large object is a hill: its box's footprint, at its lowest point, as two triangles.
void StampLargeObject(TerrainGrid& grid, const Instance& instance) {
    const Model& model = *instance.model;
    Vec3 lo{kEmptyBoxExtent, kEmptyBoxExtent, kEmptyBoxExtent};
    Vec3 hi{-kEmptyBoxExtent, -kEmptyBoxExtent, -kEmptyBoxExtent};
    float minZ = kEmptyBoxExtent;
    bool any = false;
    for (const Face& face : model.faces) {
        if (!FaceDrawn(model, face)) continue;
        for (uint32_t index : face.v) {
            const Vec3& p = model.vertices[index].position;
            lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
            hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
            // Taken after the transform, since a rotation can make another vertex the lowest.
            minZ = std::min(minZ, InstanceTransformPoint(instance, p).z);
            any = true;
        }
    }
    // Without a drawn face the box is still inside out, with its lower corner above its upper one.
    if (!any) return;
    Vec3 c[4] = {{lo.x, lo.y, lo.z}, {hi.x, lo.y, 0.0f}, {hi.x, hi.y, hi.z}, {lo.x, hi.y, 0.0f}};
    for (Vec3& corner : c) {
        corner = InstanceTransformPoint(instance, corner);
        corner.z = minZ;
    }
    RasteriseTriangle(grid, c[0], c[1], c[2]);
    RasteriseTriangle(grid, c[0], c[2], c[3]);
}

// One cell of a smoothing pass: an unknown cell becomes the mean of itself and its four
// neighbours (known ones count by their height).
inline void SmoothCell(float* row, const float* below, const float* above, int i, int left, int right) {
    // Known cells are left as they are and anchor the result. An unknown 1 with neighbours -4, -4,
    // 1 and 1 becomes 0.2 * 11 = 2.2, which is positive and so still open to later passes.
    const float v = row[i];
    if (v >= 0.0f)
        row[i] = 0.2f * (std::fabs(v) + std::fabs(row[left]) + std::fabs(row[right]) + std::fabs(below[i]) +
                         std::fabs(above[i]));
}

constexpr int kInterleavedRows = 8;

// Rows j0 .. j0 + rows - 1 of one pass. Each cell reads its left and lower neighbours as already
// smoothed in this pass and its right and upper ones as not yet: the plain row-major order.
// Row r runs two cells behind row r - 1, which keeps exactly those dependencies while giving
// the processor several independent rows to work on at once.
template <int Rows>
void SmoothRows(HeightGrid& g, int j0) {
    const int w = g.width, h = g.height;
    float* rows[Rows];
    const float* below[Rows];
    const float* above[Rows];
    for (int r = 0; r < Rows; ++r) {
        const int j = j0 + r;
        // The rows j0 to j0 + Rows - 1 must all exist. Only the neighbour rows are clamped, so at
        // the grid's lower and upper edge a row serves as its own neighbour.
        rows[r] = &g.values[size_t(j) * size_t(w)];
        below[r] = &g.values[size_t(std::max(j - 1, 0)) * size_t(w)];
        above[r] = &g.values[size_t(std::min(j + 1, h - 1)) * size_t(w)];
    }
    auto step = [&](int t) {
        for (int r = 0; r < Rows; ++r) {
            // At t = 5, row 0 is at cell 5, row 1 at cell 3 and row 2 at cell 1, while row 3 has
            // not begun.
            const int i = t - 2 * r;
            if (i < 0 || i >= w) continue;
            SmoothCell(rows[r], below[r], above[r], i, std::max(i - 1, 0), std::min(i + 1, w - 1));
        }
    };
    const int lag = 2 * (Rows - 1);
    // Start and end of the skewed band cell by cell; the middle without edge checks.
    const int steadyBegin = lag + 1, steadyEnd = w - 1;
    int t = 0;
    for (; t < std::min(steadyBegin, w + lag); ++t) step(t);
    for (; t < steadyEnd; ++t)
        for (int r = 0; r < Rows; ++r) {
            const int i = t - 2 * r;
            SmoothCell(rows[r], below[r], above[r], i, i - 1, i + 1);
        }
    for (; t < w + lag; ++t) step(t);
}

}  // namespace

void HeightGrid::Resize(int w, int h, float value) {
    width = std::max(w, 0);
    height = std::max(h, 0);
    values.assign(size_t(width) * size_t(height), value);
}

void TerrainGrid::Allocate() {
    cells.Resize(kTerrainGridCells, kTerrainGridCells, 0.0f);
}

// The origin is the grid's low corner: it maps to 0, and a point kTerrainGridExtent further on
// maps to the cell count. Height passes through unchanged.
Vec3 TerrainGrid::WorldToGrid(float x, float y, float z) const {
    return {(x - originX) * float(cells.width) / kTerrainGridExtent,
            (y - originY) * float(cells.height) / kTerrainGridExtent, z};
}

// Blends the four cells around the position: between heights 10 and 20, a quarter of the way
// along, it gives 12.5. The index stops at w - 2 so that i + 1 is still a cell; beyond the last
// cell the slope of the last pair is carried on.
float TerrainGrid::GridHeight(float gx, float gy) const {
    const int w = cells.width, h = cells.height;
    if (w < 2 || h < 2) return 0.0f;
    if (!(gx >= 0.0f)) gx = 0.0f;
    if (gx > float(w)) gx = float(w);
    if (!(gy >= 0.0f)) gy = 0.0f;
    if (gy > float(h)) gy = float(h);
    const int i = CellIndex(gx, 0, w - 2);
    const int j = CellIndex(gy, 0, h - 2);
    const float fx = gx - float(i);
    const float fy = gy - float(j);
    return (1.0f - fy) * (fx * cells.At(i + 1, j) + (1.0f - fx) * cells.At(i, j)) +
           fy * (fx * cells.At(i + 1, j + 1) + (1.0f - fx) * cells.At(i, j + 1));
}

float TerrainGrid::TerrainHeightAt(float x, float y) const {
    const Vec3 g = WorldToGrid(x, y);
    return GridHeight(g.x, g.y);
}

// Unlike TerrainHeightAt, this reads the one cell the position falls in, without blending.
float TerrainGrid::CellHeightAt(float x, float y) const {
    if (!Allocated()) return 0.0f;
    const Vec3 g = WorldToGrid(x, y);
    return cells.At(CellIndex(g.x, 0, cells.width - 1), CellIndex(g.y, 0, cells.height - 1));
}

// The slope is the height difference of the two neighbours over the distance 2s between them. The
// index stays within 1 to w - 2 so that both neighbours exist, and a grid too small for that gives
// straight up.
Vec3 TerrainGrid::NormalAt(float gx, float gy) const {
    const int w = cells.width, h = cells.height;
    if (w < 3 || h < 3) return {0.0f, 0.0f, 1.0f};
    const int i = CellIndex(gx, 1, w - 2);
    const int j = CellIndex(gy, 1, h - 2);
    const float s = kTerrainGridExtent / float(w - 1);
    Vec3 n{-(cells.At(i + 1, j) - cells.At(i - 1, j)) / (2.0f * s),
           -(cells.At(i, j + 1) - cells.At(i, j - 1)) / (2.0f * s), 1.0f};
    Normalize(n);
    return n;
}

// Only horizontal distance counts; the camera's height plays no part.
bool TerrainNeedsRegenerating(const TerrainGrid& grid, const Vec3& camera) {
    const Vec3 centre = grid.CentreWorld();
    return std::hypot(camera.x - centre.x, camera.y - centre.y) > kTerrainRegenerateDistance;
}

// The origin has to be set before the fill, because stamping turns world positions into cells with
// it.
void GenerateTerrain(TerrainGrid& grid, const LevelDatabase& level, const Vec3& camera, StatusLine* status) {
    if (!grid.Allocated()) grid.Allocate();
    const float half = kTerrainGridExtent / 2.0f;
    // Cut towards zero: a camera that is not finite puts the grid at the world's origin.
    grid.originX = (std::isfinite(camera.x) ? std::trunc(camera.x) : 0.0f) - half;
    grid.originY = (std::isfinite(camera.y) ? std::trunc(camera.y) : 0.0f) - half;
    FillTerrainGrid(grid, level, status);
}

// Without a fill the grid stays flat at 0. The generation count rises either way, as Generate
// raises it itself.
void LevelTerrain::Start(const LevelDatabase& level, const Vec3& camera, StatusLine* status, bool fill) {
    grid_.Allocate();
    exists_ = true;
    if (fill)
        Generate(level, camera, status);
    else
        ++generations_;
}

void LevelTerrain::Generate(const LevelDatabase& level, const Vec3& camera, StatusLine* status) {
    if (status) status->Flash("Generating terrain...");
    GenerateTerrain(grid_, level, camera, status);
    ++generations_;
    if (status) status->Flash("");
}

bool LevelTerrain::FollowCamera(const LevelDatabase& level, const Vec3& camera, StatusLine* status) {
    if (!TerrainNeedsRegenerating(grid_, camera)) return false;
    Generate(level, camera, status);
    return true;
}

void FillTerrainGrid(TerrainGrid& grid, const LevelDatabase& level, StatusLine* status) {
    HeightGrid& cells = grid.cells;
    std::fill(cells.values.begin(), cells.values.end(), kEmptyCell);

    DebugPrintf("\nSetting instance positions");
    const TerrainRect& area = level.TerrainArea;
    const int n = static_cast<int>(level.instances.size());
    int k = 0;
    for (const std::unique_ptr<Instance>& instance : level.instances) {
        if (status && k % kStatusEvery == 0) {
            char text[80];
            std::snprintf(text, sizeof text, "Setting instance positions... (%d of %d)", k, n);
            status->Flash(text);
        }
        ++k;
        const Vec3& p = instance->position;
        // The instance's position alone decides, borders included; one that stands outside is
        // skipped even if its shape reaches in.
        if (p.x >= area.minX && p.x <= area.maxX && p.y >= area.minY && p.y <= area.maxY)
            StampInstance(grid, level, *instance);
    }

    // Outside the terrain area lies a floor just above 0, whatever was stamped there.
    const Vec3 lo = grid.WorldToGrid(area.minX, area.minY);
    const Vec3 hi = grid.WorldToGrid(area.maxX, area.maxY);
    for (int j = 0; j < cells.height; ++j) {
        const bool rowOutside = float(j) < lo.y || float(j) > hi.y;
        // Stored negated, the floor counts as known: interpolation keeps it and draws nearby gaps
        // towards it.
        for (int i = 0; i < cells.width; ++i)
            if (rowOutside || float(i) < lo.x || float(i) > hi.x) cells.At(i, j) = -kTerrainFloor;
    }

    DebugPrintf("\nInterpolating");
    if (status) status->Flash("Interpolating terrain...");
    Interpolate(cells, grid.levels, 0);
    for (float& v : cells.values) v = std::fabs(v);
}

// An accepted instance first stamps the bottom of its world box at its position. Seas and large
// objects then cover an area as well, and a sea name decides before the size does.
void StampInstance(TerrainGrid& grid, const LevelDatabase& level, const Instance& instance) {
    if (instance.ExcludeFromTerrain || instance.NonVisual || !instance.model) return;
    const Model& model = *instance.model;
    if (IsOccluder(model)) return;
    StampPoint(grid, instance.position.x, instance.position.y, instance.worldBoxMin.z);
    if (IsSeaName(instance.name))
        StampSea(grid, level, instance);
    else if (instance.scale > kStampingScale && !model.alphaTextured)
        StampLargeObject(grid, instance);
}

// Samples points t0 + s * d2 + t * d1 with s + t up to about 1 and stamps each one, so overlapping
// triangles leave the lowest height in a cell.
void RasteriseTriangle(TerrainGrid& grid, const Vec3& t0, const Vec3& t1, const Vec3& t2) {
    const Vec3 d1 = t1 - t0;
    const Vec3 d2 = t2 - t0;
    Vec3 q{d2.x, d2.y, 0.0f};
    Vec3 p{-d1.y, d1.x, 0.0f};
    // Without a horizontal extent there is no spread across the triangle to sample.
    const float across = Normalize(q) && Normalize(p) ? std::fabs(Dot(q, p)) : 0.0f;
    const float stepsT = Length(d1) * kRasterDensity + 1.0f;
    const float stepsS = Length(d2) * across * kRasterDensity + 1.0f;
    // Written negated so that NaN is left out too, and placed before the casts to int.
    if (!(stepsT < kMaxRasterSteps && stepsS < kMaxRasterSteps)) {
        DebugPrintf("\nterrain: a triangle too large to rasterise was left out");
        return;
    }
    // The + 1 above makes both counts at least 1, so the divisions below are sound even for a side
    // of no length.
    const int nT = static_cast<int>(stepsT);
    const int nS = static_cast<int>(stepsS);
    for (int ks = 0;; ++ks) {
        const float s = float(ks) / float(nS);
        if (!(s <= 1.001f)) break;
        const float m = (1.0f - s) * 1.001f;
        for (int kt = 0;; ++kt) {
            const float t = float(kt) / float(nT);
            // The first sample of a row is taken regardless of m, so the row at s = 1 still stamps
            // the corner t2. The factor 1.001 keeps rounding from losing the samples on the far
            // edge.
            if (kt > 0 && !(t <= m)) break;
            const Vec3 point = t0 + s * d2 + t * d1;
            StampPoint(grid, point.x, point.y, point.z);
        }
    }
}

// Copies known heights into a grid of a quarter the size, lets the recursion fill that grid's
// gaps, then gives unknown cells here the height of their coarse cell and smooths the blocks away.
// The recursion ends at a grid under 4 cells a side or when the levels run out.
void Interpolate(HeightGrid& g, std::array<HeightGrid, kTerrainLevels>& levels, int level) {
    if (g.width < 4 || g.height < 4 || level < 0 || level >= kTerrainLevels) return;
    HeightGrid& coarse = levels[size_t(level)];
    coarse.Resize(g.width / 4, g.height / 4, kCoarseEmpty);
    const int cw = coarse.width, ch = coarse.height;
    for (int j = 0; j < g.height; ++j) {
        // A size that 4 does not divide leaves cells over, which join the last block: of 10 cells,
        // 8 and 9 go to coarse cell 1.
        const int cj = std::min(j / 4, ch - 1);
        for (int i = 0; i < g.width; ++i) {
            const float v = g.At(i, j);
            // When a block holds several known heights, the last one in row order stands for it.
            if (v < 0.0f) coarse.At(std::min(i / 4, cw - 1), cj) = v;
        }
    }
    Interpolate(coarse, levels, level + 1);
    for (int j = 0; j < g.height; ++j) {
        const int cj = std::min(j / 4, ch - 1);
        for (int i = 0; i < g.width; ++i) {
            float& v = g.At(i, j);
            // Written as a positive number, the cell stays unknown, so the smoothing below may
            // still change it.
            if (v >= 0.0f) v = std::fabs(coarse.At(std::min(i / 4, cw - 1), cj));
        }
    }
    for (int pass = 0; pass < kTerrainSmoothingPasses; ++pass) SmoothUnknownCells(g);
}

// Takes rows upwards in groups of 8 and the rest singly, so 20 rows make two groups and four
// single rows. The result is that of one plain pass, as the order of dependencies is the same.
void SmoothUnknownCells(HeightGrid& g) {
    if (g.width <= 0 || g.height <= 0) return;
    int j0 = 0;
    for (; j0 + kInterleavedRows <= g.height; j0 += kInterleavedRows) SmoothRows<kInterleavedRows>(g, j0);
    for (; j0 < g.height; ++j0) SmoothRows<1>(g, j0);
}

}  // namespace korvex
