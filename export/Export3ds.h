#pragma once
// Export of selected objects as a 3D Studio .3ds file: every distinct model becomes one mesh
// object with its materials, every instance a keyframer node placing that mesh. The textures
// go beside it as 8-bit .bmp images (colour, opacity and bump), with optional side files that
// list the long names behind the short ones (.names.txt) and the objects' script values
// (.values.txt).
//
// Every file of one export is made in memory first and then written through a temporary file
// beside its target; nothing is replaced unless every file could be written in full.

#include <cstdint>
#include <string>
#include <vector>

#include "export/ExportFiles.h"
#include "level/Scene.h"
#include "ui/UiServices.h"

namespace korvex {

struct LevelDatabase;
struct Session;
class Settings;
class TextureDirectory;

// The options are what the "Export 3DS Options" dialog shows.
using Export3dsOptions = Export3dsOptionsChoice;

// "Extract3dsDlg" in the settings file, with the defaults of a missing key.
Export3dsOptions ReadExport3dsOptions(const Settings& settings);
// Writes each key in the dialog's order: CenterObjects, ShortNames, TextureNames, Values,
// Bumpmaps, ExtractGeomType.
void WriteExport3dsOptions(const Settings& settings, const Export3dsOptions& options);

// Names in the .3ds file. The short object name is "o%04x" of the model's block handle (low 20
// bits); its material j replaces the "o" by "m" and adds "-%02x" of j. The long names are the
// model's name and "mat_<model name>_%02x".
std::string ObjectName3ds(const Model& model, bool shortNames);
std::string MaterialName3ds(const Model& model, size_t j, bool shortNames);
// "i%04x" of the region index, or the instance's name.
std::string InstanceName3ds(const Instance& instance, bool shortNames);

// The directory entry a material's images are written from: its pidIndex moved back to the
// first of the consecutive entries carrying the same key (the full-size image). An index that
// is no entry stays as it is.
int TextureNumber(const TextureDirectory& textures, int pidIndex);

// The file an image may be written as from a name the level holds: its file-name part (after
// the last "\" or "/" of what comes before any NUL). Empty when that is empty, and, with the
// reason in *why, when it is no plain name of an image of its own: "." or "..", hidden,
// holding control bytes, longer than a file name can be, or of the kind of a level's or an
// export's files (.grf, .scn, .pid, .swp, .orig, .3ds, .txt, .glb, .gltf, .ini).
std::string TextureFileName(const std::string& textureName, std::string* why = nullptr);

// A bump texel's slope: m = (v & 0x0F) << 4, a = ((v >> 4) & 0x3F) << 2.
struct BumpPair {
    int m = 0;
    int a = 0;
};
// The height field that the slopes encode: each byte averages the height reached from the
// left neighbour and from the one above, starting from 128 along the top and left edges.
std::vector<uint8_t> BumpToHeight(int width, int height, const std::vector<BumpPair>& pairs);

// The .3ds file at path, its images and (with short names) its names file, in memory. False,
// with *error, when the selection cannot be held by the format (more than 65535 points or
// faces in one model). Flashes the status texts of the export; images that cannot be read are
// logged and left out. An image whose own name would not do (TextureFileName), or would be the
// name of another file of the export or a file of the level, gets its numbered short name,
// and the log says so.
bool Make3dsFiles(Session& session, const std::string& path, const std::vector<const Instance*>& instances,
                  const Export3dsOptions& options, std::vector<ExportFile>& files, std::string* error);

// The .values.txt file of the export at path: the value tables of the instances that have one,
// each once, in the order of their first instance; with extractGeomType an "ext_GeometryType"
// value for the tables that lack one. The level's tables are the same afterwards.
ExportFile MakeValuesFile(const std::string& path, const std::vector<const Instance*>& instances,
                          const Export3dsOptions& options);

// Make3dsFiles, then WriteExportFiles (the .3ds renamed last, no file of the level replaced).
bool Write3ds(Session& session, const std::string& path, const std::vector<const Instance*>& instances,
              const Export3dsOptions& options, std::string* error);

enum class Export3dsResult { Cancelled, Written, Failed };

// The export command for a list of instances: the options dialog (stored on OK), the save-file
// dialog (proposed name: the primary's model name + ".3ds"; ".3ds" added when missing), the
// "Recent3DS" path, then the files, the values file with them. A chosen path that is a
// directory is refused. A failure is shown with the file and the reason.
Export3dsResult ExportInstances3ds(Session& session, const std::vector<InstanceId>& instances,
                                   InstanceId primary);
// "Export selection as .3ds...": the selection in set order; nothing without a primary one.
Export3dsResult ExportSelection3ds(Session& session);
// "Export full object as .3ds...": the primary's base instance with its sub-objects, exported
// as the selection; afterwards the former primary is the only one selected again.
Export3dsResult ExportFullObject3ds(Session& session);

}  // namespace korvex
