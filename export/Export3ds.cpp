/*
 * Turns level instances into a .3ds scene with bitmaps for the textures their models use, plus
 * optional lists of long names and script values. Make3dsFiles builds in memory: each distinct
 * model becomes materials and one mesh, then each instance becomes a keyframer node that refers to
 * its mesh by name. ExportWork carries the writer, textures and names between the steps, so images
 * come after the models and the names list after the nodes. The finished list goes to
 * WriteExportFiles only when building has succeeded; ExportInstances3ds puts the dialogs and
 * messages around this.
 */
#include "export/Export3ds.h"

#include <cmath>
#include <map>
#include <memory>
#include <set>

#include <sys/stat.h>

#include "edit/Selection.h"
#include "edit/ValueText.h"
#include "export/BmpFile.h"
#include "export/ExportFiles.h"
#include "export/Writer3ds.h"
#include "formats/AsciiText.h"
#include "formats/FileIo.h"
#include "formats/TextureDirectory.h"
#include "level/LevelDatabase.h"
#include "level/Settings.h"
#include "math/Quat.h"
#include "ui/Log.h"

namespace korvex {

namespace {

constexpr const char* kGeometryTypeValue = "ext_GeometryType";
constexpr double kBumpAngleStep = 0.024639942381090196;  // 2 pi / 255
constexpr Rgb8 kWhite{255, 255, 255};
constexpr Rgb8 kBlack{0, 0, 0};

// The file name without its extension.
std::string BaseNameOf(const std::string& path) {
    std::string file = path.substr(DirectoryPartOf(path).size());
    // Only the last dot counts: "room.old.3ds" gives "room.old".
    const size_t dot = file.rfind('.');
    return dot == std::string::npos ? file : file.substr(0, dot);
}

std::vector<uint8_t> Bytes(const std::string& text) {
    return std::vector<uint8_t>(text.begin(), text.end());
}

// The palette's 4-byte entries (blue, green, red, unused) as the bitmap stores them.
std::vector<uint8_t> PaletteBytes(const Palette& palette) {
    std::vector<uint8_t> out;
    out.reserve(palette.colours.size() * 4);
    for (const PaletteColour& c : palette.colours) {
        out.push_back(c.blue);
        out.push_back(c.green);
        out.push_back(c.red);
        out.push_back(c.unused);
    }
    return out;
}

// The state of one export.
struct ExportWork {
    // Held by reference, so the caller's options must outlive the export's state.
    const Export3dsOptions& options;
    Writer3ds writer;
    std::set<const Model*> modelsWritten;
    std::map<int, const Material*> textures;   // texture number -> first material using it
    std::map<std::string, std::string> names;  // short -> long, in byte order
    std::vector<std::string> levelFiles;       // never written over
    std::set<std::string> fileNames;           // of the export's files, in lower case

    void Name(const std::string& shortName, const std::string& longName) {
        // emplace keeps the first long name given for a short one, so recording the same pair
        // again changes nothing. With long names in the scene there is nothing to translate and
        // the list stays empty.
        if (options.shortNames) names.emplace(shortName, longName);
    }
};

// A map name of the material's texture t: the short "%05d<suffix>" (with its long name in the
// names list when the images carry their own names), or the long name as stored.
std::string MapName(ExportWork& work, int t, const char* suffix, const std::string& longName) {
    if (!work.options.shortNames) return longName;
    std::string shortName = FormatText("%05d%s", t, suffix);
    if (work.options.textureNames) work.Name(shortName, longName);
    return shortName;
}

// Writes one model as its materials followed by one mesh object, and records in work the textures
// that MakeImages later turns into files. The caller sees to it that a model comes here once, and
// checks the writer for errors afterwards.
void WriteModel(ExportWork& work, const TextureDirectory& textures, const Model& model) {
    Writer3ds& w = work.writer;
    const bool shortNames = work.options.shortNames;
    const std::string object = ObjectName3ds(model, shortNames);
    work.Name(object, model.name);

    for (size_t j = 0; j < model.materials.size(); ++j) {
        const Material& m = model.materials[j];
        w.BeginMaterial(MaterialName3ds(model, j, shortNames));
        w.MaterialColors(kWhite, kWhite, kBlack);
        if (m.hasTexture) {
            const int t = TextureNumber(textures, m.pidIndex);
            // When several materials share a texture, the first one stays in the map, and its
            // stored names decide what the image files are called.
            work.textures.emplace(t, &m);
            w.TextureMap(MapName(work, t, "t2.bmp", m.textureName));
            if (!m.opacityName.empty()) w.OpacityMap(MapName(work, t, "o8.bmp", m.opacityName));
            if (work.options.bumpmaps && !m.bumpName.empty())
                w.BumpMap(MapName(work, t, "b8.bmp", m.bumpName));
        }
        w.EndMaterial();
    }

    w.BeginObject(object);
    w.BeginTriMesh();
    std::vector<Vec3> points;
    std::vector<TexCoord> uvs;
    points.reserve(model.vertices.size());
    uvs.reserve(model.vertices.size());
    for (const Vertex& v : model.vertices) {
        points.push_back(v.position);
        uvs.push_back(TexCoord{v.uv[0], v.uv[1]});
    }
    // Points and texture coordinates are parallel arrays with one entry per vertex, so a corner
    // index selects from both.
    w.Points(points);
    w.TexVerts(uvs);
    std::vector<uint32_t> corners;
    corners.reserve(model.faces.size() * 3);
    std::vector<std::vector<uint32_t>> groups(model.materials.size());
    for (size_t f = 0; f < model.faces.size(); ++f) {
        const Face& face = model.faces[f];
        corners.insert(corners.end(), face.v, face.v + 3);
        // A face with a material number outside the model's list keeps its place in the mesh but
        // joins no group. Dropping it from the corners instead would shift the face numbers that
        // the groups hold.
        if (face.material >= 0 && static_cast<size_t>(face.material) < groups.size())
            groups[static_cast<size_t>(face.material)].push_back(static_cast<uint32_t>(f));
    }
    w.BeginFaces(corners);
    // The names must come out exactly as in the material loop above, since a name is what ties a
    // face group to its material. A material without faces is passed on with an empty list.
    for (size_t j = 0; j < groups.size(); ++j)
        w.FaceMaterial(MaterialName3ds(model, j, shortNames), groups[j]);
    w.EndFaces();
    // The mesh keeps the model's own coordinates; the position, scale and rotation of an instance
    // go into its keyframer node.
    w.MeshMatrix(Vec3{0.0f, 0.0f, 0.0f});
    w.EndTriMesh();
    w.EndObject();
}

// Changes ASCII letters alone and leaves other bytes as they are, independent of the locale.
std::string LowerCase(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// The image's file: dir + the file name its own name gives when the images carry their own
// names and that name will do, else dir + the numbered short name. The names of the export's
// other files are compared without regard to case, as a case-blind file system would.
std::string ImagePath(ExportWork& work, const std::string& dir, int t, const char* suffix,
                      const std::string& ownName) {
    const std::string numbered = FormatText("%05d%s", t, suffix);
    // A scene with long names refers to images by those names, so the own name is tried then too,
    // even without textureNames.
    if (work.options.textureNames || !work.options.shortNames) {
        std::string why;
        const std::string file = TextureFileName(ownName, &why);
        if (!file.empty()) {
            // The numbered names are already in the set, so an own name equal to this image's
            // number must skip the insertion or it would collide with itself: "00007T2.BMP" is
            // accepted for texture 7. For other names a failed insertion means that the name is
            // taken, by an image or by one of the export's own files.
            if (LowerCase(file) != numbered && !work.fileNames.insert(LowerCase(file)).second) {
                why = "another file of the export has that name";
            } else if (const std::string kept = SameFileIn(dir + file, work.levelFiles); !kept.empty()) {
                why = "it is the level's file '" + kept + "'";
            } else {
                return dir + file;
            }
        }
        // An empty reason means that the texture carries no file name at all; the numbered name is
        // then used without a log line.
        if (!why.empty()) {
            // The name comes from level data, so the log shows it only up to a NUL and with its
            // control characters replaced.
            std::string shown = ownName.substr(0, ownName.find('\0'));
            for (char& c : shown)
                if (static_cast<unsigned char>(c) < 0x20) c = '?';  // one log line
            LogPrintf("\nWrite3ds: texture %d: the image name '%s' is not used (%s); writing '%s' instead", t,
                      shown.c_str(), why.c_str(), numbered.c_str());
        }
    }
    return dir + numbered;
}

// Adds a file to the export; a later file of the same name replaces the earlier one, as a
// second write of it would.
void AddFile(std::vector<ExportFile>& files, std::string path, std::vector<uint8_t> bytes) {
    // Replacing in place keeps the entry's position in the list, and so the order in which the
    // files are handed on.
    for (ExportFile& f : files)
        if (f.path == path) {
            f.bytes = std::move(bytes);
            return;
        }
    files.push_back(ExportFile{std::move(path), std::move(bytes)});
}

// Makes up to three bitmaps for each texture the models recorded: colour, opacity mask and height
// map. A texture that is missing or unreadable is logged and skipped, and the export goes on
// without its images.
void MakeImages(Session& session, ExportWork& work, const std::string& dir, std::vector<ExportFile>& files) {
    const TextureDirectory& textures = session.level.textures;
    // The numbered names are every image's fallback: no image takes another's by its own name.
    for (const auto& entry : work.textures)
        for (const char* suffix : {"t2.bmp", "o8.bmp", "b8.bmp"})
            work.fileNames.insert(FormatText("%05d%s", entry.first, suffix));
    for (const auto& [t, material] : work.textures) {
        const TextureEntry* entry = textures.Entry(t);
        if (!entry) {
            LogPrintf("\nWrite3ds: texture %d not found", t);
            continue;
        }
        const std::string colourPath = ImagePath(work, dir, t, "t2.bmp", material->textureName);
        session.status.Flash(FormatText("Exporting image '%s'", colourPath.c_str()));
        const std::optional<std::vector<uint16_t>> texels = textures.ReadTexels(t);
        const Palette* palette = textures.PaletteOf(*entry);
        if (!texels || !palette) {
            LogPrintf("\nWrite3ds: texture %d cannot be read", t);
            continue;
        }
        const int width = static_cast<int>(entry->width), height = static_cast<int>(entry->height);
        const bool wide = entry->bits == 16;
        std::vector<uint8_t> indices(texels->size());
        // A 16-bit texel packs the palette index into its top six bits, above the bump data:
        // 0xABCD gives index 42. Narrower texels are the index itself.
        for (size_t i = 0; i < texels->size(); ++i)
            indices[i] = static_cast<uint8_t>(wide ? (*texels)[i] >> 10 : (*texels)[i]);
        AddFile(files, colourPath,
                EncodeBmp8(width, height, indices, PaletteBytes(*palette),
                           static_cast<int>(palette->colours.size())));

        if (entry->transparent) {
            std::vector<uint8_t> mask(indices.size());
            // Index 0 is the see-through colour, so it becomes black in the mask and every other
            // index white.
            for (size_t i = 0; i < indices.size(); ++i) mask[i] = indices[i] != 0 ? 255 : 0;
            AddFile(files, ImagePath(work, dir, t, "o8.bmp", material->opacityName),
                    EncodeBmp8Grey(width, height, mask));
        }
        if (work.options.bumpmaps && wide) {
            std::vector<BumpPair> pairs(texels->size());
            for (size_t i = 0; i < texels->size(); ++i) {
                const uint16_t v = (*texels)[i];
                // The low four bits are scaled to 0..240 in steps of 16 and the next six to 0..252
                // in steps of 4. For 0xABCD that makes 13 * 16 = 208 and 60 * 4 = 240.
                pairs[i] = BumpPair{(v & 0x0F) << 4, ((v >> 4) & 0x3F) << 2};
            }
            AddFile(files, ImagePath(work, dir, t, "b8.bmp", material->bumpName),
                    EncodeBmp8Grey(width, height, BumpToHeight(width, height, pairs)));
        }
    }
}

// Takes a value that the values file adds out of the table again when it goes.
class AddedValue {
public:
    // The table owns the new node; added_ merely remembers its address so that the destructor can
    // recognise it. The table must outlive this object.
    AddedValue(ValueNode& table, int geometryType) : table_(table) {
        auto value = std::make_unique<ValueNode>(ValueKind::Int, kGeometryTypeValue);
        value->SetInt(geometryType);
        added_ = table.AddChild(std::move(value));
    }
    ~AddedValue() {
        // The node is removed only while it is still the last child, so a child that was appended
        // after it is not taken out by mistake.
        if (!table_.children.empty() && table_.children.back().get() == added_) table_.children.pop_back();
    }
    // One object answers for one added node, hence no copies.
    AddedValue(const AddedValue&) = delete;
    AddedValue& operator=(const AddedValue&) = delete;

private:
    ValueNode& table_;
    const ValueNode* added_;
};

std::string ProposedName(const LevelDatabase& level, InstanceId primary) {
    const Instance* p = level.Find(primary);
    // Without an instance or a model the proposal is just the extension.
    return (p && p->model ? p->model->name : std::string()) + ".3ds";
}

}  // namespace

Export3dsOptions ReadExport3dsOptions(const Settings& settings) {
    Export3dsOptions o;
    o.centerObjects = settings.Get(setting::kCenterObjects);
    o.shortNames = settings.Get(setting::kShortNames);
    o.textureNames = settings.Get(setting::kTextureNames);
    o.values = settings.Get(setting::kValues);
    o.bumpmaps = settings.Get(setting::kBumpmaps);
    o.extractGeomType = settings.Get(setting::kExtractGeomType);
    return o;
}

void WriteExport3dsOptions(const Settings& settings, const Export3dsOptions& o) {
    settings.Set(setting::kCenterObjects, o.centerObjects);
    settings.Set(setting::kShortNames, o.shortNames);
    settings.Set(setting::kTextureNames, o.textureNames);
    settings.Set(setting::kValues, o.values);
    settings.Set(setting::kBumpmaps, o.bumpmaps);
    settings.Set(setting::kExtractGeomType, o.extractGeomType);
}

std::string ObjectName3ds(const Model& model, bool shortNames) {
    // Keeps the low 20 bits of the handle and pads to at least four digits: 0x12345678 gives
    // "o45678", 0x100012 gives "o0012".
    return shortNames ? FormatText("o%04x", model.handle & 0xFFFFFu) : model.name;
}

// The short form is the object's short name with its first letter exchanged and the material's
// index added in hex: object "o0012", material 3 gives "m0012-03".
std::string MaterialName3ds(const Model& model, size_t j, bool shortNames) {
    if (!shortNames) return FormatText("mat_%s_%02zx", model.name.c_str(), j);
    std::string name = ObjectName3ds(model, true);
    name[0] = 'm';
    return name + FormatText("-%02zx", j);
}

std::string InstanceName3ds(const Instance& instance, bool shortNames) {
    // Region index 26 gives "i001a".
    return shortNames ? FormatText("i%04x", static_cast<unsigned>(instance.regionIndex)) : instance.name;
}

int TextureNumber(const TextureDirectory& textures, int pidIndex) {
    const std::vector<TextureEntry>& entries = textures.Entries();
    // A number outside the directory is returned unchanged; MakeImages logs it if it finds no
    // entry for it.
    if (pidIndex < 0 || static_cast<size_t>(pidIndex) >= entries.size()) return pidIndex;
    int t = pidIndex;
    while (t > 0 && entries[static_cast<size_t>(t) - 1].key == entries[static_cast<size_t>(t)].key) --t;
    return t;
}

// Reduces a stored texture name to a bare file name that can be joined to the export's folder. An
// empty result means that the name cannot be used; why is filled for a refusal but left alone when
// there is simply no name.
std::string TextureFileName(const std::string& textureName, std::string* why) {
    auto refuse = [&](const char* reason) {
        if (why) *why = reason;
        return std::string();
    };
    const std::string name = textureName.substr(0, textureName.find('\0'));
    // Both kinds of slash separate folders here, whatever the platform, so "..\art\Wall.bmp" gives
    // "Wall.bmp" and no folder part reaches the path.
    const size_t cut = name.find_last_of("\\/");
    const std::string file = cut == std::string::npos ? name : name.substr(cut + 1);
    if (file.empty()) return {};
    if (file == "." || file == "..") return refuse("it names no file");
    // Comes after the test for "." and "..", which would match here too and get the less fitting
    // reason.
    if (file[0] == '.') return refuse("it is a hidden name");
    for (const char c : file)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return refuse("it holds control characters");
    if (file.size() > 255) return refuse("it is longer than a file name can be");
    // Kinds of the level's files and the exports' own.
    for (const char* kind :
         {".grf", ".scn", ".pid", ".swp", ".orig", ".3ds", ".txt", ".glb", ".gltf", ".ini"})
        if (EndsWithNoCase(file, kind)) return refuse("it is not the name of an image");
    return file;
}

// Integrates slope data into heights, row by row from the top left. Each pixel is the mean of two
// estimates, one from the pixel above and one from the pixel to its left, each moved by the slope
// in its direction. It needs one pair per pixel; with fewer, the image is all zero but still of
// full size.
std::vector<uint8_t> BumpToHeight(int width, int height, const std::vector<BumpPair>& pairs) {
    if (width <= 0 || height <= 0) return {};
    const size_t w = static_cast<size_t>(width), h = static_cast<size_t>(height);
    std::vector<uint8_t> out(w * h, 0);
    if (pairs.size() < w * h) return out;
    // Holds the latest height in each column, which is the pixel above the current one. The first
    // row and the left edge of each row start from the middle height, 128.
    std::vector<double> column(w, 128.0);
    for (size_t y = 0; y < h; ++y) {
        double r = 128.0;
        for (size_t x = 0; x < w; ++x) {
            const BumpPair& p = pairs[y * w + x];
            // The first field works inversely: 240 means flat, 0 the steepest. Flat data stays at
            // 128, while m = 0 and a = 0 at the top left give (128 - 120 + 0 + 128) / 2 = 68.
            const double b = 240 - p.m;
            const double theta = p.a * kBumpAngleStep;
            const double level =
                (column[x] - 0.5 * b * std::cos(theta) + 0.5 * b * std::sin(theta) + r) * 0.5;
            // The unclamped, fractional height is carried on to the neighbours; rounding or
            // clamping it here would let the error build up across the image.
            r = level;
            column[x] = level;
            const double whole = std::trunc(level);
            // Clamping comes before the cast because converting a double outside the byte's range
            // is undefined.
            out[y * w + x] = static_cast<uint8_t>(whole < 0.0 ? 0.0 : whole > 255.0 ? 255.0 : whole);
        }
    }
    return out;
}

// Builds the scene, its images and the names list and adds them to files, writing none of them
// itself. On failure it returns false and fills error if given; files has gained nothing by then,
// since every failure comes before the first AddFile.
bool Make3dsFiles(Session& session, const std::string& path, const std::vector<const Instance*>& instances,
                  const Export3dsOptions& options, std::vector<ExportFile>& files, std::string* error) {
    const std::string dir = DirectoryPartOf(path);
    const std::string base = BaseNameOf(path);

    // An instance without a mesh has nothing to place.
    std::vector<const Instance*> placed;
    for (const Instance* i : instances)
        if (i && i->model) placed.push_back(i);

    // A number that is not finite (a damaged level) would be written as it is, or spread to every
    // object through the centring: refused, never written as some other number.
    for (const Instance* i : placed) {
        std::string problem;
        // The placement is tested first and the vertices only if it is sound, so the message names
        // the first problem found.
        if (const char* part = NonFinitePlacementPart(*i))
            problem =
                FormatText("the object '%s' has a %s that is not a finite number", i->name.c_str(), part);
        for (const Vertex& v : i->model->vertices) {
            if (!problem.empty()) break;
            if (!std::isfinite(v.position.x) || !std::isfinite(v.position.y) || !std::isfinite(v.position.z))
                problem = FormatText("the model '%s' has a vertex position that is not a finite number",
                                     i->model->name.c_str());
            else if (!std::isfinite(v.uv[0]) || !std::isfinite(v.uv[1]))
                problem = FormatText("the model '%s' has a texture coordinate that is not a finite number",
                                     i->model->name.c_str());
        }
        if (problem.empty()) continue;
        problem += " (the level may be damaged; leave the object out of the export)";
        LogPrintf("\n *** Write3ds: %s ***", problem.c_str());
        if (error) *error = problem;
        // Returning here, ahead of the writer and the status line, leaves nothing to undo.
        return false;
    }

    Vec3 offset{0.0f, 0.0f, 0.0f};
    if (options.centerObjects) {
        Vec3 sum{0.0f, 0.0f, 0.0f};
        for (const Instance* i : placed) sum = sum + i->position;
        // A count of 1 for an empty list avoids dividing zero by zero, which would give NaN.
        const float count = placed.empty() ? 1.0f : static_cast<float>(placed.size());
        // Moves the average position to the origin: objects at x = 10 and x = 30 get an offset of
        // -20 and land at -10 and 10. Each instance counts once, whatever its size.
        offset = Vec3{-sum.x / count, -sum.y / count, -sum.z / count};
    }

    ExportWork work{options, {}, {}, {}, {}, LevelFilesToKeep(session.level), {}};
    // The export's own files keep their names; images give way to them.
    const std::string stem = path.size() >= 4 ? path.substr(0, path.size() - 4) : path;
    // Image names are compared as bare file names, so the folder is stripped before these are
    // entered. For "out/room.3ds" the set receives "room.3ds", "room.names.txt" and
    // "room.values.txt".
    for (const std::string& own : {path, dir + base + ".names.txt", stem + ".values.txt"})
        work.fileNames.insert(LowerCase(own.compare(0, dir.size(), dir) == 0 ? own.substr(dir.size()) : own));
    session.status.Flash(FormatText("Exporting 3DS file '%s'", path.c_str()));
    Writer3ds& w = work.writer;
    w.Open();
    w.BeginMeshData();
    for (const Instance* i : placed) {
        // Instances that share a model share its mesh, which is written at the first of them.
        if (!work.modelsWritten.insert(i->model).second) continue;
        WriteModel(work, session.level.textures, *i->model);
        // Checked after each model so that the message can name the one that caused the error.
        if (!w.Ok()) {
            if (error)
                *error = FormatText("the model '%s' has %s", i->model->name.c_str(), w.Error().c_str());
            LogPrintf("\n *** Write3ds: the model '%s' has %s ***", i->model->name.c_str(),
                      w.Error().c_str());
            session.status.Flash("");
            return false;
        }
    }
    w.EndMeshData();
    w.BeginKeyframer();
    // Runs over the instances, not the models: a model placed three times gets three nodes that
    // refer to the same object.
    for (const Instance* i : placed) {
        const std::string object = ObjectName3ds(*i->model, options.shortNames);
        const std::string instance = InstanceName3ds(*i, options.shortNames);
        w.BeginNode(instance, object);
        w.PositionKey(i->position + offset);
        w.ScaleKey(Vec3{i->scale, i->scale, i->scale});
        const AxisAngle rotation = QuatToAxisAngle(i->rotation);
        w.RotationKey(-rotation.angle, rotation.axis);
        w.EndNode();
        work.Name(object, i->model->name);
        work.Name(instance, i->name);
    }
    w.EndKeyframer();
    w.Close();
    // The node section and the closing of the file can fail as well, after the last check in the
    // model loop.
    if (!w.Ok()) {
        if (error) *error = w.Error();
        session.status.Flash("");
        return false;
    }
    AddFile(files, path, w.Take());

    // Needs the texture map that WriteModel filled, so it cannot move ahead of the model loop.
    MakeImages(session, work, dir, files);

    if (options.shortNames) {
        std::string text;
        // The map is ordered by short name, so the list comes out sorted. Names shorter than 15
        // characters are padded to line up the second column.
        for (const auto& [shortName, longName] : work.names)
            text += FormatText("%-15s %s\n", shortName.c_str(), longName.c_str());
        AddFile(files, FormatText("%s%s.names.txt", dir.c_str(), base.c_str()), Bytes(CrlfText(text)));
    }
    session.status.Flash("done.");
    return true;
}

ExportFile MakeValuesFile(const std::string& path, const std::vector<const Instance*>& instances,
                          const Export3dsOptions& options) {
    std::vector<std::pair<ValueNode*, int>> tables;  // with the geometry type of the first instance's model
    std::set<const ValueNode*> seen;
    // Instances can share a value table; it is printed once, at its first instance. An instance
    // without a model but with a table still counts here, with geometry type 1.
    for (const Instance* i : instances)
        if (i && i->valueTable && seen.insert(i->valueTable).second)
            tables.emplace_back(i->valueTable, i->model ? i->model->geometryType : 1);

    std::string text;
    for (const auto& [table, geometryType] : tables) {
        // Lives for one pass of the loop: the added value is in the table while it is printed and
        // gone before the next table's turn, so the level's data ends up as it was.
        std::unique_ptr<AddedValue> added;
        // A geometry type that the table already holds is printed as it stands and not replaced.
        if (options.extractGeomType && !table->FindChild(kGeometryTypeValue))
            added = std::make_unique<AddedValue>(*table, geometryType);
        PrintValueNode(*table, false, 0, text);
        text += "\n";
    }
    const std::string stem = path.size() >= 4 ? path.substr(0, path.size() - 4) : path;
    return ExportFile{stem + ".values.txt", Bytes(CrlfText(text))};
}

bool Write3ds(Session& session, const std::string& path, const std::vector<const Instance*>& instances,
              const Export3dsOptions& options, std::string* error) {
    std::vector<ExportFile> files;
    return Make3dsFiles(session, path, instances, options, files, error) &&
           WriteExportFiles(files, error, LevelFilesToKeep(session.level));
}

Export3dsResult ExportInstances3ds(Session& session, const std::vector<InstanceId>& ids, InstanceId primary) {
    UiServices& ui = session.ui;
    Export3dsOptions options = ReadExport3dsOptions(session.settings);
    // The dialog edits options in place; they are stored as the new settings only after it is
    // accepted.
    if (!ui.RunExport3dsOptionsDialog(options)) return Export3dsResult::Cancelled;
    WriteExport3dsOptions(session.settings, options);

    LogPrintf("\n\n    3DS Extraction\n    ==============");
    // Before the first export the setting holds only its default "\\", which names no folder of
    // the user's.
    const std::string initialDirectory = ExportDialogFolder(
        session.level, session.settings.Get(setting::kRecent3DS), setting::kRecent3DS.defaultValue);
    std::string path = ui.ChooseSaveFile(initialDirectory, ProposedName(session.level, primary),
                                         "Export .3DS file", FileFilter{"3D Studio files", "*.3ds"});
    if (path.empty()) {
        LogPrintf("\n *** 3DS file selection cancelled ***");
        return Export3dsResult::Cancelled;
    }
    struct stat st {};
    // Tested before the extension is added, since "maps" as an existing folder would otherwise
    // turn into the file "maps.3ds" beside it.
    if (path.back() == '/' || (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))) {
        const std::string error = FormatText("could not write '%s': it is a directory", path.c_str());
        LogPrintf("\n *** Write3ds failed: %s ***", error.c_str());
        ui.ShowMessageBox("Could not export the 3DS file: " + error, "ERROR", MessageButtons::Ok);
        return Export3dsResult::Failed;
    }
    if (!EndsWithNoCase(path, ".3ds")) path += ".3ds";
    // Stored before the export runs, so the chosen path is remembered even if the export fails.
    session.settings.Set(setting::kRecent3DS, path);

    std::vector<const Instance*> instances;
    // Ids that the level no longer knows are dropped without a message.
    for (InstanceId id : ids)
        if (const Instance* i = session.level.Find(id)) instances.push_back(i);

    std::vector<ExportFile> files;
    std::string error;
    bool ok = Make3dsFiles(session, path, instances, options, files, &error);
    // The values file joins the others before anything is written, so all of them go to
    // WriteExportFiles in one call.
    if (ok && options.values) files.push_back(MakeValuesFile(path, instances, options));
    ok = ok && WriteExportFiles(files, &error, LevelFilesToKeep(session.level));
    if (!ok) {
        LogPrintf("\n *** Write3ds failed: %s ***", error.c_str());
        ui.ShowMessageBox("Could not export the 3DS file: " + error, "ERROR", MessageButtons::Ok);
        return Export3dsResult::Failed;
    }
    for (const ExportFile& f : files) LogPrintf("\nWrote '%s'", f.path.c_str());
    return Export3dsResult::Written;
}

Export3dsResult ExportSelection3ds(Session& session) {
    const Selection& selection = session.selection;
    // Without a primary instance in the level nothing is exported, even if the selection set has
    // members.
    if (!session.level.Find(selection.PrimarySelection)) return Export3dsResult::Cancelled;
    const std::vector<InstanceId> copy(selection.SelectionSet.begin(), selection.SelectionSet.end());
    return ExportInstances3ds(session, copy, selection.PrimarySelection);
}

Export3dsResult ExportFullObject3ds(Session& session) {
    // Remembered because selecting the subobjects changes the selection that ExportSelection3ds
    // then reads.
    const InstanceId former = session.selection.PrimarySelection;
    if (const EditResult selected = SelectSubobjects(session); selected.Refused()) {
        ShowMessage(session.ui, selected.refusal.text);
        return Export3dsResult::Cancelled;
    }
    const Export3dsResult result = ExportSelection3ds(session);
    // Runs whatever the export's result was. Just the former primary is handed back, not the whole
    // set that was selected with it.
    SelectOnly(session, former);
    return result;
}

}  // namespace korvex
