// korvex-cli pick: a click or a drag of the viewer's selection, on a level drawn as the viewer
// draws it into a headless GL context; prints the selection it leaves as JSON.
#include <string>
#include <vector>

#include "cli/Args.h"

#ifdef KORVEX_HAVE_RENDER
#include <cstdio>

#include "cli/HeadlessUi.h"
#include "cli/Json.h"
#include "cli/LevelArgs.h"
#include "cli/ViewArgs.h"
#include "edit/Selection.h"
#include "level/LevelClose.h"
#include "level/LevelDatabase.h"
#include "level/LevelFiles.h"
#include "level/LevelLoad.h"
#include "level/SubObjects.h"
#include "render/HeadlessContext.h"
#include "render/Renderer.h"
#endif

namespace korvex::cli {

#ifdef KORVEX_HAVE_RENDER

namespace {

// The text goes through ParseFloatList, so exactly two finite numbers are needed before v[0] and
// v[1] are read. On failure x and y may already hold truncated values, so callers must go by the
// result.
bool ParsePoint(const std::string& text, int& x, int& y) {
    std::vector<float> v;
    if (!ParseFloatList(text, 2, v)) return false;
    x = static_cast<int>(v[0]);
    y = static_cast<int>(v[1]);
    // The cast drops a fraction, so comparing back refuses it: 10.5 becomes 10 and fails, while 10
    // and 10.0 both pass.
    return static_cast<float>(x) == v[0] && static_cast<float>(y) == v[1];
}

}  // namespace

// The point and camera arguments are checked before the level's files are looked up or a GL
// context is made, so a mistyped option fails early. After the load one frame is drawn, the
// --select names build the starting selection, and SelectionClick then changes it as the keys and
// the drag ask.
int Pick(const Args& args) {
    const char* kName = "pick";
    std::string error;
    const std::vector<std::string>& select = args.All("--select");
    int x = 0, y = 0, x2 = 0, y2 = 0;
    const std::string* at = args.Option("--at");
    if (!at) return Fail(kName, "--at X,Y is required");
    if (!ParsePoint(*at, x, y)) return Fail(kName, "--at must be X,Y in whole window pixels");
    const std::string* rect = args.Option("--rect");
    if (rect && !ParsePoint(*rect, x2, y2)) return Fail(kName, "--rect must be X2,Y2 in whole window pixels");
    ViewArgs view;
    if (!ParseViewArgs(args, view, error)) return Fail(kName, error);

    ConsoleCaptureUi ui;
    Session session(ui, Settings(SettingsFile()));
    if (!LevelFilesOf(args, session.level, error)) return Fail(kName, error);
    if (!ApplyLoadOptionArgs(args, session.loadOptions, error)) return Fail(kName, error);

    std::unique_ptr<HeadlessGl> gl = HeadlessGl::Create(view.width, view.height, &error);
    if (!gl) return Fail(kName, error);
    Renderer renderer(session);
    if (!renderer.InitGL(&error)) return Fail(kName, error);
    session.flags.HelpVisible = false;
    session.flags.AlternatePickingHack = args.Has("--alternate");

    if (!LoadLevelNow(session)) {
        KillModels(session);
        return Fail(kName, "cannot load '" + args.positional[0] + "'");
    }
    view.ApplyCamera(session.viewer);
    FrameInputs inputs;
    inputs.clientWidth = view.width;
    inputs.clientHeight = view.height;
    renderer.DrawFrame(inputs);

    // For failures after the frame is drawn: the models go first, then the renderer's GL objects,
    // while gl still holds the context.
    auto fail = [&](const std::string& message) {
        KillModels(session);
        renderer.ReleaseGL();
        return Fail(kName, message);
    };
    for (size_t i = 0; i < select.size(); ++i) {
        const Instance* instance = FindInstanceByName(session.level, select[i]);
        if (!instance) return fail("no instance named '" + select[i] + "'");
        // The first name replaces whatever was selected and the later ones are added to it. An
        // unknown name ends the command before the click, with no JSON printed.
        if (i == 0)
            SelectOnly(session, instance->id);
        else
            AddToSelection(session, instance->id, false);
    }

    ClickKeys keys;
    keys.ctrl = args.Has("--ctrl");
    keys.shift = args.Has("--shift");
    keys.alt = args.Has("--alt");
    DragRect drag;
    int clickX = x, clickY = y;
    if (rect) {
        // The drag begins with both corners at --at, and the click handed on below is its far end.
        // With --at 10,20 and --rect 50,60 the rectangle starts at 10,20 and the click comes at
        // 50,60.
        drag = DragRect{x, y, x, y, true};
        clickX = x2;
        clickY = y2;
    }
    SelectionClick(session, keys, drag, clickX, clickY, {view.width, view.height},
                   [&](int px, int py) { return renderer.PickObject(px, py); });

    const LevelDatabase& level = session.level;
    const Selection& selection = session.selection;
    JsonWriter j;
    j.BeginObject().Key("primary");
    // Find may give null, and the primary is then written as a JSON null instead of a name.
    const Instance* primary = level.Find(selection.PrimarySelection);
    j.StringOrNull(primary ? &primary->name : nullptr);
    j.Key("pickedFace").Int(selection.PickedFace);
    j.Key("selected").BeginArray();
    // An id that the level does not find is left out, so the array can be shorter than the
    // selection set.
    for (InstanceId id : selection.SelectionSet)
        if (const Instance* instance = level.Find(id)) j.String(instance->name);
    j.EndArray();
    j.Key("console").String(ui.console);
    j.EndObject();
    std::printf("%s\n", j.Text().c_str());

    KillModels(session);
    renderer.ReleaseGL();
    return 0;
}

#else

int Pick(const Args&) {
    return Fail("pick", "this korvex-cli was built without the renderer");
}

#endif

}  // namespace korvex::cli
