#pragma once
// The Load Level command: choose the files, close the current level, and ask the viewer to load
// the new one on a later frame.

#include "level/LevelFiles.h"

namespace korvex {

struct Session;
class UiServices;

// False when the user cancelled a dialog or the close prompt; the current level, if any, then
// stays loaded and unchanged. On true the paths are stored and the level state is
// LoadRequested. The file choice asks through choiceUi when one is given (one that already
// knows the file the user named, on the command line or by dropping it), else through the
// session's; the close prompt always through the session's.
bool LoadLevelCommand(Session& session, bool compressionSupported,
                      const LevelFileSources& sources = LevelFileSources(), UiServices* choiceUi = nullptr);

// The same after the files are known (a level given on the command line or dropped on the
// window): close the current level, store the files, request the load.
bool RequestLevelLoad(Session& session, const LevelFileSet& files);

}  // namespace korvex
