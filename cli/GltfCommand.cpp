// korvex-cli export-gltf: placed objects of a level as one glTF 2.0 file.
#include <cstdio>
#include <string>
#include <vector>

#include "cli/Args.h"
#include "cli/Commands.h"
#include "cli/HeadlessUi.h"
#include "cli/LevelArgs.h"
#include "export/GltfExport.h"
#include "level/LevelDatabase.h"
#include "level/Settings.h"
#include "level/SubObjects.h"

namespace korvex::cli {

// Exports the instances named by --select, or the whole level when none is named, and prints one
// line of counts. Names are resolved to ids first and a single unknown name stops the command
// before anything is exported. The level has to be loaded before the export options are set,
// because the image limit is read from the session.
int ExportGltfCommand(const Args& args) {
    const char* kName = "export-gltf";
    std::string error;
    const std::vector<std::string>& select = args.All("--select");
    const std::string* output = args.Option("--output");
    if (!output) return Fail(kName, "--output FILE.glb|FILE.gltf is needed");
    // Tested before the load so that a wrong ending fails at once.
    if (!GltfContainerForPath(*output))
        return Fail(kName, "'" + *output + "': the output file name must end in .glb or .gltf");

    HeadlessUi ui;
    Session session(ui, Settings(SettingsFile()));
    int status = 0;
    if (!LoadLevelArg(kName, args, session, status)) return status;
    LevelDatabase& level = session.level;

    std::vector<InstanceId> ids;
    if (select.empty()) {
        ids = AllInstanceIds(level);
    } else {
        for (const std::string& name : select) {
            const Instance* instance = FindInstanceByName(level, name);
            if (!instance) return Fail(kName, "no instance named '" + name + "'");
            ids.push_back(instance->id);
        }
    }
    // Images at full size unless --detail asks for the load's limit.
    GltfExportOptions options;
    options.helpers = args.Has("--helpers");
    // The option's presence is all that is tested here; the limit itself comes from the session's
    // load options.
    if (args.Option("--detail")) options.maxTexDim = session.loadOptions.MaxTexDim;
    GltfExportCounts counts;
    if (!ExportGltf(level, ids, *output, options, &error, &counts)) {
        // Only helpers were chosen: say how to write them.
        if (counts.nodes == 0 && counts.helpersLeftOut > 0) error += "; --helpers writes them";
        return Fail(kName, error);
    }
    // Stays empty when no helper was met. With 5 nodes of which 2 are helpers, the line starts
    // with "5 nodes" and ends in ", 2 of them helpers"; the count of those left out is shown only
    // when none was written.
    std::string helpers;
    if (counts.helpers > 0)
        helpers = ", " + std::to_string(counts.helpers) + " of them helpers";
    else if (counts.helpersLeftOut > 0)
        helpers = "; " + std::to_string(counts.helpersLeftOut) + " helpers left out (--helpers writes them)";
    std::printf("%s: %zu nodes, %zu meshes, %zu materials, %zu images%s\n", output->c_str(), counts.nodes,
                counts.meshes, counts.materials, counts.images, helpers.c_str());
    return 0;
}

}  // namespace korvex::cli
