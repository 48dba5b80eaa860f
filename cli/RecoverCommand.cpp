// korvex-cli recover: the recovery copies that a crashed or killed viewer left, and what to do
// with them without a display.
#include <cstdio>

#include "cli/Args.h"
#include "cli/Commands.h"
#include "cli/HeadlessUi.h"
#include "cli/LevelArgs.h"
#include "level/LevelDatabase.h"
#include "level/LevelLoad.h"
#include "level/LevelSave.h"
#include "level/Recovery.h"
#include "level/Settings.h"

namespace korvex::cli {

namespace {

const char kName[] = "recover";

}  // namespace

int Recover(const Args& args) {
    std::string error;
    const std::string* save = args.Option("--save");
    const std::string* discard = args.Option("--discard");
    if (save && discard) return Fail(kName, "--save and --discard exclude each other");
    const std::string directory = RecoveryDirectory();
    if (directory.empty()) return Fail(kName, "neither XDG_STATE_HOME nor HOME is set");
    if (!CheckRecoveryDirectory(directory, &error)) return Fail(kName, error);
    std::vector<std::string> refused;
    const std::vector<RecoveryCopy> copies = FindRecoveryCopies(directory, &refused);
    // Fail serves just to print the line here. Its result is dropped, so a refused copy does not
    // keep the others from being listed or used.
    for (const std::string& line : refused) Fail(kName, line);

    if (!save && !discard) {
        for (const RecoveryCopy& c : copies)
            std::printf("%s\t%s\t%s\t%s\n", c.files.levelName.c_str(), c.files.grfPath.c_str(),
                        SavedAtText(c, true).c_str(), c.grfCopyPath.c_str());
        return 0;
    }
    const std::string& grf = save ? *save : *discard;
    const RecoveryCopy* copy = nullptr;  // the newest of that level
    // The first match wins, so this relies on FindRecoveryCopies giving newer copies before older
    // ones.
    for (const RecoveryCopy& c : copies)
        if (c.files.grfPath == grf) {
            copy = &c;
            break;
        }
    if (!copy) return Fail(kName, "no recovery copy of '" + grf + "' in '" + directory + "'");

    if (save) {
        HeadlessUi ui;
        Session session(ui, Settings(SettingsFile()));
        if (!RequestRecoveryLoad(session, *copy)) return 2;
        // Both the call's result and loadSucceeded must hold, as saving a level that did not open
        // would put a bad state over the user's file.
        if (!LoadLevelNow(session) || !session.level.loadSucceeded)
            return Fail(kName, "the level could not be opened from '" + copy->grfCopyPath + "'");
        if (!SaveLevelCommand(session, SaveOptionsOf(args))) return 2;
    }
    // Reached after a successful save or for --discard. The failures above return earlier and so
    // leave the copy on disk for another try.
    if (!RemoveRecoveryCopy(*copy, &error)) return Fail(kName, error);
    return 0;
}

}  // namespace korvex::cli
