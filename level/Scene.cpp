/*
 * Works out where a placed object's vertices land in the world and which bounds enclose them, and
 * answers small questions about names, materials and damaged placements. Point transforms and
 * bounds share one rotation-and-scale matrix and add the position afterwards, so both agree on
 * where a vertex lands. The bounds are stored results: UpdateBounds has to run again after a
 * change of position, rotation, scale or model.
 */
#include "level/Scene.h"

#include <cctype>

#include <algorithm>
#include <cmath>

#include "math/Mat3.h"

namespace korvex {

namespace {

Mat3 PlacementMatrix(const Instance& instance) {
    Mat3 m = QuatToMat3(instance.rotation);
    Mat3ScaleAll(m, instance.scale);
    return m;
}

}  // namespace

bool IsBaseInstanceName(std::string_view name) {
    size_t digitsStart = name.size();
    while (digitsStart > 0 && std::isdigit(static_cast<unsigned char>(name[digitsStart - 1]))) --digitsStart;
    // A name without the dash, or of digits alone such as "12", is a base name. "rock-00" goes on
    // with the digits "00" and is one too; "rock-07" is not.
    if (digitsStart == 0 || name[digitsStart - 1] != '-') return true;
    const std::string_view digits = name.substr(digitsStart);
    if (digits.empty()) return false;
    return digits.find_first_not_of('0') == std::string_view::npos;
}

const char* NonFinitePlacementPart(const Instance& instance) {
    const Vec3& p = instance.position;
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) return "position";
    const Quat& r = instance.rotation;
    if (!std::isfinite(r.x) || !std::isfinite(r.y) || !std::isfinite(r.z) || !std::isfinite(r.w))
        return "rotation";
    if (!std::isfinite(instance.scale)) return "scale";
    return nullptr;
}

bool IsOccluder(const Model& model) {
    return model.materials.size() == 1 && model.materials[0].hidden;
}

Vec3 InstanceTransformPoint(const Instance& instance, const Vec3& p) {
    Vec3 w = p;
    Mat3Transform(PlacementMatrix(instance), w);
    return instance.position + w;
}

void UpdateBounds(Instance& instance) {
    instance.sphere.centre = instance.position;
    instance.sphere.radius = 0.0f;
    // The box starts inside out, so the first vertex sets both corners.
    instance.worldBoxMin = Vec3{kEmptyBoxExtent, kEmptyBoxExtent, kEmptyBoxExtent};
    instance.worldBoxMax = Vec3{-kEmptyBoxExtent, -kEmptyBoxExtent, -kEmptyBoxExtent};
    if (!instance.model) return;

    const Mat3 m = PlacementMatrix(instance);
    for (const Vertex& vertex : instance.model->vertices) {
        Vec3 w = vertex.position;
        Mat3Transform(m, w);
        // Measured before the position is added, because the sphere is centred on the position.
        instance.sphere.radius = std::max(instance.sphere.radius, Length(w));
        Vec3 p = instance.position + w;
        instance.worldBoxMin = {std::min(instance.worldBoxMin.x, p.x), std::min(instance.worldBoxMin.y, p.y),
                                std::min(instance.worldBoxMin.z, p.z)};
        instance.worldBoxMax = {std::max(instance.worldBoxMax.x, p.x), std::max(instance.worldBoxMax.y, p.y),
                                std::max(instance.worldBoxMax.z, p.z)};
    }
}

}  // namespace korvex
