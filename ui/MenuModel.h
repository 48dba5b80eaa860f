#pragma once
// The main menu (popups, items, separators, resource check marks), the status-line help
// texts of its items, and the rules that grey items and set check marks on every opening.
// Plain data and functions: the toolkit layer only renders this.

#include <map>
#include <string>
#include <vector>

namespace korvex::shell {

namespace cmd {
constexpr int kFreezeUpdate = 40001;
constexpr int kExit = 40002;
constexpr int kDrawOutline = 40003;
constexpr int kFreezeFrustum = 40004;
constexpr int kFog = 40005;
constexpr int kTerrainShadows = 40006;
constexpr int kObjectShadows = 40008;
constexpr int kOnscreenHelp = 40009;
constexpr int kLoadLevel = 40011;
constexpr int kExportSelection = 40012;
constexpr int kHighlightSelection = 40013;
constexpr int kDisplayFPS = 40014;
constexpr int kDisplayLocation = 40015;
constexpr int kFullscreenMode = 40016;
constexpr int kToggleMenubar = 40017;
constexpr int kAbout = 40018;
constexpr int kDrawTerrainObjects = 40020;
constexpr int kShowNormal = 40026;
constexpr int kShowOther = 40027;
constexpr int kShowInvisible = 40028;
constexpr int kShowDollar = 40029;
constexpr int kShowClasses = 40030;
constexpr int kExtractLevelInfo = 40031;
constexpr int kSaveLevel = 40032;
constexpr int kAlternateSelection = 40033;
constexpr int kShowOcclusion = 40034;
constexpr int kDelete = 40036;
constexpr int kClone = 40037;
constexpr int kConstrainToTerrain = 40038;
constexpr int kWarp = 40039;
constexpr int kNonVisibleWireframe = 40040;
constexpr int kToggleBookmark = 40041;
constexpr int kWalkingMode = 40042;
constexpr int kUndo = 40043;
constexpr int kRedo = 40044;
constexpr int kCloseLevel = 40045;
constexpr int kCenterOnSelection = 40046;
constexpr int kNextBookmark = 40048;
constexpr int kGotoLocation = 40050;
constexpr int kEditInstance = 40051;
constexpr int kCenterOnPrimary = 40052;
constexpr int kZBufferSelection = 40053;
constexpr int kRegenerateTerrain = 40054;
constexpr int kAutoMoveSubobjects = 40056;
constexpr int kRecalculateSubobjects = 40057;
constexpr int kSelectSubobjects = 40058;
constexpr int kRotateAroundLocal = 40059;
constexpr int kChangeViewerSpeed = 40061;
constexpr int kCopyMesh = 40062;
constexpr int kDeleteMeshes = 40064;
constexpr int kExportFullObject = 40065;
constexpr int kInsertTriggerCube = 40066;
constexpr int kInsertTriggerDiamond = 40067;
constexpr int kInsertTriggerSphere = 40068;
constexpr int kExportGltf = 40100;         // ours, beyond the original menu
constexpr int kExportGltfHelpers = 40101;  // ours
constexpr int kImportGltf = 40102;         // ours
}  // namespace cmd

struct MenuNode {
    enum class Kind { Item, Separator, Popup };
    Kind kind = Kind::Item;
    int id = 0;                      // items only
    std::string text;                // items and popups; "&" marks the mnemonic, "\t" the shortcut
    bool checkedInResource = false;  // items only
    std::vector<MenuNode> children;  // popups only
};

// The top-level popups of the menu bar, in order.
const std::vector<MenuNode>& MainMenu();

// Every item of the menu, depth first (popups and separators left out).
std::vector<const MenuNode*> AllMenuItems();
const MenuNode* FindMenuItem(int id);

// The string-table text of a command, or null when it has none.
const char* MenuHelpText(int id);
// String-table entry 1, shown while a greyed item is highlighted.
inline constexpr const char* kGreyedItemHelp = " ";

// Items that can carry a check mark.
bool IsCheckItem(int id);
// Items whose check mark is recomputed from the state on every opening; the other check
// items keep the mark their own command (or the resource) gave them.
bool CheckFollowsState(int id);

// What the opening rules read.
struct MenuContext {
    bool levelLoaded = false;
    bool selectionEmpty = true;
    bool canUndo = false;
    bool canRedo = false;
    std::string undoText, redoText;
    bool hasBookmarks = false;
    bool fullscreen = false;
    bool loadedAllInsts = true;  // the loaded (or last) level's "load non-visible objects"

    // State the check marks follow.
    bool rotateLocal = true;
    bool displayFPS = false, displayLocation = true;
    bool fog = true, terrainShadows = true, objectShadows = false;
    bool drawTerrainInsts = false, alternatePickingHack = false;
    bool helpVisible = true;
    int visibilityMask = 1;

    // The marks the other check items carry (command id -> checked).
    std::map<int, bool> carriedChecks;
    // Items of the edit commands: whether the command can run now (command id -> enabled).
    std::map<int, bool> commandEnabled;
};

// The marks the menu resource starts with for the items that carry theirs.
std::map<int, bool> InitialCarriedChecks();

struct MenuItemState {
    bool enabled = true;
    bool checked = false;  // meaningful for check items only
};
MenuItemState ItemState(int id, const MenuContext& context);

// A menu is open and no item is highlighted: on a toolkit that never highlights greyed items
// (and tells nothing of the pointer resting on one) this is the state over a greyed item.
inline constexpr int kNoMenuItem = -1;

// The status-line text while the item is highlighted (empty for popups and unknown ids; the
// greyed item's text for kNoMenuItem).
std::string HighlightHelp(int id, const MenuContext& context);

}  // namespace korvex::shell
