#include "level/LevelClose.h"

#include "level/LevelDatabase.h"
#include "level/LevelSave.h"
#include "ui/Log.h"

namespace korvex {

bool CloseLevel(Session& session) {
    if (session.levelState == LevelState::NoLevel) return true;
    LevelDatabase& level = session.level;

    if (level.LevelModified) {
        const MessageAnswer answer =
            session.ui.ShowMessageBox("The level has been modified.\nDo you want to save your changes?",
                                      "Close Level Confirmation", MessageButtons::YesNoCancel);
        if (answer == MessageAnswer::Cancel) return false;
        // Closing after a failed save would throw away the changes the user asked to keep.
        if (answer == MessageAnswer::Yes && !SaveLevelCommand(session)) {
            LogPrintf("\nThe level was not saved: it stays open");
            return false;
        }
    }

    session.status.Flash("Closing level...");
    session.selection.Clear();
    KillModels(session);

    level.LevelModified = false;
    session.bookmarks.Clear();
    session.levelState = LevelState::NoLevel;
    session.status.Flash("done.");
    return true;
}

void KillModels(Session& session) {
    LogPrintf("\n\n    KillModels\n    ==========");
    ReleaseLevelData(session);
}

void ReleaseLevelData(Session& session) {
    LevelDatabase& level = session.level;
    // What others keep about the level (GL objects, terrain, shadows) goes before the level.
    session.observers.LevelClosing(level);
    session.terrain.Stop();
    level.TerrainObjectsByHeight.clear();

    // Instances before the models they show, models before the textures their materials name.
    level.RenderList.clear();
    level.renderListSlots.clear();
    level.NameIndex.clear();
    level.nameIndexBuilt = false;
    level.nameNumbers.Reset();
    level.MagnetList.clear();
    level.keptRecords.clear();
    level.valueLinksNotKept = 0;
    level.loadSucceeded = false;
    level.grfStamp = FileStamp{};
    level.instances.Clear();
    level.modelCache.clear();
    level.models.Clear();

    level.SkyTexture.reset();
    level.textureCaches.Clear();

    level.grf.Clear();
    level.textures.ClearTextureDirectory();
    level.valueEntries.Clear();
    level.valueTable.Clear();
}

}  // namespace korvex
