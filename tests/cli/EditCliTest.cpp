// korvex-cli edit: scripts of editor commands on the small demo level, checked against the same
// edits made in-process through the editing code.
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "edit/EditCommands.h"
#include "edit/ObjectOperations.h"
#include "edit/Rename.h"
#include "edit/Selection.h"
#include "edit/TransformTools.h"
#include "edit/UndoHistory.h"
#include "formats/BlockContainer.h"
#include "level/LevelDatabase.h"
#include "level/LevelLoad.h"
#include "level/LevelSave.h"
#include "level/SubObjects.h"
#include "support/TestSupport.h"

namespace korvex {
namespace {

using test::CliResult;

// Ties test::RunCli to the executable named by the KORVEX_CLI_PATH macro, so the tests give only a
// directory and arguments. The tests judge a run by its exit status, its two output texts and the
// files it leaves.
CliResult RunCli(const test::TempDir& dir, const std::vector<std::string>& args) {
    return test::RunCli(KORVEX_CLI_PATH, dir, args);
}

// Each test gets a fresh directory with two levels made by the same make-demo command. Most tests
// run the tool on "cli"; "own" is there for edits made in-process, so the comparison of the two
// needs make-demo to write the same bytes each time.
class EditCli : public ::testing::Test {
protected:
    // A failed ASSERT here keeps gtest from running the test body, so no test goes on without its
    // levels.
    void SetUp() override {
        ASSERT_EQ(RunCli(dir, {"make-demo", dir.File("cli")}).status, 0);
        ASSERT_EQ(RunCli(dir, {"make-demo", dir.File("own")}).status, 0);
        swp = dir.File("cli/korvexdemo-130.swp");
    }
    // Every call overwrites the same script.txt, so a script must be run before the next one is
    // written. Building the bytes from iterators keeps NUL and control bytes, which some of the
    // scripts hold on purpose.
    void Script(const std::string& text) {
        test::WriteBytes(dir.File("script.txt"), std::vector<uint8_t>(text.begin(), text.end()));
    }
    std::vector<uint8_t> Bytes(const std::string& file) { return test::ReadBytes(dir.File(file)); }

    test::TempDir dir;
    std::string swp;
};

// Makes one list of edits twice, by script on "cli" and by direct calls on "own", then compares
// the saved bytes. A change to the script needs the same change in the calls below, in the same
// order.
TEST_F(EditCli, AScriptSavesWhatTheEditingCodeSavesForTheSameEdits) {
    Script(
        "# a tree moved, turned, scaled, copied, the copy renamed, one edit undone\n"
        "select Tree-14\n"
        "move 1 2 0.5\n"
        "move 1 0 0   # joins the move before\n"
        "rotate z 90 --local\n"
        "scale 2\n"
        "clone\n"
        "select-add \"Tree-03\"\n"
        "rotate x -30\n"
        "undo\n"
        "select Tree-03\n"
        "delete\n"
        "print undo\n");
    CliResult r = RunCli(dir, {"edit", swp, "--script", dir.File("script.txt"), "--save"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The undo in the script takes back only the turn about x. The delete comes after it and is
    // therefore the newest entry when print undo runs.
    EXPECT_EQ(r.out, "Undo Delete of 'Tree-03'\n\n");

    test::ScriptedUi ui;
    Session session{ui, Settings(dir.File("unused.ini"))};
    // The session is filled by hand with the paths of the "own" level. They must not point into
    // "cli", or the save below would overwrite the result it is compared with.
    session.level.grfPath = dir.File("own/korvexdemo.grf");
    session.level.pidPath = dir.File("own/korvexdemo-130.pid");
    session.level.swpPath = dir.File("own/korvexdemo-130.swp");
    session.level.levelName = "korvexdemo";
    session.levelState = LevelState::Loaded;
    ASSERT_TRUE(InitModels(session));
    SetupSubObjects(session);
    EditController edits{session};
    UndoHistory& history = edits.history();
    Instance* tree = FindInstanceByName(session.level, "Tree-14");
    // The tree's id is read on the next line, so a missing instance has to end the test here.
    ASSERT_NE(tree, nullptr);
    SelectInstance(session, tree->id);
    MoveSelectionBy(session, history, {1, 2, 0.5f}, nullptr);
    MoveSelectionBy(session, history, {1, 0, 0}, nullptr);
    // Axes are numbered here, 2 for the script's z and 0 for its x, and angles are in radians: 90
    // * 0.017453292 is about 1.5708. The last argument matches --local, which the later turn about
    // x leaves out.
    RotateSelection(session, history, 2, 90 * 0.017453292f, true);
    ScaleSelectionBy(session, history, 2);
    // Clone and delete go through the controller as command words, while the moves, turns and
    // scaling call the editing functions directly. Both ways must end in the same history, since
    // the Undo below has to reach the turn and not the clone.
    test::RunEdit(edits, ui, {"clone"});
    edits.CommitPending();
    AddToSelection(session, FindInstanceByName(session.level, "Tree-03")->id, false);
    RotateSelection(session, history, 0, -30 * 0.017453292f, false);
    history.Undo();
    SelectInstance(session, FindInstanceByName(session.level, "Tree-03")->id);
    test::RunEdit(edits, ui, {"delete"});
    ASSERT_TRUE(SaveLevel(session));

    EXPECT_TRUE(Bytes("cli/korvexdemo.grf") == Bytes("own/korvexdemo.grf"));
    EXPECT_TRUE(Bytes("cli/korvexdemo.scn") == Bytes("own/korvexdemo.scn"));
    // The two comparisons above would also hold if neither side had changed anything; this one
    // rules that out.
    EXPECT_FALSE(Bytes("cli/korvexdemo.grf") == Bytes("cli/korvexdemo.grf.orig")) << "the edits were saved";
}

// Selecting one crate is enough to lose them all: delete-meshes removes the mesh, and the
// instances that share it go with it.
TEST_F(EditCli, DeletedMeshesAreGoneAfterTheSaveAndTheLevelStillLoads) {
    Script("select Crate-01 House-00\ndelete-meshes\n");
    CliResult r = RunCli(dir, {"edit", swp, "--script", dir.File("script.txt"), "--save"});
    ASSERT_EQ(r.status, 0) << r.err;
    r = RunCli(dir, {"instances", swp});
    ASSERT_EQ(r.status, 0) << r.err;
    // The shortened name matches the whole run of crates from Crate-00 to Crate-09, not just the
    // selected Crate-01. Tree-14 is looked for below so that an empty listing cannot pass.
    EXPECT_EQ(r.out.find("Crate-0"), std::string::npos);
    EXPECT_EQ(r.out.find("House-00"), std::string::npos);
    EXPECT_NE(r.out.find("Tree-14"), std::string::npos);
    r = RunCli(dir, {"model", swp, "Crate-00"});
    EXPECT_EQ(r.status, 2);
}

TEST_F(EditCli, ACopiedMeshIsSavedAndLoadsAgainAsItsOwnModel) {
    Script("select House-00\ncopy-mesh Barn-00\nprint selection\n");
    CliResult r = RunCli(dir, {"edit", swp, "--script", dir.File("script.txt"), "--save"});
    ASSERT_EQ(r.status, 0) << r.err;
    CliResult house = RunCli(dir, {"model", swp, "House-00", "--json"});
    CliResult barn = RunCli(dir, {"model", swp, "Barn-00", "--json"});
    ASSERT_EQ(barn.status, 0) << barn.err;
    ASSERT_EQ(house.status, 0) << house.err;
    // The same mesh under another name (material colours are drawn at random at each load).
    auto mesh = [](const std::string& json) {
        // Cuts out the text from the "vertices" key up to the "materials" key, which relies on
        // that order in the JSON. If either key is absent the result is an empty string, and two
        // of those would compare equal, hence the separate check that the barn's slice is not
        // empty.
        const size_t from = json.find("\"vertices\""), to = json.find("\"materials\"");
        return from == std::string::npos || to == std::string::npos ? std::string()
                                                                    : json.substr(from, to - from);
    };
    EXPECT_FALSE(mesh(barn.out).empty());
    EXPECT_EQ(mesh(barn.out), mesh(house.out));

    // A trigger from the sphere, whose geometry has no material: the copy's blocks load too.
    Script("insert-trigger sphere Orb-00\n");
    r = RunCli(dir, {"edit", swp, "--script", dir.File("script.txt"), "--save"});
    ASSERT_EQ(r.status, 0) << r.err;
    CliResult orb = RunCli(dir, {"model", swp, "Orb-00", "--json"});
    ASSERT_EQ(orb.status, 0) << orb.err;
    EXPECT_EQ(mesh(orb.out), mesh(RunCli(dir, {"model", swp, "TriggerSphere-00", "--json"}).out));

    // Tree-14 is already taken, so the copy must be refused. The earlier scripts were saved into
    // this same level, which therefore already holds Barn-00 and Orb-00.
    Script("select House-00\ncopy-mesh Tree-14\n");
    r = RunCli(dir, {"edit", swp, "--script", dir.File("script.txt"), "--save"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("Instance with that name already exists"), std::string::npos) << r.err;
}

TEST_F(EditCli, ABadOrRefusedLineStopsTheRunAndLeavesTheFilesAlone) {
    // Read once for all cases. They share one level, which works only because no case may change
    // it.
    const std::vector<uint8_t> grf = Bytes("cli/korvexdemo.grf");
    struct Case {
        std::string script;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"select Tree-14\nfly away\n", "line 2: unknown command 'fly'"},
        {"\n# nothing yet\nselect NoSuchTree\n", "line 3: no instance named 'NoSuchTree'"},
        {"select Tree-14\nmove 1 x 0\n", "line 2: 'x' is not a number"},
        {"select \"Tree-14\n", "line 1: a double quote is not closed"},
        {"properties 1 2 3 0 0 0 1\n", "No objects selected"},
        {"select Tree-14\nrename Tree-03\n", "line 2: Instance number already used."},
        {"select Tree-14\nrotate w 10\n", "line 2: 'rotate' takes x, y or z and the degrees"},
        // Steps that would store infinities.
        {"select Tree-14\nmove 1e38 1e38 1e38\nmove 1e38 1e38 1e38\nmove 1e38 1e38 1e38\nmove 1e38 1e38 "
         "1e38\n",
         "The move was not made"},
        {"select Tree-14\nscale 1e38\nscale 1e38\n", "The scaling was not made"},
        // A name holding a NUL byte would be saved cut at it.
        {std::string("select Crate-00\nrename Tree-01\0zz\n", 34), "line 2: A name cannot hold a NUL byte."},
        {std::string("select Crate-00\ncopy-mesh Tree-01\0zz\n", 37), "A name cannot hold a NUL byte."},
    };
    for (const Case& c : cases) {
        // The added move gives the run something to do after the bad line. Where Tree-14 is
        // selected, a run that went on and saved would change the .grf file and fail the
        // comparison below.
        Script(c.script + "move 1 1 1\n");
        CliResult r = RunCli(dir, {"edit", swp, "--script", dir.File("script.txt"), "--save"});
        EXPECT_EQ(r.status, 2) << c.script;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_TRUE(Bytes("cli/korvexdemo.grf") == grf) << c.script;
    }

    // With --keep-going the run goes on after the bad line, saves, and still says it failed.
    Script("select Tree-14\nfly away\nmove 0 0 3\n");
    CliResult r = RunCli(dir, {"edit", swp, "--script", dir.File("script.txt"), "--save", "--keep-going"});
    EXPECT_EQ(r.status, 2);
    EXPECT_FALSE(Bytes("cli/korvexdemo.grf") == grf);

    // A command with nothing to do is no failure: the script says so and goes on.
    Script("undo\nmove 1 0 0\nselect Tree-14\nmove 0 0 3\n");
    CliResult nothing = RunCli(dir, {"edit", swp, "--script", dir.File("script.txt"), "--save"});
    EXPECT_EQ(nothing.status, 0) << nothing.err;
    EXPECT_NE(nothing.err.find("'undo': nothing to do (Nothing (more) to undo)"), std::string::npos)
        << nothing.err;
    EXPECT_NE(nothing.err.find("'move': nothing to do (nothing is selected)"), std::string::npos)
        << nothing.err;
}

// The .grf file a script saves (with --save) into a demo level of its own.
std::vector<uint8_t> SavedBy(const test::TempDir& dir, const std::string& name, const std::string& script) {
    // EXPECT is used because gtest's ASSERT macros cannot be used in a function that returns a
    // value. The level directory and the script file are both named after the name argument, so
    // each call within a test needs its own.
    EXPECT_EQ(RunCli(dir, {"make-demo", dir.File(name)}).status, 0);
    test::WriteBytes(dir.File(name + ".txt"), std::vector<uint8_t>(script.begin(), script.end()));
    const CliResult r = RunCli(
        dir, {"edit", dir.File(name + "/korvexdemo-130.swp"), "--script", dir.File(name + ".txt"), "--save"});
    EXPECT_EQ(r.status, 0) << script << r.err;
    return test::ReadBytes(dir.File(name + "/korvexdemo.grf"));
}

// Every variant starts from a fresh demo level in its own directory, so no result depends on an
// earlier save.
TEST_F(EditCli, UndoOfADeleteSavesTheBytesOfBeforeAndItsRedoThoseOfTheDelete) {
    struct Case {
        std::string before;  // the edits before the delete
        std::string select;
    };
    // The last case deletes five instances with one command, and a single undo must bring all of
    // them back.
    const std::vector<Case> cases = {
        {"", "select Tree-14"},    // its own scale and no values, its base has both
        {"", "select Raptor-01"},  // no instance is named like its model
        {"select House-00\ncopy-mesh Treehouse-09\n", "select Treehouse-09"},  // its own base, numbered
        {"", "select Tree-03 Magnet-01 Tree-14 Raptor-01 Crate-02"},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.select);
        const std::string n = "case" + std::to_string(i);
        const std::string deleted = c.before + c.select + "\ndelete\n";
        // Even with an empty script the baseline goes through the tool's own load and save, so any
        // difference from it comes from the delete and undo and not from saving as such.
        const std::vector<uint8_t> before = SavedBy(dir, n + "a", c.before);
        EXPECT_TRUE(SavedBy(dir, n + "b", deleted + "undo\n") == before);
        const std::vector<uint8_t> afterDelete = SavedBy(dir, n + "c", deleted);
        // Without this check, a delete that did nothing would pass both the undo and the redo
        // comparison.
        EXPECT_FALSE(afterDelete == before);
        EXPECT_TRUE(SavedBy(dir, n + "d", deleted + "undo\nredo\n") == afterDelete);
    }
}

// A save between a delete and its undo gives the record places to other instances; the
// instance put back is still written where it stood, terrain objects (drawn lowered) included.
TEST_F(EditCli, ASaveBetweenADeleteAndItsUndoKeepsThePlacementTheFileHad) {
    const std::string before =
        "select Tile0000\nclone\nselect Tile0100\nclone\nselect Tree-14\nclone\nsave\n";
    // The baseline has the same clones and the same save in the middle, but no delete. SavedBy
    // adds a final save to each script, so the undone delete is written out after the save that
    // left the instance out.
    const std::vector<uint8_t> kept = SavedBy(dir, "between-a", before);
    // Both instances are selected by name after the clones are made. Tree-30 is the name a first
    // tree clone gets in the demo level, and the tile covers the terrain case.
    for (const char* name : {"Tile0000-01", "Tree-30"}) {
        SCOPED_TRACE(name);
        const std::string script = before + "select " + name + "\ndelete\nsave\nundo\n";
        EXPECT_TRUE(SavedBy(dir, std::string("between-") + name, script) == kept);
    }
}

// The count in the name table only grows here. In the third case the clone makes it 1, the undo
// does not take that back, and the redo makes it 2.
TEST_F(EditCli, EveryCloneAndEveryRedoOfOneCountsOnceMoreInTheNameTable) {
    const struct {
        const char* script;
        const char* name;
        uint32_t count;
    } cases[] = {
        {"select Tree-05\nclone\n", "Tree-30", 1},
        // The deleted Tree-29 keeps its entry; the clone takes the same name.
        {"select Tree-29\ndelete\nselect Tree-05\nclone\n", "Tree-29", 2},
        {"select Tree-05\nclone\nundo\nredo\n", "Tree-30", 2},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].script);
        const std::vector<uint8_t> bytes = SavedBy(dir, "count" + std::to_string(i), cases[i].script);
        BlockContainer grf;
        ASSERT_TRUE(grf.LoadFromMemory(bytes.data(), bytes.size()));
        // Stays 0 if the name is not in the table, which fails the comparison, as every expected
        // count is at least 1.
        uint32_t count = 0;
        for (uint32_t k = 0; k < grf.NameCount(); ++k)
            if (grf.NameEntryAt(k).text == cases[i].name) count = grf.NameEntryAt(k).refCount;
        EXPECT_EQ(count, cases[i].count);
    }
}

TEST_F(EditCli, ListCommandsPrintsTheRegistryAndAScriptRunsEveryCommand) {
    CliResult list = RunCli(dir, {"edit", "--list-commands"});
    ASSERT_EQ(list.status, 0) << list.err;
    std::vector<std::string> listed;
    for (size_t at = 0; at < list.out.size();) {
        const size_t end = list.out.find('\n', at);
        listed.push_back(list.out.substr(at, end - at));
        at = end + 1;
    }
    // One line is expected for each registered command, with variants such as the cube and sphere
    // triggers counted separately.
    ASSERT_EQ(listed.size(), EditCommands().size());
    // The space after the word keeps a command from matching a longer one that starts the same
    // way, as "scale" would match "scale-step". With no match the result is empty, and the
    // searches in it then fail.
    const auto line = [&](const std::string& start) {
        for (const std::string& l : listed)
            if (l.rfind(start + " ", 0) == 0) return l;
        return std::string();
    };
    for (const char* expected : {"Clone", "Ctrl+C"})
        EXPECT_NE(line("clone").find(expected), std::string::npos);
    EXPECT_NE(line("delete-meshes").find("Delete meshes"), std::string::npos) << line("delete-meshes");
    EXPECT_NE(line("insert-trigger cube").find("Insert trigger (cube)"), std::string::npos);

    const std::string values = "group Crate-01 = {\n    bool Tangible = false\n}\n";
    test::WriteBytes(dir.File("values.txt"), std::vector<uint8_t>(values.begin(), values.end()));
    // Must run before the script, whose import-gltf line reads this crate.glb back in as Chest-00.
    const CliResult exported =
        RunCli(dir, {"export-gltf", swp, "--select", "Crate-01", "--output", dir.File("crate.glb")});
    ASSERT_EQ(exported.status, 0) << exported.err;
    // Order matters, as most commands act on the selection left by the lines before. Tree-14 has
    // to survive the early delete because it is selected again for add-values, and Barn-00 must be
    // made by copy-mesh before the last two lines select it and delete its mesh.
    const std::string script =
        "select Tree-14\nselect-add Tree-03\nselect-family --shift Tree-05\nselect-none\n"
        "select House-00\nselect-subobjects\nselect Tree-14\nclone\nundo\nredo\ndelete\n"
        "select Tree-05\nwarp\nconstrain-to-terrain on\nhighlight-selection off\nzbuffer-selection\n"
        "toggle-bookmark\nnext-bookmark\nrotate-local off\nproperties 1 2 3 0 0 90 1\nmove 1 0 0\n"
        "rotate z 10 --local\nscale 1.5\nscale-step up\nscale-step down\nrename Tree-77\n"
        "select Tree-14\nadd-values\nselect Crate-01\nset-values " +
        dir.File("values.txt") +
        "\ngoto 0 0 50\ncenter-on-primary\ncenter-on-selection\nnon-visible-wireframe on\n"
        "show-normal on\nshow-classes off\nshow-invisible\nshow-dollar on\nshow-occlusion on\nshow-other on\n"
        "insert-trigger cube Box-00\ninsert-trigger diamond Gate-00\ninsert-trigger sphere Orb-00\n"
        "select House-00\ncopy-mesh Barn-00\nauto-move-subobjects off\nauto-move-subobjects on\n"
        "recalculate-subobjects\nregenerate-terrain\nextract-level-info " +
        dir.File("") + "\nprint selection\nprint values\nprint undo\nimport-gltf " + dir.File("crate.glb") +
        " Chest-00 --at 1,2,3\nsave\nselect Barn-00\ndelete-meshes\n";
    // Looks for each command at the start of a script line, followed by a space or the line's end;
    // a command with a variant is sought as both words, such as "insert-trigger cube". A newly
    // registered command fails here until the script above runs it.
    for (const EditCommand& c : EditCommands()) {
        const std::string start = c.variant.empty() ? c.word : c.word + " " + c.variant;
        EXPECT_TRUE(script.rfind(start + "\n", 0) == 0 || script.rfind(start + " ", 0) == 0 ||
                    script.find("\n" + start + "\n") != std::string::npos ||
                    script.find("\n" + start + " ") != std::string::npos)
            << "the script does not run " << start;
    }
    Script(script);
    const std::vector<uint8_t> grf = Bytes("cli/korvexdemo.grf");
    CliResult r = RunCli(dir, {"edit", swp, "--script", dir.File("script.txt"), "--save"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Status 0 is not enough, since a command with nothing to do does not fail the run. The error
    // output is therefore also searched for messages about a script line.
    EXPECT_EQ(r.err.find("korvex-cli: edit: line"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("ValueTable for instance"), std::string::npos) << r.out;
    EXPECT_FALSE(Bytes("cli/korvexdemo.grf") == grf);
    r = RunCli(dir, {"instances", swp});
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char* name : {"Tree-77", "Box-00", "Gate-00", "Orb-00", "Chest-00"})
        EXPECT_NE(r.out.find(name), std::string::npos) << name;
    // The explicit save comes while Barn-00 still exists, so its absence shows that the final
    // --save wrote the level again after the deletion.
    EXPECT_EQ(r.out.find("Barn-00"), std::string::npos) << "its mesh was deleted";
}

TEST_F(EditCli, ARefusalEndsTheScriptWithItsTextWhileANoteDoesNot) {
    // Del over a base and a copy deletes the copy and says why the base stays: a note.
    Script("select Crate-00 Crate-02\ndelete\nselect Crate-00\ndelete\nmove 1 1 1\n");
    CliResult r = RunCli(dir, {"edit", swp, "--script", dir.File("script.txt")});
    EXPECT_EQ(r.status, 2);
    const std::string note = "korvex-cli: Korvex: One or more objects were not deleted";
    ASSERT_NE(r.err.find(note), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("line 4: One or more objects were not deleted"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("line 2"), std::string::npos) << r.err;

    // A script's bytes never reach the terminal as its commands.
    Script("fly\x1b]0;title\x07 away\n");
    r = RunCli(dir, {"edit", swp, "--script", dir.File("script.txt")});
    EXPECT_EQ(r.status, 2);
    // The doubled backslashes stand for the four visible characters \x1b and \x07, the escaped
    // form of each control byte. The command word runs up to the space, so "away" is not part of
    // it.
    EXPECT_NE(r.err.find("unknown command 'fly\\x1b]0;title\\x07'"), std::string::npos) << r.err;
    // Searches the whole error output for the raw bytes, so a second, unescaped copy of the name
    // elsewhere in the message would fail too.
    EXPECT_EQ(r.err.find('\x1b'), std::string::npos);
    EXPECT_EQ(r.err.find('\x07'), std::string::npos);
}

}  // namespace
}  // namespace korvex
