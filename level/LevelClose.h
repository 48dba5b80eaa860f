#pragma once
// Ending the work on a level: the save prompt, then the teardown of everything the load built.

namespace korvex {

struct Session;

// The edit controller records a transform still being summed first, so that a drag counts as a
// change to ask about. True when the level is closed (or none was loaded); false when the user cancelled the
// save prompt, or chose to save and the save failed (it has said why): nothing changed then,
// and the level stays open with its changes.
bool CloseLevel(Session& session);

// Frees the loaded level: instances, models, textures, blocks, values and the sub-object and
// terrain lists, after telling the level's observers. Also usable on its own (program exit);
// the level state is left to the caller.
void KillModels(Session& session);

// What KillModels does, without its log heading; the level load starts with it so that nothing
// a previous load left (without a teardown) survives.
void ReleaseLevelData(Session& session);

}  // namespace korvex
