// korvex-cli export-3ds / object-info: the viewer's 3DS export and its 'B' key report, without
// a display.
#include <cstdio>
#include <set>

#include "cli/Args.h"
#include "cli/Commands.h"
#include "cli/HeadlessUi.h"
#include "cli/LevelArgs.h"
#include "edit/Selection.h"
#include "export/Export3ds.h"
#include "export/ObjectInfo.h"
#include "level/LevelClose.h"
#include "level/LevelDatabase.h"
#include "level/SubObjects.h"

namespace korvex::cli {

namespace {

// Answers the export's dialogs as the command line says: the options of the flags, the output
// file as the chosen one. The settings are not touched (the session has no settings file).
class ExportUi : public HeadlessUi {
public:
    // Both fields must be filled before the export starts, as the dialog overrides only hand them
    // back.
    Export3dsOptions options;
    std::string output;
    bool RunExport3dsOptionsDialog(Export3dsOptionsChoice& choice) override {
        // Returning true stands for the user accepting the dialog with these options.
        choice = options;
        return true;
    }
    std::string ChooseSaveFile(const std::string&, const std::string&, const std::string&,
                               const FileFilter&) override {
        return output;
    }
};

}  // namespace

// Checks the flags before loading, so a bad command line costs no load. It then selects the named
// instances and runs one of two exporters on them. Once the level is loaded, each way out calls
// KillModels first.
int Export3ds(const Args& args) {
    const char* kName = "export-3ds";
    const std::vector<std::string>& select = args.All("--select");
    if (select.empty()) return Fail(kName, "--select NAME is required");
    const std::string* output = args.Option("--output");
    if (!output || output->empty()) return Fail(kName, "--output FILE.3ds is required");
    if (args.Has("--long-names") && args.Has("--short-texture-names"))
        return Fail(kName, "--short-texture-names needs the short names (it cannot go with --long-names)");

    ExportUi ui;
    ui.output = *output;
    // The first three options are on unless a flag turns them off; the other three are off unless
    // a flag asks for them.
    ui.options.centerObjects = !args.Has("--no-center");
    ui.options.shortNames = !args.Has("--long-names");
    ui.options.textureNames = !args.Has("--short-texture-names");
    ui.options.values = args.Has("--values");
    ui.options.bumpmaps = args.Has("--bumpmaps");
    ui.options.extractGeomType = args.Has("--geom-type");

    Session session(ui, Settings(""));
    int status = 0;
    if (!LoadLevelArg(kName, args, session, status)) return status;
    std::vector<InstanceId> instances;
    std::set<InstanceId> seen;
    for (const std::string& name : select) {
        const Instance* instance = FindInstanceByName(session.level, name);
        if (!instance) {
            KillModels(session);
            return Fail(kName, "no instance named '" + name + "'");
        }
        // A name given twice, or two names that find the same instance, adds it once, at its first
        // place.
        if (!seen.insert(instance->id).second) continue;
        // The first instance replaces the selection and the others join it. ExportFullObject3ds is
        // given only the session, so it has no other word of what was named.
        if (instances.empty())
            SelectOnly(session, instance->id);
        else
            AddToSelection(session, instance->id, false);
        instances.push_back(instance->id);
    }
    const Export3dsResult result = args.Has("--full-object")
                                       ? ExportFullObject3ds(session)
                                       : ExportInstances3ds(session, instances, instances.front());
    KillModels(session);
    // Any result other than Written gives status 2.
    return result == Export3dsResult::Written ? 0 : 2;
}

// ShowObjectInfo writes its report to the console of the ui, which keeps it as text; the text is
// then copied to standard output.
int ObjectInfo(const Args& args) {
    const char* kName = "object-info";
    ConsoleCaptureUi ui;
    Session session(ui, Settings(""));
    int status = 0;
    if (!LoadLevelArg(kName, args, session, status)) return status;
    const Instance* instance = FindInstanceByName(session.level, args.positional[1]);
    if (!instance) {
        KillModels(session);
        return Fail(kName, "no instance named '" + args.positional[1] + "'");
    }
    ShowObjectInfo(ui, *instance);
    // Line ends as the terminal has them.
    std::string text;
    // Drops a carriage return only where a line feed follows: "a\r\nb" becomes "a\nb", while a
    // lone one stays.
    for (size_t i = 0; i < ui.console.size(); ++i)
        if (!(ui.console[i] == '\r' && i + 1 < ui.console.size() && ui.console[i + 1] == '\n'))
            text += ui.console[i];
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
    KillModels(session);
    return 0;
}

}  // namespace korvex::cli
