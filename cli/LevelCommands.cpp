// korvex-cli info / instances / model / export-info / resave: a whole level loaded as the viewer
// loads it, without a display.
#include <cstdio>
#include <iostream>
#include <iterator>
#include <map>

#include "cli/Args.h"
#include "cli/Commands.h"
#include "cli/HeadlessUi.h"
#include "cli/Json.h"
#include "cli/LevelArgs.h"
#include "cli/ViewArgs.h"
#include "edit/EditCommands.h"
#include "edit/EditController.h"
#include "edit/InstanceProperties.h"
#include "edit/Rename.h"
#include "edit/Selection.h"
#include "edit/ValueEditor.h"
#include "export/LevelInfo.h"
#include "formats/FileIo.h"
#include "level/KnownValues.h"
#include "level/LevelDatabase.h"
#include "level/LevelFiles.h"
#include "level/LevelLoad.h"
#include "level/LevelSave.h"
#include "level/Settings.h"
#include "level/SubObjects.h"
#include "level/Terrain.h"
#include "level/Texture.h"

namespace korvex::cli {

namespace {

// A loaded level for one command.
struct LoadedLevel {
    // Members are constructed in the order they are declared and destroyed in reverse. session is
    // built from ui, so ui has to stay above it.
    HeadlessUi ui;
    Session session{ui, Settings(SettingsFile())};
};

bool Load(const std::string& command, const Args& args, LoadedLevel& loaded, int& status) {
    return LoadLevelArg(command, args, loaded.session, status);
}

// Loads LEVEL and finds the instance named by the second argument; null with status set when
// either fails.
Instance* LoadNamed(const std::string& command, const Args& args, LoadedLevel& loaded, int& status) {
    // The pointer comes out of the level held by loaded, so loaded must outlive its use.
    // args.positional[1] is the NAME row, which the tables of the calling commands put right after
    // LEVEL.
    if (!Load(command, args, loaded, status)) return nullptr;
    Instance* instance = FindInstanceByName(loaded.session.level, args.positional[1]);
    if (!instance) status = Fail(command, "no instance named '" + args.positional[1] + "'");
    return instance;
}

// Writes one array value, so inside an object the caller has to write the key first.
void Vec(JsonWriter& j, const Vec3& v) {
    j.BeginArray().Float(v.x).Float(v.y).Float(v.z).EndArray();
}

}  // namespace

// Loads the level, gathers the totals once and then prints them either as JSON or as text, so both
// forms report the same counts.
int Info(const Args& args) {
    LoadedLevel loaded;
    int status = 0;
    if (!Load("info", args, loaded, status)) return status;
    const Session& s = loaded.session;
    const LevelDatabase& level = s.level;

    std::map<int, int> categories;
    // A category seen for the first time starts at 0, and the map's ordering lists the categories
    // in ascending order in both outputs.
    for (const auto& i : level.instances) ++categories[i->category];
    size_t terrainObjects = 0;
    for (const auto& [height, list] : level.TerrainObjectsByHeight) terrainObjects += list.size();
    size_t triangles = 0;
    // Each entry of level.models counts once: a model of 100 faces shared by three instances adds
    // 100, not 300.
    for (const auto& m : level.models) triangles += m->faces.size();

    if (args.Has("--json")) {
        JsonWriter j;
        // clang-format off
        j.BeginObject()
            .Key("level").String(level.levelName)
            .Key("grf").String(level.grfPath)
            .Key("pid").String(level.pidPath)
            .Key("swp").String(level.swpPath)
            .Key("instances").UInt(level.instances.size())
            .Key("models").UInt(level.models.size())
            .Key("categories").BeginObject();
        // clang-format on
        for (const auto& [c, n] : categories) j.Key(std::to_string(c)).Int(n);
        // The first call closes the categories object, so totalTris and what follows land in the
        // outer one.
        j.EndObject().Key("totalTris").UInt(triangles).Key("fogColour").FloatArray(level.FogColour, 4);
        j.Key("lightDir");
        Vec(j, level.lightDir);
        j.Key("camera");
        Vec(j, s.viewer.ViewerPosition);
        // clang-format off
        j.Key("yaw").Float(s.viewer.ViewerYaw)
            .Key("terrainObjects").UInt(terrainObjects)
            .Key("hasSky").Bool(level.SkyTexture != nullptr)
            .Key("counters").BeginObject();
        // clang-format on
        for (size_t i = 0; i < s.counters.Size(); ++i)
            j.Key(s.counters.At(i).name).Int(s.counters.At(i).value);
        j.EndObject().EndObject();
        std::printf("%s\n", j.Text().c_str());
        return 0;
    }

    std::printf("Level '%s'\n  grf %s\n  pid %s\n  swp %s\n", level.levelName.c_str(), level.grfPath.c_str(),
                level.pidPath.c_str(), level.swpPath.c_str());
    std::printf("%zu instances (%zu terrain objects), %zu models, %zu triangles\n", level.instances.size(),
                terrainObjects, level.models.size(), triangles);
    std::printf("Categories:");
    for (const auto& [c, n] : categories) std::printf("  %d: %d", c, n);
    std::printf("\nFog colour %.3f %.3f %.3f %.3f, light direction %.3f %.3f %.3f, sky %s\n",
                level.FogColour[0], level.FogColour[1], level.FogColour[2], level.FogColour[3],
                level.lightDir.x, level.lightDir.y, level.lightDir.z, level.SkyTexture ? "yes" : "no");
    std::printf("Camera %.2f %.2f %.2f, heading %.1f degrees\n", s.viewer.ViewerPosition.x,
                s.viewer.ViewerPosition.y, s.viewer.ViewerPosition.z, s.viewer.ViewerYaw);
    std::printf("Counters:%s\n", s.counters.FormatCounters().c_str());
    return 0;
}

// Lists the instances in the order the level holds them, as a text table or, with --json, as one
// array that also carries flags, rotation, scale, bounds and the master's name.
int Instances(const Args& args) {
    LoadedLevel loaded;
    int status = 0;
    if (!Load("instances", args, loaded, status)) return status;
    const LevelDatabase& level = loaded.session.level;

    if (!args.Has("--json")) {
        std::printf("%6s %-32s %-32s %8s %6s  %s\n", "region", "name", "model", "category", "values",
                    "position");
        for (const auto& i : level.instances) {
            // The widths are minimums: a name longer than 32 characters is printed whole and
            // pushes the later columns right. An instance without a model gets an empty column.
            std::printf("%6d %-32s %-32s %8d %6d  %.2f %.2f %.2f\n", i->regionIndex, i->name.c_str(),
                        i->model ? i->model->name.c_str() : "", i->category, i->valueGroup, i->position.x,
                        i->position.y, i->position.z);
        }
        return 0;
    }
    JsonWriter j;
    j.BeginArray();
    for (const auto& i : level.instances) {
        // clang-format off
        j.BeginObject()
            .Key("regionIndex").Int(i->regionIndex)
            .Key("name").String(i->name)
            .Key("model");
        // clang-format on
        if (i->model)
            j.String(i->model->name);
        else
            j.Null();
        // clang-format off
        j.Key("objectHandle").UInt(i->objectHandle)
            .Key("category").Int(i->category)
            .Key("nonVisual").Bool(i->NonVisual)
            .Key("castsShadow").Bool(i->CastsShadow)
            .Key("alwaysFace").Bool(i->alwaysFace)
            .Key("unlit").Bool(i->unlit)
            .Key("excludeFromTerrain").Bool(i->ExcludeFromTerrain)
            .Key("valueGroup").Int(i->valueGroup)
            .Key("position");
        // clang-format on
        Vec(j, i->position);
        // Four components with w last, unlike the place command, which takes three angles in
        // degrees.
        j.Key("rotation")
            .BeginArray()
            .Float(i->rotation.x)
            .Float(i->rotation.y)
            .Float(i->rotation.z)
            .Float(i->rotation.w)
            .EndArray();
        j.Key("scale").Float(i->scale).Key("radius").Float(i->sphere.radius).Key("boxMin");
        Vec(j, i->worldBoxMin);
        j.Key("boxMax");
        Vec(j, i->worldBoxMax);
        j.Key("master");
        // The model refers to its master by a value that level.Find resolves to an instance.
        // Without a model, or when the lookup finds nothing, the JSON holds null, so the key is
        // present for each instance.
        const Instance* master = i->model ? level.Find(i->model->master) : nullptr;
        if (master)
            j.String(master->name);
        else
            j.Null();
        j.EndObject();
    }
    j.EndArray();
    std::printf("%s\n", j.Text().c_str());
    return 0;
}

// Finds the instance, then describes its model: the placed object's own position, rotation and
// scale are not in the output. --json prints the full mesh, the text form gives totals and a line
// for each material.
int ModelCommand(const Args& args) {
    const std::string& name = args.positional[1];
    LoadedLevel loaded;
    int status = 0;
    if (!Load("model", args, loaded, status)) return status;
    Instance* instance = FindInstanceByName(loaded.session.level, name);
    // An instance without a model is refused with the same words as a missing one. LoadNamed tests
    // only the name, so it would not be enough to allow the dereference on the next line.
    if (!instance || !instance->model) return Fail("model", "no instance named '" + name + "'");
    const Model& m = *instance->model;

    // The JSON text is built with or without --json; only the printing at the end depends on the
    // flag.
    JsonWriter j;
    j.BeginObject()
        .Key("name")
        .String(m.name)
        .Key("handle")
        .UInt(m.handle)
        .Key("geometryType")
        .Int(m.geometryType);
    j.Key("pivotOffset");
    Vec(j, m.pivotOffset);
    j.Key("lighting").BeginArray();
    for (int v : m.lighting) j.Int(v);
    j.EndArray().Key("vertices").BeginArray();
    for (const Vertex& v : m.vertices) {
        j.BeginObject().Key("position");
        Vec(j, v.position);
        j.Key("normal");
        Vec(j, v.normal);
        j.Key("uv").FloatArray(v.uv, 2).EndObject();
    }
    j.EndArray().Key("faces").BeginArray();
    for (const Face& f : m.faces) {
        j.BeginObject().Key("v").BeginArray().UInt(f.v[0]).UInt(f.v[1]).UInt(f.v[2]).EndArray();
        j.Key("material").Int(f.material).EndObject();
    }
    j.EndArray().Key("materials").BeginArray();
    for (const Material& mat : m.materials) {
        // clang-format off
        j.BeginObject()
            .Key("hasTexture").Bool(mat.hasTexture)
            .Key("pidIndex").Int(mat.pidIndex)
            .Key("textureName").String(mat.textureName)
            .Key("opacityName").String(mat.opacityName)
            .Key("bumpName").String(mat.bumpName)
            .Key("hidden").Bool(mat.hidden)
            .Key("clamp").Bool(mat.clamp)
            .Key("colour").FloatArray(mat.colour, 4)
            .EndObject();
        // clang-format on
    }
    j.EndArray()
        .Key("alphaTextured")
        .Bool(m.alphaTextured)
        .Key("hasBumpMaps")
        .Bool(m.hasBumpMaps)
        .EndObject();
    if (args.Has("--json")) {
        std::printf("%s\n", j.Text().c_str());
    } else {
        std::printf("Model '%s' (handle 0x%08x, geometry type %d): %zu vertices, %zu faces, %zu materials\n",
                    m.name.c_str(), m.handle, m.geometryType, m.vertices.size(), m.faces.size(),
                    m.materials.size());
        // Hidden materials get a line too, with a mark at its end, and pidIndex is printed even
        // where untextured stands in for the texture name.
        for (size_t k = 0; k < m.materials.size(); ++k) {
            const Material& mat = m.materials[k];
            std::printf("  material %zu: %s (pid %d)%s\n", k,
                        mat.hasTexture ? mat.textureName.c_str() : "untextured", mat.pidIndex,
                        mat.hidden ? " hidden" : "");
        }
    }
    return 0;
}

int ExportInfo(const Args& args) {
    LoadedLevel loaded;
    int status = 0;
    if (!Load("export-info", args, loaded, status)) return status;
    const std::string* out = args.Option("--out");
    std::string error;
    if (!ExportLevelInfo(loaded.session, out ? *out : std::string("."), &error))
        return Fail("export-info", error);
    return 0;
}

// Loads and saves with no edit in between. A save that does not succeed gives status 2 with no
// message added here.
int Resave(const Args& args) {
    LoadedLevel loaded;
    int status = 0;
    if (!Load("resave", args, loaded, status)) return status;
    return SaveLevel(loaded.session, SaveOptionsOf(args)) ? 0 : 2;
}

// rename, place and set-values share one course: load, find the instance, select it, edit, record
// the edit with an EditController, save. A refused edit returns before SaveLevel, so nothing is
// saved.
int Rename(const Args& args) {
    const char* kName = "rename";
    LoadedLevel loaded;
    int status = 0;
    Instance* instance = LoadNamed(kName, args, loaded, status);
    if (!instance) return status;
    Session& session = loaded.session;
    // The rename line carries no object name, so the selection is what tells the edit which
    // instance it is for.
    SelectOnly(session, instance->id);
    EditController edits(session);
    ScriptQuestions questions;
    // The line goes in as separate words, so a new name with spaces in it stays one argument.
    const EditResult renamed = edits.RunLine({"rename", args.positional[2]}, questions);
    if (renamed.Refused()) return Fail(kName, renamed.refusal.text);
    return SaveLevel(session, SaveOptionsOf(args)) ? 0 : 2;
}

// Starts from the instance's present values, overwrites only the parts given as options and sends
// the complete set as one edit. With only --scale 2, the position and rotation sent are the
// present ones. A malformed option ends the command before any edit is made.
int Place(const Args& args) {
    const char* kName = "place";
    LoadedLevel loaded;
    int status = 0;
    Instance* instance = LoadNamed(kName, args, loaded, status);
    if (!instance) return status;
    Session& session = loaded.session;
    PlacementValues values = PlacementValuesOf(*instance);
    std::vector<float> v;
    if (const std::string* p = args.Option("--position")) {
        if (!ParseFloatList(*p, 3, v)) return Fail(kName, "--position must be X,Y,Z");
        values.position = {v[0], v[1], v[2]};
    }
    if (const std::string* r = args.Option("--rotation")) {
        if (!ParseFloatList(*r, 3, v)) return Fail(kName, "--rotation must be X,Y,Z in degrees");
        values.rotationDegrees = {v[0], v[1], v[2]};
    }
    if (const std::string* s = args.Option("--scale")) {
        float scale = 0;
        if (!ParseFloat(*s, scale)) return Fail(kName, "--scale must be a number");
        values.scale = UsableScale(scale);
    }
    SelectOnly(session, instance->id);
    EditController edits(session);
    ScriptQuestions questions;
    std::vector<std::string> words = {"properties"};
    // The order here is the order of the command's arguments: position X Y Z, rotation X Y Z in
    // degrees, then scale. The numbers carry no labels, so swapping two of them would put values
    // into the wrong fields.
    for (float f : {values.position.x, values.position.y, values.position.z, values.rotationDegrees.x,
                    values.rotationDegrees.y, values.rotationDegrees.z, values.scale})
        words.push_back(FloatWord(f));
    const EditResult placed = edits.RunLine(words, questions);
    if (placed.Refused()) return Fail(kName, placed.refusal.text);
    return SaveLevel(session, SaveOptionsOf(args)) ? 0 : 2;
}

// Reads the value text first, so an unreadable file is reported without loading the level. The
// text is then applied to the named instance, recorded as an edit and saved.
int SetValues(const Args& args) {
    const char* kName = "set-values";
    std::string text;
    if (args.positional[2] == "-") {
        // Stream buffer iterators take the input up to its end without skipping spaces or line
        // breaks, which the value text needs kept.
        text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    } else {
        std::vector<uint8_t> bytes;
        if (!ReadWholeFile(args.positional[2], bytes))
            return Fail(kName, "cannot read '" + args.positional[2] + "'");
        text.assign(bytes.begin(), bytes.end());
    }
    LoadedLevel loaded;
    int status = 0;
    Instance* instance = LoadNamed(kName, args, loaded, status);
    if (!instance) return status;
    Session& session = loaded.session;
    SelectOnly(session, instance->id);
    EditController edits(session);
    ScriptQuestions questions;
    // An instance without a value table gets one first, through the add-values command working on
    // the selection made above.
    if (!instance->valueTable) edits.RunLine({"add-values"}, questions);
    KnownValues known;
    known.Load(KnownValuesFile(), loaded.ui);
    // The text may come from standard input, which the script command does not read.
    ValueTextResult result = ApplyValueText(session, *instance, text, &known);
    // Updated is the one status that goes on to a save; any other ends here with a text made from
    // the result and the input.
    if (result.status != ValueTextResult::Status::Updated) return Fail(kName, ValueTextRefusal(result, text));
    // ApplyValueText was called directly and not through RunLine, so its action has to be handed
    // to the controller here. The action is moved out, so result.action must not be read
    // afterwards.
    edits.Record(EditResult::Recorded(std::move(result.action)));
    return SaveLevel(session, SaveOptionsOf(args)) ? 0 : 2;
}

// Parses its own options before the load, so a malformed --at is reported at once. Each point
// gives one line of output, in the order args.All returns them, and a point listed twice is
// printed twice.
int Terrain(const Args& args) {
    const char* kName = "terrain";
    std::vector<std::pair<float, float>> points;
    for (const std::string& value : args.All("--at")) {
        std::vector<float> v;
        if (!ParseFloatList(value, 2, v)) return Fail(kName, "--at must be X,Y, not '" + value + "'");
        points.emplace_back(v[0], v[1]);
    }
    if (points.empty()) return Fail(kName, "--at X,Y is required");
    // The flag is needed because the default camera, the viewer's position, is known only after
    // the load, while the option is parsed before it.
    bool cameraGiven = false;
    Vec3 camera;
    if (const std::string* p = args.Option("--camera-position")) {
        std::vector<float> v;
        if (!ParseFloatList(*p, 3, v)) return Fail(kName, "--camera-position must be X,Y,Z");
        camera = {v[0], v[1], v[2]};
        cameraGiven = true;
    }
    LoadedLevel loaded;
    int status = 0;
    if (!Load(kName, args, loaded, status)) return status;
    Session& s = loaded.session;
    if (!cameraGiven) camera = s.viewer.ViewerPosition;
    // One derivation around the camera serves all the points, so it has to come before the first
    // height is asked for.
    s.terrain.Start(s.level, camera, nullptr, true);
    for (const auto& [x, y] : points) std::printf("%.4f\n", s.terrain.TerrainHeightAt(x, y));
    return 0;
}

}  // namespace korvex::cli
