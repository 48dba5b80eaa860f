/*
 * Reads the text form of a value table into a tree of ValueNodes and swaps that tree into an
 * instance's live table. ConsoleValueButton hands the console text to ApplyValueText, which parses
 * it into a separate tree through ReadValueText and ParseValueNode, so a failed parse leaves the
 * live table as it was. On success a ValueEditAction makes the swap and goes back to the caller to
 * be recorded. Live tables are overwritten in place, never replaced, because several instances can
 * point to one root.
 */
#include "edit/ValueEditor.h"

#include <cstdlib>
#include <limits>
#include <vector>

#include "edit/Selection.h"
#include "edit/ValueText.h"
#include "formats/AsciiText.h"
#include "level/KnownValues.h"
#include "level/LevelDatabase.h"
#include "level/SubObjects.h"

namespace korvex {

namespace {

// Tokens, names and string values longer than this fail the parse (the reader's buffer held
// 127 characters); a longer one would otherwise be cut without a word.
constexpr size_t kTokenMax = 127;
constexpr size_t kErrorLead = 5;  // characters shown before an error at a line's last character

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// The reads of the text form, each as the matching scanf conversion reads (blanks first).
struct Reader {
    std::string_view text;
    // Refers to the caller's position, so each read moves it directly and a failed parse leaves it
    // near the trouble for the highlight.
    size_t& pos;

    void SkipSpace() {
        while (pos < text.size() && IsSpace(text[pos])) ++pos;
    }
    bool AtEnd() const { return pos >= text.size(); }
    // " %s"
    std::optional<std::string_view> Token() {
        SkipSpace();
        if (AtEnd()) return std::nullopt;
        // A token runs to the next blank whatever it holds, so "true}" is one token and not a bool
        // word with a closing brace.
        const size_t start = pos;
        while (pos < text.size() && !IsSpace(text[pos])) ++pos;
        return Bounded(start);
    }
    // The text from start to pos, unless it is too long: then none, with pos back at start.
    std::optional<std::string_view> Bounded(size_t start) {
        if (pos - start > kTokenMax) {
            pos = start;
            return std::nullopt;
        }
        return text.substr(start, pos - start);
    }
    // " %[^ \t\n=]"
    std::optional<std::string_view> Name() {
        SkipSpace();
        const size_t start = pos;
        // Fewer characters end a name than SkipSpace skips: a '\r', for one, becomes part of the
        // name. Stopping at '=' lets "x=5" be read without blanks.
        while (pos < text.size() && text[pos] != ' ' && text[pos] != '\t' && text[pos] != '\n' &&
               text[pos] != '=')
            ++pos;
        // An entry without a name, such as "int = 5", fails here with pos on the '='.
        if (pos == start) return std::nullopt;
        return Bounded(start);
    }
    // " %c" that must be c
    bool Char(char c) {
        SkipSpace();
        // On a mismatch the blanks are skipped but the character is not, so pos points at what
        // stood in the wrong place.
        if (AtEnd() || text[pos] != c) return false;
        ++pos;
        return true;
    }
    // " %d", refusing a number that does not fit
    std::optional<int32_t> Int() {
        SkipSpace();
        // Works on a copy, so a refused number leaves pos at its first character.
        size_t at = pos;
        bool negative = false;
        if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
        const size_t digits = at;
        int64_t value = 0;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
            value = value * 10 + (text[at++] - '0');
            // Checked at each digit, so value cannot overflow however long the number is. One more
            // than the maximum passes for now, because -2147483648 has the magnitude 2147483648;
            // without the minus sign the range check below refuses it.
            if (value > int64_t{std::numeric_limits<int32_t>::max()} + 1) return std::nullopt;
        }
        // No digits at all, or only a sign.
        if (at == digits) return std::nullopt;
        if (negative) value = -value;
        if (value > std::numeric_limits<int32_t>::max() || value < std::numeric_limits<int32_t>::min())
            return std::nullopt;
        pos = at;
        return static_cast<int32_t>(value);
    }
    // " %f", which has no width: the number is read however many digits it has
    std::optional<float> Float() {
        SkipSpace();
        size_t end = pos;
        while (end < text.size() && !IsSpace(text[end])) ++end;
        // strtof needs a terminating NUL, which a string_view does not promise, so the word is
        // copied.
        const std::string number(text.substr(pos, end - pos));
        char* stop = nullptr;
        const float value = std::strtof(number.c_str(), &stop);
        if (stop == number.c_str()) return std::nullopt;
        // Moves past only what strtof used: "1.5}" gives 1.5 and leaves the "}" for the next
        // token.
        pos += static_cast<size_t>(stop - number.c_str());
        return value;
    }
};

std::optional<int32_t> KindOf(std::string_view word) {
    if (EqualsNoCase(word, "bool")) return ValueKind::Bool;
    if (EqualsNoCase(word, "int")) return ValueKind::Int;
    if (EqualsNoCase(word, "float")) return ValueKind::Float;
    if (EqualsNoCase(word, "string")) return ValueKind::String;
    if (EqualsNoCase(word, "group")) return ValueKind::Group;
    return std::nullopt;
}

// Everything of one entry but a group's children: kind, name, "=", and the value (for a group
// its "{", when there is one).
bool ParseEntryHead(Reader& r, ValueNode& node, std::optional<std::string_view> kindWord) {
    // A group's loop has to read a token to tell "}" from another entry, and passes that token in
    // here so that it is not read twice.
    if (!kindWord) kindWord = r.Token();
    if (!kindWord) return false;
    const std::optional<int32_t> kind = KindOf(*kindWord);
    // The word has been read by now, so pos stands behind an unknown kind word, not on it.
    if (!kind) return false;
    node.kind = *kind;
    // The files end names and texts at a NUL, so one inside could not be saved as it reads.
    const std::optional<std::string_view> name = r.Name();
    if (!name || name->find('\0') != std::string_view::npos) return false;
    node.name = std::string(*name);
    if (!r.Char('=')) return false;
    switch (node.kind) {
        case ValueKind::Bool: {
            const std::optional<std::string_view> word = r.Token();
            if (!word) return false;
            if (EqualsNoCase(*word, "true"))
                node.SetBool(true);
            else if (EqualsNoCase(*word, "false"))
                node.SetBool(false);
            else
                return false;
            return true;
        }
        case ValueKind::Int: {
            const std::optional<int32_t> v = r.Int();
            if (!v) return false;
            node.SetInt(*v);
            return true;
        }
        case ValueKind::Float: {
            const std::optional<float> v = r.Float();
            if (!v) return false;
            node.SetFloat(*v);
            return true;
        }
        case ValueKind::String: {
            if (!r.Char('"')) return false;
            // Blanks after the opening quote belong to the value. There is no escape character, so
            // a value cannot contain a quote.
            const size_t start = r.pos;
            while (!r.AtEnd() && r.text[r.pos] != '\n' && r.text[r.pos] != '\t' && r.text[r.pos] != '"' &&
                   r.text[r.pos] != '\0')
                ++r.pos;
            // The limit counts the text between the quotes: 127 characters pass, 128 fail.
            if (r.pos - start > kTokenMax) {
                r.pos = start;
                return false;
            }
            node.text = std::string(r.text.substr(start, r.pos - start));
            // A line break, tab or NUL ended the value before its closing quote.
            if (r.AtEnd() || r.text[r.pos] != '"') return false;
            ++r.pos;
            return true;
        }
        case ValueKind::Group:
            r.SkipSpace();
            if (r.AtEnd()) return false;
            // Without a "{" the character stays unread and begins the group's first child entry.
            if (r.text[r.pos] == '{') ++r.pos;
            return true;
        default:
            return false;
    }
}

}  // namespace

// Entries read before a failure stay in node, so the caller should parse into a node it can throw
// away.
bool ParseValueNode(std::string_view text, size_t& pos, ValueNode& node,
                    std::optional<std::string_view> kindWord) {
    Reader r{text, pos};
    if (!ParseEntryHead(r, node, kindWord)) return false;
    if (node.kind != ValueKind::Group) return true;
    // The open groups, innermost last; kept on the heap so that deep nesting is no risk.
    std::vector<ValueNode*> open{&node};
    while (!open.empty()) {
        const std::optional<std::string_view> token = r.Token();
        // A token is never empty, so its first character can be read. One token closes one group,
        // whatever follows its "}".
        if (!token || (*token)[0] == '}') {
            open.pop_back();
            continue;
        }
        auto child = std::make_unique<ValueNode>();
        if (!ParseEntryHead(r, *child, token)) return false;
        ValueNode* added = open.back()->AddChild(std::move(child));
        // For "group a = { group c = { } int b = 1 }" the open list goes from a to a, c, back to
        // a, and is then empty. The pointers stay good while siblings are added, because each node
        // is allocated on its own.
        if (added->kind == ValueKind::Group) open.push_back(added);
    }
    return true;
}

// Walks the tree with a list of pairs still to copy instead of recursion, so depth costs heap and
// not stack. The source must not lie within the target, whose children are cleared first.
void CopyValueNode(const ValueNode& source, ValueNode& target) {
    std::vector<std::pair<const ValueNode*, ValueNode*>> pending{{&source, &target}};
    while (!pending.empty()) {
        auto [from, to] = pending.back();
        pending.pop_back();
        to->children.clear();
        to->kind = from->kind;
        to->name = from->name;
        to->fileIndex = from->fileIndex;
        // Only the value that fits the kind is copied; the other field is reset, so no leftover of
        // the target's earlier kind survives.
        const bool scalar =
            from->kind == ValueKind::Bool || from->kind == ValueKind::Int || from->kind == ValueKind::Float;
        to->scalar = scalar ? from->scalar : 0;
        to->text = from->kind == ValueKind::String ? from->text : std::string();
        for (const auto& child : from->children) {
            // Children are attached in source order at once, so their order holds although the
            // pairs are worked off from the back.
            ValueNode* copy = to->AddChild(std::make_unique<ValueNode>());
            pending.emplace_back(child.get(), copy);
        }
    }
}

const char* ValueTextMessage(ValueTextResult::Status status) {
    switch (status) {
        case ValueTextResult::Status::NoOpeningBrace:
            return "Failed to parse new values.\nMissing opening brace ('{')";
        case ValueTextResult::Status::NoMainGroup:
            return "Failed to parse new values.\nMissing \"group <ObjectName>\"";
        case ValueTextResult::Status::MainGroupRenamed:
            return "Failed to parse new values.\nThere could be a missing '{', or the name of the\nmain "
                   "group has "
                   "changed, which it isn't allowed to.";
        case ValueTextResult::Status::ParseError:
            return "Failed to parse new values.\nError was encountered on or just before\nthe highlighted "
                   "line, or "
                   "at the end of file.";
        case ValueTextResult::Status::Updated:
            break;
    }
    return "";
}

ValueTextResult ReadValueText(std::string_view text, ValueNode& parsed) {
    ValueTextResult result{ValueTextResult::Status::Updated};
    const size_t brace = text.find('{');
    if (brace == std::string_view::npos) return {ValueTextResult::Status::NoOpeningBrace};
    size_t group = std::string_view::npos;
    // Searches backwards from the brace, so the nearest "group " before it wins. The decrement
    // sits in the condition so that the unsigned index can reach 0 and still end the loop: with
    // the brace at 13, at runs from 13 down to 0.
    for (size_t at = brace + 1; at-- > 0;) {
        if (EqualsNoCase(text.substr(at, 6), "group ")) {
            group = at;
            break;
        }
    }
    if (group == std::string_view::npos) return {ValueTextResult::Status::NoMainGroup};

    size_t pos = group;
    // One entry is read, and text behind the end of the main group is ignored.
    if (!ParseValueNode(text, pos, parsed)) {
        const size_t end = std::min(text.find('\n', pos), text.size());
        result.status = ValueTextResult::Status::ParseError;
        // With pos 40 and the line ending at 41 there would be a single character to show, so the
        // highlight starts at 35 instead. With pos 10 and end 30 it is simply 10 to 30, and near
        // the start of the text it is held at 0.
        result.selectFrom = pos + 1 >= end ? (pos >= kErrorLead ? pos - kErrorLead : 0) : pos;
        result.selectTo = end;
    }
    return result;
}

ValueTextResult ApplyValueText(Session& session, Instance& instance, std::string_view text,
                               const KnownValues* knownValues) {
    if (!instance.valueTable) return {ValueTextResult::Status::NoMainGroup};
    ValueNode parsed;
    ValueTextResult result = ReadValueText(text, parsed);
    if (result.status != ValueTextResult::Status::Updated) return result;
    ValueNode& table = *instance.valueTable;
    // Compared with regard to case, unlike the kind words.
    if (parsed.name != table.name) return {ValueTextResult::Status::MainGroupRenamed};

    // Must come before the tree is moved into the action, so that the table and every later redo
    // get the restored names.
    if (knownValues) knownValues->RestoreValueNameCase(&parsed);
    // The first run is the action's own swap, as its redo is.
    auto action = std::make_unique<ValueEditAction>(instance, std::move(parsed));
    // Afterwards the action holds the old contents, ready for the first undo.
    action->SwapWith(session, instance);
    result.action = std::move(action);
    return result;
}

std::string ValueTextRefusal(const ValueTextResult& result, std::string_view text) {
    std::string message = ValueTextMessage(result.status);
    if (result.status == ValueTextResult::Status::ParseError)
        message += " (at: \"" +
                   std::string(text.substr(result.selectFrom, result.selectTo - result.selectFrom)) + "\")";
    return message;
}

EditResult AddNewValues(Session& session, Instance& instance) {
    if (instance.valueTable) return EditResult::Refuse("'" + instance.name + "' has values already");
    LevelDatabase& level = session.level;
    // An instance without a model gets a table under its own name, and no other instance is linked
    // to it.
    const std::string name = instance.model ? instance.model->name : instance.name;
    ValueNode* root = level.valueTable.AddRoot(std::make_unique<ValueNode>(ValueKind::Group, name));
    if (instance.model) {
        for (const auto& other : level.instances)
            if (other->model == instance.model) other->valueTable = root;
    }
    instance.valueTable = root;
    // The instance has a table from here on, so the next press of the button takes the update
    // path.
    session.ui.ConsoleSetButtonText("Update Values");
    ShowSelectionInfo(session);
    // Not undoable, but the close must still offer to save it.
    return EditResult::Changed();
}

EditResult ConsoleValueButton(Session& session, const KnownValues* knownValues) {
    const Selection& selection = session.selection;
    if (selection.InfoKey != 'V' || selection.SelectionSet.size() != 1) return EditResult::Nothing();
    Instance* instance = session.level.Find(*selection.SelectionSet.begin());
    if (!instance) return EditResult::Nothing();
    if (!instance->valueTable) return AddNewValues(session, *instance);
    UiServices& ui = session.ui;
    ValueTextResult result = ApplyValueText(session, *instance, ui.ConsoleText(), knownValues);
    if (result.status == ValueTextResult::Status::Updated) {
        // The console is filled again from the table itself, so it shows the names with their
        // restored case. After a refusal the text stays as typed, to be corrected.
        ui.ConsoleClear();
        ShowValueTable(ui, *instance);
        return EditResult::Recorded(std::move(result.action));
    }
    if (result.status == ValueTextResult::Status::ParseError)
        ui.ConsoleSelect(result.selectFrom, result.selectTo);
    EditResult refusal = EditResult::Refuse(ValueTextMessage(result.status), "ERROR");
    refusal.refusal.console = true;
    return refusal;
}

ValueEditAction::ValueEditAction(const Instance& instance, ValueNode contents)
    : instanceName_(instance.name), saved_(std::make_unique<ValueNode>(std::move(contents))) {}

void ValueEditAction::Swap(Session& session) {
    // Looked up on each run, as the instance may have been deleted and made again since.
    Instance* instance = FindInstanceByName(session.level, instanceName_);
    if (instance) SwapWith(session, *instance);
}

// Trades the live contents with the saved ones, so one routine serves both directions: with A live
// and B saved, the first run leaves B live and A saved, and the undo turns that round. The live
// contents have to be copied out before they are overwritten.
void ValueEditAction::SwapWith(Session& session, Instance& instance) {
    if (!instance.valueTable) return;
    auto current = std::make_unique<ValueNode>();
    CopyValueNode(*instance.valueTable, *current);
    CopyValueNode(*saved_, *instance.valueTable);
    saved_ = std::move(current);
    // Comes last so that the script state is taken from the new contents.
    RefreshScriptState(session, instance);
}

}  // namespace korvex
