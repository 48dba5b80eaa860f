// Bytes are the .grf container image of a level whose .pid and .swp are those of the tiny seed
// levels (fuzz/TinyLevels.h). The level is loaded and exported whole, helpers included, as .glb
// in memory; the export must succeed for any loaded level with instances, and read back with a
// node for each instance (besides the helpers' parent and the sun), every index inside its
// primitive's vertices and every number finite.
#include <tiny_gltf.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "export/GltfExport.h"
#include "fuzz/TinyLevels.h"
#include "level/LevelDatabase.h"
#include "level/LevelLoad.h"
#include "level/SubObjects.h"
#include "ui/Log.h"

using namespace korvex;

namespace {

using fuzzing::Check;

template <typename T>
const T* AccessorAt(const tinygltf::Model& doc, int index, size_t& count) {
    Check(index >= 0 && static_cast<size_t>(index) < doc.accessors.size());
    const tinygltf::Accessor& accessor = doc.accessors[static_cast<size_t>(index)];
    const tinygltf::BufferView& view = doc.bufferViews.at(static_cast<size_t>(accessor.bufferView));
    const std::vector<unsigned char>& data = doc.buffers.at(static_cast<size_t>(view.buffer)).data;
    const size_t components =
        static_cast<size_t>(tinygltf::GetNumComponentsInType(static_cast<uint32_t>(accessor.type)));
    count = accessor.count * components;
    Check(view.byteOffset + accessor.byteOffset + count * sizeof(T) <= data.size());
    Check((view.byteOffset + accessor.byteOffset) % sizeof(T) == 0);
    return reinterpret_cast<const T*>(data.data() + view.byteOffset + accessor.byteOffset);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const writer::TextureFiles& textures = fuzzing::SharedTinyLevelTextures();
    SilentUi ui;
    Session session(ui, Settings("unused.ini"));
    session.level.levelName = "testscene";
    if (!InitModelsFromMemory(session, {std::vector<uint8_t>(data, data + size), textures.pid, textures.swp}))
        return 0;
    SetupSubObjects(session);
    const LevelDatabase& level = session.level;
    if (level.instances.empty()) return 0;

    std::vector<uint8_t> bytes;
    std::string error;
    GltfExportOptions options;
    options.helpers = true;
    // A damaged level may hold numbers that are not finite: refused, never written as others.
    if (!MakeGltf(level, AllInstanceIds(level), options, GltfContainer::Binary, bytes, &error)) {
        Check(error.find("that is not a finite number") != std::string::npos);
        return 0;
    }
    tinygltf::Model doc;
    tinygltf::TinyGLTF loader;
    std::string err, warn;
    Check(loader.LoadBinaryFromMemory(&doc, &err, &warn, bytes.data(), static_cast<unsigned>(bytes.size())));
    size_t helpers = 0;
    for (const auto& instance : level.instances) helpers += IsGltfHelper(*instance) ? 1 : 0;
    const float light = Length(level.lightDir);
    const bool sun = light > 0.0f && std::isfinite(light);
    Check(doc.nodes.size() == level.instances.size() + (helpers > 0 ? 1 : 0) + (sun ? 1 : 0));
    for (const tinygltf::Mesh& mesh : doc.meshes) {
        Check(!mesh.primitives.empty());
        for (const tinygltf::Primitive& primitive : mesh.primitives) {
            size_t positions = 0, indices = 0;
            const float* p = AccessorAt<float>(doc, primitive.attributes.at("POSITION"), positions);
            for (size_t i = 0; i < positions; ++i) Check(std::isfinite(p[i]));
            const uint32_t* index = AccessorAt<uint32_t>(doc, primitive.indices, indices);
            Check(indices % 3 == 0 && indices > 0);
            for (size_t i = 0; i < indices; ++i) Check(index[i] < positions / 3);
            const auto normal = primitive.attributes.find("NORMAL");
            if (normal != primitive.attributes.end()) {
                size_t n = 0;
                const float* v = AccessorAt<float>(doc, normal->second, n);
                Check(n == positions);
                for (size_t i = 0; i + 2 < n; i += 3)
                    Check(std::fabs(v[i] * v[i] + v[i + 1] * v[i + 1] + v[i + 2] * v[i + 2] - 1.0f) < 1e-3f);
            }
        }
    }
    for (const tinygltf::Node& node : doc.nodes) {
        for (double t : node.translation) Check(std::isfinite(t));
        for (double r : node.rotation) Check(std::isfinite(r));
        for (double s : node.scale) Check(std::isfinite(s));
    }
    return 0;
}
