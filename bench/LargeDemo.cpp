/*
 * Generates the demo level and loads it into a Session by one of two routes: written to disk and
 * loaded through InitModels, or kept as memory images for InitModelsFromMemory. Both routes
 * swallow debug output while the models load and pass an empty sink afterwards.
 */
#include "bench/LargeDemo.h"

#include <unistd.h>

#include <filesystem>

#include "level/LevelLoad.h"
#include "level/SubObjects.h"
#include "testdata/DemoLevel.h"
#include "ui/Log.h"

namespace korvex::bench {

LargeDemoOnDisk::LargeDemoOnDisk(const std::string& tag, bool subObjects, DemoOptions::Scale scale) {
    dir = (std::filesystem::temp_directory_path() / ("korvex_bench_" + tag + "_" + std::to_string(getpid())))
              .string();
    DemoOptions options;
    options.scale = scale;
    // A failed write leaves session null and ok false, so test ok before using session.
    if (!WriteDemoLevel(dir, options, nullptr)) return;
    const DemoLevelPaths paths = DemoLevelPathsIn(dir);
    session = std::make_unique<Session>(ui, Settings(dir + "/korvex.ini"));
    session->level.grfPath = paths.grf;
    session->level.pidPath = paths.pid;
    session->level.swpPath = paths.swp;
    session->level.levelName = kDemoLevelName;
    SetDebugSink([](std::string_view) {});
    ok = InitModels(*session);
    if (ok && subObjects) SetupSubObjects(*session);
    SetDebugSink({});
    session->levelState = LevelState::Loaded;
}

LargeDemoOnDisk::~LargeDemoOnDisk() {
    // The session goes first, while the files it was loaded from still exist.
    session.reset();
    std::error_code ec;
    // With an error_code, a folder that cannot be removed does not throw out of the destructor.
    std::filesystem::remove_all(dir, ec);
}

bool LoadLargeDemo(Session& session) {
    return LoadDemo(session, DemoOptions::Scale::Large);
}

bool LoadDemo(Session& session, DemoOptions::Scale scale) {
    SetDebugSink([](std::string_view) {});
    const DemoLevelFiles files = MakeDemoLevelFiles(DemoOptions{1, scale});
    session.level.levelName = kDemoLevelName;
    const bool ok = InitModelsFromMemory(session, LevelFileImages{files.grf, files.pid, files.swp});
    SetDebugSink({});
    if (!ok) return false;
    session.levelState = LevelState::Loaded;
    SetupSubObjects(session);
    return true;
}

}  // namespace korvex::bench
