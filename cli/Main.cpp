// korvex-cli: the level tools without a display.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "cli/Args.h"
#include "cli/Commands.h"
#include "cli/LevelArgs.h"
#include "ui/Log.h"
#include "ui/Version.h"

namespace korvex::cli {
namespace {

// One entry of the command list: the table that the parser, the usage text and --help read, and
// the function that does the work. main matches its first argument against table.name.
struct Command {
    CommandSpec table;
    // Gets the parsed arguments and returns the program's exit status. The functions read
    // positionals by index, so the order of the rows is part of the contract: in model, LEVEL is
    // positional[0] and NAME is positional[1].
    int (*run)(const Args& args);
};

// Rows that several commands share.
const ArgSpec kJson = {"--json", nullptr, "prints JSON instead of text"};
// This row has to stand right after LevelArg(): rename, place and set-values look the name up as
// positional[1] through LoadNamed.
const ArgSpec kName = {"NAME", nullptr, "the name of a placed object (Crate-01)"};
// The name must match the one SaveOptionsOf asks for. make-demo and recover have --force rows of
// their own, since the flag's help differs there.
const ArgSpec kForceSave = {"--force", nullptr, "saves over a .grf file that another program changed"};
// This row and the three below are shared by render and pick, so both describe the view in the
// same words. terrain has its own --camera-position row, since there the position decides where
// the terrain is derived.
const ArgSpec kResolution = {"--resolution", "W,H", "the window's size in pixels (800,600 unless given)"};
const ArgSpec kCameraPosition = {"--camera-position", "X,Y,Z", "the camera's position (the start camera's)"};
const ArgSpec kYaw = {"--yaw", "DEG", "the camera's yaw in degrees"};
const ArgSpec kPitch = {"--pitch", "DEG", "the camera's pitch in degrees"};

// One table per command: its positionals and options with their help, read by the parser and
// written out as its usage and its --help.
const std::vector<Command>& Commands() {
    // Built on the first call and kept for the whole run; its order is the order of the usage
    // text. In a row the first field is the name, the second the value an option takes (null for a
    // flag or a positional), the third the help, and an optional last one combines marks such as
    // kRequired | kNameList. LevelOptions() is a single row that stands for a whole group, and a
    // command that calls LoadLevelArg needs it, because the load looks those options up.
    // Positionals come before the options in each table.
    static const std::vector<Command> kCommands = {
        {{"make-demo",
          "Writes the four files of the demo level into DIR and prints their paths.",
          {{"DIR", nullptr, "the folder to write into (made when missing)"},
           {"--seed", "N", "the seed of the layout: the same seed always gives the same bytes"},
           {"--scale", "small|large|huge", "large makes a stress level, huge one four times as dense"},
           {"--force", nullptr, "replaces the demo level's files when they exist"}}},
         MakeDemo},
        {{"summary",
          "Reads the level's files without loading the level; prints its blocks, objects and images.",
          {{"LEVEL-130.swp|LEVEL.grf", nullptr, "the level's .swp or .grf file"}}},
         Summary},
        {{"info",
          "Loads the level and prints its instances by category, models, fog, light, camera and counters.",
          {LevelArg(), kJson, LevelOptions()}},
         Info},
        {{"instances",
          "Loads the level and lists every placed object: model, category, values and position.",
          {LevelArg(), kJson, LevelOptions()}},
         Instances},
        {{"model",
          "Describes the mesh of the instance NAME: vertices, faces and materials.",
          {LevelArg(), kName, kJson, LevelOptions()}},
         ModelCommand},
        {{"export-info",
          "Writes the five level information files, named after the level, into DIR: all or none.",
          {LevelArg(),
           {"--out", "DIR", "the folder to write into (the current one unless given)"},
           LevelOptions()}},
         ExportInfo},
        {{"export-3ds",
          "Exports the named instances as a .3ds file with their textures as .bmp images beside it.",
          {LevelArg(),
           {"--select", "NAME ...", "the instances, in this order, the first one primary",
            kRequired | kNameList},
           {"--output", "FILE.3ds", "the file to write (.3ds is added when missing)", kRequired},
           {"--full-object", nullptr, "exports the one instance's base object with its sub-objects"},
           {"--no-center", nullptr, "keeps the in-game positions instead of centring around (0,0,0)"},
           {"--long-names", nullptr, "writes the objects', materials' and textures' own names"},
           {"--short-texture-names", nullptr, "names the .bmp files as the file refers to them"},
           {"--values", nullptr, "also writes the objects' script values into FILE.values.txt"},
           {"--bumpmaps", nullptr, "adds bump maps and their height images"},
           {"--geom-type", nullptr, "adds an ext_GeometryType value to each object of the values file"},
           LevelOptions()}},
         Export3ds},
        {{"object-info",
          "Prints what the viewer's B key shows in the console for the instance NAME.",
          {LevelArg(), kName, LevelOptions()}},
         ObjectInfo},
        {{"export-gltf",
          "Writes the named instances, or every instance, as one glTF 2.0 file.",
          {LevelArg(),
           {"--select", "NAME ...", "the instances, in this order (every instance unless given)", kNameList},
           {"--output", "FILE.glb|FILE.gltf", "a binary .glb file, or .gltf with its data embedded",
            kRequired},
           {"--helpers", nullptr, "also writes what the viewer does not draw, under a node Helpers"},
           LevelOptions()}},
         ExportGltfCommand},
        {{"import-gltf",
          "Imports a mesh of a glTF file as a new object of the level, textured from the level's textures.",
          {LevelArg(),
           {"FILE.glb|FILE.gltf", nullptr, "the glTF file; only files in its own folder are read besides it"},
           {"--name", "NAME", "the new object's name, which its new mesh takes too", kRequired},
           {"--mesh", "MESH", "the file's mesh of that name (needed when it holds several)"},
           {"--node", "NODE", "the mesh of that node, placed as the node places it"},
           {"--at", "X,Y,Z", "where the object stands (else the node's place, or in front of the camera)"},
           {"--values", "FILE", "the object's script values, in the text form values prints"},
           {"--save", nullptr, "saves the level; without it nothing is written"},
           kForceSave,
           LevelOptions()}},
         ImportGltfCommand},
        {{"resave",
          "Loads the level and saves its .grf and .scn files again, with one-time .orig backups.",
          {LevelArg(), kForceSave, LevelOptions()}},
         Resave},
        {{"rename",
          "Renames the object NAME as the viewer's Edit Name does and saves the level.",
          {LevelArg(),
           kName,
           {"NEWNAME", nullptr, "a new number renames the instance, a new base the mesh and its copies"},
           kForceSave,
           LevelOptions()}},
         Rename},
        {{"set-values",
          "Reads a value table in the console's text form into the object's table; saves the level.",
          {LevelArg(),
           kName,
           {"FILE|-", nullptr, "the value text, as values prints it; - reads standard input"},
           kForceSave,
           LevelOptions()}},
         SetValues},
        {{"edit",
          "Runs editor commands from a script, one a line, through the viewer's own editing code.",
          {LevelArg(),
           {"--script", "FILE", "the script: one command a line, # starts a comment", kRequired},
           {"--save", nullptr, "saves the level at the end"},
           {"--keep-going", nullptr, "runs the lines after a refused one too (the status is still 2)"},
           {"--list-commands", nullptr, "prints the script commands: line, menu item, keys", kAlone},
           kForceSave,
           LevelOptions()},
          "(script lines such as: rotate z 90 [--local]; korvex-cli edit --list-commands lists them)"},
         Edit},
        {{"recover",
          "Lists the recovery copies a viewer left of unsaved changes, or saves or removes one.",
          {{"--save", "LEVEL.grf", "opens the level from its newest copy, saves it, removes the copy"},
           {"--discard", "LEVEL.grf", "removes the level's newest recovery copy"},
           {"--force", nullptr, "with --save: saves over a .grf file that another program changed"}}},
         Recover},
        {{"place",
          "Gives the object a position, rotation and scale as Instance Properties does; saves the level.",
          {LevelArg(),
           kName,
           {"--position", "X,Y,Z", "the new position (what is not given stays)"},
           {"--rotation", "X,Y,Z", "the new rotation in degrees"},
           {"--scale", "S", "the new scale"},
           kForceSave,
           LevelOptions()}},
         Place},
        {{"terrain",
          "Derives the level's terrain and prints the ground height at each point, one a line.",
          {LevelArg(),
           {"--at", "X,Y", "a point whose height is printed; again for more", kRequired | kRepeatable},
           {"--camera-position", "X,Y,Z", "derives the terrain around there (the start camera unless given)"},
           LevelOptions()}},
         Terrain},
        {{"render",
          "Draws the level through the viewer's frame into a headless context; saves the view as PNG.",
          {LevelArg(),
           {"--output", "FILE.png", "the picture to write", kRequired},
           kResolution,
           kCameraPosition,
           kYaw,
           kPitch,
           {"--frames", "N", "the frames drawn before the picture is taken (3 unless given)"},
           {"--fps", nullptr, "prints the frame rate of the frames drawn"},
           {"--fog", "on|off", "fog, instead of korvex.ini's Options"},
           {"--lighting", "on|off", "the sun's lighting"},
           {"--terrain-shadows", "on|off", "the terrain's shadows, instead of korvex.ini's Options"},
           {"--object-shadows", "on|off", "the objects' shadows, instead of korvex.ini's Options"},
           {"--terrain-objects", "on|off", "draws the terrain objects as meshes, not the derived terrain"},
           LevelOptions()}},
         Render},
        {{"pick",
          "Draws the level as render does and clicks or drags in it as the viewer's left button does.",
          {LevelArg(),
           {"--at", "X,Y", "the window pixel clicked, counted from the top left", kRequired},
           {"--rect", "X2,Y2", "drags from X,Y to X2,Y2 instead of clicking"},
           kResolution,
           kCameraPosition,
           kYaw,
           kPitch,
           {"--ctrl", nullptr, "holds Ctrl"},
           {"--shift", nullptr, "holds Shift"},
           {"--alt", nullptr, "holds Alt"},
           {"--alternate", nullptr, "switches the alternate selection on"},
           {"--select", "NAME ...", "selects these instances first, the first one primary", kNameList},
           LevelOptions()}},
         Pick},
        {{"blocks",
          "Lists the blocks of a .grf or .scn container: type, size, handle and name.",
          {{"FILE", nullptr, "a .grf or .scn file"}, kJson}},
         Blocks},
        {{"textures",
          "Lists the entries of a texture directory.",
          {{"FILE.pid", nullptr, "a level's .pid file"}, kJson}},
         Textures},
        {{"decode",
          "Decodes the image INDEX of a texture directory into a PNG image.",
          {{"FILE.pid", nullptr, "the texture directory"},
           {"FILE.swp", nullptr, "the texels it points into"},
           {"INDEX", nullptr, "the directory's entry, from 0"},
           {"--out", "IMAGE.png", "the image to write", kRequired},
           {"--bump", nullptr, "writes the image's normal map instead"}}},
         Decode},
        {{"values",
          "Prints the script values of a .grf file in their text form.",
          {{"FILE.grf", nullptr, "a level's .grf file"},
           {"--index", nullptr, "puts each entry's table index in front of it"}}},
         Values},
    };
    // Callers get a reference to the one static table, so the entries stay valid until the program
    // ends.
    return kCommands;
}

// Composes the general help: a fixed head, the usage lines of each command in table order, then
// the level options. The caller chooses the stream: stdout for help that was asked for, stderr
// when no command was given.
void PrintUsage(std::FILE* out) {
    std::string text =
        "usage: korvex-cli COMMAND [ARGS]\n"
        "       korvex-cli COMMAND --help\n"
        "       korvex-cli --help | --version\n\ncommands:\n";
    // UsageLines may return several lines for one command, and each of them gets the indent of two
    // spaces.
    for (const Command& c : Commands())
        for (const std::string& line : UsageLines(c.table)) text += "  " + line + "\n";
    // The level options are described once here instead of under each command. group points to the
    // static rows inside LevelOptions, so it stays valid after that call.
    const ArgSpec levelOptions = LevelOptions();
    text += "\nLEVEL is a level's .swp or .grf file; the other files are found beside it.\n";
    text += std::string(levelOptions.name) + ":\n" + RowsHelp(*levelOptions.group);
    // fputs writes the text as it is; given to printf as the format, a percent sign in a help text
    // would be read as a conversion.
    std::fputs(text.c_str(), out);
}

// Reads the arguments by the command's table and runs it.
int Run(const Command& c, const std::vector<std::string>& in) {
    Args args;
    std::string error;
    // The table decides how the words are read. The command itself runs only on Parsed, so its
    // code does not meet a line that the parser refused.
    switch (ParseArgs(c.table, in, args, error)) {
        case ParseResult::Help:
            std::fputs(CommandHelp(c.table).c_str(), stdout);
            return 0;
        case ParseResult::Refused:
            return Fail(c.table.name, error);
        case ParseResult::Parsed:
            break;
    }
    // What the command throws is not caught here; it travels up to the handlers in main.
    return c.run(args);
}

}  // namespace
}  // namespace korvex::cli

// Handles the arguments that need no command first, then silences the traces, then looks the
// command up and runs it. The status is 0 for help and version, the command's own when it returns,
// and 2 for a missing or unknown command or an exception that reaches main.
int main(int argc, char** argv) {
    using korvex::cli::Command;
    // This test also guards the reads of argv[1] and argv + 2 below. A missing command is an
    // error, so the usage goes to stderr.
    if (argc < 2) {
        korvex::cli::PrintUsage(stderr);
        return 2;
    }
    std::string name = argv[1];
    // These words are compared before the table is searched, so a command with one of these names
    // could not be reached.
    if (name == "--help" || name == "-h" || name == "help") {
        korvex::cli::PrintUsage(stdout);
        return 0;
    }
    if (name == "--version") {
        std::printf("korvex-cli %s\n", korvex::kVersionNumber);
        return 0;
    }
    // Developer traces of the level load would drown the output; KORVEX_TRACE=1 shows them.
    const char* trace = std::getenv("KORVEX_TRACE");
    // Unset, empty and 0 silence the traces by installing a sink that drops its text; another
    // value leaves them on. The null test must come first, since strcmp needs a valid pointer. The
    // sink has to be in place before a command runs, because the traces come from the level load.
    if (!trace || !*trace || std::strcmp(trace, "0") == 0) korvex::SetDebugSink([](std::string_view) {});

    // For korvex-cli info a.swp --json, argc is 4 and args holds a.swp and --json. With a command
    // alone, argc is 2 and the range is empty.
    std::vector<std::string> args(argv + 2, argv + argc);
    for (const Command& c : korvex::cli::Commands()) {
        // name is a std::string, so this compares characters and not addresses, and the match is
        // exact: INFO is not info.
        if (name != c.table.name) continue;
        // The readers turn a file too big for memory into their own error; this is the last
        // line for what no reader expected, so that it still ends in one line and status 2.
        try {
            return korvex::cli::Run(c, args);
        } catch (const std::bad_alloc&) {
            // bad_alloc derives from std::exception, so this handler has to stand first to be
            // reached. It prints fixed text and a table name, and builds no string while memory is
            // short.
            std::fprintf(stderr, "korvex-cli: %s: there is not enough memory to finish the command\n",
                         c.table.name);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "korvex-cli: %s: %s\n", c.table.name,
                         korvex::cli::TerminalLine(e.what()).c_str());
        }
        // Both handlers arrive here, so a command that threw ends with 2 and the search does not
        // go on to the message for unknown commands.
        return 2;
    }
    // Reached only when no table entry matched, since a match returns from inside the loop.
    std::fprintf(stderr, "korvex-cli: unknown command '%s' (try --help)\n",
                 korvex::cli::TerminalLine(name).c_str());
    return 2;
}
