// korvex-cli render: a level drawn through the viewer's frame into a headless GL context and
// saved as PNG.
#include <string>
#include <vector>

#include "cli/Args.h"

#ifdef KORVEX_HAVE_RENDER
#include <chrono>
#include <cstdio>

#include "cli/HeadlessUi.h"
#include "cli/LevelArgs.h"
#include "cli/ViewArgs.h"
#include "export/ExportFiles.h"
#include "export/PngFile.h"
#include "level/LevelClose.h"
#include "level/LevelDatabase.h"
#include "level/LevelFiles.h"
#include "level/LevelLoad.h"
#include "render/GlHeaders.h"
#include "render/HeadlessContext.h"
#include "render/Renderer.h"
#endif

namespace korvex::cli {

#ifdef KORVEX_HAVE_RENDER

namespace {

constexpr long long kMaxFrames = 100000;
// Frames drawn at most before the picture so that the terrain's texture quads, baked a few per
// frame, are all there.
constexpr int kMaxSettleFrames = 1000;

// "on" or "off".
bool ParseSwitch(const std::string& text, bool& value) {
    if (text == "on")
        value = true;
    else if (text == "off")
        value = false;
    else
        return false;
    return true;
}

}  // namespace

int Render(const Args& args) {
    const char* kName = "render";
    std::string error;
    const std::string* output = args.Option("--output");
    if (!output || output->empty()) return Fail(kName, "--output FILE.png is required");

    ViewArgs view;
    if (!ParseViewArgs(args, view, error)) return Fail(kName, error);
    const int width = view.width, height = view.height;
    long long frames = 3;
    if (const std::string* f = args.Option("--frames")) {
        if (!ParseInt(*f, frames) || frames < 1 || frames > kMaxFrames)
            return Fail(kName, "--frames must be a whole number from 1 to 100000");
    }

    HeadlessUi ui;
    Session session(ui, Settings(SettingsFile()));
    // The viewer's settings, then the switches given for this one picture.
    ApplyOptions(session.flags, session.settings.ReadOptions(),
                 ParseSelectionColour(session.settings.Get(setting::kSelectionColour)));
    RenderFlags& flags = session.flags;
    const std::pair<const char*, bool*> switches[] = {{"--fog", &flags.Fog},
                                                      {"--lighting", &flags.Lighting},
                                                      {"--terrain-shadows", &flags.TerrainShadows},
                                                      {"--object-shadows", &flags.ObjectShadows},
                                                      {"--terrain-objects", &flags.DrawTerrainInsts}};
    for (const auto& [name, flag] : switches)
        if (const std::string* v = args.Option(name))
            if (!ParseSwitch(*v, *flag)) return Fail(kName, std::string(name) + " must be on or off");
    if (!LevelFilesOf(args, session.level, error)) return Fail(kName, error);
    if (!ApplyLoadOptionArgs(args, session.loadOptions, error)) return Fail(kName, error);
    // Not over the level's files or the settings this picture was made with.
    std::vector<std::string> kept = LevelFilesToKeep(session.level);
    kept.push_back(SettingsFile());
    if (const std::string refused = OutputOverInput(*output, kept); !refused.empty())
        return Fail(kName, refused);

    std::unique_ptr<HeadlessGl> gl = HeadlessGl::Create(width, height, &error);
    if (!gl) return Fail(kName, error);
    Renderer renderer(session);
    if (!renderer.InitGL(&error)) return Fail(kName, error);
    // A picture of the level alone: no help page and no location boxes.
    session.flags.HelpVisible = false;
    session.flags.DisplayLocation = false;
    session.flags.DisplayFPS = false;

    FrameInputs inputs;
    inputs.clientWidth = width;
    inputs.clientHeight = height;
    // As the main loop's frame after the loading screen: the load, then the level's first frame.
    // A failed load has told which file and why, as its "ERROR" line on standard error.
    if (!LoadLevelNow(session)) {
        KillModels(session);
        return 2;
    }
    view.ApplyCamera(session.viewer);
    renderer.DrawFrame(inputs);
    for (int i = 0; i < kMaxSettleFrames && renderer.terrain.BakeCount() > kTerrainBakesPerFrame; ++i)
        renderer.DrawFrame(inputs);
    glFinish();
    const auto start = std::chrono::steady_clock::now();
    for (long long i = 0; i < frames; ++i) {
        renderer.DrawFrame(inputs);
        glFinish();
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const std::vector<uint8_t> pixels = gl->ReadPixels();

    // GL names go while the context is current.
    KillModels(session);
    renderer.ReleaseGL();

    if (!WritePngRgba(*output, width, height, pixels.data(), &error))
        return Fail(kName, "cannot write '" + *output + "': " + error);
    if (args.Has("--fps"))
        std::printf("%.1f fps (%lld frames in %.3f s, %dx%d)\n", seconds > 0 ? double(frames) / seconds : 0.0,
                    frames, seconds, width, height);
    return 0;
}

#else

int Render(const Args&) {
    return Fail("render", "this korvex-cli was built without the renderer");
}

#endif

}  // namespace korvex::cli
