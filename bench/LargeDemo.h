#pragma once
// The large demo level (15,000 instances) as the benchmarks load it: from its files in a
// temporary folder, as the viewer does, or from memory.

#include <memory>
#include <string>

#include "level/LevelDatabase.h"
#include "testdata/DemoLevel.h"
#include "ui/UiServices.h"

namespace korvex::bench {

// Written into a folder of its own (named after tag and the process) and loaded from there;
// the folder goes with the object.
struct LargeDemoOnDisk {
    LargeDemoOnDisk(const std::string& tag, bool subObjects,
                    DemoOptions::Scale scale = DemoOptions::Scale::Large);
    ~LargeDemoOnDisk();
    LargeDemoOnDisk(const LargeDemoOnDisk&) = delete;
    LargeDemoOnDisk& operator=(const LargeDemoOnDisk&) = delete;

    std::string dir;
    SilentUi ui;
    std::unique_ptr<Session> session;
    bool ok = false;
};

// Loads the level from memory into session (whose level state becomes Loaded) and sets up its
// sub-objects. False when it did not load.
bool LoadLargeDemo(Session& session);
// The same for the demo level of the given scale.
bool LoadDemo(Session& session, DemoOptions::Scale scale);

}  // namespace korvex::bench
