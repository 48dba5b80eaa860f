#include "level/LevelCommands.h"

#include "level/LevelClose.h"
#include "level/LevelDatabase.h"

namespace korvex {

bool RequestLevelLoad(Session& session, const LevelFileSet& files) {
    // A save chosen in the close prompt writes the current level into its own files, so the
    // new paths are stored only after the close.
    if (!CloseLevel(session)) return false;
    LevelDatabase& level = session.level;
    level.grfPath = files.grfPath;
    level.pidPath = files.pidPath;
    level.swpPath = files.swpPath;
    level.levelName = files.levelName;
    level.grfContentsFrom.clear();
    session.levelState = LevelState::LoadRequested;
    return true;
}

bool LoadLevelCommand(Session& session, bool compressionSupported, const LevelFileSources& sources,
                      UiServices* choiceUi) {
    std::optional<LevelFileSet> files = SelectLevelFiles(choiceUi ? *choiceUi : session.ui, session.settings,
                                                         session.loadOptions, compressionSupported, sources);
    if (!files) return false;
    return RequestLevelLoad(session, *files);
}

}  // namespace korvex
