// korvex-cli: the level tools without a display.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "cli/Commands.h"
#include "ui/Log.h"
#include "ui/Version.h"

namespace {

struct Command {
    const char* name;
    int (*run)(const std::vector<std::string>& args);
    const char* usage;
};

const Command kCommands[] = {
    {"make-demo", korvex::cli::MakeDemo, "make-demo DIR [--seed N] [--scale small|large|huge] [--force]"},
    {"summary", korvex::cli::Summary, "summary LEVEL-130.swp|LEVEL.grf"},
    {"info", korvex::cli::Info, "info LEVEL [--json] [LEVEL OPTIONS]"},
    {"instances", korvex::cli::Instances, "instances LEVEL [--json] [LEVEL OPTIONS]"},
    {"model", korvex::cli::ModelCommand, "model LEVEL NAME [--json] [LEVEL OPTIONS]"},
    {"export-info", korvex::cli::ExportInfo, "export-info LEVEL [--out DIR] [LEVEL OPTIONS]"},
    {"export-3ds", korvex::cli::Export3ds,
     "export-3ds LEVEL --select NAME ... --output FILE.3ds [--full-object] [--no-center] [--long-names] "
     "[--short-texture-names] [--values] [--bumpmaps] [--geom-type] [LEVEL OPTIONS]"},
    {"object-info", korvex::cli::ObjectInfo, "object-info LEVEL NAME [LEVEL OPTIONS]"},
    {"export-gltf", korvex::cli::ExportGltfCommand,
     "export-gltf LEVEL [--select NAME ...] --output FILE.glb|FILE.gltf [--helpers] [LEVEL OPTIONS]"},
    {"resave", korvex::cli::Resave, "resave LEVEL [--force] [LEVEL OPTIONS]"},
    {"rename", korvex::cli::Rename, "rename LEVEL NAME NEWNAME [--force] [LEVEL OPTIONS]"},
    {"set-values", korvex::cli::SetValues, "set-values LEVEL NAME FILE|- [--force] [LEVEL OPTIONS]"},
    {"edit", korvex::cli::Edit,
     "edit LEVEL --script FILE [--save] [--keep-going] [--force] [LEVEL OPTIONS] (script lines as in korvex-cli(1), "
     "such as: rotate z 90 [--local])"},
    {"recover", korvex::cli::Recover, "recover [--save LEVEL.grf [--force] | --discard LEVEL.grf]"},
    {"place", korvex::cli::Place,
     "place LEVEL NAME [--position X,Y,Z] [--rotation X,Y,Z] [--scale S] [--force] [LEVEL OPTIONS]"},
    {"terrain", korvex::cli::Terrain, "terrain LEVEL --at X,Y [--at X,Y ...] [--camera-position X,Y,Z] [LEVEL OPTIONS]"},
    {"render", korvex::cli::Render,
     "render LEVEL --output FILE.png [--resolution W,H] [--camera-position X,Y,Z] [--yaw DEG] [--pitch DEG] "
     "[--frames N] [--fps] [--fog on|off] [--lighting on|off] [--terrain-shadows on|off] "
     "[--object-shadows on|off] [--terrain-objects on|off]"},
    {"pick", korvex::cli::Pick,
     "pick LEVEL --at X,Y [--rect X2,Y2] [--resolution W,H] [--camera-position X,Y,Z] [--yaw DEG] [--pitch DEG] "
     "[--ctrl] [--shift] [--alt] [--alternate] [--select NAME ...] [LEVEL OPTIONS]"},
    {"blocks", korvex::cli::Blocks, "blocks FILE [--json]"},
    {"textures", korvex::cli::Textures, "textures FILE.pid [--json]"},
    {"decode", korvex::cli::Decode, "decode FILE.pid FILE.swp INDEX --out IMAGE.png [--bump]"},
    {"values", korvex::cli::Values, "values FILE.grf [--index]"},
};

void PrintUsage(std::FILE* out) {
    std::fprintf(out,
                 "usage: korvex-cli COMMAND [ARGS]\n       korvex-cli --help | --version\n\ncommands:\n");
    for (const Command& c : kCommands) std::fprintf(out, "  %s\n", c.usage);
    std::fprintf(out,
                 "\nLEVEL is a level's .swp or .grf file; the other files are found beside it.\n"
                 "LEVEL OPTIONS: --grf FILE --pid FILE --swp FILE (override a path), --no-nonvisual\n"
                 "(load without non-visible objects), --detail low|medium|high|maximum (texture detail)\n");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        PrintUsage(stderr);
        return 2;
    }
    std::string name = argv[1];
    if (name == "--help" || name == "-h" || name == "help") {
        PrintUsage(stdout);
        return 0;
    }
    if (name == "--version") {
        std::printf("korvex-cli %s\n", korvex::kVersionNumber);
        return 0;
    }
    // Developer traces of the level load would drown the output; KORVEX_TRACE=1 shows them.
    const char* trace = std::getenv("KORVEX_TRACE");
    if (!trace || !*trace || std::strcmp(trace, "0") == 0) korvex::SetDebugSink([](std::string_view) {});

    std::vector<std::string> args(argv + 2, argv + argc);
    for (const Command& c : kCommands) {
        if (name != c.name) continue;
        // The readers turn a file too big for memory into their own error; this is the last
        // line for what no reader expected, so that it still ends in one line and status 2.
        try {
            return c.run(args);
        } catch (const std::bad_alloc&) {
            std::fprintf(stderr, "korvex-cli: %s: there is not enough memory to finish the command\n",
                         c.name);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "korvex-cli: %s: %s\n", c.name, e.what());
        }
        return 2;
    }
    std::fprintf(stderr, "korvex-cli: unknown command '%s' (try --help)\n", name.c_str());
    return 2;
}
