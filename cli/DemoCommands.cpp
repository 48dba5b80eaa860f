// korvex-cli make-demo and summary: write the demo level; summarise a level's files.
#include <sys/stat.h>

#include <cstdio>
#include <map>

#include "cli/Args.h"
#include "cli/Commands.h"
#include "formats/BlockContainer.h"
#include "formats/ObjectRecords.h"
#include "formats/TextureDirectory.h"
#include "formats/ValueTable.h"
#include "testdata/DemoLevel.h"

namespace korvex::cli {

// Holds two commands that work on a level's files as a set. MakeDemo validates its options, looks
// for files it would replace and only then writes, printing the paths it wrote. Summary goes the
// other way: from one file's name it derives its siblings, loads the .grf and the .pid, and
// tallies blocks, placements, script classes and images. It gathers every count before it prints,
// so a failed load leaves standard output empty.
int MakeDemo(const Args& args) {
    std::string error;
    DemoOptions options;
    if (const std::string* seed = args.Option("--seed")) {
        long long v = 0;
        // Parsed into a wider type so that the range is tested before the cast: 4294967295 is
        // accepted, while -1 and 4294967296 are refused instead of wrapping to another seed.
        if (!ParseInt(*seed, v) || v < 0 || v > 0xFFFFFFFFLL)
            return Fail("make-demo", "bad seed '" + *seed + "'");
        options.seed = static_cast<uint32_t>(v);
    }
    if (const std::string* scale = args.Option("--scale")) {
        if (*scale == "small") {
            options.scale = DemoOptions::Scale::Small;
        } else if (*scale == "large") {
            options.scale = DemoOptions::Scale::Large;
        } else if (*scale == "huge") {
            options.scale = DemoOptions::Scale::Huge;
        } else {
            return Fail("make-demo", "--scale must be small, large or huge");
        }
    }
    const DemoLevelPaths paths = DemoLevelPathsIn(args.positional[0]);
    // A level of that name may be the user's own (an edited copy of the demo): kept unless asked.
    if (!args.Has("--force"))
        for (const std::string* path : {&paths.grf, &paths.scn, &paths.pid, &paths.swp}) {
            struct stat st {};
            // lstat does not follow links, so a link whose target is gone still counts as
            // existing. All four paths are looked at before the first write, so a refusal leaves
            // the directory as it was.
            if (::lstat(path->c_str(), &st) == 0)
                return Fail("make-demo", "'" + *path + "' exists (--force replaces the demo level's files)");
        }
    if (!WriteDemoLevel(args.positional[0], options, &error)) return Fail("make-demo", error);
    std::printf("%s\n%s\n%s\n%s\n", paths.grf.c_str(), paths.scn.c_str(), paths.pid.c_str(),
                paths.swp.c_str());
    return 0;
}

namespace {

// The .grf and .pid beside a level's .swp or .grf file, named as the game names them.
struct SiblingFiles {
    std::string grf, pid, swp;
};

bool EndsWith(const std::string& s, const std::string& tail) {
    // The length is compared first, because the subtraction would wrap for a string shorter than
    // the tail.
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

bool SiblingsOf(const std::string& path, SiblingFiles& out) {
    const size_t slash = path.find_last_of('/');
    // The directory keeps its slash, so the parts join by plain concatenation: "maps/a.grf" splits
    // into "maps/" and "a.grf", and a bare file name gives an empty directory.
    const std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    const std::string file = path.substr(dir.size());
    std::string level;
    if (EndsWith(file, "-130.swp")) {
        // Eight is the length of "-130.swp", so "a-130.swp" gives level "a". A .grf loses only its
        // four last characters: "a-130.grf" gives level "a-130" and therefore looks for
        // "a-130-130.pid".
        level = file.substr(0, file.size() - 8);
    } else if (EndsWith(file, ".grf")) {
        level = file.substr(0, file.size() - 4);
    } else {
        return false;
    }
    out = {dir + level + ".grf", dir + level + "-130.pid", dir + level + "-130.swp"};
    return true;
}

}  // namespace

int Summary(const Args& args) {
    SiblingFiles files;
    if (!SiblingsOf(args.positional[0], files))
        return Fail("summary", "expected a level's NAME-130.swp or NAME.grf file");

    BlockContainer grf;
    if (!grf.Load(files.grf)) return Fail("summary", "cannot read '" + files.grf + "': " + grf.LastError());
    TextureDirectory textures;
    if (!textures.LoadTextureDirectory(files.pid))
        return Fail("summary", "cannot read '" + files.pid + "': " + textures.LastError());

    std::map<uint32_t, int> blockTypes;
    for (uint32_t i = 0; i < grf.BlockCount(); ++i) ++blockTypes[grf.GetBlock(i)->type];

    size_t placements = 0;
    if (const Block* region = grf.FindBlock(".region")) {
        // A missing or unreadable region block leaves the count at 0 and the summary goes on.
        if (auto records = ReadRegionBlock(region->Data())) placements = records->size();
    }
    ValueTable values;
    std::map<std::string, int> classes;
    // The table is read inside the condition, so classes are counted only when the block exists
    // and its reading succeeds.
    if (const Block* block = grf.FindBlock(".valuetable"); block && values.ReadValueTable(block->Data())) {
        for (const auto& root : values.Roots()) {
            const ValueNode* c = root->FindChild("Class");
            // A root without a "Class" child, or with one that is not a string, is counted as
            // "CInstance".
            ++classes[c && c->kind == ValueKind::String ? c->text : "CInstance"];
        }
    }
    int fullImages = 0;
    for (const TextureEntry& e : textures.Entries()) fullImages += e.sizeLevel == 0;

    std::printf("Level files\n  %s\n  %s\n  %s\n", files.grf.c_str(), files.pid.c_str(), files.swp.c_str());
    std::printf("\nContainer: %u blocks, %u names\n", grf.BlockCount(), grf.NameCount());
    for (const auto& [type, count] : blockTypes)
        std::printf("  type %-10u %6d block%s%s\n", type, count, count == 1 ? "" : "s",
                    type == kObjectBlockType ? " (objects)" : "");
    std::printf("\nPlaced objects: %zu\nScript value tables: %zu\n", placements, values.Roots().size());
    for (const auto& [name, count] : classes) std::printf("  %-24s %6d\n", name.c_str(), count);
    std::printf("\nImages: %d (%d full size, %zu palettes)\n", textures.EntryCount(), fullImages,
                textures.Palettes().empty() ? size_t{0} : textures.Palettes().size() - 1);
    return 0;
}

}  // namespace korvex::cli
