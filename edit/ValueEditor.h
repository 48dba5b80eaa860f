#pragma once
// The script-value editor: the text form of a value table read back (the reverse of
// PrintValueNode), the console's "Update Values" and "Add New Values", and the undoable value
// edit. A value table belongs to a model: every instance of one model shares its root, so an
// edit through one instance is seen by all of them.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "edit/UndoHistory.h"
#include "formats/ValueTable.h"

namespace korvex {

class KnownValues;
struct Instance;
struct Session;

// Reads one entry of the text form from text at pos into the empty node: the kind word (or the
// one given), the name, "=", and the value; a group takes its children until a token that
// starts with "}" or the end of the text. Kind words and bool values are read without regard to
// case. On failure pos is where the reading stopped. A token, name or string value of more than
// 127 characters fails, with pos at its start; a number is read whatever its length.
bool ParseValueNode(std::string_view text, size_t& pos, ValueNode& node,
                    std::optional<std::string_view> kindWord = std::nullopt);

// Makes target a deep copy of source (target's own children go first); the target object stays,
// so everything that points to it sees the new contents.
void CopyValueNode(const ValueNode& source, ValueNode& target);

// The outcome of reading edited value text back into a table.
struct ValueTextResult {
    enum class Status { Updated, NoOpeningBrace, NoMainGroup, MainGroupRenamed, ParseError } status;
    // For ParseError: the part of the text to highlight, [selectFrom, selectTo).
    size_t selectFrom = 0, selectTo = 0;
};
// The message a refused update shows ("Failed to parse new values.\n..."); empty for Updated.
const char* ValueTextMessage(ValueTextResult::Status status);

// Reads the text back into the instance's table: from the "group " before its first "{", one
// entry, whose name must be the table's. On success the table takes the new contents as one
// undoable "Edit Values of" action (without a history only the level is marked modified), the
// known value names get their usual letter case, and the instance's script state follows.
// Nothing changes otherwise.
ValueTextResult ApplyValueText(Session& session, Instance& instance, std::string_view text,
                               UndoHistory* history, const KnownValues* knownValues);

// The console's value button for the single selected instance ('V' page): the edited console
// text back into its table ("Update Values"), or a new empty table for an instance that has
// none ("Add New Values"). A refused update selects the offending text and explains.
void ConsoleValueButton(Session& session, UndoHistory* history, const KnownValues* knownValues);

// A new empty table named after the instance's model, shared by every instance of that model.
// Not undoable; marks the level modified.
void AddNewValues(Session& session, Instance& instance);

// Swaps an instance's table with the copy kept of it: both undo and redo of a value edit.
class ValueEditAction final : public UndoAction {
public:
    // Keeps a copy of the instance's table as it is now.
    explicit ValueEditAction(const Instance& instance);
    std::string Name() const override { return "Edit Values of '" + instanceName_ + "'"; }
    void Redo(Session& session) override { Swap(session); }
    void Undo(Session& session) override { Swap(session); }

private:
    void Swap(Session& session);

    std::string instanceName_;
    std::unique_ptr<ValueNode> saved_;
};

}  // namespace korvex
