/*
 * Renders a tree of script values as indented text and shows that text on the editor's console.
 * AppendNodeHead writes one node up to its value or opening brace, and PrintValueNode drives it
 * over a subtree with an explicit stack, adding each closing brace once a group's children are
 * done. The string overload does the work; the stream overload and ShowValueTable collect its text
 * first and pass it on in one piece. Output is appended, so text already in the caller's string
 * stays.
 */
#include "edit/ValueText.h"

#include <algorithm>
#include <cstdio>
#include <ostream>
#include <string_view>
#include <vector>

#include "level/Scene.h"
#include "ui/Log.h"
#include "ui/UiServices.h"

namespace korvex {

namespace {

void AppendIndent(std::string& out, int depth) {
    // A negative depth gives no indent and a depth past the limit gives the limit's: depth 3
    // yields 12 blanks, depth 70 yields 256.
    out.append(size_t(4) * size_t(std::clamp(depth, 0, kMaxValueIndentDepth)), ' ');
}

void AppendText(std::string& out, const std::string& text) {
    // Without a NUL, find returns npos and substr takes the whole text. The view cuts the text
    // without making a temporary string.
    out.append(std::string_view(text).substr(0, text.find('\0')));
}

const char* KindWord(int32_t kind) {
    switch (kind) {
        case ValueKind::Bool:
            return "bool ";
        case ValueKind::Int:
            return "int ";
        case ValueKind::Float:
            return "float ";
        case ValueKind::String:
            return "string ";
        case ValueKind::Group:
            return "group ";
        default:
            // A node of another kind gets no kind word and no value, so its line ends after "name
            // = ".
            return "";
    }
}

// Everything of a node up to its children: for a group, up to and including the "{".
void AppendNodeHead(const ValueNode& node, bool withIndex, int depth, std::string& out) {
    char number[64];
    out += '\n';
    if (withIndex) {
        std::snprintf(number, sizeof number, "%6d", node.fileIndex);
        out += number;
    }
    AppendIndent(out, depth);
    out += KindWord(node.kind);
    AppendText(out, node.name);
    out += " = ";
    switch (node.kind) {
        case ValueKind::Bool:
            out += node.BoolValue() ? "true" : "false";
            break;
        case ValueKind::Int:
            std::snprintf(number, sizeof number, "%d", node.IntValue());
            out += number;
            break;
        case ValueKind::Float:
            // The largest float needs 46 characters in "%f".
            std::snprintf(number, sizeof number, "%f", static_cast<double>(node.FloatValue()));
            out += number;
            break;
        case ValueKind::String:
            out += '"';
            AppendText(out, node.text);
            out += '"';
            break;
        case ValueKind::Group:
            out += '{';
            break;
        default:
            break;
    }
}

}  // namespace

void PrintValueNode(const ValueNode& node, bool withIndex, int depth, std::string& out) {
    AppendNodeHead(node, withIndex, depth, out);
    if (node.kind != ValueKind::Group) return;

    struct Frame {
        const ValueNode* group;
        int depth;
        size_t next;
    };
    // A frame is a group whose brace is still open; next is the index of the child to print when
    // the frame is on top again. Nesting therefore costs heap memory, not call stack, however deep
    // the groups go.
    std::vector<Frame> stack{{&node, depth, 0}};
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.next < top.group->children.size()) {
            const ValueNode& child = *top.group->children[top.next++];
            // The depth stops counting at the limit, so it cannot overflow in a long chain. A
            // group and its children then share one indent.
            int childDepth = top.depth < kMaxValueIndentDepth ? top.depth + 1 : top.depth;
            AppendNodeHead(child, withIndex, childDepth, out);
            // push_back may move the frames and leave top dangling, so top is not used after it.
            // Its next was already advanced, and the parent resumes with the following sibling.
            if (child.kind == ValueKind::Group) stack.push_back({&child, childDepth, 0});
            continue;
        }
        out += '\n';
        AppendIndent(out, top.depth);
        out += '}';
        stack.pop_back();
    }
}

void PrintValueNode(const ValueNode& node, bool withIndex, int depth, std::ostream& out) {
    std::string text;
    PrintValueNode(node, withIndex, depth, text);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

void ShowValueTable(UiServices& ui, const Instance& instance) {
    if (instance.valueTable) {
        ConsolePrint(ui, FormatText("\nValueTable for instance %d \"%s\" :\n", instance.regionIndex,
                                    instance.name.c_str()));
        std::string text;
        PrintValueNode(*instance.valueTable, false, 0, text);
        ConsolePrint(ui, text);
        ui.ConsoleSetButtonText("Update Values");
    } else {
        ConsolePrint(ui, FormatText("\nNo valuetable entry for instance %d \"%s\".\n", instance.regionIndex,
                                    instance.name.c_str()));
        ui.ConsoleSetButtonText("Add New Values");
    }
    ui.ConsoleScrollTop();
}

}  // namespace korvex
