#pragma once
// The subcommands of korvex-cli. Each returns the exit status: 0 on success, 2 with a
// one-line error on standard error for bad arguments or unreadable input.

#include <string>
#include <vector>

namespace korvex::cli {

int MakeDemo(const std::vector<std::string>& args);
int Info(const std::vector<std::string>& args);
int Instances(const std::vector<std::string>& args);
int ModelCommand(const std::vector<std::string>& args);
int ExportInfo(const std::vector<std::string>& args);
int Export3ds(const std::vector<std::string>& args);
int ObjectInfo(const std::vector<std::string>& args);
int ExportGltfCommand(const std::vector<std::string>& args);
int Resave(const std::vector<std::string>& args);
int Rename(const std::vector<std::string>& args);
int Place(const std::vector<std::string>& args);
int SetValues(const std::vector<std::string>& args);
int Edit(const std::vector<std::string>& args);
int Recover(const std::vector<std::string>& args);
int Terrain(const std::vector<std::string>& args);
int Render(const std::vector<std::string>& args);
int Pick(const std::vector<std::string>& args);
int Summary(const std::vector<std::string>& args);
int Blocks(const std::vector<std::string>& args);
int Textures(const std::vector<std::string>& args);
int Decode(const std::vector<std::string>& args);
int Values(const std::vector<std::string>& args);

}  // namespace korvex::cli
