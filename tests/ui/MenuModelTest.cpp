/*
 * Pins down the main menu as data and the rules that act on it, without opening a window. The
 * first tests compare the menu tree, its texts and its help strings with literal lists. The later
 * ones fill a MenuContext, which describes the program's state, and ask ItemState which commands
 * are enabled or checked and HighlightHelp which text is shown. Most of them start from
 * LoadedWithSelection, a context in which nothing they look at is greyed, and then change one
 * condition at a time.
 */
#include <gtest/gtest.h>

#include <set>

#include "ui/MenuModel.h"

namespace korvex::shell {
namespace {

// A popup as one line: items by id, "-" for separators, "[Text: ...]" for nested popups.
std::string Outline(const std::vector<MenuNode>& nodes) {
    // Nested popups recurse, so a whole popup becomes one string that a failed comparison prints
    // in full. A "*" after an id means the item is checked in the resource.
    std::string s;
    for (const MenuNode& n : nodes) {
        if (!s.empty()) s += " ";
        switch (n.kind) {
            case MenuNode::Kind::Item:
                s += std::to_string(n.id) + (n.checkedInResource ? "*" : "");
                break;
            case MenuNode::Kind::Separator:
                s += "-";
                break;
            case MenuNode::Kind::Popup:
                s += "[" + n.text + ": " + Outline(n.children) + "]";
                break;
        }
    }
    return s;
}

TEST(MainMenu, PopupsItemsSeparatorsAndResourceChecksInOrder) {
    const auto& menu = MainMenu();
    ASSERT_EQ(menu.size(), 7u);
    std::vector<std::pair<std::string, std::string>> expected = {
        {"&File", "40011 40045 40032 - 40012 40065 40100 40101 - 40002"},
        {"&Edit", "40043 40044 - 40036 40037 40039 - 40038 40013* 40053* - 40048 40041 - 40059 40051"},
        {"&View", "40050 40052 40046 - 40042 40061 - 40016 40017"},
        {"Vi&sibility", "40040 - 40026 40030 40028 40029 40034 40027"},
        {"H&acking", "[Insert mesh: 40066 40067 40068] 40062 40102 40064 40058 - 40056* 40057 40054 - 40031"},
        {"&Options",
         "[&Misc: 40014 40015] [&Renderer: 40005* 40006* 40008 - 40004] [&Terrain: 40020 - 40003 40001] "
         "[Troubleshooting: 40033]"},
        {"&Help", "40009 40018"},
    };
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(menu[i].text, expected[i].first);
        EXPECT_EQ(Outline(menu[i].children), expected[i].second) << menu[i].text;
    }
}

TEST(MainMenu, ItemTextsAreExact) {
    const std::vector<std::pair<int, const char*>> texts = {
        {40011, "L&oad Level...\tCtrl+O"},
        {40032, "&Save Level... (experimental)"},
        {40002, "E&xit\tAlt+F4"},
        {40064, "&Delete meshes\tShift+Ctrl+Del"},
        {40061, "Change viewer speed\tCtrl+[1,..,6]"},
        {40056, "Auto- move subobjects"},
        {40004, "Freeze &Frustrum"},
        {40033, "Alternate selection (enable this this if clicking mouse button crashes Pelwick)"},
        {40009, "Onscreen &Help\tF1"},
        {40028, "Invisible instances (physics, misc)"},
        {40100, "Export selection as &glTF..."},
        {40101, "Export selection with helpers as glTF..."},
        {40102, "Import mesh from glTF..."},
    };
    for (const auto& [id, text] : texts) {
        const MenuNode* item = FindMenuItem(id);
        ASSERT_NE(item, nullptr) << id;
        // The comparison is exact, including the "&" before the access key and the tab that sets
        // off the shortcut.
        EXPECT_EQ(item->text, text);
    }
    std::set<int> ids;
    // insert reports false for an id already present, so a duplicate is named in the failure. With
    // no duplicates, the 57 ids are also the number of items.
    for (const MenuNode* item : AllMenuItems()) EXPECT_TRUE(ids.insert(item->id).second) << item->id;
    EXPECT_EQ(ids.size(), 57u);
}

TEST(MenuHelp, StringTableHasExactlyTheListedCommands) {
    const std::set<int> withText = {40002, 40011, 40012, 40013, 40016, 40017, 40032, 40036, 40037,
                                    40038, 40039, 40040, 40041, 40042, 40045, 40046, 40048, 40050,
                                    40051, 40052, 40053, 40054, 40056, 40057, 40058, 40059, 40061,
                                    40062, 40064, 40065, 40100, 40101, 40102};
    // Comparing the two conditions checks both directions: a listed command without a text fails,
    // and so does an unlisted one that has gained a text. A new command with help therefore has to
    // be added to the set above.
    for (const MenuNode* item : AllMenuItems())
        EXPECT_EQ(MenuHelpText(item->id) != nullptr, withText.count(item->id) == 1) << item->id;
    EXPECT_STREQ(MenuHelpText(40057),
                 "Occationally the sub-objects may not work properly, this may fix them");
    EXPECT_STREQ(MenuHelpText(40012),
                 "Export selected objects as a .3ds file (NOTE: does not export subobjects unless they are "
                 "selected)");
}

// The base context for the state tests. loadedAllInsts is not set here and keeps its default,
// which has to be true: 40027 is expected to be enabled under this context, and it is greyed once
// that flag is false.
MenuContext LoadedWithSelection() {
    MenuContext c;
    c.levelLoaded = true;
    c.selectionEmpty = false;
    c.canUndo = c.canRedo = c.hasBookmarks = c.fullscreen = true;
    c.carriedChecks = InitialCarriedChecks();
    return c;
}

TEST(MenuStates, EachConditionGreysItsItems) {
    // A case changes one condition and lists the items that must turn grey. The lambdas capture
    // nothing, which is what lets them convert to the plain function pointer.
    struct Case {
        const char* condition;
        void (*apply)(MenuContext&);
        std::set<int> greyed;
    };
    const std::vector<Case> cases = {
        {"empty selection",
         [](MenuContext& c) { c.selectionEmpty = true; },
         {40012, 40065, 40100, 40101, 40036, 40037, 40039, 40046, 40058, 40064, 40062}},
        {"no level", [](MenuContext& c) { c.levelLoaded = false; }, {40045, 40032, 40031, 40102}},
        {"nothing to undo", [](MenuContext& c) { c.canUndo = false; }, {40043}},
        {"nothing to redo", [](MenuContext& c) { c.canRedo = false; }, {40044}},
        {"no bookmark", [](MenuContext& c) { c.hasBookmarks = false; }, {40048}},
        {"windowed", [](MenuContext& c) { c.fullscreen = false; }, {40017}},
        {"non-visible objects not loaded",
         [](MenuContext& c) { c.loadedAllInsts = false; },
         {40028, 40029, 40030, 40034, 40027}},
    };
    const MenuContext base = LoadedWithSelection();
    // A case starts from a fresh copy of base, so conditions do not add up. Items outside the
    // greyed set must keep the state they had in base, which also catches a condition that greys
    // too much. An item that newly depends on a condition has to join that case's set.
    for (const Case& k : cases) {
        MenuContext c = base;
        k.apply(c);
        for (const MenuNode* item : AllMenuItems()) {
            const bool before = ItemState(item->id, base).enabled;
            const bool after = ItemState(item->id, c).enabled;
            if (k.greyed.count(item->id))
                EXPECT_FALSE(after) << k.condition << ": " << item->id;
            else
                EXPECT_EQ(after, before) << k.condition << ": " << item->id;
        }
    }
}

TEST(MenuStates, EveryCommandIsEnabledWhenItsConditionsHold) {
    const MenuContext c = LoadedWithSelection();
    for (int id : {40012, 40065, 40011, 40045, 40032, 40002, 40013, 40053, 40042, 40061, 40016, 40017, 40040,
                   40026, 40027, 40056, 40057, 40031, 40014, 40015, 40005, 40006, 40008, 40004, 40020, 40009,
                   40018, 40052, 40046, 40033, 40051, 40043, 40044, 40036, 40037, 40054, 40003, 40001, 40039,
                   40038, 40059, 40048, 40041, 40050, 40058, 40064, 40062, 40066, 40067, 40068})
        EXPECT_TRUE(ItemState(id, c).enabled) << id;
}

TEST(MenuStates, CheckMarksFollowStateOrTheirCarriedMark) {
    MenuContext c;
    c.carriedChecks = InitialCarriedChecks();
    // Two visibility bits are set, and two of the three visibility items checked below show a
    // mark; 40026 must stay clear because its bit is missing.
    c.visibilityMask = 0x8 | 0x8000;
    c.fog = false;
    c.helpVisible = false;
    c.fullscreen = true;
    EXPECT_TRUE(ItemState(40030, c).checked);
    EXPECT_TRUE(ItemState(40027, c).checked);
    EXPECT_FALSE(ItemState(40026, c).checked);
    // 40005 is checked in the resource, as the "*" in the menu outline shows, but its mark follows
    // the state and so the resource mark does not count here.
    EXPECT_FALSE(ItemState(40005, c).checked);
    EXPECT_FALSE(ItemState(40009, c).checked);
    EXPECT_TRUE(ItemState(40016, c).checked);
    // The resource marks of the carried items.
    EXPECT_TRUE(ItemState(40013, c).checked);
    EXPECT_TRUE(ItemState(40053, c).checked);
    EXPECT_TRUE(ItemState(40056, c).checked);
    EXPECT_FALSE(ItemState(40042, c).checked);
    // 40042 is a carried item: it starts unchecked, and changing its entry in carriedChecks is
    // enough to show the mark.
    c.carriedChecks[40042] = true;
    EXPECT_TRUE(ItemState(40042, c).checked);

    EXPECT_TRUE(CheckFollowsState(40059));
    EXPECT_FALSE(CheckFollowsState(40042));
    // The two questions differ: 40042 can be checked although its mark does not follow the state,
    // whereas 40061 is never a check item.
    EXPECT_TRUE(IsCheckItem(40042));
    EXPECT_FALSE(IsCheckItem(40061));
}

// Three results have to be kept apart: the help text for an enabled item, an empty string where
// the string table has no entry or the id is unknown, and a single space for a greyed item. The
// space wins over an existing text, as 40036 shows once the selection is empty.
TEST(MenuHelp, HighlightTextsForGreyedUndoAndOtherItems) {
    MenuContext c = LoadedWithSelection();
    EXPECT_EQ(HighlightHelp(40011, c), "Load level");
    EXPECT_EQ(HighlightHelp(40005, c), "");  // no string-table entry
    EXPECT_EQ(HighlightHelp(40036, c), "Delete selected objects");
    c.selectionEmpty = true;
    EXPECT_EQ(HighlightHelp(40036, c), " ");  // greyed
    // The selection is restored so that the missing level is the only changed condition for 40045.
    c.selectionEmpty = false;
    c.levelLoaded = false;
    EXPECT_EQ(HighlightHelp(40045, c), " ");
    EXPECT_EQ(HighlightHelp(12345, c), "");
    EXPECT_EQ(HighlightHelp(kNoMenuItem, c), " ");  // menu open, pointer on a greyed item
}

}  // namespace
}  // namespace korvex::shell
