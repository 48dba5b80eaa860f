#pragma once
// "Extract level info as text": five text files describing the level's data as last read or
// saved (the ".region" block, the object blocks, the texture directory, unused texture names
// and the script values as loaded).

#include <string>

namespace korvex {

struct LevelDatabase;
struct Session;

constexpr const char* kLevelInfoRegionSuffix = "_region.txt.csv";
constexpr const char* kLevelInfoModelsSuffix = "_models.txt.csv";
constexpr const char* kLevelInfoPidSuffix = "_pid.txt.csv";
constexpr const char* kLevelInfoOtherSuffix = "_other.txt";
constexpr const char* kLevelInfoValuesSuffix = "_values.txt";

// The five files' contents, line ends already CR LF.
struct LevelInfoTexts {
    std::string region, models, pid, other, values;
};

LevelInfoTexts MakeLevelInfoTexts(const LevelDatabase& level);

// Writes outputDirectory/<level name><suffix> for each of the five files, replacing existing
// ones: all five or none (WriteExportFiles). False when any of them cannot be written or would
// replace a file of the level; *error (when given) then names that file and the reason.
bool ExportLevelInfo(Session& session, const std::string& outputDirectory, std::string* error = nullptr);

}  // namespace korvex
