/*
 * Builds the main menu once as a tree of nodes and works out how each item looks and what help it
 * shows. ItemState derives the grey and check state of one command from a MenuContext, and
 * HighlightHelp builds on it to choose the status text. Check items fall into two separate sets:
 * marks computed from the context's state fields, and marks looked up in its carriedChecks, for
 * which InitialCarriedChecks supplies the starting values from the tree. The menu and its tables
 * do not change once built, so the caller keeps all changing state.
 */
#include "ui/MenuModel.h"

#include <set>

#include "level/ViewState.h"

namespace korvex::shell {

namespace {

// The checked argument is only a starting mark, and it takes effect only for carried items,
// through InitialCarriedChecks. Fog passes true here, for example, yet ItemState takes its mark
// from the context's fog field.
MenuNode Item(int id, const char* text, bool checked = false) {
    MenuNode n;
    n.kind = MenuNode::Kind::Item;
    n.id = id;
    n.text = text;
    n.checkedInResource = checked;
    return n;
}

// A separator keeps id 0 and an empty text; code that walks the tree must tell it apart by kind.
MenuNode Separator() {
    MenuNode n;
    n.kind = MenuNode::Kind::Separator;
    return n;
}

// The children arrive by value and are moved in, so nested calls build the tree from the inside
// out. A popup keeps id 0 and cannot be looked up as a command.
MenuNode Popup(const char* text, std::vector<MenuNode> children) {
    MenuNode n;
    n.kind = MenuNode::Kind::Popup;
    n.text = text;
    n.children = std::move(children);
    return n;
}

// The order of the nodes here is the order of the menu. A new command also needs an entry in
// HelpTable to have a help text, a place in one of the two check sets if it can carry a mark, and
// a case in ItemState if the context can grey it.
std::vector<MenuNode> BuildMenu() {
    using namespace cmd;
    return {
        Popup("&File", {Item(kLoadLevel, "L&oad Level...\tCtrl+O"), Item(kCloseLevel, "Close Level"),
                        Item(kSaveLevel, "&Save Level... (experimental)"), Separator(),
                        Item(kExportSelection, "&Export selection as .3ds..."),
                        Item(kExportFullObject, "Export full object as .3ds..."),
                        Item(kExportGltf, "Export selection as &glTF..."),
                        Item(kExportGltfHelpers, "Export selection with helpers as glTF..."), Separator(),
                        Item(kExit, "E&xit\tAlt+F4")}),
        Popup("&Edit",
              {Item(kUndo, "&Undo\tCtrl+Z"), Item(kRedo, "&Redo\tCtrl+Y"), Separator(),
               Item(kDelete, "&Delete\tDel"), Item(kClone, "&Clone\tCtrl+C"), Item(kWarp, "&Warp\tCtrl+W"),
               Separator(), Item(kConstrainToTerrain, "Constrain to terrain"),
               Item(kHighlightSelection, "Highlight selection", true),
               Item(kZBufferSelection, "ZBuffer selection", true), Separator(),
               Item(kNextBookmark, "Next Bookmark\tF2"), Item(kToggleBookmark, "Toggle Bookmark\tCtrl+F2"),
               Separator(), Item(kRotateAroundLocal, "Rotate around local"),
               Item(kEditInstance, "Edit &Instance...\tCtrl+I")}),
        Popup("&View", {Item(kGotoLocation, "&Goto Location...\tCtrl+G"),
                        Item(kCenterOnPrimary, "Center on &Primary Selection"),
                        Item(kCenterOnSelection, "C&enter on Selection"), Separator(),
                        Item(kWalkingMode, "Walking mode"),
                        Item(kChangeViewerSpeed, "Change viewer speed\tCtrl+[1,..,6]"), Separator(),
                        Item(kFullscreenMode, "Fullscreen Mode\tAlt+Enter"),
                        Item(kToggleMenubar, "Toggle Menubar\tF11")}),
        Popup("Vi&sibility",
              {Item(kNonVisibleWireframe, "Non-visible as wireframe"), Separator(),
               Item(kShowNormal, "Normal (visual objects)"), Item(kShowClasses, "Classes (triggers, sounds)"),
               Item(kShowInvisible, "Invisible instances (physics, misc)"),
               Item(kShowDollar, "$ objects (physics)"), Item(kShowOcclusion, "Occlusion objects"),
               Item(kShowOther, "Other (misc)")}),
        Popup("H&acking", {Popup("Insert mesh", {Item(kInsertTriggerCube, "Insert trigger (cube)"),
                                                 Item(kInsertTriggerDiamond, "Insert trigger (diamond)"),
                                                 Item(kInsertTriggerSphere, "Insert trigger (sphere)")}),
                           Item(kCopyMesh, "&Copy mesh..."), Item(kImportGltf, "Import mesh from glTF..."),
                           Item(kDeleteMeshes, "&Delete meshes\tShift+Ctrl+Del"),
                           Item(kSelectSubobjects, "&Select subobjects"), Separator(),
                           Item(kAutoMoveSubobjects, "Auto- move subobjects", true),
                           Item(kRecalculateSubobjects, "Recalculate subobjects"),
                           Item(kRegenerateTerrain, "Re-generate terrain"), Separator(),
                           Item(kExtractLevelInfo, "Extract level info as text")}),
        Popup(
            "&Options",
            {Popup("&Misc", {Item(kDisplayFPS, "Display FPS"), Item(kDisplayLocation, "Display Location")}),
             Popup("&Renderer", {Item(kFog, "Fog", true), Item(kTerrainShadows, "Terrain Shadows", true),
                                 Item(kObjectShadows, "Object Shadows"), Separator(),
                                 Item(kFreezeFrustum, "Freeze &Frustrum")}),
             Popup("&Terrain", {Item(kDrawTerrainObjects, "Draw Terrain Objects"), Separator(),
                                Item(kDrawOutline, "Draw &Outline"), Item(kFreezeUpdate, "Freeze Update")}),
             Popup(
                 "Troubleshooting",
                 {Item(kAlternateSelection,
                       "Alternate selection (enable this this if clicking mouse button crashes Pelwick)")})}),
        Popup("&Help", {Item(kOnscreenHelp, "Onscreen &Help\tF1"), Item(kAbout, "&About")}),
    };
}

// Appends the items in menu order, descending into a popup at the place where it stands: the three
// trigger items of "Insert mesh" come before "Copy mesh". The pointers refer to nodes inside the
// given tree, so the tree must outlive them and must not be changed.
void Collect(const std::vector<MenuNode>& nodes, std::vector<const MenuNode*>& out) {
    for (const MenuNode& n : nodes) {
        if (n.kind == MenuNode::Kind::Item) out.push_back(&n);
        if (n.kind == MenuNode::Kind::Popup) Collect(n.children, out);
    }
}

// Holds texts only for some commands. Undo and Redo are absent because HighlightHelp takes their
// texts from the context.
const std::map<int, const char*>& HelpTable() {
    using namespace cmd;
    // Built on the first call and kept for the rest of the program. The values point to string
    // literals, so the pointers that MenuHelpText returns stay valid too.
    static const std::map<int, const char*> table = {
        {kExit, "Exit"},
        {kLoadLevel, "Load level"},
        {kExportSelection,
         "Export selected objects as a .3ds file (NOTE: does not export subobjects unless they are "
         "selected)"},
        {kHighlightSelection, "Highlight selected objects with wireframe"},
        {kFullscreenMode, "Toggle fullscreen mode"},
        {kToggleMenubar, "Toggle menubar when in fullscreen mode"},
        {kSaveLevel, "Save level"},
        {kDelete, "Delete selected objects"},
        {kClone, "Copy of selected objects"},
        {kConstrainToTerrain, "When moving objects, make them sit on the terrain"},
        {kWarp, "Move selected objects to just in front of viewport"},
        {kNonVisibleWireframe, "Display non-visible objects as wireframe"},
        {kToggleBookmark, "Toggle viewport bookmark at current position"},
        {kWalkingMode, "Viewport follows terrain"},
        {kCloseLevel, "Close level"},
        {kCenterOnSelection, "Center viewport on all selected objects"},
        {kNextBookmark, "Move viewport to next bookmark"},
        {kGotoLocation, "Enter coordinates to jump to"},
        {kEditInstance,
         "Edit position, rotation and scale of primary selection (rest of selection updated as well)"},
        {kCenterOnPrimary, "Center viewport on primary selected object"},
        {kZBufferSelection,
         "Use ZBuffer when drawing selection highlight, lines will be occluded by other objects"},
        {kRegenerateTerrain, "Re-generate the terrain"},
        {kAutoMoveSubobjects, "Automatically move sub-objects (physics etc.) with visible object"},
        {kRecalculateSubobjects, "Occationally the sub-objects may not work properly, this may fix them"},
        {kSelectSubobjects, "Select base object and its sub-objects, useful for model export"},
        {kRotateAroundLocal, "Rotate using local coordinate system (default is world)"},
        {kChangeViewerSpeed, "Change viewer speed, this menu item does nothing, use the hotkeys!"},
        {kCopyMesh, "Copy mesh, creating a new instance as well"},
        {kImportGltf,
         "Import a mesh from a glTF 2.0 file (.glb or .gltf) as a new object, textured from the level's "
         "textures"},
        {kDeleteMeshes, "Delete selected meshes, and all instances of the meshes"},
        {kExportFullObject, "Experimental, export selected object plus subobjects to a .3ds file"},
        {kExportGltf,
         "Export selected objects as a glTF 2.0 file (.glb or .gltf) for today's modelling programs"},
        {kExportGltfHelpers,
         "Export selected objects as a glTF 2.0 file, with the non-visible ones (triggers, sounds, physics) "
         "under a node \"Helpers\""},
    };
    return table;
}

// Visibility items and the category bit each one toggles.
int VisibilityBit(int id) {
    switch (id) {
        case cmd::kShowNormal:
            return category::kNormal;
        case cmd::kShowClasses:
            return category::kClass;
        case cmd::kShowInvisible:
            return category::kInvisible;
        case cmd::kShowDollar:
            return category::kDollar;
        case cmd::kShowOcclusion:
            return category::kOcclusion;
        case cmd::kShowOther:
            return category::kOther;
        default:
            // Zero means "not a visibility item". ItemState branches on this, so a category bit
            // used above must not be zero.
            return 0;
    }
}

// Items whose mark lives in the context's carriedChecks. An id belongs either here or in
// kStateCheckItems, not in both, since CheckFollowsState tells the two kinds apart by the second
// set alone.
const std::set<int> kCarriedCheckItems = {
    cmd::kConstrainToTerrain, cmd::kHighlightSelection,  cmd::kZBufferSelection,
    cmd::kWalkingMode,        cmd::kNonVisibleWireframe, cmd::kAutoMoveSubobjects,
    cmd::kFreezeFrustum,      cmd::kDrawOutline,         cmd::kFreezeUpdate,
};

// Each id here needs a source for its mark in ItemState: a bit from VisibilityBit or a case in the
// second switch. Without one, ItemState would fall back to carriedChecks, which
// InitialCarriedChecks does not fill for these ids.
const std::set<int> kStateCheckItems = {
    cmd::kRotateAroundLocal,
    cmd::kDisplayFPS,
    cmd::kDisplayLocation,
    cmd::kFullscreenMode,
    cmd::kFog,
    cmd::kTerrainShadows,
    cmd::kObjectShadows,
    cmd::kDrawTerrainObjects,
    cmd::kAlternateSelection,
    cmd::kOnscreenHelp,
    cmd::kShowNormal,
    cmd::kShowClasses,
    cmd::kShowInvisible,
    cmd::kShowDollar,
    cmd::kShowOcclusion,
    cmd::kShowOther,
};

}  // namespace

// The tree is built on the first call and never changes afterwards, so pointers to its nodes can
// be kept.
const std::vector<MenuNode>& MainMenu() {
    static const std::vector<MenuNode> menu = BuildMenu();
    return menu;
}

// Returns a new list on each call, but the nodes it points to belong to the static tree and
// outlive the list.
std::vector<const MenuNode*> AllMenuItems() {
    std::vector<const MenuNode*> out;
    Collect(MainMenu(), out);
    return out;
}

// Searches the items in menu order, so the first would win if two shared an id. Popups and
// separators are not in the list, so their id 0 finds nothing and gives null.
const MenuNode* FindMenuItem(int id) {
    for (const MenuNode* n : AllMenuItems())
        if (n->id == id) return n;
    return nullptr;
}

// Null also covers ids that are in the menu but have no text, such as kAbout, so callers must
// check before making a string of it.
const char* MenuHelpText(int id) {
    auto it = HelpTable().find(id);
    return it == HelpTable().end() ? nullptr : it->second;
}

bool IsCheckItem(int id) {
    return kCarriedCheckItems.count(id) != 0 || kStateCheckItems.count(id) != 0;
}

// False means either a carried mark or no check mark at all; IsCheckItem tells these two apart.
bool CheckFollowsState(int id) {
    return kStateCheckItems.count(id) != 0;
}

// Gives an entry to every carried item, not just the checked ones: kHighlightSelection,
// kZBufferSelection and kAutoMoveSubobjects start true, the other six false. State items are left
// out, because their marks are recomputed.
std::map<int, bool> InitialCarriedChecks() {
    std::map<int, bool> checks;
    for (const MenuNode* n : AllMenuItems())
        if (kCarriedCheckItems.count(n->id)) checks[n->id] = n->checkedInResource;
    return checks;
}

// Runs in two independent steps, first enabled and then checked, so a greyed item still reports
// its mark. The id is not checked against the menu: an unknown one comes back enabled and, unless
// carriedChecks names it, unchecked.
MenuItemState ItemState(int id, const MenuContext& c) {
    using namespace cmd;
    MenuItemState s;
    switch (id) {
        case kExportSelection:
        case kExportFullObject:
        case kExportGltf:
        case kExportGltfHelpers:
        case kDelete:
        case kClone:
        case kWarp:
        case kCenterOnSelection:
        case kSelectSubobjects:
        case kDeleteMeshes:
        case kCopyMesh:
            // These commands act on the selection, so an empty one greys them.
            s.enabled = !c.selectionEmpty;
            break;
        case kCloseLevel:
        case kSaveLevel:
        case kExtractLevelInfo:
        case kImportGltf:
            s.enabled = c.levelLoaded;
            break;
        case kUndo:
            s.enabled = c.canUndo;
            break;
        case kRedo:
            s.enabled = c.canRedo;
            break;
        case kNextBookmark:
            s.enabled = c.hasBookmarks;
            break;
        case kToggleMenubar:
            // Outside fullscreen mode the menubar toggle is greyed.
            s.enabled = c.fullscreen;
            break;
        case kShowInvisible:
        case kShowDollar:
        case kShowClasses:
        case kShowOcclusion:
        case kShowOther:
            // kShowNormal is not in this group and so stays enabled even when the level was loaded
            // without its non-visible objects.
            s.enabled = c.loadedAllInsts;
            break;
        default:
            break;
    }
    // An entry in commandEnabled overrides the rules above in both directions, so this must come
    // after the switch. With a selection present, kDelete is enabled there, but an entry of false
    // greys it again; without an entry the earlier answer stands.
    if (auto it = c.commandEnabled.find(id); it != c.commandEnabled.end()) s.enabled = it->second;

    // The six visibility items are settled by their bit alone, which is why they have no case in
    // the switch below.
    if (int bit = VisibilityBit(id)) {
        // Each item tests its own bit of the mask, so several categories can be checked at the
        // same time.
        s.checked = (c.visibilityMask & bit) != 0;
    } else {
        switch (id) {
            case kRotateAroundLocal:
                s.checked = c.rotateLocal;
                break;
            case kDisplayFPS:
                s.checked = c.displayFPS;
                break;
            case kDisplayLocation:
                s.checked = c.displayLocation;
                break;
            case kFullscreenMode:
                s.checked = c.fullscreen;
                break;
            case kFog:
                s.checked = c.fog;
                break;
            case kTerrainShadows:
                s.checked = c.terrainShadows;
                break;
            case kObjectShadows:
                s.checked = c.objectShadows;
                break;
            case kDrawTerrainObjects:
                s.checked = c.drawTerrainInsts;
                break;
            case kAlternateSelection:
                s.checked = c.alternatePickingHack;
                break;
            case kOnscreenHelp:
                s.checked = c.helpVisible;
                break;
            // Carried items end up here, and so do plain commands such as kExit. An id without an
            // entry counts as unchecked, so a context whose carriedChecks was never filled shows
            // none of the carried marks.
            default: {
                auto it = c.carriedChecks.find(id);
                s.checked = it != c.carriedChecks.end() && it->second;
            }
        }
    }
    return s;
}

// The order of the tests matters: each one settles a case that a later one would answer
// differently.
std::string HighlightHelp(int id, const MenuContext& c) {
    // This must come before the lookup, which would not find -1 and would return an empty text
    // instead of the greyed item's single space.
    if (id == kNoMenuItem) return kGreyedItemHelp;
    // ItemState reports unknown ids as enabled, so they are sorted out here. A popup's id 0 takes
    // this exit as well.
    if (!FindMenuItem(id)) return {};
    // Coming before the Undo and Redo cases, this keeps undoText from showing while there is
    // nothing to undo.
    if (!ItemState(id, c).enabled) return kGreyedItemHelp;
    if (id == cmd::kUndo) return c.undoText;
    if (id == cmd::kRedo) return c.redoText;
    const char* text = MenuHelpText(id);
    // A std::string must not be built from a null pointer, so an item without a table entry gives
    // an empty text.
    return text ? text : "";
}

}  // namespace korvex::shell
