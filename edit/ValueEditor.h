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

#include "edit/EditResult.h"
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
    enum class Status { Updated, NoOpeningBrace, NoMainGroup, MainGroupRenamed, ParseError };
    ValueTextResult(Status s = Status::Updated, size_t from = 0, size_t to = 0)
        : status(s), selectFrom(from), selectTo(to) {}
    Status status;
    // For ParseError: the part of the text to highlight, [selectFrom, selectTo).
    size_t selectFrom = 0, selectTo = 0;
    // Updated: the edit, made already, for the history.
    std::unique_ptr<UndoAction> action;
};
// The message a refused update shows ("Failed to parse new values.\n..."); empty for Updated.
const char* ValueTextMessage(ValueTextResult::Status status);
// The same for a script, which cannot highlight: a parse error's message quotes the text it
// stopped at.
std::string ValueTextRefusal(const ValueTextResult& result, std::string_view text);

// Reads the one entry from the "group " before the text's first "{" into the empty node:
// Updated, or why not (the part to highlight for a parse error).
ValueTextResult ReadValueText(std::string_view text, ValueNode& parsed);

// Reads the text back into the instance's table: from the "group " before its first "{", one
// entry, whose name must be the table's. On success the table takes the new contents (the known
// value names in their usual letter case) through the "Edit Values of" action given back, and
// the instance's script state follows. Nothing changes otherwise.
ValueTextResult ApplyValueText(Session& session, Instance& instance, std::string_view text,
                               const KnownValues* knownValues);

// The console's value button for the single selected instance ('V' page): the edited console
// text back into its table ("Update Values"), or a new empty table for an instance that has
// none ("Add New Values"). A refused update selects the offending text; its refusal belongs to
// the console.
EditResult ConsoleValueButton(Session& session, const KnownValues* knownValues);

// A new empty table named after the instance's model, shared by every instance of that model.
// Not undoable (the level is marked modified for it); refused for an instance with values.
EditResult AddNewValues(Session& session, Instance& instance);

// Swaps an instance's table with the contents kept: the first run, the undo and the redo of a
// value edit.
class ValueEditAction final : public UndoAction {
public:
    // Keeps the new contents for the first swap.
    ValueEditAction(const Instance& instance, ValueNode contents);
    std::string Name() const override { return "Edit Values of '" + instanceName_ + "'"; }
    void Redo(Session& session) override { Swap(session); }
    void Undo(Session& session) override { Swap(session); }
    // The swap on this instance (the first run's, whose instance is known).
    void SwapWith(Session& session, Instance& instance);

private:
    void Swap(Session& session);

    std::string instanceName_;
    std::unique_ptr<ValueNode> saved_;
};

}  // namespace korvex
