/*
 * Builds a complete synthetic level in memory and writes it as four files (.grf, .scn, .pid and
 * .swp). A single builder gathers textures, object blocks, placements and value groups in the
 * order textures, terrain, set pieces, props, bulk content. Objects look up textures by name, so
 * the textures must come first, and the bulk step fills whatever the earlier steps left below the
 * target counts. The blocks refer to one another by handle, so they are created empty and filled
 * once their contents are known; the value table and the region come last. Random choices come
 * from a single seeded generator, so adding, dropping or moving a draw changes what follows it.
 */
#include "testdata/DemoLevel.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <iterator>
#include <map>
#include <optional>
#include <system_error>

#include "formats/FileIo.h"
#include "testdata/LevelWriter.h"

namespace korvex {

namespace {

using writer::Float3;
using writer::Rgb;
using V = writer::ValueNodeDesc;

// Handles in the game's files carry bit 31; the demo's do too, so readers meet flagged handles.
constexpr uint32_t kHandleFlags = writer::kAddedFlag;
constexpr uint32_t kRegionType = 1;
constexpr uint32_t kValueTableType = 2;
constexpr uint32_t kGeometryType = 5;
constexpr uint32_t kMappingType = 6;
constexpr uint32_t kMaterialType = 7;
// MakeScene counts up from this value, giving consecutive types to its blocks in the order of its
// name list.
constexpr uint32_t kSceneType = 0x21;
constexpr float kPi = 3.14159265358979f;

// splitmix64: small, fast and the same on every platform.
class Rng {
public:
    // The added constant gives seed 0 a state other than zero. Multiplying by a large odd constant
    // sets neighbouring seeds such as 1 and 2 far apart.
    explicit Rng(uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 0x2545F4914F6CDD1Dull) {}
    uint32_t Next() {
        // The state advances by a fixed step and only the local copy is mixed, so the sequence
        // depends on nothing but the seed and the number of draws made so far.
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return static_cast<uint32_t>((z ^ (z >> 31)) >> 32);
    }
    // Dropping 8 of the 32 bits leaves 24, which a float holds exactly. The largest result is
    // 16777215 / 16777216, so 1 is never returned.
    float Unit() { return static_cast<float>(Next() >> 8) * (1.0f / 16777216.0f); }
    float Range(float lo, float hi) { return lo + (hi - lo) * Unit(); }
    // Both ends are included: Int(-25, 25) takes the remainder by 51 and gives -25 to 25. hi must
    // not be below lo; with hi = lo - 1 the divisor would be zero.
    int Int(int lo, int hi) { return lo + static_cast<int>(Next() % static_cast<uint32_t>(hi - lo + 1)); }

private:
    uint64_t state_;
};

Float3 Add(Float3 a, Float3 b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
Float3 Sub(Float3 a, Float3 b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
Float3 Mul(Float3 a, float s) {
    return {a.x * s, a.y * s, a.z * s};
}
Float3 Cross(Float3 a, Float3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
// A vector of almost no length gives straight up instead of dividing by zero, so a degenerate
// polygon still gets a unit normal.
Float3 Norm(Float3 v) {
    float l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return l > 1e-12f ? Mul(v, 1.0f / l) : Float3{0, 0, 1};
}
// A point given in an object's frame (turned by yaw about z) placed in the world.
Float3 Local(Float3 base, float yaw, Float3 p) {
    // The turn is counter-clockwise seen from above: with yaw of a quarter turn, p = (1, 0, 0)
    // lands at base + (0, 1, 0). Scale is not applied, so parts placed this way fit a base object
    // placed at scale 1.
    float c = std::cos(yaw), s = std::sin(yaw);
    return {base.x + c * p.x - s * p.y, base.y + s * p.x + c * p.y, base.z + p.z};
}

std::string Numbered(const std::string& stem, int n) {
    char buf[16];
    // Two digits are a minimum: 3 gives "-03" and 100 gives "-100". The buffer has room for the
    // longest int.
    std::snprintf(buf, sizeof buf, "-%02d", n);
    return stem + buf;
}

// ---------------------------------------------------------------------------------------------
// Meshes: polygons over vertex records, as the type-2 geometry stores them; type 1 is derived.

struct Mesh {
    // Corners are vertex indices, counter-clockwise seen from the front. The material is an index
    // into the list handed to AddObject with this mesh, not a texture index.
    struct Polygon {
        std::vector<uint32_t> corners;
        uint32_t material = 0;
    };
    std::vector<Float3> positions;
    std::vector<writer::Vertex2Desc> vertices;
    std::vector<Polygon> polygons;

    // Adds one position per vertex, even where two vertices coincide, so a vertex and its position
    // have the same index. The type-1 path in AddObject relies on faces being able to use vertex
    // indices directly.
    uint32_t Vertex(Float3 p, Float3 n, float u, float v) {
        positions.push_back(p);
        writer::Vertex2Desc vd;
        vd.position = static_cast<uint32_t>(positions.size() - 1);
        vd.normal = n;
        vd.u = u;
        vd.v = v;
        vertices.push_back(vd);
        return static_cast<uint32_t>(vertices.size() - 1);
    }
    void Poly(std::vector<uint32_t> corners, uint32_t material) {
        polygons.push_back({std::move(corners), material});
    }
    // A flat polygon with its own vertices; the normal follows the counter-clockwise winding.
    void Flat(const std::vector<Float3>& pts, const std::vector<std::array<float, 2>>& uvs,
              uint32_t material) {
        // The normal comes from the first three points alone, so there must be at least three,
        // they must not lie on one line, and the rest should lie in their plane. uvs needs an
        // entry for each point.
        Float3 n = Norm(Cross(Sub(pts[1], pts[0]), Sub(pts[2], pts[0])));
        std::vector<uint32_t> c;
        for (size_t i = 0; i < pts.size(); ++i) c.push_back(Vertex(pts[i], n, uvs[i][0], uvs[i][1]));
        Poly(std::move(c), material);
    }
    // u runs from a to b and v from b to c, so uScale belongs to the side ab and vScale to the
    // side bc. Callers that scale by length must pass the two in that order.
    void Quad(Float3 a, Float3 b, Float3 c, Float3 d, float uScale, float vScale, uint32_t material) {
        Flat({a, b, c, d}, {{{0, 0}}, {{uScale, 0}}, {{uScale, vScale}}, {{0, vScale}}}, material);
    }
    // Counts what a fan over each polygon yields: a quad gives 2, an octagon 6. AddObject splits
    // polygons in the same way for type 1, so the statistics mean the same for both geometry
    // types.
    size_t Triangles() const {
        size_t t = 0;
        for (const Polygon& p : polygons)
            if (p.corners.size() >= 3) t += p.corners.size() - 2;
        return t;
    }
};

// uvPerUnit 0 maps every face onto the whole image.
void AddBox(Mesh& m, Float3 lo, Float3 hi, uint32_t mat, float uvPerUnit = 0) {
    // Twelve triangles in six quads, each wound to face outwards, with lo below hi on each axis.
    // MakeStress divides its triangle budget by this 12.
    float dx = hi.x - lo.x, dy = hi.y - lo.y, dz = hi.z - lo.z;
    auto s = [&](float d) { return uvPerUnit > 0 ? d * uvPerUnit : 1.0f; };
    // The bottom face runs along y first so that it faces down; that is why its scales are s(dy),
    // s(dx) and not the other way round as on the top.
    m.Quad({lo.x, lo.y, lo.z}, {lo.x, hi.y, lo.z}, {hi.x, hi.y, lo.z}, {hi.x, lo.y, lo.z}, s(dy), s(dx), mat);
    m.Quad({lo.x, lo.y, hi.z}, {hi.x, lo.y, hi.z}, {hi.x, hi.y, hi.z}, {lo.x, hi.y, hi.z}, s(dx), s(dy), mat);
    m.Quad({lo.x, lo.y, lo.z}, {hi.x, lo.y, lo.z}, {hi.x, lo.y, hi.z}, {lo.x, lo.y, hi.z}, s(dx), s(dz), mat);
    m.Quad({hi.x, hi.y, lo.z}, {lo.x, hi.y, lo.z}, {lo.x, hi.y, hi.z}, {hi.x, hi.y, hi.z}, s(dx), s(dz), mat);
    m.Quad({lo.x, hi.y, lo.z}, {lo.x, lo.y, lo.z}, {lo.x, lo.y, hi.z}, {lo.x, hi.y, hi.z}, s(dy), s(dz), mat);
    m.Quad({hi.x, lo.y, lo.z}, {hi.x, hi.y, lo.z}, {hi.x, hi.y, hi.z}, {hi.x, lo.y, hi.z}, s(dy), s(dz), mat);
}

// A (possibly tapering) prism around a vertical axis, with flat polygon caps of `sides` corners.
void AddPrism(Mesh& m, Float3 base, float r0, float r1, float height, int sides, uint32_t mat,
              bool caps = true, float uRepeat = 1, float vRepeat = 1) {
    // Rise of the side normal for a tapering prism: radii 1.4 and 1.0 over height 1.2 give 0.33,
    // so the normals lean upwards. Equal radii give 0, and the max keeps a zero height from
    // dividing by zero.
    float slope = (r0 - r1) / std::max(height, 1e-6f);
    std::vector<uint32_t> bottom, top;
    // The loop makes sides + 1 columns: the last lies on the first but has u = uRepeat. With a
    // shared seam column, the last face would run its texture backwards across the whole image.
    for (int i = 0; i <= sides; ++i) {
        float a = 2 * kPi * static_cast<float>(i) / static_cast<float>(sides);
        float c = std::cos(a), s = std::sin(a);
        Float3 n = Norm({c, s, slope});
        float u = uRepeat * static_cast<float>(i) / static_cast<float>(sides);
        bottom.push_back(m.Vertex({base.x + r0 * c, base.y + r0 * s, base.z}, n, u, 0));
        top.push_back(m.Vertex({base.x + r1 * c, base.y + r1 * s, base.z + height}, n, u, vRepeat));
    }
    for (int i = 0; i < sides; ++i) m.Poly({bottom[i], bottom[i + 1], top[i + 1], top[i]}, mat);
    // With both caps the prism has 4 * sides - 4 triangles: 2 * sides around it and sides - 2 in
    // each cap. MakeStress inverts this to choose the sides of its pillars.
    if (!caps) return;
    std::vector<Float3> topPts, bottomPts;
    std::vector<std::array<float, 2>> topUv, bottomUv;
    for (int i = 0; i < sides; ++i) {
        float a = 2 * kPi * static_cast<float>(i) / static_cast<float>(sides);
        float c = std::cos(a), s = std::sin(a);
        topPts.push_back({base.x + r1 * c, base.y + r1 * s, base.z + height});
        topUv.push_back({{0.5f + 0.5f * c, 0.5f + 0.5f * s}});
        // The lower cap walks the circle the other way, so its winding, and with it the normal
        // from Flat, points down.
        float ab = -a;
        bottomPts.push_back({base.x + r0 * std::cos(ab), base.y + r0 * std::sin(ab), base.z});
        bottomUv.push_back({{0.5f + 0.5f * std::cos(ab), 0.5f + 0.5f * std::sin(ab)}});
    }
    // A radius near zero would collapse the cap to a point, so that cap is left out and the prism
    // closes into a tip.
    if (r1 > 1e-4f) m.Flat(topPts, topUv, mat);
    if (r0 > 1e-4f) m.Flat(bottomPts, bottomUv, mat);
}

void AddCone(Mesh& m, Float3 base, float radius, float height, int sides, uint32_t mat) {
    Float3 apex{base.x, base.y, base.z + height};
    std::vector<Float3> ring;
    for (int i = 0; i < sides; ++i) {
        float a = 2 * kPi * static_cast<float>(i) / static_cast<float>(sides);
        ring.push_back({base.x + radius * std::cos(a), base.y + radius * std::sin(a), base.z});
    }
    for (int i = 0; i < sides; ++i) {
        const Float3& p = ring[i];
        const Float3& q = ring[(i + 1) % sides];
        // The facets are flat shaded with vertices of their own, unlike the smooth sides of
        // AddPrism. Together with the base this makes 2 * sides - 2 triangles.
        m.Flat({p, q, apex}, {{{0, 0}}, {{1, 0}}, {{0.5f, 1}}}, mat);
    }
    // The ring taken backwards turns the base cap downwards.
    std::vector<Float3> cap(ring.rbegin(), ring.rend());
    std::vector<std::array<float, 2>> uv;
    for (const Float3& p : cap)
        uv.push_back({{0.5f + 0.5f * (p.x - base.x) / radius, 0.5f + 0.5f * (p.y - base.y) / radius}});
    m.Flat(cap, uv, mat);
}

// Latitude-longitude ellipsoid; bumpiness > 0 roughens the radius (rocks).
void AddEllipsoid(Mesh& m, Float3 c, Float3 r, int seg, int rings, uint32_t mat, float bumpiness = 0,
                  uint32_t bumpSeed = 0) {
    // The factor for a vertex of a rough ellipsoid lies within 1 plus or minus half of bumpiness:
    // 0.35 gives 0.825 to 1.175. The poles stay at 1 because their seg + 1 coincident vertices
    // would otherwise drift apart, and i % seg gives the two seam columns the same factor so that
    // the surface stays closed.
    auto rough = [&](int j, int i) {
        if (bumpiness <= 0 || j == 0 || j == rings) return 1.0f;
        uint32_t h = static_cast<uint32_t>(j * 7919 + (i % seg) * 104729) ^ (bumpSeed * 2654435761u);
        h ^= h >> 15;
        h *= 2246822519u;
        h ^= h >> 13;
        return 1.0f + bumpiness * (static_cast<float>(h & 0xFFFF) / 65535.0f - 0.5f);
    };
    // Rows run from the top pole (j = 0) to the bottom one, with seg + 1 vertices per row so that
    // u can reach 1 at the seam.
    std::vector<std::vector<uint32_t>> grid(rings + 1);
    for (int j = 0; j <= rings; ++j) {
        float phi = kPi * static_cast<float>(j) / static_cast<float>(rings);
        for (int i = 0; i <= seg; ++i) {
            float th = 2 * kPi * static_cast<float>(i) / static_cast<float>(seg);
            Float3 d{std::sin(phi) * std::cos(th), std::sin(phi) * std::sin(th), std::cos(phi)};
            float k = rough(j, i);
            Float3 p{c.x + r.x * d.x * k, c.y + r.y * d.y * k, c.z + r.z * d.z * k};
            // The normal is that of the smooth ellipsoid, so roughness moves the surface but not
            // the shading. The radii are divisors here and must not be zero.
            Float3 n = Norm({d.x / r.x, d.y / r.y, d.z / r.z});
            grid[j].push_back(m.Vertex(p, n, static_cast<float>(i) / static_cast<float>(seg),
                                       1.0f - static_cast<float>(j) / static_cast<float>(rings)));
        }
    }
    for (int j = 0; j < rings; ++j)
        for (int i = 0; i < seg; ++i) {
            uint32_t a = grid[j][i], b = grid[j + 1][i], cc = grid[j + 1][i + 1], d = grid[j][i + 1];
            // The quads touching a pole have two corners in the same place, so they become
            // triangles. That gives 2 * seg * (rings - 1) triangles in all, and rings must be at
            // least 2 for both poles to close.
            if (j == 0)
                m.Poly({a, b, cc}, mat);
            else if (j == rings - 1)
                m.Poly({a, b, d}, mat);
            else
                m.Poly({a, b, cc, d}, mat);
        }
}

void AddOctahedron(Mesh& m, Float3 c, float r, float h, uint32_t mat) {
    Float3 top{c.x, c.y, c.z + h}, bottom{c.x, c.y, c.z - h};
    Float3 ring[4] = {{c.x + r, c.y, c.z}, {c.x, c.y + r, c.z}, {c.x - r, c.y, c.z}, {c.x, c.y - r, c.z}};
    for (int i = 0; i < 4; ++i) {
        const Float3& p = ring[i];
        const Float3& q = ring[(i + 1) % 4];
        // The upper face takes the ring edge as p, q and the lower one as q, p, so that both face
        // outwards. Eight triangles in all.
        m.Flat({p, q, top}, {{{0, 0}}, {{1, 0}}, {{0.5f, 1}}}, mat);
        m.Flat({q, p, bottom}, {{{0, 0}}, {{1, 0}}, {{0.5f, 1}}}, mat);
    }
}

// Flat grid in the z = 0 plane centred on the origin, with shared vertices.
void AddGrid(Mesh& m, float size, int n, float uvPerUnit, uint32_t mat, float z = 0) {
    // Vertices are stored row by row, n + 1 to a row, which the id lambda below relies on. The
    // texture coordinates start at 0 in the corner of lowest x and y, not at the centre.
    std::vector<uint32_t> ids;
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i) {
            float x = -size / 2 + size * static_cast<float>(i) / static_cast<float>(n);
            float y = -size / 2 + size * static_cast<float>(j) / static_cast<float>(n);
            ids.push_back(
                m.Vertex({x, y, z}, {0, 0, 1}, (x + size / 2) * uvPerUnit, (y + size / 2) * uvPerUnit));
        }
    auto id = [&](int i, int j) { return ids[static_cast<size_t>(j * (n + 1) + i)]; };
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) m.Poly({id(i, j), id(i + 1, j), id(i + 1, j + 1), id(i, j + 1)}, mat);
}

// Vertical quads crossing at the origin, seen from both sides (bushes, smoke).
void AddCrossedPlanes(Mesh& m, float width, float height, int planes, uint32_t mat, float z0 = 0) {
    for (int k = 0; k < planes; ++k) {
        // The planes are spread over half a turn, since each already reaches to both sides of the
        // axis: three planes stand at 0, 60 and 120 degrees.
        float a = kPi * static_cast<float>(k) / static_cast<float>(planes);
        float dx = std::cos(a) * width / 2, dy = std::sin(a) * width / 2;
        Float3 p0{-dx, -dy, z0}, p1{dx, dy, z0}, p2{dx, dy, z0 + height}, p3{-dx, -dy, z0 + height};
        // Two quads of opposite winding make a plane visible from both sides with back faces
        // culled, at a cost of 4 triangles per plane.
        m.Quad(p0, p1, p2, p3, 1, 1, mat);
        m.Quad(p1, p0, p3, p2, 1, 1, mat);
    }
}

// A flat regular polygon facing up.
void AddDisc(Mesh& m, Float3 c, float r, int corners, uint32_t mat) {
    std::vector<Float3> pts;
    std::vector<std::array<float, 2>> uv;
    for (int i = 0; i < corners; ++i) {
        float a = 2 * kPi * static_cast<float>(i) / static_cast<float>(corners);
        pts.push_back({c.x + r * std::cos(a), c.y + r * std::sin(a), c.z});
        uv.push_back({{0.5f + 0.5f * std::cos(a), 0.5f + 0.5f * std::sin(a)}});
    }
    m.Flat(pts, uv, mat);
}

// A strip of quads of the given width along a polyline, facing up.
void AddStrip(Mesh& m, const std::vector<Float3>& line, float width, uint32_t mat, float z) {
    // Distance covered so far, in world units. It carries v on from one segment to the next so
    // that the texture does not restart at each bend.
    float along = 0;
    for (size_t i = 0; i + 1 < line.size(); ++i) {
        Float3 a = line[i], b = line[i + 1];
        Float3 d = Norm({b.x - a.x, b.y - a.y, 0});
        // Points to the left of the direction of travel, half the width long. p0 and p3 are
        // therefore the right edge and p1 and p2 the left, and the order p0, p3, p2, p1 faces up.
        Float3 side{-d.y * width / 2, d.x * width / 2, 0};
        float len = std::hypot(b.x - a.x, b.y - a.y);
        Float3 p0{a.x - side.x, a.y - side.y, z}, p1{a.x + side.x, a.y + side.y, z};
        Float3 p2{b.x + side.x, b.y + side.y, z}, p3{b.x - side.x, b.y - side.y, z};
        // Dividing by the width keeps the texture undistorted, as u covers the width once. A strip
        // 5 wide with a segment of 12 moves v on by 2.4. The heights of the line's points are
        // ignored in favour of z.
        float v0 = along / width, v1 = (along + len) / width;
        m.Flat({p0, p3, p2, p1}, {{{0, v0}}, {{0, v1}}, {{1, v1}}, {{1, v0}}}, mat);
        along += len;
    }
}

// ---------------------------------------------------------------------------------------------
// Textures: procedural palette images.

enum class Look {
    Grass,
    Sand,
    Dirt,
    Flowers,
    Bark,
    Leaves,
    Rock,
    Wood,
    Metal,
    Roof,
    Wall,
    Water,
    Clouds,
    Skin,
    Marble,
    Plain,
    Glow
};

// What AddTexture needs to paint one image and give it its key. The three colours become the
// palette ramp; the pattern picks positions on that ramp.
struct TextureRecipe {
    std::string name, opacity, bump;  // material name texts A, B and C
    Look look = Look::Plain;
    uint32_t width = 64, height = 64, bits = 8;
    // Without transparent, PaintImage keeps the pattern's values but ignores its holes. That is
    // how Foliage gets a solid image from the same look as Leaves.
    bool transparent = false, hasBump = false, hidden = false;
    bool keyByOpacity = false;  // key from name + opacity name instead of name + bump name
    bool builtInPalette = false;
    float keyDiffuse = 1.0f;
    // Number of smaller versions stored behind the full image. Code that finds an image by
    // counting back from the end of the list depends on it.
    int copies = 2;
    Rgb dark, mid, light;
    uint32_t seed = 0;
};

class Painter {
public:
    explicit Painter(uint32_t seed) : seed_(seed) {}
    // A value in [0, 1) that depends only on the cell and the seed, so a pattern can ask for the
    // same cell repeatedly and get the same answer. Negative coordinates wrap in the unsigned
    // conversion.
    float Hash(int x, int y) const {
        uint32_t h = static_cast<uint32_t>(x) * 374761393u + static_cast<uint32_t>(y) * 668265263u +
                     seed_ * 2246822519u;
        h = (h ^ (h >> 13)) * 1274126177u;
        return static_cast<float>((h ^ (h >> 16)) & 0xFFFFFF) / 16777216.0f;
    }
    // Value noise that tiles with the given lattice period.
    float Noise(float x, float y, int period) const {
        int xi = static_cast<int>(std::floor(x)), yi = static_cast<int>(std::floor(y));
        float fx = x - static_cast<float>(xi), fy = y - static_cast<float>(yi);
        // Wraps lattice indices into 0 to p - 1, negative ones included: with period 8, 8 becomes
        // 0 and -1 becomes 7. The two edges of an image thus share lattice values and meet without
        // a step.
        auto w = [](int v, int p) { return ((v % p) + p) % p; };
        float a = Hash(w(xi, period), w(yi, period)), b = Hash(w(xi + 1, period), w(yi, period));
        float c = Hash(w(xi, period), w(yi + 1, period)), d = Hash(w(xi + 1, period), w(yi + 1, period));
        // Smooth weights with zero slope at the lattice points, so that the lattice does not show
        // as creases.
        fx = fx * fx * (3 - 2 * fx);
        fy = fy * fy * (3 - 2 * fy);
        return (a + (b - a) * fx) + ((c + (d - c) * fx) - (a + (b - a) * fx)) * fy;
    }
    float Fbm(float u, float v, int period, int octaves) const {
        float sum = 0, amp = 0.5f, norm = 0;
        for (int o = 0; o < octaves; ++o) {
            // Each octave doubles the frequency and the wrap period together, so they all close at
            // u = 1 and v = 1 and the sum tiles. Dividing by the summed weights keeps the result
            // within 0 to 1 whatever the number of octaves.
            sum += amp * Noise(u * static_cast<float>(period), v * static_cast<float>(period), period);
            norm += amp;
            amp *= 0.5f;
            period *= 2;
        }
        return sum / norm;
    }

private:
    uint32_t seed_;
};

float Frac(float x) {
    return x - std::floor(x);
}
float Clamp01(float x) {
    return std::min(1.0f, std::max(0.0f, x));
}

// Pattern value in [0, 1] at (u, v) and whether the texel is opaque.
std::pair<float, bool> Pattern(Look look, const Painter& p, float u, float v) {
    switch (look) {
        case Look::Grass:
            return {Clamp01(0.75f * p.Fbm(u, v, 8, 4) + 0.25f * p.Hash(int(u * 512), int(v * 512))), true};
        case Look::Sand:
            return {Clamp01(0.6f * p.Fbm(u, v, 16, 3) + 0.4f * p.Hash(int(u * 256), int(v * 256))), true};
        case Look::Dirt: {
            float n = p.Fbm(u, v, 4, 4);
            // The opaque band is centred on u = 0.5 and its half width follows the noise, from
            // 0.17 at n = 0 to 0.47 at n = 1. AddStrip runs u across the path, so this gives
            // ragged edges that stay within the strip.
            bool opaque = std::fabs(u - 0.5f) < 0.32f + 0.3f * (n - 0.5f);
            return {p.Fbm(u, v, 16, 3), opaque};
        }
        case Look::Flowers: {
            int cx = int(u * 8), cy = int(v * 8);
            // The centre of a dot lies between 0.25 and 0.75 of its cell and the radius is 0.2, so
            // dots are not cut off at cell borders. About six cells in ten get one.
            float ox = 0.25f + 0.5f * p.Hash(cx, cy + 99), oy = 0.25f + 0.5f * p.Hash(cx + 99, cy);
            float dx = Frac(u * 8) - ox, dy = Frac(v * 8) - oy;
            bool opaque = p.Hash(cx + 7, cy + 3) < 0.6f && dx * dx + dy * dy < 0.04f;
            return {p.Hash(cx, cy), opaque};
        }
        case Look::Bark:
            return {Clamp01(0.5f + 0.5f * std::sin(u * 2 * kPi * 6 + 5 * p.Fbm(u, v, 4, 3))), true};
        case Look::Leaves: {
            float n = p.Fbm(u, v, 6, 3);
            float edge = std::min(std::min(u, 1 - u), std::min(v, 1 - v));
            // The margin of 3 percent stays clear, so leaves do not end in a hard line at the
            // border of the quad that shows them.
            return {Clamp01(n * 1.6f - 0.3f), n > 0.36f && edge > 0.03f};
        }
        case Look::Rock:
            return {p.Fbm(u, v, 6, 5), true};
        case Look::Wood: {
            float plank = std::floor(v * 4);
            float grain = p.Fbm(u, Frac(v * 4) * 0.25f + plank * 0.25f, 4, 3);
            float f = 0.35f + 0.5f * (0.5f + 0.5f * std::sin(u * 40 + grain * 12));
            bool seam = Frac(v * 4) < 0.05f || u < 0.05f || u > 0.95f;
            return {seam ? 0.08f : Clamp01(f), true};
        }
        case Look::Metal: {
            // Scaling v by 1/16 stretches the noise along v, which reads as brushed streaks. The
            // bright dots below sit on a 4 by 4 raster.
            float f = 0.45f + 0.35f * p.Fbm(u, v * 0.0625f, 32, 2);
            float rx = Frac(u * 4) - 0.5f, ry = Frac(v * 4) - 0.5f;
            return {rx * rx + ry * ry < 0.01f ? 0.95f : Clamp01(f), true};
        }
        case Look::Roof: {
            float row = Frac(v * 8);
            float wave = 0.5f + 0.5f * std::cos(u * 2 * kPi * 8);
            return {Clamp01(0.2f + 0.7f * row * (0.6f + 0.4f * wave) + 0.1f * p.Fbm(u, v, 8, 2)), true};
        }
        case Look::Wall: {
            float rowF = v * 8;
            int row = int(rowF);
            // Each second row moves by half a brick. Mortar is the bright end of the ramp, so a
            // wall recipe's light colour is its mortar colour.
            float col = Frac(u * 4 + (row % 2) * 0.5f);
            bool mortar = Frac(rowF) < 0.1f || col < 0.04f;
            return {mortar ? 0.92f : Clamp01(0.25f + 0.4f * p.Fbm(u, v, 8, 3)), true};
        }
        case Look::Water:
            // The sines take whole numbers of periods over the image and the noise tiles, so the
            // water repeats without a seam, which matters as it is scrolled.
            return {Clamp01(0.5f + 0.25f * std::sin(2 * kPi * (u * 3 + p.Fbm(u, v, 4, 3))) +
                            0.2f * std::sin(2 * kPi * (v * 2 + u))),
                    true};
        case Look::Clouds: {
            float c = p.Fbm(u, v, 4, 5);
            return {Clamp01((c - 0.48f) * 3), c > 0.48f};
        }
        case Look::Skin: {
            float best = 9;
            // Distance to the nearest of the points scattered one per cell. A nearest point can
            // lie in a neighbouring cell, hence the 3 by 3 search.
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    int cx = int(std::floor(u * 8)) + dx, cy = int(std::floor(v * 8)) + dy;
                    // The hash takes the wrapped cell but the position keeps the unwrapped one, so
                    // a point from the far side of the image counts as lying just beyond this edge
                    // and the scales tile.
                    float px = (static_cast<float>(cx) + p.Hash((cx + 8) % 8, (cy + 8) % 8)) / 8;
                    float py = (static_cast<float>(cy) + p.Hash((cx + 8) % 8 + 50, (cy + 8) % 8)) / 8;
                    best = std::min(best, std::hypot(u - px, v - py));
                }
            return {Clamp01(best * 8), true};
        }
        case Look::Marble:
            return {Clamp01(0.5f + 0.5f * std::sin(2 * kPi * (u * 2 + 2 * p.Fbm(u, v, 4, 4)))), true};
        case Look::Glow: {
            float d = std::hypot(u - 0.5f, v - 0.5f) * 2;
            return {Clamp01(1 - d), true};
        }
        case Look::Plain:
            break;
    }
    // Mid value for a plain look: on an 8-bit image PaintImage turns it into index 1 + 127 = 128.
    return {0.5f, true};
}

// t should lie in 0 to 1; beyond that a channel could leave the range of a byte and wrap in the
// cast.
Rgb Mix(Rgb a, Rgb b, float t) {
    auto m = [t](uint8_t x, uint8_t y) {
        return static_cast<uint8_t>(
            std::lround(static_cast<float>(x) + (static_cast<float>(y) - static_cast<float>(x)) * t));
    };
    return {m(a.r, b.r), m(a.g, b.g), m(a.b, b.b)};
}

// Index 0 is the transparent colour; 1..count-1 ramp dark -> mid -> light.
writer::PaletteDesc Ramp(const TextureRecipe& recipe, size_t count) {
    writer::PaletteDesc pal;
    pal.colours.push_back({0, 0, 0});
    for (size_t i = 1; i < count; ++i) {
        // Spreads the indices after 0 evenly, so count must be at least 3. With 256 colours, index
        // 1 is dark, 128 is exactly mid and 255 is light; with 64 the middle is index 32.
        float t = static_cast<float>(i - 1) / static_cast<float>(count - 2);
        pal.colours.push_back(t < 0.5f ? Mix(recipe.dark, recipe.mid, t * 2)
                                       : Mix(recipe.mid, recipe.light, t * 2 - 1));
    }
    return pal;
}

writer::ImageDesc PaintImage(const TextureRecipe& recipe, int32_t palette, uint32_t key) {
    writer::ImageDesc img;
    img.width = recipe.width;
    img.height = recipe.height;
    img.bits = recipe.bits;
    img.transparent = recipe.transparent;
    img.hasBump = recipe.hasBump;
    img.flags = recipe.hidden ? writer::kHiddenImage : 0;
    img.palette = palette;
    img.key = key;
    const uint32_t w = recipe.width, h = recipe.height;
    // The whole pattern is computed before a texel is written, because the bump step needs the
    // values of neighbours on all four sides.
    std::vector<float> field(size_t{w} * h);
    std::vector<bool> opaque(field.size());
    Painter painter(recipe.seed);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            auto [f, o] =
                Pattern(recipe.look, painter, (static_cast<float>(x) + 0.5f) / static_cast<float>(w),
                        (static_cast<float>(y) + 0.5f) / static_cast<float>(h));
            field[size_t{y} * w + x] = f;
            opaque[size_t{y} * w + x] = o || !recipe.transparent;
        }
    img.texels.resize(field.size());
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            size_t k = size_t{y} * w + x;
            if (!opaque[k]) {
                // Colour index 0 is what marks a texel as see-through; the 16-bit form adds the
                // flat direction to it. Opaque texels start at index 1, so the two cannot be
                // confused.
                img.texels[k] = recipe.bits == 16 ? writer::Texel16(0, 16, 15) : 0;
                continue;
            }
            float f = field[k];
            if (recipe.bits != 16) {
                // Pattern values 0 to 1 become indices 1 to 255, the ramp part of a 256-colour
                // palette.
                img.texels[k] = static_cast<uint16_t>(1 + std::lround(f * 254));
                continue;
            }
            // A 16-bit texel has room for 64 colours, so the ramp is 1 to 63 here. AddTexture
            // makes a palette of 64 entries for such images; the two must change together.
            unsigned colour = static_cast<unsigned>(1 + std::lround(f * 62));
            unsigned heading = 16, tilt = 15;  // flat
            if (recipe.hasBump) {
                // Differences between opposite neighbours, wrapped at the borders so that the
                // relief tiles like the image.
                float gx = field[size_t{y} * w + (x + 1) % w] - field[size_t{y} * w + (x + w - 1) % w];
                float gy = field[size_t{(y + 1) % h} * w + x] - field[size_t{(y + h - 1) % h} * w + x];
                float angle = std::atan2(gy, gx);
                // Moves the angle into one full turn starting just below a quarter turn clockwise,
                // so that the next step starts at 0. Angle 0 gives 64 / 4 = 16, and a quarter turn
                // gives 127.75 / 4, rounded to 32. The top of the range rounds to 64 and is
                // clamped to 63.
                if (angle < -1.5771f) angle += 2 * kPi;
                heading = static_cast<unsigned>(
                    std::clamp(std::lround((angle / 0.024639942381090196f + 64) / 4), 0l, 63l));
                // The difference is scaled by the width because neighbours lie closer together in
                // a larger image. The cap at 0.785 is about 45 degrees.
                float slope = std::atan(std::hypot(gx, gy) * static_cast<float>(w) * 0.05f);
                slope = std::min(slope, 0.785f);
                // Steeper means smaller: slope 0 gives 255 / 16, rounded to 16 and clamped to 15,
                // slope 0.4 gives 8 and the cap gives 0. This matches the flat default of 15
                // above.
                tilt = static_cast<unsigned>(
                    std::clamp(std::lround((255 - slope / 0.0030799928f) / 16), 0l, 15l));
            }
            img.texels[k] = writer::Texel16(colour, heading, tilt);
        }
    return img;
}

// ---------------------------------------------------------------------------------------------

enum class Style { Type1, Type1NoMapping, Type2, Type2NoMaterial };

// Stands in a material list for an entry without texture; AddObject writes the empty name three
// times for it.
constexpr int kUntextured = -1;

struct ScaleParams {
    int tiles;       // terrain tiles per side
    float tileSize;  // world units
    int tileGrid;    // quads per tile side
    int paths, flowerBeds;
    int trees, pines, rocks, bushes, fences, crates;  // copies of the small set's props
    // Stress content (0 for the small level).
    size_t targetBlocks, targetPlacements, targetTriangles, targetImages;
};

ScaleParams ParamsFor(DemoOptions::Scale scale) {
    if (scale == DemoOptions::Scale::Large)
        return {24, 64, 8, 12, 24, 14, 8, 6, 10, 6, 4, 3000, 15000, 300000, 600};
    // Same ground, blocks and textures as the large level; each block placed four times as often.
    if (scale == DemoOptions::Scale::Huge)
        return {24, 64, 8, 12, 24, 14, 8, 6, 10, 6, 4, 3000, 60000, 300000, 600};
    return {8, 40, 4, 3, 4, 30, 18, 14, 24, 6, 5, 0, 0, 0, 0};
}

// Holds the level while it grows. Its lists only accumulate, so a builder is good for one Build
// call; MakeDemoLevelFiles makes a new one each time.
class DemoBuilder {
public:
    explicit DemoBuilder(const DemoOptions& options)
        : options_(options), params_(ParamsFor(options.scale)), rng_(options.seed) {
        // These are the first draws of the generator, made before content exists. They shift the
        // waves in Ground, so each seed gets its own hills.
        phase_[0] = rng_.Range(0, 6.28f);
        phase_[1] = rng_.Range(0, 6.28f);
        phase_[2] = rng_.Range(0, 6.28f);
        // Half the side of the square level, which is centred on the origin: 8 tiles of 40 give
        // 160, 24 tiles of 64 give 768. Positions are drawn as fractions of it.
        half_ = static_cast<float>(params_.tiles) * params_.tileSize / 2;
    }

    DemoLevelFiles Build();

private:
    float Ground(float x, float y) const {
        // The waves swing between -0.6 and 5.8, and the floor of 0.3 keeps the lowest spots above
        // zero. The terrain tiles themselves are flat at height 0; this function gives the heights
        // at which things are placed.
        float h = 2.6f + 2.0f * std::sin(x * 0.031f + phase_[0]) * std::cos(y * 0.027f + phase_[1]) +
                  1.2f * std::sin((x + y) * 0.013f + phase_[2]);
        return std::max(0.3f, h);
    }
    Float3 OnGround(float x, float y, float lift = 0) const { return {x, y, Ground(x, y) + lift}; }

    int AddTexture(TextureRecipe recipe);
    uint32_t AddObject(const std::string& name, const Mesh& mesh, const std::vector<int>& materials,
                       Style style, std::array<uint32_t, 5> lighting = {50, 50, 50, 100, 0});
    void Place(const std::string& name, uint32_t object, Float3 pos, Float3 rot = {}, float scale = 1,
               std::optional<std::vector<V>> values = std::nullopt);
    // Puts the class first in the group, ahead of the values that the caller adds.
    static std::vector<V> Values(const std::string& cls, std::vector<V> more = {}) {
        std::vector<V> v{V::String("Class", cls)};
        for (V& m : more) v.push_back(std::move(m));
        return v;
    }

    void MakeTextures();
    void MakeTerrain();
    void MakeSpecials();
    void MakeProps();
    void MakeStress();
    std::vector<uint8_t> MakeScene();

    DemoOptions options_;
    ScaleParams params_;
    Rng rng_;
    float phase_[3] = {};
    float half_ = 0;

    writer::ContainerBuilder grf_;
    writer::TextureSetDesc textures_;
    // Indexed by the numbers AddTexture returns, which the material lists use. These are not image
    // indices, as one recipe produces several images.
    std::vector<TextureRecipe> recipes_;
    std::map<std::string, int> textureByName_;
    std::vector<writer::PlacementDesc> records_;
    // Runs parallel to records_: the index into roots_ of that placement's value group, or -1 for
    // none. Place appends to both lists together, and Build turns the index into a position in the
    // value table.
    std::vector<int> recordRoot_;
    std::vector<V> roots_;
    DemoLevelStats stats_;
    // Additional textures by look, filled for the large scales. Where a look has none, users fall
    // back on a fixed texture.
    std::map<Look, std::vector<int>> variants_;
};

int DemoBuilder::AddTexture(TextureRecipe recipe) {
    // The index of the recipe takes part, so two recipes alike in look and seed still get
    // different patterns. Inserting a texture therefore also changes the look of those after it.
    recipe.seed = recipe.seed * 7919u + options_.seed * 104729u + static_cast<uint32_t>(recipes_.size());
    // The three name texts enter the name table here because AddObject later asks for their ids by
    // text.
    grf_.InternName(recipe.name);
    grf_.InternName(recipe.opacity);
    grf_.InternName(recipe.bump);
    // The key depends on the diffuse value, the name and one of the other two names, so the flags
    // in the recipe decide under which key a reader finds this image.
    const uint32_t key = writer::TextureKeyOf(recipe.keyDiffuse, recipe.name,
                                              recipe.keyByOpacity ? recipe.opacity : recipe.bump);
    int32_t palette = -1;
    if (!recipe.builtInPalette) {
        // The index is taken before the palette is appended. -1 is kept for the image that uses
        // the built-in palette.
        palette = static_cast<int32_t>(textures_.palettes.size());
        textures_.palettes.push_back(Ramp(recipe, recipe.bits == 16 ? 64 : 256));
    }
    writer::AddImageWithReducedCopies(textures_, PaintImage(recipe, palette, key), recipe.copies);
    recipes_.push_back(recipe);
    textureByName_[recipe.name] = static_cast<int>(recipes_.size() - 1);
    return static_cast<int>(recipes_.size() - 1);
}

// Adds an object block with its geometry and, for the two mapped styles, mapping and material
// blocks, and returns the handle for Place. One block can serve many placements. The textures in
// the list must exist already, since their names are looked up here.
uint32_t DemoBuilder::AddObject(const std::string& name, const Mesh& mesh, const std::vector<int>& materials,
                                Style style, std::array<uint32_t, 5> lighting) {
    // The blocks are created without data first, as their contents hold each other's handles.
    // Handles left at 0 below mean that the style has no such block.
    const uint32_t object = grf_.AddBlock(name, writer::kObjectType, {}, kHandleFlags);
    const uint32_t geometry = grf_.AddBlock(".geometry", kGeometryType, {}, kHandleFlags);
    uint32_t mapping = 0, material = 0;
    const bool mapped = style == Style::Type1 || style == Style::Type2;
    if (mapped) {
        mapping = grf_.AddBlock(".mapping", kMappingType, {}, kHandleFlags);
        material = grf_.AddBlock(".material", kMaterialType, {}, kHandleFlags);
        writer::MaterialBlockDesc md;
        md.lighting = lighting;
        const uint32_t empty = grf_.IdOf("");
        for (int t : materials) {
            if (t == kUntextured) {
                md.materials.push_back({empty, empty, empty});
            } else {
                const TextureRecipe& s = recipes_[static_cast<size_t>(t)];
                md.materials.push_back({grf_.IdOf(s.name), grf_.IdOf(s.opacity), grf_.IdOf(s.bump)});
            }
        }
        grf_.SetData(material, writer::EncodeMaterial(md));
    }

    if (style == Style::Type1 || style == Style::Type1NoMapping) {
        writer::Geometry1Desc g;
        writer::Mapping1Desc map;
        map.materialHandle = material;
        // Type 1 gets one position and one uv per vertex, so a single vertex index serves both
        // lists.
        for (const writer::Vertex2Desc& v : mesh.vertices) {
            g.positions.push_back(mesh.positions[v.position]);
            map.uvs.push_back({{v.u, v.v}});
        }
        for (const Mesh::Polygon& p : mesh.polygons)
            for (size_t k = 1; k + 1 < p.corners.size(); ++k) {
                std::array<uint32_t, 3> f{p.corners[0], p.corners[k], p.corners[k + 1]};
                g.faces.push_back(f);
                g.normals.push_back(
                    {mesh.vertices[f[0]].normal, mesh.vertices[f[1]].normal, mesh.vertices[f[2]].normal});
                map.faceUvs.push_back(f);
                map.faceMaterials.push_back(p.material);
            }
        grf_.SetData(geometry, writer::EncodeGeometry1(g));
        if (mapped) grf_.SetData(mapping, writer::EncodeMapping1(map));
    } else {
        // Type 2 keeps polygons whole and shares vertex records as they are in the mesh, so quads
        // and caps reach the reader unsplit.
        writer::Geometry2Desc g;
        g.materialHandle = material;
        g.noMaterial = mapped ? 0 : 1;
        g.positions = mesh.positions;
        g.vertices = mesh.vertices;
        for (const Mesh::Polygon& p : mesh.polygons)
            g.AddPolygon(p.corners, p.material, p.corners.size() > 4 ? 0x10 : 0);
        grf_.SetData(geometry, writer::EncodeGeometry2(g));
        if (mapped) grf_.SetData(mapping, writer::EncodeMapping2(material));
    }
    grf_.SetData(object, writer::EncodeObjectBlock(grf_.IdOf(name), geometry, mapping));
    ++stats_.objectBlocks;
    // MakeStress reads these running totals to decide how much is still to be made, so they must
    // be updated for each object, fixed content included.
    stats_.triangles += mesh.Triangles();
    return object;
}

// Passing no values and passing an empty list differ: without values the record gets no group at
// all, which some of the level's objects are meant to show.
void DemoBuilder::Place(const std::string& name, uint32_t object, Float3 pos, Float3 rot, float scale,
                        std::optional<std::vector<V>> values) {
    writer::PlacementDesc r;
    r.objectHandle = object;
    r.nameId = grf_.InternName(name);
    r.position = pos;
    r.rotation = rot;
    r.scale = scale;
    records_.push_back(r);
    if (values) {
        // The group takes the name of the placement. Its place in the value table is not known
        // until all groups exist, so only its index in roots_ is noted here.
        roots_.push_back(V::Group(name, std::move(*values)));
        recordRoot_.push_back(static_cast<int>(roots_.size() - 1));
    } else {
        recordRoot_.push_back(-1);
    }
}

void DemoBuilder::MakeTextures() {
    auto recipe = [](std::string stem, Look look, uint32_t size, Rgb dark, Rgb mid, Rgb light) {
        TextureRecipe s;
        // The stem becomes a full path text here; Tex adds the same prefix and ending when it
        // looks a texture up, so the two must agree.
        s.name = "textures\\" + stem + ".tga";
        s.look = look;
        s.width = s.height = size;
        s.dark = dark;
        s.mid = mid;
        s.light = light;
        return s;
    };
    TextureRecipe s;
    AddTexture(recipe("Grass01", Look::Grass, 128, {30, 70, 20}, {70, 120, 40}, {140, 180, 80}));
    AddTexture(recipe("Grass02", Look::Grass, 128, {50, 70, 25}, {100, 120, 50}, {170, 170, 100}));
    AddTexture(recipe("Sand01", Look::Sand, 64, {150, 130, 90}, {200, 180, 130}, {240, 225, 180}));
    s = recipe("DirtPath", Look::Dirt, 64, {70, 50, 30}, {120, 90, 60}, {170, 140, 100});
    s.transparent = true;
    s.opacity = "textures\\DirtPath_a.tga";
    s.keyByOpacity = true;
    AddTexture(s);
    s = recipe("Flowers", Look::Flowers, 64, {200, 60, 90}, {240, 200, 60}, {250, 250, 240});
    s.transparent = true;
    AddTexture(s);
    AddTexture(recipe("Bark", Look::Bark, 64, {50, 35, 20}, {90, 65, 40}, {130, 100, 70}));
    s = recipe("Leaves", Look::Leaves, 64, {20, 60, 15}, {50, 110, 30}, {110, 170, 60});
    s.transparent = true;
    s.opacity = "textures\\Leaves_a.tga";
    s.keyByOpacity = true;
    AddTexture(s);
    // Crowns are closed shapes: holes in them would show their culled inner side.
    AddTexture(recipe("Foliage", Look::Leaves, 64, {25, 60, 15}, {55, 105, 30}, {120, 170, 70}));
    s = recipe("Rock", Look::Rock, 64, {60, 60, 65}, {120, 118, 115}, {190, 185, 180});
    s.bits = 16;
    s.hasBump = true;
    s.bump = "textures\\Rock_bump.tga";
    AddTexture(s);
    AddTexture(recipe("Crate", Look::Wood, 64, {80, 50, 20}, {150, 105, 55}, {210, 170, 110}));
    s = recipe("Metal", Look::Metal, 64, {50, 55, 65}, {110, 120, 130}, {200, 205, 215});
    s.bits = 16;
    AddTexture(s);
    AddTexture(recipe("Roof", Look::Roof, 64, {70, 20, 15}, {150, 50, 35}, {200, 110, 80}));
    AddTexture(recipe("Wall", Look::Wall, 128, {120, 60, 40}, {170, 100, 70}, {225, 215, 195}));
    AddTexture(recipe("Water", Look::Water, 64, {10, 40, 90}, {30, 90, 150}, {150, 200, 230}));
    s = recipe("Clouds", Look::Clouds, 128, {150, 160, 180}, {210, 215, 225}, {255, 255, 255});
    s.width = 256;
    s.transparent = true;
    AddTexture(s);
    s = recipe("Skin", Look::Skin, 64, {40, 60, 20}, {90, 110, 40}, {170, 160, 90});
    s.bits = 16;
    s.hasBump = true;
    s.bump = "textures\\Skin_bump.tga";
    AddTexture(s);
    // Keyed with another diffuse than its objects use: only the any-diffuse search finds it.
    s = recipe("Marble", Look::Marble, 64, {150, 150, 150}, {210, 210, 205}, {250, 250, 245});
    s.keyDiffuse = 0.5f;
    AddTexture(s);
    s = recipe("Occluder", Look::Plain, 16, {128, 128, 128}, {128, 128, 128}, {128, 128, 128});
    s.hidden = true;
    AddTexture(s);
    // Keyed with the diffuse value of the objects that use it.
    s = recipe("Glow", Look::Glow, 32, {120, 80, 10}, {240, 200, 60}, {255, 255, 220});
    s.keyDiffuse = 1.2f;
    AddTexture(s);
    AddTexture(recipe("Planks", Look::Wood, 64, {90, 70, 40}, {140, 115, 75}, {190, 165, 120}));
    // An image whose row stride is not its width, and one on the built-in palette.
    s = recipe("Sign", Look::Wood, 48, {60, 40, 20}, {120, 90, 50}, {200, 180, 140});
    s.height = 24;
    s.copies = 1;
    AddTexture(s);
    // The sign has a single reduced copy, so the full image is the last but one in the list. With
    // another number of copies this index would reach a different image.
    textures_.images[textures_.images.size() - 2].stride = 64;
    s = recipe("Debug", Look::Plain, 8, {}, {}, {});
    s.builtInPalette = true;
    // No reduced copies, and no colours in the recipe: the built-in palette decides what the
    // middle index looks like.
    s.copies = 0;
    AddTexture(s);

    if (params_.targetImages == 0) return;
    // Stress variants: 128 x 128 images with three reduced copies each.
    const Look looks[] = {Look::Bark, Look::Leaves, Look::Rock,  Look::Wood, Look::Wall,
                          Look::Roof, Look::Marble, Look::Grass, Look::Sand, Look::Metal};
    // Natural middle colours per look; each variant strays a little from its look's.
    const Rgb middles[] = {{90, 65, 40},  {50, 110, 30},   {120, 118, 115}, {150, 105, 55},  {170, 100, 70},
                           {150, 50, 35}, {210, 210, 205}, {70, 120, 40},   {200, 180, 130}, {110, 120, 130}};
    const size_t perTexture = 4;
    // Fills up to the target in whole textures of one image and three copies. With 63 images
    // already there, (600 - 63) / 4 gives 134 more textures. The min keeps the unsigned difference
    // from wrapping when the target is already passed.
    size_t count =
        (params_.targetImages - std::min(params_.targetImages, textures_.images.size())) / perTexture;
    for (size_t i = 0; i < count; ++i) {
        const size_t which = i % std::size(looks);
        const Look look = looks[which];
        char stem[32];
        std::snprintf(stem, sizeof stem, "Var%03zu", i);
        // Moves a channel by up to 25 either way, clamped to a byte. Each variant uses three
        // draws, in the order red, green, blue.
        auto stray = [&](uint8_t c) {
            return static_cast<uint8_t>(std::clamp(int(c) + rng_.Int(-25, 25), 0, 255));
        };
        const Rgb m = middles[which];
        const Rgb base{stray(m.r), stray(m.g), stray(m.b)};
        // Derives the ends of the ramp from the middle: a channel of 101 gives 45 for dark and 178
        // for light.
        TextureRecipe v =
            recipe(stem, look, 128, Mix(base, {0, 0, 0}, 0.55f), base, Mix(base, {255, 255, 255}, 0.5f));
        v.copies = 3;
        v.seed = static_cast<uint32_t>(i + 1000);
        if (look == Look::Leaves) {
            v.transparent = true;
            v.opacity = "textures\\" + std::string(stem) + "_a.tga";
            v.keyByOpacity = true;
        } else if (look == Look::Rock || look == Look::Metal) {
            v.bits = 16;
            v.hasBump = look == Look::Rock;
            if (v.hasBump) v.bump = "textures\\" + std::string(stem) + "_bump.tga";
        }
        variants_[look].push_back(AddTexture(v));
    }
}

int Tex(const std::map<std::string, int>& byName, const char* stem) {
    // at() throws for an unknown name, so a misspelt stem stops the generation instead of giving
    // an object the wrong texture.
    return byName.at(std::string("textures\\") + stem + ".tga");
}

void DemoBuilder::MakeTerrain() {
    const int n = params_.tiles;
    const float size = params_.tileSize;
    const int grass1 = Tex(textureByName_, "Grass01"), grass2 = Tex(textureByName_, "Grass02");
    const int sand = Tex(textureByName_, "Sand01");
    Painter choose(options_.seed + 17);
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            float cx = -half_ + size * (static_cast<float>(i) + 0.5f);
            float cy = -half_ + size * (static_cast<float>(j) + 0.5f);
            // Noise over the tile grid, so that ground types form patches several tiles wide. It
            // wraps after 8 tiles, so on the 24-tile level the patches repeat three times per
            // side.
            float pick = choose.Fbm(static_cast<float>(i) / 8.0f, static_cast<float>(j) / 8.0f, 2, 2);
            int tex = pick < 0.32f ? sand : (pick < 0.55f ? grass2 : grass1);
            // Picks one tile in five, moved sideways from row to row, for a grass variant. The
            // small level has no variants and keeps its three ground textures.
            if (!variants_[Look::Grass].empty() && (i * 7 + j * 3) % 5 == 0) {
                const auto& v = variants_[Look::Grass];
                tex = v[static_cast<size_t>(i + j * n) % v.size()];
            }
            Mesh m;
            // A whole number of texture repeats per tile, so neighbouring tiles meet without a seam.
            const float repeats = std::max(1.0f, std::round(size / 16.0f));
            AddGrid(m, size, params_.tileGrid, repeats / size, 0);
            char name[32];
            std::snprintf(name, sizeof name, "Tile%02d%02d", i, j);
            // The two geometry types alternate like a chessboard, so a reader that handles one of
            // them wrongly shows it at once on the ground.
            uint32_t h = AddObject(name, m, {tex}, (i + j) % 2 ? Style::Type1 : Style::Type2);
            Place(name, h, {cx, cy, 0}, {}, 1, Values("CTerrainObj", {V::Int("Height", 1)}));
        }

    // Upper layers: dirt paths (height 2) and flower beds (height 3), blended over the ground.
    const int dirt = Tex(textureByName_, "DirtPath"), flowers = Tex(textureByName_, "Flowers");
    for (int k = 0; k < params_.paths; ++k) {
        std::vector<Float3> line;
        float x = rng_.Range(-half_ * 0.8f, half_ * 0.8f), y = -half_ * 0.9f;
        float heading = rng_.Range(-0.4f, 0.4f);
        // With the heading held within 0.8, a step moves y on by at least 8.3, so the loop ends.
        // The small level needs at most 35 points; on the large one the limit of 40 ends a path
        // before it has crossed the level.
        while (y < half_ * 0.9f && line.size() < 40) {
            line.push_back({x, y, 0});
            heading += rng_.Range(-0.3f, 0.3f);
            heading = std::clamp(heading, -0.8f, 0.8f);
            x += std::sin(heading) * 12;
            y += std::cos(heading) * 12;
            x = std::clamp(x, -half_ * 0.95f, half_ * 0.95f);
        }
        Mesh m;
        // Paths lie at 0.02 and flower beds at 0.03 above the tiles, so the layers are not
        // coplanar.
        AddStrip(m, line, 5, 0, 0.02f);
        char name[32];
        std::snprintf(name, sizeof name, "Path%02d", k + 1);
        uint32_t h = AddObject(name, m, {dirt}, Style::Type1);
        Place(name, h, {0, 0, 0}, {}, 1, Values("CTerrainObj", {V::Int("Height", 2)}));
    }
    for (int k = 0; k < params_.flowerBeds; ++k) {
        Mesh m;
        // Five to eight corners, so these beds also supply polygons of more than four corners.
        AddDisc(m, {0, 0, 0.03f}, rng_.Range(3, 8), 5 + k % 4, 0);
        char name[32];
        std::snprintf(name, sizeof name, "Flowers%02d", k + 1);
        uint32_t h = AddObject(name, m, {flowers}, k % 2 ? Style::Type1 : Style::Type2);
        Place(name, h, {rng_.Range(-half_ * 0.8f, half_ * 0.8f), rng_.Range(-half_ * 0.8f, half_ * 0.8f), 0},
              {0, 0, rng_.Range(0, 6.28f)}, 1, Values("CTerrainObj", {V::Int("Height", 3)}));
    }
}

// The scripted set pieces, all near the player start so the opening view shows them.
void DemoBuilder::MakeSpecials() {
    auto T = [&](const char* stem) { return Tex(textureByName_, stem); };
    const int wall = T("Wall"), roof = T("Roof"), metal = T("Metal"), skin = T("Skin"), crate = T("Crate");
    const int water = T("Water"), clouds = T("Clouds"), marble = T("Marble"), occluder = T("Occluder");
    const int glow = T("Glow"), planks = T("Planks"), sign = T("Sign"), debug = T("Debug");
    // The player's origin lies 1.7 above the ground, and the player's parts are modelled around
    // it: the body box begins at z = -1.7, which is ground level.
    const Float3 start = OnGround(0, -40, 1.7f);
    // Parts that hang in the air above their base (a chimney on the roof, a sign on the wall, a
    // barrel on its gun): shown and casting shadows as their base does, but their lowest points
    // are no ground, so "_IsOnTerrain" keeps them out of the ground's heights.
    auto raisedPart = [] {
        return Values("CInstance",
                      {V::Bool("Visible", true), V::Bool("Shadow", true), V::Bool("_IsOnTerrain", false)});
    };

    // Player start; its parts hang off the values "Body", "Foot", "Hand", "A1", "DetailShadow".
    {
        Mesh m;
        AddBox(m, {-0.3f, -0.2f, -1.7f}, {0.3f, 0.2f, -0.9f}, 0);
        uint32_t h = AddObject("Player", m, {metal}, Style::Type1);
        Place("Player", h, start, {0, 0, 0}, 1,
              Values("Player", {V::String("Body", "PlayerBody"), V::String("Foot", "PlayerFoot"),
                                V::String("Hand", "PlayerHand"), V::String("A1", "$PlayerA1"),
                                V::String("DetailShadow", "PlayerShadow"), V::Float("Speed", 4.5f)}));
        Mesh body;
        AddBox(body, {-0.35f, -0.25f, -0.9f}, {0.35f, 0.25f, -0.2f}, 0);
        // The parts share the position of the player, with their offsets built into the meshes.
        // Moving the start moves them together.
        Place("PlayerBody", AddObject("PlayerBody", body, {metal}, Style::Type1), start);
        Mesh foot;
        AddBox(foot, {-0.3f, -0.1f, -1.75f}, {0.3f, 0.35f, -1.6f}, 0);
        Place("PlayerFoot", AddObject("PlayerFoot", foot, {kUntextured}, Style::Type1), start);
        Mesh hand;
        AddEllipsoid(hand, {0.45f, 0.2f, -0.8f}, {0.1f, 0.1f, 0.1f}, 6, 4, 0);
        Place("PlayerHand", AddObject("PlayerHand", hand, {skin}, Style::Type2), start);
        Mesh a1;
        AddOctahedron(a1, {0, 0, 0}, 0.2f, 0.3f, 0);
        // This part has its mesh around its own origin, so the offset is in the placement instead.
        Place("$PlayerA1", AddObject("$PlayerA1", a1, {}, Style::Type1NoMapping), Add(start, {0, 0.5f, 0}));
        Mesh shadow;
        AddDisc(shadow, {0, 0, 0.02f}, 0.6f, 8, 0);
        Place("PlayerShadow", AddObject("PlayerShadow", shadow, {kUntextured}, Style::Type2),
              OnGround(start.x, start.y));
    }

    // Sun, sky and the start trigger with the fog colour. The level's name takes the (B, G, R)
    // order, so the values are stored swapped to give a pale blue-grey. Sun and sky hang in the
    // air: "_IsOnTerrain" keeps them out of the ground's heights.
    // The sun's angles turn (0, 0, 1) into the direction its light travels: from behind the
    // start camera's left shoulder, high up, down towards the north-east, (0.35, 0.45, -0.82),
    // so the start view is lit and the shadows fall away from it. Its body stands 400 units
    // back along that light from the start, where it is seen, and beyond the 250 units within
    // which anything casts a ground shadow.
    {
        // Used for the position of the sun, while its rotation is given apart as angles. A new
        // direction needs both changed.
        const Float3 lightDir{0.35f, 0.45f, -0.82f};
        Mesh m;
        AddEllipsoid(m, {0, 0, 0}, {2, 2, 2}, 8, 5, 0);
        // Turning (0, 0, 1) by 2.5322 about x gives (0, -0.57, -0.82); turning that by 2.4809
        // about z gives (0.35, 0.45, -0.82), which is lightDir.
        Place("Sun", AddObject("Sun", m, {glow}, Style::Type1),
              Add(start, {-400 * lightDir.x, -400 * lightDir.y, -400 * lightDir.z}), {2.5322f, 0.0f, 2.4809f},
              1,
              Values("CLightDirectional", {V::Float("Intensity", 1.0f), V::Int("R", 255), V::Int("G", 244),
                                           V::Int("B", 220), V::Bool("_IsOnTerrain", false)}));
        Mesh sky;
        // The same square twice with opposite winding, so the sky can be seen from below as well
        // as from above.
        sky.Quad({-40, -40, 0}, {40, -40, 0}, {40, 40, 0}, {-40, 40, 0}, 2, 2, 0);
        sky.Quad({-40, -40, 0}, {-40, 40, 0}, {40, 40, 0}, {40, -40, 0}, 2, 2, 0);
        // High enough that no camera near the ground comes within the 250 units of a ground
        // shadow: clouds cast none.
        Place("Sky", AddObject("Sky", sky, {clouds}, Style::Type1), {30, 80, 300}, {}, 1,
              Values("CSky", {V::Float("CloudSpeed", 0.005f), V::Bool("_IsOnTerrain", false)}));
        Mesh trig;
        AddBox(trig, {-3, -3, -1}, {3, 3, 3}, 0);
        Place("StartTrigger", AddObject("StartTrigger", trig, {}, Style::Type2NoMaterial), OnGround(0, -40),
              {}, 1,
              Values("CStartTrigger",
                     {V::Float("FogPower", 0.85f), V::Float("FogHalf", 420.0f), V::Int("R", 215),
                      V::Int("G", 200), V::Int("B", 180), V::String("Music", "theme01.wav")}));
    }

    // A house assembly: "Model1" -> chimney -> "Model1" -> smoke (a chain), "Detail1", "Detail12",
    // "ext_Model1" and "DetailShadow" name parts; "Details" does not match "Detail%d".
    const Float3 house = OnGround(22, 10);
    const float houseYaw = 0.35f;
    {
        Mesh m;
        // Walls and roof interleave their materials (1, 0, 1, ...) so the build groups them.
        AddBox(m, {-5, -4, 0}, {5, 4, 4}, 0, 0.25f);
        m.Flat({{-5.5f, -4.5f, 4}, {5.5f, -4.5f, 4}, {5.5f, 0, 7}, {-5.5f, 0, 7}},
               {{{0, 0}}, {{3, 0}}, {{3, 1.5f}}, {{0, 1.5f}}}, 1);
        m.Flat({{5.5f, 4.5f, 4}, {-5.5f, 4.5f, 4}, {-5.5f, 0, 7}, {5.5f, 0, 7}},
               {{{0, 0}}, {{3, 0}}, {{3, 1.5f}}, {{0, 1.5f}}}, 1);
        m.Flat({{5, -4, 4}, {5, 4, 4}, {5, 0, 7}}, {{{0, 0}}, {{2, 0}}, {{1, 0.75f}}}, 0);
        m.Flat({{-5, 4, 4}, {-5, -4, 4}, {-5, 0, 7}}, {{{0, 0}}, {{2, 0}}, {{1, 0.75f}}}, 0);
        // Moves the first roof slope, polygon 6, to the front: the materials then run 1, then six
        // times 0, 1, 0, 0. Polygons refer to vertices by index, so their order can change freely.
        std::rotate(m.polygons.begin(), m.polygons.begin() + 6, m.polygons.begin() + 7);
        // Windows: untextured (their three name ids are the same empty name).
        m.Quad({-3, -4.02f, 1.5f}, {-1, -4.02f, 1.5f}, {-1, -4.02f, 3}, {-3, -4.02f, 3}, 1, 1, 2);
        m.Quad({1, -4.02f, 1.5f}, {3, -4.02f, 1.5f}, {3, -4.02f, 3}, {1, -4.02f, 3}, 1, 1, 2);
        uint32_t h = AddObject("House-00", m, {wall, roof, kUntextured}, Style::Type2, {60, 55, 50, 100, 0});
        Place("House-00", h, house, {0, 0, houseYaw}, 1,
              Values("CInstance",
                     {V::String("Model1", "Chimney-00"), V::String("Detail1", "HouseSign-00"),
                      V::String("Detail12", "Lamp-00"), V::String("Details", "Rock"),
                      V::String("ext_Model1", "Porch-00"), V::String("DetailShadow", "HouseShadow-00"),
                      V::Bool("Visible", true), V::Bool("Shadow", true), V::Bool("Tangible", true)}));
        // A second placement of the same block with hardly any values, which shows the house
        // without its named parts.
        Place("House-01", h, OnGround(70, 45), {0, 0, -1.2f}, 1,
              Values("CInstance", {V::Bool("Visible", true)}));

        Mesh ch;
        AddPrism(ch, {0, 0, 0}, 0.6f, 0.5f, 3, 6, 0);
        // At y = 2 the roof is 5.67 high, so a chimney starting at 5 has its foot hidden in the
        // roof. Its top at 5 + 3 = 8 is where the smoke begins.
        Place("Chimney-00", AddObject("Chimney-00", ch, {wall}, Style::Type1),
              Local(house, houseYaw, {3, 2, 5}), {0, 0, houseYaw}, 1,
              Values("CInstance", {V::String("Model1", "Smoke-00"), V::Bool("Visible", true),
                                   V::Bool("_IsOnTerrain", false)}));
        Mesh smoke;
        AddCrossedPlanes(smoke, 1.5f, 3, 2, 0);
        Place("Smoke-00", AddObject("Smoke-00", smoke, {clouds}, Style::Type1),
              Local(house, houseYaw, {3, 2, 8}), {}, 1,
              Values("CInstance", {V::Bool("Visible", false), V::Float("DeltaX", 0.0f)}));
        Mesh signMesh;
        AddBox(signMesh, {-0.8f, -0.05f, 0}, {0.8f, 0.05f, 0.8f}, 0);
        Place("HouseSign-00", AddObject("HouseSign-00", signMesh, {sign}, Style::Type2),
              Local(house, houseYaw, {0, -4.1f, 4.1f}), {0, 0, houseYaw}, 1, raisedPart());
        Mesh lamp;
        AddPrism(lamp, {0, 0, 0}, 0.08f, 0.08f, 2.2f, 5, 0);
        AddEllipsoid(lamp, {0, 0, 2.4f}, {0.3f, 0.3f, 0.3f}, 6, 4, 1);
        // The Diffuse of 1.2 equals the keyDiffuse of the Glow texture; if one changes, so must
        // the other for the key to match.
        Place("Lamp-00", AddObject("Lamp-00", lamp, {metal, glow}, Style::Type1),
              Local(house, houseYaw, {-6, -5, 0}), {}, 1,
              Values("CInstance",
                     {V::Bool("Unlit", true), V::Float("Diffuse", 1.2f), V::Bool("Shadow", false)}));
        Mesh porch;
        AddBox(porch, {-2.5f, -1.5f, 0}, {2.5f, 1.5f, 0.3f}, 0, 0.5f);
        Place("Porch-00", AddObject("Porch-00", porch, {planks}, Style::Type2),
              Local(house, houseYaw, {0, -5.5f, 0}), {0, 0, houseYaw});
        Mesh hs;
        AddDisc(hs, {0, 0, 0.03f}, 7, 12, 0);
        Place("HouseShadow-00", AddObject("HouseShadow-00", hs, {kUntextured}, Style::Type1NoMapping), house,
              {}, 1, Values("CInstance", {V::Bool("Visible", false)}));
        // An occlusion volume inside the house: one material whose image is marked not drawn.
        Mesh occ;
        // Half a unit inside the walls and a little off the floor and ceiling, so the volume stays
        // within the house it stands for.
        AddBox(occ, {-4.5f, -3.5f, 0.2f}, {4.5f, 3.5f, 3.8f}, 0);
        Place("Occluder-00", AddObject("Occluder-00", occ, {occluder}, Style::Type2), house,
              {0, 0, houseYaw});
    }

    // Guns: "Barrel", "MFlashOrg", "RecoilOrg", "Detail1" name parts; a "Barrel" of kind Int does not.
    {
        const Float3 gun = OnGround(-14, 4);
        Mesh base;
        AddPrism(base, {0, 0, 0}, 1.4f, 1.0f, 1.2f, 8, 0);
        AddBox(base, {-0.6f, -0.6f, 1.2f}, {0.6f, 0.6f, 2.0f}, 0);
        uint32_t h = AddObject("Gun-00", base, {metal}, Style::Type2, {40, 60, 80, 100, 0});
        Place("Gun-00", h, gun, {0, 0, 0.5f}, 1,
              Values("CGun", {V::String("Barrel", "GunBarrel-00"), V::String("MFlashOrg", "$GunFlash-00"),
                              V::String("RecoilOrg", "$GunRecoil-00"), V::String("Detail1", "GunShield-00"),
                              V::Int("Ammo", 40), V::Float("FireRate", 1.5f)}));
        Place("Gun-01", h, OnGround(-32, 28), {0, 0, 2.2f}, 1, Values("CGun", {V::Int("Ammo", 10)}));
        Mesh barrel;
        AddPrism(barrel, {0, 0, 0}, 0.25f, 0.2f, 3.5f, 6, 0);
        // The barrel is modelled upright and tipped by -1.45 about x, which lays it almost level
        // along the gun's +y. The yaw of 0.5 is that of the gun and appears again in the other
        // parts.
        Place("GunBarrel-00", AddObject("GunBarrel-00", barrel, {metal}, Style::Type1),
              Local(gun, 0.5f, {0, 0, 1.6f}), {-1.45f, 0, 0.5f}, 1, raisedPart());
        Mesh flash;
        AddOctahedron(flash, {0, 0, 0}, 0.3f, 0.3f, 0);
        Place("$GunFlash-00", AddObject("$GunFlash-00", flash, {}, Style::Type1NoMapping),
              Local(gun, 0.5f, {0, 3.6f, 1.7f}));
        // Uses the mesh of the muzzle flash for a second block with its own name.
        Place("$GunRecoil-00", AddObject("$GunRecoil-00", flash, {}, Style::Type1NoMapping),
              Local(gun, 0.5f, {0, -0.5f, 1.6f}));
        Mesh shield;
        AddBox(shield, {-1.2f, -0.1f, 0}, {1.2f, 0.1f, 1.4f}, 0);
        Place("GunShield-00", AddObject("GunShield-00", shield, {metal}, Style::Type2),
              Local(gun, 0.5f, {0, 1.0f, 1.2f}), {0, 0, 0.5f}, 1, raisedPart());

        const Float3 cannon = OnGround(-36, -6);
        Mesh cb;
        AddBox(cb, {-1.5f, -1, 0}, {1.5f, 1, 1}, 0);
        uint32_t ch = AddObject("Cannon", cb, {planks}, Style::Type2);
        Place("Cannon", ch, cannon, {}, 1,
              Values("CGun", {V::Int("Barrel", 3), V::String("RecoilOrg", "CannonBarrel")}));
        Mesh cbar;
        AddPrism(cbar, {0, 0, 0}, 0.45f, 0.35f, 3.0f, 10, 0);
        Place("CannonBarrel", AddObject("CannonBarrel", cbar, {metal}, Style::Type2),
              Add(cannon, {0, 0, 1.2f}), {-1.2f, 0, 0}, 1, raisedPart());
    }

    // Animals: "Mesh" names the block to show; "Head", "Body", "Tail", "DetailShadow" name parts.
    {
        const Float3 raptor = OnGround(6, 26);
        Mesh stub;
        AddBox(stub, {-0.5f, -0.5f, 0}, {0.5f, 0.5f, 1}, 0);
        uint32_t h = AddObject("Raptor-00", stub, {kUntextured}, Style::Type2);
        Mesh body;
        AddEllipsoid(body, {0, 0, 1.6f}, {0.7f, 1.5f, 0.7f}, 10, 6, 0);
        AddPrism(body, {-0.4f, 0, 0}, 0.15f, 0.2f, 1.1f, 5, 0);
        AddPrism(body, {0.4f, 0, 0}, 0.15f, 0.2f, 1.1f, 5, 0);
        // This block is added but not placed: it is reached by name alone, through the "Mesh"
        // value of the raptors. The stub above is the block their placements hold.
        AddObject("RaptorMesh", body, {skin}, Style::Type2, {70, 70, 60, 100, 0});
        Place("Raptor-00", h, raptor, {0, 0, -0.4f}, 1,
              Values("CAnimal", {V::String("Mesh", "RaptorMesh"), V::String("Head", "RaptorHead-00"),
                                 V::String("Body", "RaptorBody-00"), V::String("Tail", "RaptorTail-00"),
                                 V::String("DetailShadow", "RaptorShadow-00"), V::Int("Health", 120),
                                 V::Float("Aggression", 0.7f)}));
        Place("Raptor-01", h, OnGround(-12, 48), {0, 0, 2.0f}, 1.1f,
              Values("CAnimal", {V::String("Mesh", "RaptorMesh"), V::Int("Health", 90)}));
        // Must equal the yaw in the placement of Raptor-00, as its head, body and tail are put in
        // place with it.
        const float yaw = -0.4f;
        Mesh head;
        AddEllipsoid(head, {0, 0, 0}, {0.35f, 0.6f, 0.35f}, 8, 5, 0);
        Place("RaptorHead-00", AddObject("RaptorHead-00", head, {skin}, Style::Type2),
              Local(raptor, yaw, {0, 1.9f, 2.2f}), {0, 0, yaw}, 1, raisedPart());
        Mesh ridge;
        AddPrism(ridge, {0, 0, 0}, 0.2f, 0.05f, 0.5f, 4, 0);
        Place("RaptorBody-00", AddObject("RaptorBody-00", ridge, {skin}, Style::Type1),
              Local(raptor, yaw, {0, 0, 2.2f}), {0, 0, yaw}, 1, raisedPart());
        Mesh tail;
        AddCone(tail, {0, 0, 0}, 0.35f, 2.2f, 6, 0);
        // The cone points up in its mesh; 1.7 about x lays it backwards along -y and slightly
        // down.
        Place("RaptorTail-00", AddObject("RaptorTail-00", tail, {skin}, Style::Type1),
              Local(raptor, yaw, {0, -1.4f, 1.6f}), {1.7f, 0, yaw}, 1, raisedPart());
        Mesh shadow;
        AddDisc(shadow, {0, 0, 0.03f}, 1.8f, 10, 0);
        Place("RaptorShadow-00", AddObject("RaptorShadow-00", shadow, {kUntextured}, Style::Type1),
              OnGround(raptor.x, raptor.y));

        // "Mesh" names a block that does not exist: the animal shows its own block.
        Mesh boar;
        AddEllipsoid(boar, {0, 0, 0.7f}, {0.5f, 0.9f, 0.5f}, 8, 5, 0);
        Place("Boar", AddObject("Boar", boar, {skin}, Style::Type2), OnGround(26, -16), {0, 0, 1.0f}, 1,
              Values("CAnimal", {V::String("Mesh", "BoarMeshMissing"), V::Int("Health", 40)}));
    }

    // Magnets: Magnet-00 ties Crate-00 (master) to Rope-00; Magnet-01 names only a slave.
    {
        const Float3 post = OnGround(-6, 14);
        Mesh box;
        AddBox(box, {-0.6f, -0.6f, 0}, {0.6f, 0.6f, 1.2f}, 0);
        uint32_t crateBlock = AddObject("Crate-00", box, {crate}, Style::Type2);
        Place("Crate-00", crateBlock, post, {0, 0, 0.2f}, 1,
              Values("CInstance", {V::Bool("Tangible", true), V::Float("Mass", 25.0f)}));
        Place("Crate-01", crateBlock, Add(post, {1.5f, 0.3f, 0}), {0, 0, 0.9f}, 1,
              Values("CInstance", {V::Bool("Tangible", true)}));
        // Stands at 1.2, the height of the crates, so it rests on top of the two others. It has no
        // values.
        Place("Crate-02", crateBlock, Add(post, {0.8f, 0.1f, 1.2f}), {0, 0, 0.5f}, 0.9f);
        Mesh rope;
        AddPrism(rope, {0, 0, 0}, 0.04f, 0.04f, 3.0f, 5, 0, false);
        // The rope reaches from 1.0 to 4.0 above the post, and Magnet-01 sits at 4.0, its upper
        // end.
        Place("Rope-00", AddObject("Rope-00", rope, {kUntextured}, Style::Type1), Add(post, {-1.5f, 0, 1.0f}),
              {}, 1, Values("CInstance", {V::Bool("Shadow", false)}));
        Mesh cube;
        AddBox(cube, {-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}, 0);
        uint32_t mag = AddObject("Magnet-00", cube, {metal}, Style::Type2);
        Place("Magnet-00", mag, Add(post, {-0.8f, 0, 1.4f}), {}, 0.4f,
              Values("CMagnet", {V::String("MasterObject", "Crate-00"), V::String("SlaveObject", "Rope-00"),
                                 V::Float("Strength", 10.0f)}));
        Place("Magnet-01", mag, Add(post, {-1.5f, 0, 4.0f}), {}, 0.4f,
              Values("CMagnet", {V::String("SlaveObject", "Rope-00")}));
    }

    // Location triggers: a diamond (8 faces) and a sphere (48 faces); a "$" trigger.
    {
        Mesh diamond;
        AddOctahedron(diamond, {0, 0, 0}, 1, 1.5f, 0);
        Place("Trigger-00", AddObject("Trigger-00", diamond, {}, Style::Type1NoMapping),
              OnGround(0, 30, 1.5f), {}, 1,
              Values("CLocationTrigger", {V::Int("ActionType", 2), V::String("Target", "Drawbridge")}));
        Mesh sphere;
        // Eight segments and four rings give 2 * 8 * (4 - 1) = 48 triangles. The radius of 1
        // becomes 3 through the scale of the placement.
        AddEllipsoid(sphere, {0, 0, 0}, {1, 1, 1}, 8, 4, 0);
        Place("TriggerSphere-00", AddObject("TriggerSphere-00", sphere, {}, Style::Type2NoMaterial),
              OnGround(12, 40, 1), {}, 3, Values("CLocationTrigger", {V::Int("ActionType", 1)}));
        Place("$Trigger01", AddObject("$Trigger01", diamond, {}, Style::Type1NoMapping), OnGround(-20, 20, 1),
              {}, 1, Values("CInstance", {V::Bool("Visible", true)}));
        Mesh sound;
        AddOctahedron(sound, {0, 0, 0}, 0.5f, 0.5f, 0);
        Place("Birdsong", AddObject("Birdsong", sound, {debug}, Style::Type1), OnGround(30, 34, 4), {}, 1,
              Values("CSound",
                     {V::String("Sample", "birds01.wav"), V::Float("Volume", 0.6f), V::Bool("Loop", true)}));
    }

    // Joints: "NumJoints" makes the instances "$J" + name + number its sub-objects.
    {
        const Float3 bridge = OnGround(0, 62, 0.5f);
        Mesh deck;
        AddBox(deck, {-2, -6, 0}, {2, 6, 0.4f}, 0, 0.5f);
        Place("Drawbridge", AddObject("Drawbridge", deck, {planks}, Style::Type2), bridge, {}, 1,
              Values("CInstance", {V::Int("NumJoints", 2), V::Bool("_IsOnTerrain", false)}));
        Mesh joint;
        AddOctahedron(joint, {0, 0, 0}, 0.3f, 0.3f, 0);
        uint32_t j = AddObject("$JDrawbridge1", joint, {}, Style::Type1NoMapping);
        // Joint numbers begin at 1 and must reach the NumJoints value of 2. The joints sit at the
        // two ends of the deck, y = -6 and 6.
        Place("$JDrawbridge1", j, Add(bridge, {0, -6, 0.2f}));
        Place("$JDrawbridge2", j, Add(bridge, {0, 6, 0.2f}));
    }

    // Water that scrolls ("DeltaX", "DeltaY"), a statue whose texture needs the any-diffuse
    // search, an invisible object, a billboard bush and a signpost without material.
    {
        Mesh pond;
        // 24 units at 1/8 repeat per unit give three whole repeats across the pond.
        AddGrid(pond, 24, 4, 1.0f / 8.0f, 0);
        Place("tocean-00", AddObject("tocean-00", pond, {water}, Style::Type1), OnGround(42, 62, 0.4f), {}, 1,
              Values("CInstance",
                     {V::Float("DeltaX", 0.05f), V::Float("DeltaY", 0.02f), V::Bool("Shadow", false)}));
        Mesh statue;
        AddPrism(statue, {0, 0, 0}, 1.2f, 1.2f, 1.0f, 4, 0);
        AddPrism(statue, {0, 0, 1.0f}, 0.5f, 0.35f, 3.0f, 7, 0);
        AddEllipsoid(statue, {0, 0, 4.4f}, {0.5f, 0.5f, 0.5f}, 8, 5, 0);
        uint32_t st = AddObject("Statue-00", statue, {marble}, Style::Type2);
        // Diffuse is 0.8 here while the Marble texture was keyed with 0.5, so a search with this
        // object's own diffuse value misses it.
        Place("Statue-00", st, OnGround(-24, 40), {0, 0, 0.8f}, 1,
              Values("CInstance", {V::Float("Diffuse", 0.8f), V::Bool("_IsOnTerrain", true)}));
        Place("Statue-01", st, OnGround(-30, 46), {0, 0, -0.3f}, 1,
              Values("CInstance", {V::Float("Diffuse", 0.8f)}));
        Mesh ghost;
        AddEllipsoid(ghost, {0, 0, 1.2f}, {0.5f, 0.5f, 1.2f}, 8, 6, 0);
        Place("Ghost", AddObject("Ghost", ghost, {marble}, Style::Type2), OnGround(12, -6), {}, 1,
              Values("CInstance", {V::Bool("Visible", false), V::Float("Diffuse", 0.8f)}));
        Mesh post;
        AddBox(post, {-0.1f, -0.1f, 0}, {0.1f, 0.1f, 2}, 0);
        AddBox(post, {-0.6f, -0.05f, 1.5f}, {0.6f, 0.05f, 1.9f}, 0);
        Place("Signpost", AddObject("Signpost", post, {}, Style::Type2NoMaterial), OnGround(14, -24),
              {0, 0, 0.3f});
    }
}

// Numbered copies of ordinary props: trees, pines, rocks, bushes, fences and crates.
void DemoBuilder::MakeProps() {
    auto T = [&](const char* stem) { return Tex(textureByName_, stem); };
    const int bark = T("Bark"), leaves = T("Leaves"), rock = T("Rock"), planks = T("Planks");
    const int foliage = T("Foliage");
    // Draws positions until one lies at least minDist from the player start at (0, -40) and 12
    // from the area of the house. The number of draws varies, and minDist must stay small against
    // the level or the loop would not end.
    auto spot = [&](float minDist) {
        for (;;) {
            float x = rng_.Range(-half_ * 0.9f, half_ * 0.9f), y = rng_.Range(-half_ * 0.9f, half_ * 0.9f);
            if (std::hypot(x, y + 40) > minDist && std::hypot(x - 20, y - 10) > 12) return OnGround(x, y);
        }
    };

    Mesh tree;
    AddPrism(tree, {0, 0, 0}, 0.35f, 0.25f, 4, 6, 0);
    AddEllipsoid(tree, {0, 0, 5.5f}, {2.2f, 2.2f, 2.6f}, 10, 6, 1);
    uint32_t treeBlock = AddObject("Tree-00", tree, {bark, foliage}, Style::Type1);
    for (int i = 0; i < params_.trees; ++i) {
        std::string name = Numbered("Tree", i);
        std::optional<std::vector<V>> values;
        // Mixes the cases: tree 0 has values with a shadow, tree 1 values without a shadow, and
        // trees 2, 5, 8 and so on have no values at all.
        if (i % 3 != 2)
            values = Values("CInstance", {V::Bool("Visible", true), V::Bool("Shadow", i % 4 != 1)});
        // The first copy stands at a fixed place near the start so that it is in the opening view;
        // pines, rocks and bushes do the same.
        Place(name, treeBlock, i == 0 ? OnGround(-8, -22) : spot(15), {0, 0, rng_.Range(0, 6.28f)},
              rng_.Range(0.8f, 1.4f), values);
    }

    Mesh pine;
    AddPrism(pine, {0, 0, 0}, 0.3f, 0.2f, 3, 5, 0);
    AddCone(pine, {0, 0, 2.0f}, 2.2f, 3.0f, 8, 1);
    AddCone(pine, {0, 0, 3.8f}, 1.7f, 2.6f, 8, 1);
    AddCone(pine, {0, 0, 5.4f}, 1.1f, 2.2f, 8, 1);
    uint32_t pineBlock = AddObject("Pine-00", pine, {bark, leaves}, Style::Type2);
    for (int i = 0; i < params_.pines; ++i)
        Place(Numbered("Pine", i), pineBlock, i == 0 ? OnGround(10, -20) : spot(15),
              {0, 0, rng_.Range(0, 6.28f)}, rng_.Range(0.9f, 1.6f),
              Values("CInstance", {V::Bool("Visible", true)}));

    // Rocks carry no values; the base instance has no number. Large ones (scale > 1.5) also
    // shape the ground.
    Mesh rockMesh;
    // The seed shapes the rock, so another level seed gives another boulder.
    AddEllipsoid(rockMesh, {0, 0, 0.5f}, {1.2f, 1.0f, 0.8f}, 9, 6, 0, 0.35f, options_.seed);
    uint32_t rockBlock = AddObject("Rock", rockMesh, {rock}, Style::Type2, {45, 45, 45, 100, 0});
    // Odd copies are scaled 1.6 to 2.6 and even ones 0.6 to 1.2, so both sides of the 1.5 limit
    // occur whatever is drawn.
    for (int i = 0; i < params_.rocks; ++i)
        Place(i == 0 ? std::string("Rock") : Numbered("Rock", i), rockBlock,
              i == 0 ? OnGround(-4, -28) : spot(8),
              {rng_.Range(-0.2f, 0.2f), rng_.Range(-0.2f, 0.2f), rng_.Range(0, 6.28f)},
              i % 2 ? rng_.Range(1.6f, 2.6f) : rng_.Range(0.6f, 1.2f));

    Mesh bush;
    AddCrossedPlanes(bush, 2.0f, 1.6f, 3, 0);
    uint32_t bushBlock = AddObject("Bush-00", bush, {leaves}, Style::Type1);
    for (int i = 0; i < params_.bushes; ++i)
        Place(Numbered("Bush", i), bushBlock, i == 0 ? OnGround(-3, -32) : spot(6), {},
              rng_.Range(0.7f, 1.3f),
              Values("CInstance", {V::Bool("AlwaysFace", true), V::Bool("Shadow", true)}));

    // Fences have no values and names beginning with "F": the loader files them as "other".
    Mesh fence;
    AddBox(fence, {-2, -0.06f, 0}, {-1.85f, 0.06f, 1.2f}, 0);
    AddBox(fence, {1.85f, -0.06f, 0}, {2, 0.06f, 1.2f}, 0);
    AddBox(fence, {-2, -0.04f, 0.5f}, {2, 0.04f, 0.65f}, 0, 0.5f);
    AddBox(fence, {-2, -0.04f, 0.9f}, {2, 0.04f, 1.05f}, 0, 0.5f);
    uint32_t fenceBlock = AddObject("Fence-00", fence, {planks}, Style::Type1);
    // Steps of 4 match the width of a fence from -2 to 2, so the pieces join into one row.
    for (int i = 0; i < params_.fences; ++i)
        Place(Numbered("Fence", i), fenceBlock, OnGround(-14 + 4 * static_cast<float>(i), -12));

    Mesh crateStack;
    AddBox(crateStack, {-0.7f, -0.7f, 0}, {0.7f, 0.7f, 1.4f}, 0);
    AddBox(crateStack, {-0.5f, -0.5f, 1.4f}, {0.5f, 0.5f, 2.4f}, 0);
    uint32_t stackBlock =
        AddObject("CrateStack-00", crateStack, {Tex(textureByName_, "Crate")}, Style::Type2);
    for (int i = 0; i < params_.crates; ++i)
        Place(Numbered("CrateStack", i), stackBlock, spot(10), {0, 0, rng_.Range(0, 6.28f)}, 1,
              Values("CInstance", {V::Bool("Tangible", true)}));
}

// Bulk content of the large level, up to the target counts.
void DemoBuilder::MakeStress() {
    if (params_.targetBlocks == 0) return;
    auto pick = [&](Look look, const char* fallback) {
        const auto& v = variants_[look];
        return v.empty() ? Tex(textureByName_, fallback) : v[rng_.Next() % v.size()];
    };
    const size_t kinds = 7;
    size_t kind = 0;
    int serial = 0;
    // Each pass adds exactly one object block, which is what ends the loop.
    while (stats_.objectBlocks < params_.targetBlocks) {
        const size_t blocksLeft = params_.targetBlocks - stats_.objectBlocks;
        const size_t trisLeft =
            params_.targetTriangles > stats_.triangles ? params_.targetTriangles - stats_.triangles : 0;
        const size_t placesLeft = params_.targetPlacements > records_.size()
                                      ? params_.targetPlacements - records_.size()
                                      : blocksLeft;
        // Spreads the triangles still missing over the blocks still missing. A block that came out
        // smaller or larger than its share is thus evened out by those after it, as far as the
        // limits of 12 and 400 allow.
        const int budget = static_cast<int>(std::clamp<size_t>(trisLeft / blocksLeft, 12, 400));
        // Division rounded to nearest: 14600 placements over 2900 blocks give 5. For the last
        // block it is the whole remainder, so the target is met exactly unless it was passed
        // before. Once it is passed, each block still gets one placement.
        const int copies = static_cast<int>(std::max<size_t>(1, (placesLeft + blocksLeft / 2) / blocksLeft));

        Mesh m;
        std::vector<int> mats;
        std::string stem;
        Style style = Style::Type2;
        switch (kind++ % kinds) {
            case 0: {  // broadleaf tree
                // The trunk takes 20 triangles and the crown 2 * seg * (rings - 1). A budget of
                // 100 gives 7 segments and 6 rings, so 70 + 20 = 90 triangles.
                int seg = std::max(4, static_cast<int>(std::lround(std::sqrt((budget - 20) / 1.5))));
                int rings = std::max(3, (budget - 20) / (2 * seg) + 1);
                AddPrism(m, {0, 0, 0}, 0.35f, 0.25f, 4, 6, 0);
                AddEllipsoid(m, {0, 0, 5.5f},
                             {rng_.Range(1.6f, 2.8f), rng_.Range(1.6f, 2.8f), rng_.Range(2, 3.5f)}, seg,
                             rings, 1);
                // The crown keeps the solid Foliage texture; the Leaves variants have holes
                // through which the culled inner side would show.
                mats = {pick(Look::Bark, "Bark"), Tex(textureByName_, "Foliage")};
                stem = "Oak";
                style = Style::Type1;
                break;
            }
            case 1: {  // pine
                // The trunk has 16 triangles and a cone 2 * sides - 2. A budget of 100 gives 13
                // sides and 16 + 3 * 24 = 88 triangles.
                int sides = std::max(4, (budget - 20) / 6);
                AddPrism(m, {0, 0, 0}, 0.3f, 0.2f, 3, 5, 0);
                for (int c = 0; c < 3; ++c)
                    AddCone(m, {0, 0, 2.0f + 1.7f * static_cast<float>(c)},
                            2.2f - 0.5f * static_cast<float>(c), 2.8f, sides, 1);
                mats = {pick(Look::Bark, "Bark"), pick(Look::Leaves, "Leaves")};
                stem = "Fir";
                break;
            }
            case 2: {  // boulder
                // The same formula as the crown without a trunk: 100 gives 8 segments, 7 rings and
                // 96 triangles. The serial number seeds the roughness, so no two boulders share
                // it.
                int seg = std::max(4, static_cast<int>(std::lround(std::sqrt(budget / 1.5))));
                int rings = std::max(3, budget / (2 * seg) + 1);
                AddEllipsoid(m, {0, 0, 0.6f},
                             {rng_.Range(0.8f, 2), rng_.Range(0.8f, 2), rng_.Range(0.6f, 1.4f)}, seg, rings,
                             0, 0.4f, static_cast<uint32_t>(serial));
                mats = {pick(Look::Rock, "Rock")};
                stem = "Boulder";
                break;
            }
            case 3: {  // bush of crossed planes
                AddCrossedPlanes(m, rng_.Range(1.5f, 3), rng_.Range(1, 2.2f), std::max(1, budget / 4), 0);
                mats = {pick(Look::Leaves, "Leaves")};
                stem = "Shrub";
                style = Style::Type1;
                break;
            }
            case 4: {  // pillar
                // Inverts the 4 * sides - 4 of a capped prism: 100 gives 26 sides and exactly 100
                // triangles.
                int sides = std::max(3, (budget + 4) / 4);
                AddPrism(m, {0, 0, 0}, rng_.Range(0.4f, 0.9f), rng_.Range(0.3f, 0.8f), rng_.Range(3, 7),
                         sides, 0);
                mats = {pick(Look::Marble, "Marble")};
                stem = "Pillar";
                style = Style::Type1;
                break;
            }
            case 5: {  // stack of boxes
                int boxes = std::max(1, budget / 12);
                float z = 0;
                for (int b = 0; b < boxes; ++b) {
                    float s = rng_.Range(0.4f, 0.9f);
                    float ox = rng_.Range(-0.3f, 0.3f), oy = rng_.Range(-0.3f, 0.3f);
                    AddBox(m, {ox - s, oy - s, z}, {ox + s, oy + s, z + 2 * s}, 0);
                    z += 2 * s;
                    // Starts a new stack from the ground once the present one is higher than 6, so
                    // a large budget does not build a tower.
                    if (z > 6) z = 0;
                }
                mats = {pick(Look::Wood, "Crate")};
                stem = "Boxes";
                break;
            }
            default: {  // hut
                float w = rng_.Range(2, 4), d = rng_.Range(2, 4), h = rng_.Range(2, 3);
                AddBox(m, {-w, -d, 0}, {w, d, h}, 0, 0.25f);
                m.Flat({{-w - 0.3f, -d - 0.3f, h},
                        {w + 0.3f, -d - 0.3f, h},
                        {w + 0.3f, 0, h + 2},
                        {-w - 0.3f, 0, h + 2}},
                       {{{0, 0}}, {{2, 0}}, {{2, 1}}, {{0, 1}}}, 1);
                m.Flat({{w + 0.3f, d + 0.3f, h},
                        {-w - 0.3f, d + 0.3f, h},
                        {-w - 0.3f, 0, h + 2},
                        {w + 0.3f, 0, h + 2}},
                       {{{0, 0}}, {{2, 0}}, {{2, 1}}, {{0, 1}}}, 1);
                // Walls and roof take 12 + 4 = 16 triangles; the rest goes into small boxes along
                // the front wall. A budget of 100 gives 7 of them and 16 + 84 = 100.
                int extra = std::max(0, (budget - 16) / 12);
                for (int b = 0; b < extra; ++b) {
                    float x = rng_.Range(-w, w);
                    AddBox(m, {x - 0.2f, -d - 0.4f, 0}, {x + 0.2f, -d - 0.1f, 0.8f}, 0);
                }
                mats = {pick(Look::Wall, "Wall"), pick(Look::Roof, "Roof")};
                stem = "Hut";
                break;
            }
        }
        char buf[32];
        std::snprintf(buf, sizeof buf, "%s%04d", stem.c_str(), serial++);
        const std::string base = buf;
        // The block carries the name of its first placement, such as "Oak0000-00". The serial
        // number runs on across the shapes, so names do not collide.
        const uint32_t block = AddObject(Numbered(base, 0), m, mats, style);
        // kind has already moved on in the switch. As there are seven shapes, an odd number, the
        // parity flips from round to round and each shape occurs both with and without values.
        const bool scripted = kind % 2 == 0;
        for (int c = 0; c < copies; ++c) {
            float x = rng_.Range(-half_ * 0.95f, half_ * 0.95f),
                  y = rng_.Range(-half_ * 0.95f, half_ * 0.95f);
            std::optional<std::vector<V>> values;
            if (scripted)
                values = Values("CInstance", {V::Bool("Visible", true), V::Bool("Shadow", c % 3 != 0)});
            Place(Numbered(base, c), block, OnGround(x, y), {0, 0, rng_.Range(0, 6.28f)},
                  rng_.Range(0.7f, 1.5f), values);
        }
    }
}

// The .scn container: opaque scene-state blocks, some of whose names the save drops (digits,
// "A" to "F", "T", "P") and some it keeps. Its data lies in reverse table order, which is legal.
std::vector<uint8_t> DemoBuilder::MakeScene() {
    writer::ContainerBuilder scn;
    const char* names[] = {"0Cache", "12AB",  "AIState",     "Bookmarks", "CameraPath", "Doors",  "Fog",
                           "Gate",   "Music", "PlayerState", "Tex01",     "Weather",    "Zone01", "sounds"};
    uint32_t type = kSceneType;
    for (const char* n : names) {
        // The size is drawn for Gate too before it is set to 0, so that its empty block costs one
        // draw like the size of the others.
        size_t size = static_cast<size_t>(rng_.Int(0, 96));
        if (std::string(n) == "Gate") size = 0;
        std::vector<uint8_t> data(size);
        for (uint8_t& b : data) b = static_cast<uint8_t>(rng_.Next());
        scn.AddBlock(n, type++, std::move(data), kHandleFlags);
    }
    scn.Options().dataOrder = writer::DataOrder::Reversed;
    return writer::EncodeContainer(scn.Build());
}

DemoLevelFiles DemoBuilder::Build() {
    // These two blocks come first in the container but are filled last: they describe all
    // placements and values, which do not exist yet.
    const uint32_t region = grf_.AddBlock(".region", kRegionType, {}, kHandleFlags);
    const uint32_t valueTable = grf_.AddBlock(".valuetable", kValueTableType, {}, kHandleFlags);
    // The empty name must have its id before AddObject asks for it for untextured materials.
    grf_.InternName("");

    MakeTextures();
    MakeTerrain();
    MakeSpecials();
    MakeProps();
    // Comes last because it measures what the steps before it have made and adds the difference to
    // the targets.
    MakeStress();

    std::vector<uint32_t> rootAt;
    // Lays all groups out in one table; rootAt then tells for each entry of roots_ where its group
    // begins.
    writer::ValueTableDesc values = writer::LayOutValueTable(roots_, &rootAt);
    stats_.valueEntries = values.entries.size();
    for (size_t i = 0; i < records_.size(); ++i) {
        // Placements without values keep the record's defaults for both fields.
        if (recordRoot_[i] < 0) continue;
        records_[i].valueGroup = rootAt[static_cast<size_t>(recordRoot_[i])];
        records_[i].hasValues = 1;
    }
    grf_.SetData(valueTable, writer::EncodeValueTable(values));
    // The records must have their value positions by now, as this encodes them. Changes to
    // records_ after this line would not reach the file.
    grf_.SetData(region, writer::EncodeRegion(records_, valueTable));
    stats_.placements = records_.size();

    DemoLevelFiles files;
    files.levelName = kDemoLevelName;
    files.scn = MakeScene();
    files.grf = writer::EncodeContainer(grf_.Release());
    writer::TextureFiles tex = writer::EncodeTextures(textures_);
    files.pid = std::move(tex.pid);
    files.swp = std::move(tex.swp);
    stats_.images = textures_.images.size();
    for (const writer::ImageDesc& img : textures_.images)
        if (img.sizeLevel == 0) ++stats_.textures;
    files.stats = stats_;
    return files;
}

}  // namespace

DemoLevelPaths DemoLevelPathsIn(const std::string& dir, const std::string& levelName) {
    std::string base = dir;
    // Adds a separator only where one is needed and accepts both kinds; an empty dir gives plain
    // file names. "out" and "Demo" give "out/Demo.grf" and "out/Demo-130.pid".
    if (!base.empty() && base.back() != '/' && base.back() != '\\') base += '/';
    base += levelName;
    return {base + ".grf", base + ".scn", base + "-130.pid", base + "-130.swp"};
}

DemoLevelFiles MakeDemoLevelFiles(const DemoOptions& options) {
    return DemoBuilder(options).Build();
}

bool WriteDemoLevel(const std::string& dir, const DemoOptions& options, std::string* error) {
    auto fail = [&](const std::string& message) {
        if (error) *error = message;
        return false;
    };
    std::error_code ec;
    if (!dir.empty()) {
        // The error code is not looked at, since what counts is whether the directory is there
        // afterwards; one that existed before is fine.
        std::filesystem::create_directories(dir, ec);
        if (!std::filesystem::is_directory(dir, ec)) return fail("Could not create directory '" + dir + "'");
    }
    // The level is complete in memory before the first file is opened, so nothing half generated
    // is written.
    const DemoLevelFiles files = MakeDemoLevelFiles(options);
    const DemoLevelPaths paths = DemoLevelPathsIn(dir.empty() ? "." : dir, files.levelName);
    const std::pair<const std::string*, const std::vector<uint8_t>*> outputs[] = {{&paths.grf, &files.grf},
                                                                                  {&paths.scn, &files.scn},
                                                                                  {&paths.pid, &files.pid},
                                                                                  {&paths.swp, &files.swp}};
    // Stops at the first file that fails. Files written before it stay in place, so false can
    // leave a partly new set in the directory.
    for (const auto& [path, bytes] : outputs)
        if (!WriteFileAtomically(*path, *bytes)) return fail("Could not write file '" + *path + "'");
    return true;
}

}  // namespace korvex
