// Bytes are the .grf container image of a level whose .pid and .swp are those of the tiny seed
// levels (fuzz/TinyLevels.h). The whole load runs (container, values, instances, model
// building, sky), then the sub-object set-up and a few placement changes; every model must
// keep its faces inside its arrays.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unordered_set>

#include "fuzz/TinyLevels.h"
#include "level/LevelDatabase.h"
#include "level/LevelLoad.h"
#include "level/Placement.h"
#include "level/SubObjects.h"
#include "ui/Log.h"

using namespace korvex;

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

const writer::TextureFiles& Textures() {
    static const writer::TextureFiles files = [] {
        SetDebugSink([](std::string_view) {});
        return fuzzing::TinyLevelTextures();
    }();
    return files;
}

void CheckModel(const Model& model) {
    Check(!model.materials.empty());
    for (const Face& face : model.faces) {
        for (uint32_t v : face.v) Check(v < model.vertices.size());
        Check(face.material >= 0 && size_t(face.material) < model.materials.size());
    }
}

}  // namespace

// A handle mismatch is reported on standard output; thousands of them would drown the run.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::FILE* sink = std::freopen("/dev/null", "w", stdout);
    (void)sink;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const writer::TextureFiles& textures = Textures();
    SilentUi ui;
    PlainTextureFactory factory;
    Session session(ui, factory, Settings("unused.ini"));
    session.level.levelName = size % 2 ? "demo" : "testscene";
    session.loadOptions.LoadBumpmaps = size % 3 == 0;
    session.loadOptions.LoadAllInsts = size % 5 != 0;
    if (!InitModelsFromMemory(session, {std::vector<uint8_t>(data, data + size), textures.pid, textures.swp}))
        return 0;
    SetupSubObjects(session);

    LevelDatabase& level = session.level;
    std::unordered_set<const Instance*> instances;
    for (const auto& i : level.instances) {
        Check(i->model != nullptr);
        instances.insert(i.get());
    }
    for (const auto& m : level.models) {
        CheckModel(*m);
        for (const Instance* s : m->subInstances) Check(instances.count(s) == 1);
        Check(!m->master || instances.count(m->master) == 1);
    }
    size_t n = 0;
    for (const auto& i : level.instances) {
        if (n++ == 8) break;
        Translate(session, *i, {1, 0, 0});
        SetScale(session, *i, 2.0f);
        SetRotationEuler(session, *i, {0.1f, 0.2f, 0.3f});
        RefreshScriptState(session, *i);
    }
    return 0;
}
