/*
 * Builds one table of the editor's commands and looks entries up in it by typed words, menu id or
 * key chord, so that scripts, menus and keys share the same code. An entry holds its argument
 * limits, optional tests of whether it can run, an optional question for the user, and a run
 * function that returns an EditResult. The run functions take the session and history from the
 * EditContext at each call, so the table itself holds no level state. It is built once, and the
 * lookups return pointers into it.
 */
#include "edit/EditCommands.h"

#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "edit/Bookmarks.h"
#include "edit/ImportMesh.h"
#include "edit/InstanceProperties.h"
#include "edit/ObjectOperations.h"
#include "edit/Rename.h"
#include "edit/Selection.h"
#include "edit/ValueEditor.h"
#include "edit/ValueText.h"
#include "export/LevelInfo.h"
#include "formats/FileIo.h"
#include "level/LevelDatabase.h"
#include "level/SubObjects.h"
#include "ui/Log.h"
#include "ui/MenuModel.h"
#include "ui/VirtualKeys.h"

namespace korvex {

namespace {

namespace cmd = shell::cmd;
using Args = std::vector<std::string>;
using Shift = KeyChord::Shift;

// Stands for no upper limit on the argument count, as the select commands take any number of
// names.
constexpr size_t kAnyCount = std::numeric_limits<size_t>::max();
// Pi / 180, so 90 degrees become about 1.5708 radians.
constexpr float kRadiansPerDegree = 0.017453292f;

// Availability tests: the reason a command cannot run now, empty when it can.
std::string NeedsSelection(EditContext& c) {
    // The returned text doubles as the answer: empty means the command can run, anything else is
    // the reason to show.
    return c.session.selection.SelectionSet.empty() ? kNothingSelected : "";
}
std::string NeedsLevel(EditContext& c) {
    return c.session.levelState == LevelState::NoLevel ? "no level is loaded" : "";
}
// Tests how the level was in fact loaded, as objects left out then cannot be shown by a visibility
// switch now.
std::string NeedsAllObjects(EditContext& c) {
    return c.session.level.loadedAllInsts ? "" : "the level was loaded without its non-visible objects";
}

// Looks the primary up by id at every call instead of keeping a pointer. The result can be null,
// so callers test it first.
Instance* Primary(Session& session) {
    return session.level.Find(session.selection.PrimarySelection);
}

// The refusal of commands that set no availability test and look for the primary inside run:
// rename, set-values, add-values and print values.
EditResult NoPrimary() {
    return EditResult::Refuse("nothing is selected");
}

// The numbers of args[first, first + count), or the refusal of the first that is not one.
bool Numbers(const Args& args, size_t first, size_t count, std::vector<float>& out, EditResult& refusal) {
    // args must hold at least first + count words, which is not checked here. The callers ask for
    // exactly as many words as their command's minArgs and maxArgs allow.
    out.assign(count, 0.0f);
    for (size_t i = 0; i < count; ++i) {
        // Stops at the first bad word. out then holds the numbers before it and zeros after it, so
        // callers return the refusal without reading out.
        if (!ParseFloatWord(args[first + i], out[i])) {
            refusal = EditResult::Refuse("'" + args[first + i] + "' is not a number");
            return false;
        }
    }
    return true;
}

// A switch of the viewer: "on" or "off", or flipped without an argument (the menu item).
bool Switch(const Args& args, bool current, bool& next, EditResult& refusal) {
    // Works out the wanted state without storing it, so a caller can compare it with the current
    // one or act before the change. When it returns false, next is left as it was and refusal
    // holds the reason.
    if (args.empty()) {
        next = !current;
        return true;
    }
    if (args[0] == "on" || args[0] == "off") {
        next = args[0] == "on";
        return true;
    }
    refusal = EditResult::Refuse("'" + args[0] + "' is neither on nor off");
    return false;
}

// A command that sets a flag of the viewer.
EditCommand FlagCommand(std::string word, int menuId, bool RenderFlags::*flag) {
    // The flag is given as a pointer to member and captured by value. It names a field of any
    // RenderFlags, and the session whose field is changed is chosen when the command runs.
    EditCommand c;
    c.word = std::move(word);
    c.arguments = "[on|off]";
    c.maxArgs = 1;
    c.menuId = menuId;
    c.run = [flag](EditContext& ctx, const Args& args) {
        bool& value = ctx.session.flags.*flag;
        EditResult refusal;
        bool next = false;
        // The flag is assigned after the word has been accepted, so a wrong word leaves it as it
        // was.
        if (!Switch(args, value, next, refusal)) return refusal;
        value = next;
        return EditResult::Done();
    };
    return c;
}

// A category of the visibility menu.
EditCommand VisibilityCommand(std::string word, int menuId, int bit, bool needsAllObjects) {
    // Like FlagCommand, but the state is one bit of the shared VisibilityMask instead of a bool of
    // its own.
    EditCommand c;
    c.word = std::move(word);
    c.arguments = "[on|off]";
    c.maxArgs = 1;
    c.menuId = menuId;
    // Set for categories whose objects may have been left out at load time. The command then gives
    // that reason instead of switching something that shows nothing.
    if (needsAllObjects) c.unavailable = NeedsAllObjects;
    c.run = [bit](EditContext& ctx, const Args& args) {
        int& mask = ctx.session.flags.VisibilityMask;
        EditResult refusal;
        bool next = false;
        if (!Switch(args, (mask & bit) != 0, next, refusal)) return refusal;
        // Changes this category's bit and keeps the others. With mask 5 and bit 4, off gives 1,
        // and on leaves 5.
        mask = next ? (mask | bit) : (mask & ~bit);
        return EditResult::Done();
    };
    return c;
}

// One body serves select and select-add; add decides whether the first name replaces the selection
// or joins it.
EditCommand Selecting(std::string word, bool add) {
    EditCommand c;
    c.word = std::move(word);
    c.arguments = "NAME ...";
    c.minArgs = 1;
    c.maxArgs = kAnyCount;
    c.run = [add](EditContext& ctx, const Args& args) {
        Session& session = ctx.session;
        std::vector<InstanceId> ids;
        // All names are looked up before the selection is touched, so one unknown name refuses the
        // command and leaves the old selection whole.
        for (const std::string& name : args) {
            Instance* instance = FindInstanceByName(session.level, name);
            if (!instance) return EditResult::Refuse("no instance named '" + name + "'");
            ids.push_back(instance->id);
        }
        size_t from = 0;
        // Takes the first id and moves from to 1, so the loop below adds the rest. ids[0] exists
        // because at least one name is required. With add set, from stays 0 and the loop adds
        // every id.
        if (!add) SelectInstance(session, ids[from++]);
        for (size_t i = from; i < ids.size(); ++i) AddToSelection(session, ids[i], false);
        return EditResult::Done();
    };
    return c;
}

// The three shapes share the word insert-trigger and differ in variant, menu id and the captured
// shape.
EditCommand TriggerCommand(const char* variant, int menuId, TriggerShape shape) {
    EditCommand c;
    c.word = "insert-trigger";
    c.variant = variant;
    c.arguments = "[NAME]";
    c.maxArgs = 1;
    c.menuId = menuId;
    // Uses the same shape as run below, so the test and the insertion speak of the same trigger.
    c.check = [shape](const Session& session) { return CheckInsertTrigger(session, shape); };
    // The name prompt opens empty.
    c.question = [](EditContext&, const Args&) {
        EditQuestion q;
        q.input = EditQuestion::Input::Name;
        return q;
    };
    // A missing NAME goes on as an empty string, and InsertTrigger decides what that means.
    c.run = [shape](EditContext& ctx, const Args& args) {
        return InsertTrigger(ctx.session, ctx.history, shape, args.empty() ? std::string() : args[0],
                             ctx.height);
    };
    return c;
}

// Both directions share the word scale-step, and the variant tells them apart. The chord takes
// either state of Shift but not Ctrl, as the lookup compares Ctrl exactly.
EditCommand ScaleStep(const char* variant, int vk, const char* keyText, bool up) {
    EditCommand c;
    c.word = "scale-step";
    c.variant = variant;
    c.keyText = keyText;
    c.keys = {{vk, false, Shift::Any}};
    c.joinsRunningTransform = true;
    c.run = [up](EditContext& ctx, const Args&) { return ScaleSelection(ctx.session, ctx.history, up); };
    return c;
}

// The order of the table matters to the lookups, which return the first match. A new entry whose
// chord, menu id or word overlaps an earlier one would not be found by it.
std::vector<EditCommand> BuildCommands() {
    std::vector<EditCommand> list;
    // The reference points into the vector and is good until the next add, which may move the
    // elements. That is why a command is filled in completely, in its own block, before the next
    // one is added.
    auto add = [&list](EditCommand c) -> EditCommand& {
        list.push_back(std::move(c));
        return list.back();
    };
    auto make = [](std::string word, std::string arguments, size_t minArgs, size_t maxArgs) {
        EditCommand c;
        c.word = std::move(word);
        c.arguments = std::move(arguments);
        c.minArgs = minArgs;
        c.maxArgs = maxArgs;
        return c;
    };

    // Selecting.
    add(Selecting("select", false));
    add(Selecting("select-add", true));
    {
        // Three words at most: both switches and one name, in any order.
        EditCommand& c = add(make("select-family", "[--shift] [--alt] NAME", 1, 3));
        c.run = [](EditContext& ctx, const Args& args) {
            bool shift = false, alt = false;
            std::string name;
            for (const std::string& a : args) {
                if (a == "--shift")
                    shift = true;
                else if (a == "--alt")
                    alt = true;
                else if (name.empty())
                    name = a;
                else
                    return EditResult::Refuse("'select-family' takes one name");
            }
            // Also catches an empty word given as the name, since that leaves name empty.
            if (name.empty()) return EditResult::Refuse("'select-family' needs a name");
            Session& session = ctx.session;
            const Instance* instance = FindInstanceByName(session.level, name);
            if (!instance) return EditResult::Refuse("no instance named '" + name + "'");
            std::vector<InstanceId> family;
            // The family is gathered into its own list first. The named instance is then selected
            // alone, and the family members are added to it.
            SelectByBaseName(session.level, family, *instance, shift, alt);
            SelectInstance(session, instance->id);
            for (InstanceId id : family) AddToSelection(session, id, false);
            return EditResult::Done();
        };
    }
    add(make("select-none", "", 0, 0)).run = [](EditContext& ctx, const Args&) {
        // Goes through the same SelectInstance as a normal selection, with a default id in place
        // of an instance's.
        SelectInstance(ctx.session, InstanceId{});
        return EditResult::Done();
    };
    {
        EditCommand& c = add(make("select-subobjects", "", 0, 0));
        c.menuId = cmd::kSelectSubobjects;
        c.unavailable = NeedsSelection;
        c.run = [](EditContext& ctx, const Args&) {
            EditResult result = SelectSubobjects(ctx.session);
            // The camera follows when the selection was made. After a refusal it stays where it
            // is.
            if (!result.Refused()) CenterOnSelection(ctx.session, false);
            return result;
        };
    }

    // Edit menu.
    {
        EditCommand& c = add(make("undo", "", 0, 0));
        c.menuId = cmd::kUndo;
        c.keyText = "Ctrl+Z";
        // Shift must be up here. With Any this entry would also match Ctrl+Shift+Z and, standing
        // earlier in the table, would take that chord from redo.
        c.keys = {{vk::Letter('Z'), true, Shift::Up}};
        c.unavailable = [](EditContext& ctx) {
            return ctx.history.CanUndo() ? "" : "Nothing (more) to undo";
        };
        // Marks the reason for the status line, so pressing the key with nothing left to undo
        // calls for no message box.
        c.reasonOnStatusLine = true;
        c.run = [](EditContext& ctx, const Args&) {
            ctx.history.Undo();
            return EditResult::Done();
        };
    }
    {
        EditCommand& c = add(make("redo", "", 0, 0));
        c.menuId = cmd::kRedo;
        c.keyText = "Ctrl+Y, Ctrl+Shift+Z";
        // Two chords for one command. Ctrl+Y ignores Shift, while Z needs it held, as Ctrl+Z
        // without Shift is undo.
        c.keys = {{vk::Letter('Y'), true, Shift::Any}, {vk::Letter('Z'), true, Shift::Down}};
        c.unavailable = [](EditContext& ctx) {
            return ctx.history.CanRedo() ? "" : "Nothing (more) to redo";
        };
        c.reasonOnStatusLine = true;
        c.run = [](EditContext& ctx, const Args&) {
            ctx.history.Redo();
            return EditResult::Done();
        };
    }
    {
        EditCommand& c = add(make("delete", "", 0, 0));
        c.menuId = cmd::kDelete;
        c.keyText = "Del";
        // Ctrl must be up, which keeps this chord apart from Shift+Ctrl+Del of delete-meshes.
        c.keys = {{vk::kDelete, false, Shift::Any}};
        c.unavailable = NeedsSelection;
        c.run = [](EditContext& ctx, const Args&) { return DeleteSelection(ctx.session); };
    }
    {
        EditCommand& c = add(make("clone", "", 0, 0));
        c.menuId = cmd::kClone;
        c.keyText = "Ctrl+C";
        c.keys = {{vk::Letter('C'), true, Shift::Any}};
        c.unavailable = NeedsSelection;
        c.run = [](EditContext& ctx, const Args&) { return CloneSelection(ctx.session); };
    }
    {
        EditCommand& c = add(make("warp", "", 0, 0));
        c.menuId = cmd::kWarp;
        c.keyText = "Ctrl+W";
        c.keys = {{vk::Letter('W'), true, Shift::Any}};
        c.unavailable = NeedsSelection;
        // Lets a warp be part of a transform in progress, as move, rotate and scale are, instead
        // of standing alone.
        c.joinsRunningTransform = true;
        c.run = [](EditContext& ctx, const Args&) { return Warp(ctx.session, ctx.history, ctx.height); };
    }
    add(FlagCommand("constrain-to-terrain", cmd::kConstrainToTerrain, &RenderFlags::ConstrainToTerrain));
    add(FlagCommand("highlight-selection", cmd::kHighlightSelection, &RenderFlags::HighlightSelection));
    add(FlagCommand("zbuffer-selection", cmd::kZBufferSelection, &RenderFlags::ZBufferSelection));
    {
        EditCommand& c = add(make("next-bookmark", "", 0, 0));
        c.menuId = cmd::kNextBookmark;
        c.keyText = "F2";
        c.keys = {{vk::kF2, false, Shift::Any}};
        // NextBookmark returns without a word when there are no bookmarks, so the reason has to be
        // given here.
        c.unavailable = [](EditContext& ctx) {
            return ctx.session.bookmarks.HasBookmarks() ? "" : "there are no bookmarks";
        };
        c.run = [](EditContext& ctx, const Args&) {
            NextBookmark(ctx.session);
            return EditResult::Done();
        };
    }
    {
        EditCommand& c = add(make("toggle-bookmark", "", 0, 0));
        c.menuId = cmd::kToggleBookmark;
        c.keyText = "Ctrl+F2";
        c.keys = {{vk::kF2, true, Shift::Any}};
        c.run = [](EditContext& ctx, const Args&) {
            ToggleBookmark(ctx.session);
            return EditResult::Done();
        };
    }
    {
        EditCommand& c = add(make("rotate-local", "[on|off]", 0, 1));
        c.menuId = cmd::kRotateAroundLocal;
        c.keyText = "F6";
        c.keys = {{vk::kF6, false, Shift::Any}};
        c.run = [](EditContext& ctx, const Args& args) {
            EditResult refusal;
            bool next = false;
            if (!Switch(args, ctx.session.flags.RotateLocal, next, refusal)) return refusal;
            // Says on the status line which way it now is.
            ctx.session.flags.RotateLocal = !next;
            // The flag was just set to the opposite of the wanted state because this call flips
            // it. For "on" it is stored as false and comes out true, and a request for the state
            // it already has still gets its message.
            ToggleRotateLocal(ctx.session);
            return EditResult::Done();
        };
    }
    {
        EditCommand& c = add(make("properties", "X Y Z RX RY RZ SCALE", 7, 7));
        c.menuId = cmd::kEditInstance;
        c.keyText = "Ctrl+I, F12";
        c.keys = {{vk::Letter('I'), true, Shift::Any}, {vk::kF12, false, Shift::Any}};
        // The primary is looked up as well as the set, since an id can be selected while the level
        // no longer finds its instance.
        c.check = [](const Session& session) {
            if (session.selection.SelectionSet.empty() ||
                !session.level.Find(session.selection.PrimarySelection))
                return EditResult::Refuse(kNoObjectsSelected);
            return EditResult::Done();
        };
        c.question = [](EditContext&, const Args&) {
            EditQuestion q;
            q.input = EditQuestion::Input::Properties;
            return q;
        };
        c.run = [](EditContext& ctx, const Args& args) {
            std::vector<float> v;
            EditResult refusal;
            if (!Numbers(args, 0, 7, v, refusal)) return refusal;
            PlacementValues values;
            values.position = {v[0], v[1], v[2]};
            // Kept in degrees, unlike the rotate command, which converts to radians before its
            // call.
            values.rotationDegrees = {v[3], v[4], v[5]};
            // The typed scale passes through UsableScale first, so the applied value may differ
            // from the one given.
            values.scale = UsableScale(v[6]);
            return ApplyInstanceProperties(ctx.session, values);
        };
    }

    // The drag, turn and scale tools with exact amounts; each joins the running transform as
    // the interactive steps do.
    {
        EditCommand& c = add(make("move", "X Y Z", 3, 3));
        c.joinsRunningTransform = true;
        c.run = [](EditContext& ctx, const Args& args) {
            std::vector<float> v;
            EditResult refusal;
            if (!Numbers(args, 0, 3, v, refusal)) return refusal;
            // X Y Z is an offset from where the selection stands, not a place to go to.
            return MoveSelectionBy(ctx.session, ctx.history, Vec3{v[0], v[1], v[2]}, ctx.height);
        };
    }
    {
        EditCommand& c = add(make("rotate", "x|y|z DEGREES [--local]", 2, 3));
        c.joinsRunningTransform = true;
        c.run = [](EditContext& ctx, const Args& args) {
            bool local = false;
            Args rest;
            // Takes --local out wherever it stands, so "x 90 --local" and "--local x 90" mean the
            // same.
            for (const std::string& a : args) {
                if (a == "--local")
                    local = true;
                else
                    rest.push_back(a);
            }
            float degrees = 0;
            int axis = -1;
            // The axis is set when exactly two words are left and the first is one of the three
            // letters. Its number is the distance from 'x': y gives 1 and z gives 2.
            if (rest.size() == 2 && (rest[0] == "x" || rest[0] == "y" || rest[0] == "z"))
                axis = rest[0][0] - 'x';
            // A negative axis ends the test before rest[1] is read, which matters because rest may
            // hold fewer than two words.
            if (axis < 0 || !ParseFloatWord(rest[1], degrees))
                return EditResult::Refuse("'rotate' takes x, y or z and the degrees");
            return RotateSelection(ctx.session, ctx.history, axis, degrees * kRadiansPerDegree, local);
        };
    }
    {
        EditCommand& c = add(make("scale", "FACTOR", 1, 1));
        c.joinsRunningTransform = true;
        c.run = [](EditContext& ctx, const Args& args) {
            std::vector<float> v;
            EditResult refusal;
            if (!Numbers(args, 0, 1, v, refusal)) return refusal;
            // Zero and negative factors are refused here; a factor of 1 keeps the size and 0.5
            // halves it.
            if (!(v[0] > 0.0f)) return EditResult::Refuse("the scale factor must be above 0");
            return ScaleSelectionBy(ctx.session, ctx.history, v[0]);
        };
    }
    add(ScaleStep("up", vk::kAdd, "Num +", true));
    add(ScaleStep("down", vk::kSubtract, "Num -", false));

    // Names and values.
    {
        EditCommand& c = add(make("rename", "NEWNAME", 1, 1));
        c.run = [](EditContext& ctx, const Args& args) {
            Instance* primary = Primary(ctx.session);
            if (!primary) return NoPrimary();
            // RenameObject reports why a name was not taken, and any result but Renamed is turned
            // into its message.
            const RenameResult renamed = RenameObject(ctx.session, *primary, args[0]);
            // RefuseInput and not Refuse, as the fault lies in the typed name and another one may
            // do.
            if (renamed != RenameResult::Renamed) return EditResult::RefuseInput(RenameMessage(renamed));
            return EditResult::Changed();
        };
    }
    {
        EditCommand& c = add(make("set-values", "FILE", 1, 1));
        c.run = [](EditContext& ctx, const Args& args) {
            Instance* primary = Primary(ctx.session);
            if (!primary) return NoPrimary();
            // An instance without a value table has nothing for the text to replace, so the file
            // is not even read.
            if (!primary->valueTable) return EditResult::Refuse("'" + primary->name + "' has no values");
            std::vector<uint8_t> bytes;
            if (!ReadWholeFile(args[0], bytes)) return EditResult::Refuse("cannot read '" + args[0] + "'");
            // Built from the byte range, so the length comes from the file and a zero byte does
            // not cut the text short.
            const std::string text(bytes.begin(), bytes.end());
            // The text stays alive after this call because the refusal below is worded from both
            // the result and the text.
            ValueTextResult result = ApplyValueText(ctx.session, *primary, text, ctx.knownValues);
            // On success the result carries an action, which is moved into the EditResult so that
            // the caller can record the edit.
            if (result.status == ValueTextResult::Status::Updated)
                return EditResult::Recorded(std::move(result.action));
            return EditResult::Refuse(ValueTextRefusal(result, text), "ERROR");
        };
    }
    {
        EditCommand& c = add(make("add-values", "", 0, 0));
        c.run = [](EditContext& ctx, const Args&) {
            Instance* primary = Primary(ctx.session);
            if (!primary) return NoPrimary();
            return AddNewValues(ctx.session, *primary);
        };
    }

    // View menu: the camera to the selection or a typed place.
    {
        EditCommand& c = add(make("goto", "X Y Z", 3, 3));
        c.menuId = cmd::kGotoLocation;
        c.keyText = "Ctrl+G";
        c.keys = {{vk::Letter('G'), true, Shift::Any}};
        c.question = [](EditContext&, const Args&) {
            EditQuestion q;
            q.input = EditQuestion::Input::Position;
            return q;
        };
        c.run = [](EditContext& ctx, const Args& args) {
            std::vector<float> v;
            EditResult refusal;
            // All three numbers are checked before the camera moves, so a bad Z does not leave it
            // halfway.
            if (!Numbers(args, 0, 3, v, refusal)) return refusal;
            GotoLocation(ctx.session, Vec3{v[0], v[1], v[2]});
            return EditResult::Done();
        };
    }
    {
        EditCommand& c = add(make("center-on-primary", "", 0, 0));
        c.menuId = cmd::kCenterOnPrimary;
        c.run = [](EditContext& ctx, const Args&) {
            CenterOnSelection(ctx.session, true);
            return EditResult::Done();
        };
    }
    {
        EditCommand& c = add(make("center-on-selection", "", 0, 0));
        c.menuId = cmd::kCenterOnSelection;
        c.unavailable = NeedsSelection;
        c.run = [](EditContext& ctx, const Args&) {
            CenterOnSelection(ctx.session, false);
            return EditResult::Done();
        };
    }

    // Visibility menu.
    add(FlagCommand("non-visible-wireframe", cmd::kNonVisibleWireframe, &RenderFlags::NonVisibleWireframe));
    // Normal objects can be switched whatever the load options were. The five categories below
    // need a level loaded with its non-visible objects.
    add(VisibilityCommand("show-normal", cmd::kShowNormal, category::kNormal, false));
    add(VisibilityCommand("show-classes", cmd::kShowClasses, category::kClass, true));
    add(VisibilityCommand("show-invisible", cmd::kShowInvisible, category::kInvisible, true));
    add(VisibilityCommand("show-dollar", cmd::kShowDollar, category::kDollar, true));
    add(VisibilityCommand("show-occlusion", cmd::kShowOcclusion, category::kOcclusion, true));
    add(VisibilityCommand("show-other", cmd::kShowOther, category::kOther, true));

    // Hacking menu.
    add(TriggerCommand("cube", cmd::kInsertTriggerCube, TriggerShape::Cube));
    add(TriggerCommand("diamond", cmd::kInsertTriggerDiamond, TriggerShape::Diamond));
    add(TriggerCommand("sphere", cmd::kInsertTriggerSphere, TriggerShape::Sphere));
    {
        EditCommand& c = add(make("copy-mesh", "NAME", 1, 1));
        c.menuId = cmd::kCopyMesh;
        c.unavailable = NeedsSelection;
        // A test beyond the selection being non-empty, made on the session before a name is asked
        // for.
        c.check = CheckCopyMesh;
        // The name prompt opens with the mesh's own name.
        c.question = [](EditContext& ctx, const Args&) {
            const Session& session = ctx.session;
            EditQuestion q;
            q.input = EditQuestion::Input::Name;
            const Selection& selection = session.selection;
            // Reads the first element of the set, so the selection must not be empty.
            // NeedsSelection has to be asked before this question. An instance that is not found
            // or has no model leaves the proposal empty.
            if (const Instance* source = session.level.Find(*selection.SelectionSet.begin()))
                if (source->model) q.proposal = source->model->name;
            return q;
        };
        c.run = [](EditContext& ctx, const Args& args) { return CopyMesh(ctx.session, args[0]); };
    }
    {
        // Eight words at most: FILE and NAME, then one of --mesh or --node, --at and --values with
        // one word each.
        EditCommand& c = add(
            make("import-gltf", "FILE NAME [--mesh MESH | --node NODE] [--at X,Y,Z] [--values FILE]", 2, 8));
        c.menuId = cmd::kImportGltf;
        c.unavailable = NeedsLevel;
        // The file, its mesh, and the name prompt with the mesh's name proposed; a name in use
        // is asked for again with the same file.
        c.question = [](EditContext&, const Args&) {
            EditQuestion q;
            q.input = EditQuestion::Input::ImportFile;
            // Counted from 0, this is NAME, the word after FILE.
            q.proposalWord = 1;
            return q;
        };
        c.run = [](EditContext& ctx, const Args& args) {
            ImportRequest request;
            std::string error;
            // The words are parsed completely before anything is imported, so a wrong option
            // refuses the command with the level unchanged.
            if (!ParseImportWords(args, request, error)) return EditResult::Refuse(error);
            return ImportGltfMesh(ctx.session, ctx.history, request, ctx.height, ctx.knownValues);
        };
    }
    {
        EditCommand& c = add(make("delete-meshes", "", 0, 0));
        c.menuId = cmd::kDeleteMeshes;
        c.keyText = "Shift+Ctrl+Del";
        // The same key as delete but with Ctrl and Shift both held, so the permanent command is
        // hard to hit by accident.
        c.keys = {{vk::kDelete, true, Shift::Down}};
        c.unavailable = NeedsSelection;
        c.question = [](EditContext&, const Args&) {
            EditQuestion q;
            // run does not ask again, so the confirmation has to be given before it is called.
            q.confirm = EditMessage{
                "WARNING: This will permanently delete the selected meshes\nand all instances of "
                "those meshes - it cannot be undone.\n\nDo you wish to continue?",
                "Delete Meshes Confirmation"};
            return q;
        };
        c.run = [](EditContext& ctx, const Args&) { return DeleteMeshes(ctx.session); };
    }
    {
        EditCommand& c = add(make("auto-move-subobjects", "[on|off]", 0, 1));
        c.menuId = cmd::kAutoMoveSubobjects;
        c.question = [](EditContext&, const Args&) {
            EditQuestion q;
            q.confirm = EditMessage{
                "Note: this action will commit all undoable actions.\nDo you want to continue?", "Message"};
            return q;
        };
        c.run = [](EditContext& ctx, const Args& args) {
            RenderFlags& f = ctx.session.flags;
            EditResult refusal;
            bool next = false;
            // Parsed before the history is cleared, so a wrong word costs no undo steps.
            if (!Switch(args, f.AutoMoveSubobjects, next, refusal)) return refusal;
            // Cleared even when the switch already stands as asked, in keeping with the
            // confirmation, which speaks of committing the actions whatever the outcome.
            ctx.history.ClearUndoHistory();
            if (next == f.AutoMoveSubobjects) return EditResult::Done();
            f.AutoMoveSubobjects = next;
            // Switching on works the links out anew from the level as it now is. Switching off
            // drops them, so none are left to move objects along.
            if (next)
                RecalculateSubObjects(ctx.session, true);
            else
                ClearSubObjectLinks(ctx.session.level);
            return EditResult::Done();
        };
    }
    {
        EditCommand& c = add(make("recalculate-subobjects", "", 0, 0));
        c.menuId = cmd::kRecalculateSubobjects;
        c.run = [](EditContext& ctx, const Args&) {
            // With the switch off the links are kept cleared, so there is nothing to recalculate,
            // and this is told as a notice rather than a refusal.
            if (!ctx.session.flags.AutoMoveSubobjects)
                return EditResult::Nothing("auto-move subobjects is off");
            // The old links go first, so none of them survives beside the new ones.
            ClearSubObjectLinks(ctx.session.level);
            RecalculateSubObjects(ctx.session, true);
            return EditResult::Done();
        };
    }
    {
        EditCommand& c = add(make("regenerate-terrain", "", 0, 0));
        c.menuId = cmd::kRegenerateTerrain;
        c.run = [](EditContext& ctx, const Args&) {
            // The callback may be unset, and calling an empty function object would throw.
            if (!ctx.regenerateTerrain) return EditResult::Nothing("there is no terrain");
            ctx.regenerateTerrain();
            return EditResult::Done();
        };
    }
    {
        EditCommand& c = add(make("extract-level-info", "[DIR]", 0, 1));
        c.menuId = cmd::kExtractLevelInfo;
        c.unavailable = NeedsLevel;
        c.question = [](EditContext& ctx, const Args& args) {
            // The same fallback as in run below. The two must stay alike, or the notice would name
            // another directory than the one written to.
            const std::string dir = args.empty() ? ctx.infoDirectory : args[0];
            EditQuestion q;
            q.notes.push_back(
                {FormatText("The following information will be saved to \"%s\":\n- List of all "
                            "models and their info (positions, ...)\n- List of all objects in "
                            "level\n- Valuetable (Quenmire script)\n- PID entries (texture info)\n- "
                            "Misc stuff",
                            dir.c_str()),
                 "Export Level Info"});
            // Adds a second notice after the first when the load options leave out non-visible
            // objects.
            if (!ctx.session.loadOptions.LoadAllInsts)
                q.notes.push_back(
                    {"NOTE: extracted information may be incorrect because not all models\nwere "
                     "loaded. To load all models, select the \"load non-visual objects\"\noption "
                     "in the load level dialog.\n",
                     "NOTE"});
            return q;
        };
        c.run = [](EditContext& ctx, const Args& args) {
            std::string error;
            // The error text is filled by the export and becomes part of the refusal, shown under
            // the title "ERROR".
            if (!ExportLevelInfo(ctx.session, args.empty() ? ctx.infoDirectory : args[0], &error))
                return EditResult::Refuse("Could not export the level information: " + error, "ERROR");
            return EditResult::Done();
        };
    }

    // The file.
    {
        EditCommand& c = add(make("save", "", 0, 0));
        c.menuId = cmd::kSaveLevel;
        c.unavailable = NeedsLevel;
        c.run = [](EditContext& ctx, const Args&) {
            // The options come from the context, so a script and the menu can save differently
            // through the same command.
            if (SaveLevelCommand(ctx.session, ctx.saveOptions)) return EditResult::Done();
            // The save has said why in its own box.
            return EditResult::Refuse("");
        };
    }

    // What a script prints.
    {
        EditCommand& c = add(make("print", "selection|values|undo", 1, 1));
        c.run = [](EditContext& ctx, const Args& args) {
            Session& session = ctx.session;
            // The branches fill in output and leave the rest of the result at its defaults.
            EditResult result;
            if (args[0] == "selection") {
                // The information goes to the session's console, and its text is then read back as
                // the command's output.
                ShowSelectionInfo(session);
                result.output = session.ui.ConsoleText();
            } else if (args[0] == "values") {
                Instance* primary = Primary(session);
                if (!primary) return NoPrimary();
                // Cleared first so that the output holds this table alone. Whatever the console
                // showed before is lost.
                session.ui.ConsoleClear();
                ShowValueTable(session.ui, *primary);
                result.output = session.ui.ConsoleText();
            } else if (args[0] == "undo") {
                // The undo list comes first and the redo list after it, each ended by a newline.
                result.output = ctx.history.UndoText() + "\n" + ctx.history.RedoText() + "\n";
            } else {
                return EditResult::Refuse("'print' takes selection, values or undo");
            }
            return result;
        };
    }
    return list;
}

// Any accepts both states. Otherwise Down needs Shift held and Up needs it released: for Up the
// inner test is false, which equals a released Shift.
bool ShiftMatches(Shift rule, bool shift) {
    return rule == Shift::Any || (rule == Shift::Down) == shift;
}

}  // namespace

// Joins the parts that are not empty with spaces, for example "insert-trigger cube [NAME]" or
// plain "undo".
std::string EditCommand::Usage() const {
    std::string usage = word;
    if (!variant.empty()) usage += " " + variant;
    if (!arguments.empty()) usage += " " + arguments;
    return usage;
}

// Built at the first call and constant from then on, so pointers to its entries stay good while
// the program runs.
const std::vector<EditCommand>& EditCommands() {
    static const std::vector<EditCommand> commands = BuildCommands();
    return commands;
}

const EditCommand* FindEditCommand(const std::vector<std::string>& words) {
    if (words.empty()) return nullptr;
    for (const EditCommand& c : EditCommands()) {
        if (c.word != words[0]) continue;
        // A command with variants needs its second word to match: "scale-step down" finds the
        // second entry, while "scale-step" alone finds none. Without a variant the first word is
        // enough.
        if (c.variant.empty() || (words.size() > 1 && words[1] == c.variant)) return &c;
    }
    return nullptr;
}

const EditCommand* FindEditCommandByMenu(int menuId) {
    // Menu id 0 stands for no menu item and must not match an entry that has none, such as select.
    if (menuId == 0) return nullptr;
    for (const EditCommand& c : EditCommands())
        if (c.menuId == menuId) return &c;
    return nullptr;
}

// Ctrl must match exactly, and Shift by the chord's own rule. Ctrl+Shift+Z passes over undo, which
// wants Shift up, and is found as redo's second chord.
const EditCommand* FindEditCommandByKey(int vk, bool ctrl, bool shift) {
    for (const EditCommand& c : EditCommands())
        for (const KeyChord& k : c.keys)
            if (k.vk == vk && k.ctrl == ctrl && ShiftMatches(k.shift, shift)) return &c;
    return nullptr;
}

// Takes a word that strtof uses up to its end and that gives a finite number. value is left alone
// on failure, which is why Numbers keeps its zeros.
bool ParseFloatWord(const std::string& word, float& value) {
    if (word.empty()) return false;
    // strtof does not reset errno on success, so a leftover from an earlier call would otherwise
    // look like a range error here.
    errno = 0;
    char* end = nullptr;
    const float v = std::strtof(word.c_str(), &end);
    if (end != word.c_str() + word.size() || !std::isfinite(v)) return false;
    // An underflow still reads as the tiny number it is; an overflow is no number.
    if (errno != 0 && !(errno == ERANGE && std::fabs(v) < FLT_MIN)) return false;
    value = v;
    return true;
}

std::string FloatWord(float value) {
    char text[32];
    // Nine significant digits are enough for any float to be read back by ParseFloatWord as the
    // same value: 0.1f gives "0.100000001" and 1 gives "1". The longest such text is well below 32
    // characters.
    std::snprintf(text, sizeof text, "%.9g", static_cast<double>(value));
    return text;
}

}  // namespace korvex
