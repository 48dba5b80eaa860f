#pragma once
// Renaming an object. Names follow the pattern base "-" number, the number written with at
// least two digits; the base names the mesh, so a new base renames the model and all of its
// copies, and a new number renames the one instance. Script values that name the object follow.

#include <string>
#include <string_view>

#include "level/Scene.h"

namespace korvex {

struct LevelDatabase;
struct Session;

struct SplitInstanceName {
    std::string base;
    long long number = -1;  // -1: none

    bool operator==(const SplitInstanceName& o) const { return base == o.base && number == o.number; }
};

// The digits at the end of the name (never its first character) after a "-" that is not its
// first character are the number: Tree-05 gives (Tree, 5), Tree- (Tree, -1), Tree5 (Tree5, -1).
// A run of digits too long to be a number leaves the whole name as the base.
SplitInstanceName SplitName(std::string_view name);
// base, or base "-" number with at least two digits.
std::string MakeName(std::string_view base, long long number);

// Gives the instance the name base-number in the name index; when the new name passes changes
// on to sub-objects, its value table's root and its model take the name too.
void RenameInstance(LevelDatabase& level, Instance& instance, std::string_view base, long long number);

// Replaces every string value of the entry (and, for a group, of its subtree) whose text is
// from by to.
void ReplaceStringValues(ValueNode& entry, const std::string& from, const std::string& to);

// The refusal of a name holding a NUL byte, wherever a name enters: the files end names at one.
extern const char kNameWithNulText[];

enum class RenameResult { Renamed, EmptyName, NameHasNul, MeshNameUsed, InstanceNumberUsed };
// The message a refused rename shows ("Please enter the new object name.", ...); empty for
// Renamed.
const char* RenameMessage(RenameResult result);

// Renames the instance to text as the Edit Name dialog does: checks that no other object has
// the new base (unless it is the old one) or the same base and number, and that no name the
// rename gives (the instance's, and with a new base its copies' and its model's) is another
// instance's or model's or given twice, then renames the instance's number, every script value
// naming it, and for a new base every instance of its model, and refreshes the console's
// summary. Not undoable: the edit controller marks the level modified for it (a rename is the
// user's work, and the save prompt must know of it).
RenameResult RenameObject(Session& session, Instance& instance, const std::string& text);

}  // namespace korvex
