#pragma once
// The subcommands of korvex-cli, each given its arguments as its table in cli/Main.cpp read
// them. Each returns the exit status: 0 on success, 2 with a one-line error on standard error
// for bad arguments or unreadable input.

#include "cli/Args.h"

namespace korvex::cli {

int MakeDemo(const Args& args);
int Info(const Args& args);
int Instances(const Args& args);
int ModelCommand(const Args& args);
int ExportInfo(const Args& args);
int Export3ds(const Args& args);
int ObjectInfo(const Args& args);
int ExportGltfCommand(const Args& args);
int ImportGltfCommand(const Args& args);
int Resave(const Args& args);
int Rename(const Args& args);
int Place(const Args& args);
int SetValues(const Args& args);
int Edit(const Args& args);
int Recover(const Args& args);
int Terrain(const Args& args);
int Render(const Args& args);
int Pick(const Args& args);
int Summary(const Args& args);
int Blocks(const Args& args);
int Textures(const Args& args);
int Decode(const Args& args);
int Values(const Args& args);

}  // namespace korvex::cli
