/*
 * Loads the generated demo level and checks the instances, models, assemblies and viewer state
 * that result. One test writes the level to disk and runs InitModels followed by SetupSubObjects;
 * the other passes the bytes straight to InitModelsFromMemory with LoadAllInsts off. Expected
 * totals come from the generator's own statistics instead of fixed numbers, so they follow the
 * demo level when it changes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>

#include "level/LevelDatabase.h"
#include "level/LevelLoad.h"
#include "level/SubObjects.h"
#include "support/TestSupport.h"
#include "testdata/DemoLevel.h"
#include "ui/Log.h"

namespace korvex {
namespace {

class DemoLoad : public ::testing::Test {
protected:
    // Returns the first instance with exactly this name, or null. The level keeps ownership of the
    // instance.
    Instance* Named(const std::string& name) {
        for (auto& i : session.level.instances)
            if (i->name == name) return i.get();
        return nullptr;
    }
    // Turns the ids in the master's model into names, in list order. An unknown master gives an
    // empty list, so a comparison fails cleanly instead of following a null pointer.
    std::vector<std::string> SubNames(const std::string& master) {
        std::vector<std::string> names;
        if (Instance* m = Named(master))
            for (InstanceId id : m->model->subInstances) names.push_back(session.level.Find(id)->name);
        return names;
    }

    test::DebugCapture trace;
    // Must be declared before session, since members are built in declaration order and session is
    // constructed from it.
    test::ScriptedUi ui;
    Session session{ui, Settings("unused.ini")};
};

TEST_F(DemoLoad, SmallDemoLevelLoadsEndToEndFromFiles) {
    test::TempDir dir;
    std::string error;
    ASSERT_TRUE(WriteDemoLevel(dir.Path(), DemoOptions{}, &error)) << error;
    // Built from the same options as the files on disk, so that its statistics can serve as the
    // expected values for them.
    const DemoLevelFiles files = MakeDemoLevelFiles(DemoOptions{});
    const DemoLevelPaths paths = DemoLevelPathsIn(dir.Path());
    LevelDatabase& level = session.level;
    level.grfPath = paths.grf;
    level.pidPath = paths.pid;
    level.swpPath = paths.swp;
    level.levelName = kDemoLevelName;
    ASSERT_TRUE(InitModels(session));
    EXPECT_TRUE(ui.messages.empty());
    SetupSubObjects(session);

    // Every record is loaded (LoadAllInsts is on), terrain apart from the drawn instances.
    EXPECT_EQ(level.instances.size(), files.stats.placements);
    // Terrain is kept in lists keyed by height. Their sizes plus RenderList must add up to the
    // instance count, so an object missing from both, or counted in both, upsets the sum.
    size_t terrain = 0;
    for (const auto& [height, list] : level.TerrainObjectsByHeight) terrain += list.size();
    EXPECT_GT(terrain, 0u);
    EXPECT_EQ(level.RenderList.size() + terrain, level.instances.size());
    EXPECT_EQ(trace.text.find("skipped unloadable"), std::string::npos);

    // Faces are summed per model, not per instance, so a shared model counts once. The generator's
    // triangle count is only an upper bound.
    size_t faces = 0;
    for (const auto& m : level.models) faces += m->faces.size();
    EXPECT_EQ(size_t(session.counters.gTotalTris.value), faces);
    EXPECT_LE(faces, files.stats.triangles);

    EXPECT_NE(level.SkyTexture, nullptr);
    EXPECT_NE(level.FogColour[0], 1.0f);
    EXPECT_NE(level.lightDir, (Vec3{0, 0, 1}));
    EXPECT_NE(session.viewer.ViewerPosition, Viewer{}.ViewerPosition);

    // Each expected category is a single bit, but the comparison is for equality, so an object
    // that carries a further bit fails too.
    const std::map<std::string, int> categories = {{"$Trigger01", 4},   {"Fence-00", 0x8000},
                                                   {"Occluder-00", 32}, {"Smoke-00", 16},
                                                   {"Trigger-00", 8},   {"Tree-00", 1}};
    for (const auto& [name, category] : categories) {
        Instance* i = Named(name);
        ASSERT_NE(i, nullptr) << name;
        EXPECT_EQ(i->category, category) << name;
    }
    EXPECT_TRUE(Named("Drawbridge")->ExcludeFromTerrain);
    // A Mesh value that resolves gives the object a model whose handle differs from its own. When
    // it resolves to nothing, the object falls back on the model under its own handle.
    EXPECT_NE(Named("Raptor-00")->model->handle, Named("Raptor-00")->objectHandle) << "its Mesh value";
    EXPECT_EQ(Named("Boar")->model->handle, Named("Boar")->objectHandle) << "its Mesh names no block";

    // Assemblies: parts named by values, magnets by master or slave, joints.
    const std::vector<std::string> gun = SubNames("Gun-00");
    // The gun and crate lists are only searched for these parts and may hold more; the lists
    // compared whole further down may not.
    for (const char* part : {"GunBarrel-00", "$GunFlash-00", "$GunRecoil-00", "GunShield-00"})
        EXPECT_NE(std::find(gun.begin(), gun.end(), part), gun.end()) << part;
    const std::vector<std::string> crate = SubNames("Crate-00");
    EXPECT_NE(std::find(crate.begin(), crate.end(), "Magnet-00"), crate.end());
    EXPECT_EQ(SubNames("Rope-00"), std::vector<std::string>{"Magnet-01"});
    EXPECT_EQ(SubNames("Drawbridge"), (std::vector<std::string>{"$JDrawbridge1"}))
        << "both joints share one model, so only the first is listed";
    EXPECT_EQ(SubNames("Chimney-00"), std::vector<std::string>{"Smoke-00"});
    EXPECT_EQ(Named("Gun-01")->model, Named("Gun-00")->model)
        << "a copy shares the list of its base instance";
    EXPECT_EQ(ui.statusTexts.back(), "Ready");
}

TEST_F(DemoLoad, LoadAllInstsOffCreatesOnlyVisibleObjects) {
    DemoLevelFiles files = MakeDemoLevelFiles(DemoOptions{});
    session.loadOptions.LoadAllInsts = false;
    session.level.levelName = files.levelName;
    ASSERT_TRUE(InitModelsFromMemory(session, {files.grf, files.pid, files.swp}));
    EXPECT_LT(session.level.instances.size(), files.stats.placements);
    for (const auto& i : session.level.instances) {
        // Three categories are kept, and a non-visual object passes only with category 256.
        // Fence-00 with 0x8000 and $Trigger01 with 4 fall outside them and must be absent.
        EXPECT_TRUE(i->category == 1 || i->category == 32 || i->category == 256) << i->name;
        EXPECT_FALSE(i->NonVisual && i->category != 256) << i->name;
    }
    EXPECT_EQ(Named("Fence-00"), nullptr);
    EXPECT_EQ(Named("$Trigger01"), nullptr);
    EXPECT_NE(session.level.FogColour[0], 1.0f) << "the start trigger's fog is taken anyway";
}

}  // namespace
}  // namespace korvex
