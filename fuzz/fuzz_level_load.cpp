// Bytes are the .grf container image of a level whose .pid and .swp are those of the tiny seed
// levels (fuzz/TinyLevels.h). The whole load runs (container, values, instances, model
// building, sky), then the sub-object set-up and a few placement changes; every model must
// keep its faces inside its arrays.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "edit/Placement.h"
#include "fuzz/TinyLevels.h"
#include "level/LevelDatabase.h"
#include "level/LevelLoad.h"
#include "level/SubObjects.h"
#include "ui/Log.h"

using namespace korvex;

namespace {

using fuzzing::Check;

void CheckModel(const Model& model) {
    Check(!model.materials.empty());
    for (const Face& face : model.faces) {
        for (uint32_t v : face.v) Check(v < model.vertices.size());
        Check(face.material >= 0 && size_t(face.material) < model.materials.size());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const writer::TextureFiles& textures = fuzzing::SharedTinyLevelTextures();
    SilentUi ui;
    Session session(ui, Settings("unused.ini"));
    session.level.levelName = size % 2 ? "demo" : "testscene";
    session.loadOptions.LoadBumpmaps = size % 3 == 0;
    session.loadOptions.LoadAllInsts = size % 5 != 0;
    if (!InitModelsFromMemory(session, {std::vector<uint8_t>(data, data + size), textures.pid, textures.swp}))
        return 0;
    SetupSubObjects(session);

    LevelDatabase& level = session.level;
    for (const auto& i : level.instances) {
        Check(i->model != nullptr);
        Check(level.Find(i->id) == i.get());
    }
    for (const auto& m : level.models) {
        CheckModel(*m);
        for (InstanceId s : m->subInstances) Check(level.Find(s) != nullptr);
        Check(!m->master || level.Find(m->master) != nullptr);
    }
    size_t n = 0;
    for (const auto& i : level.instances) {
        if (n++ == 8) break;
        Translate(level, session.observers, *i, {1, 0, 0});
        SetScale(level, session.observers, *i, 2.0f);
        SetRotationEuler(level, session.observers, *i, {0.1f, 0.2f, 0.3f});
        RefreshScriptState(session, *i);
    }
    return 0;
}
