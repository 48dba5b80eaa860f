#pragma once
// The derived ground: the level files hold no height field, so one is made around the camera
// from the lowest points of the objects that stand on the ground, the surfaces of sea objects
// and a floor outside the terrain objects' area, and interpolated across the gaps. Plain data
// and computation, held for the session by LevelTerrain.

#include <array>
#include <vector>

#include "math/Vec3.h"

namespace korvex {

struct LevelDatabase;
struct Instance;
class StatusLine;

constexpr int kTerrainGridCells = 1024;        // per side
constexpr float kTerrainGridExtent = 2048.0f;  // world units per side
constexpr int kTerrainLevels = 8;              // coarse interpolation grids
constexpr int kTerrainSmoothingPasses = 8;
// The grid is made again once the camera is farther than this from its centre.
constexpr float kTerrainRegenerateDistance = 0.3f * kTerrainGridExtent;
// Height of the ground outside the terrain area.
constexpr float kTerrainFloor = 0.001f;

// A row-major grid of heights (cell (i, j) at i + j * width, i along x, j along y).
struct HeightGrid {
    int width = 0;
    int height = 0;
    std::vector<float> values;

    void Resize(int w, int h, float value);
    float& At(int i, int j) { return values[size_t(i) + size_t(j) * size_t(width)]; }
    float At(int i, int j) const { return values[size_t(i) + size_t(j) * size_t(width)]; }
};

// While the grid is filled, a negative value -z is a known height z and a value of 0 or more
// is not known yet; afterwards every value is a height.
struct TerrainGrid {
    HeightGrid cells;
    float originX = 0.0f;  // world position of grid coordinate (0, 0)
    float originY = 0.0f;
    std::array<HeightGrid, kTerrainLevels> levels;  // reused from one generation to the next

    bool Allocated() const { return !cells.values.empty(); }
    // Replaces an earlier grid by one of kTerrainGridCells per side, all heights 0.
    void Allocate();

    Vec3 WorldToGrid(float x, float y, float z = 0.0f) const;
    // Bilinear height at grid coordinates; beyond the last cell the last two samples are
    // extrapolated, so every point past the upper edge gets the same height.
    float GridHeight(float gx, float gy) const;
    float TerrainHeightAt(float x, float y) const;
    // The value of the cell under the point, without interpolation (for the level-of-detail
    // decisions, which sample a lot).
    float CellHeightAt(float x, float y) const;
    // The unit surface normal at grid coordinates (for lighting).
    Vec3 NormalAt(float gx, float gy) const;
    Vec3 CentreWorld() const {
        return {originX + kTerrainGridExtent / 2.0f, originY + kTerrainGridExtent / 2.0f, 0.0f};
    }
};

// True when the camera is far enough from the grid's centre that the grid must be made again.
bool TerrainNeedsRegenerating(const TerrainGrid& grid, const Vec3& camera);

// The level's height field, the one every part asks: the renderer draws it, walking mode, the
// move tools and the command-line tool take their heights from it. It is made for a level when
// the viewer shows the level (or when first asked, without a viewer), made again around the
// camera when the camera leaves its middle or the user asks for it, and given up when the level
// closes; its memory is kept for the next level.
class LevelTerrain {
public:
    // The level is shown: a grid of heights 0 where the last one lay, filled around the camera
    // when fill is set. The status line (when given) shows the progress.
    void Start(const LevelDatabase& level, const Vec3& camera, StatusLine* status, bool fill);
    // The level closes: no heights until the next start.
    void Stop() { exists_ = false; }
    bool Exists() const { return exists_; }

    // Fills the grid again around the camera.
    void Generate(const LevelDatabase& level, const Vec3& camera, StatusLine* status);
    // The same when the camera has gone too far from the grid's centre; true when it had.
    bool FollowCamera(const LevelDatabase& level, const Vec3& camera, StatusLine* status);

    float TerrainHeightAt(float x, float y) const { return grid_.TerrainHeightAt(x, y); }
    const TerrainGrid& Grid() const { return grid_; }
    // Counts the grids made, so that what was made from the heights knows when they changed.
    int Generations() const { return generations_; }

private:
    TerrainGrid grid_;
    bool exists_ = false;
    int generations_ = 0;
};

// Centres the grid on the camera (its x and y cut towards zero) and fills it. The status line
// (when given) shows the progress.
void GenerateTerrain(TerrainGrid& grid, const LevelDatabase& level, const Vec3& camera, StatusLine* status);
// Fills the allocated grid at its current origin.
void FillTerrainGrid(TerrainGrid& grid, const LevelDatabase& level, StatusLine* status);
// Writes what one instance contributes to the grid under filling (nothing for excluded ones).
void StampInstance(TerrainGrid& grid, const LevelDatabase& level, const Instance& instance);
// Writes the known heights of a world triangle into the grid under filling.
void RasteriseTriangle(TerrainGrid& grid, const Vec3& t0, const Vec3& t1, const Vec3& t2);
// Fills the unknown cells of g from the coarse grids levels[level], levels[level + 1], ...
void Interpolate(HeightGrid& g, std::array<HeightGrid, kTerrainLevels>& levels, int level);
// One in-place row-major smoothing pass over the unknown cells of g.
void SmoothUnknownCells(HeightGrid& g);

}  // namespace korvex
