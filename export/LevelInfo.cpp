/*
 * Builds five text listings of a loaded level (placed objects, object models, texture images,
 * image names left over and script values) and writes them as a set into one directory. The
 * placement records are read once and serve both the object and the model listing; the table that
 * ties images to material names is likewise shared by the two texture listings. Each listing
 * collects its text in a TextOut, whose last step turns the line ends into CR LF. The builders
 * only read the level, and the table keeps pointers into its materials, so the level must stay
 * unchanged until the texts are made.
 */
#include "export/LevelInfo.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <map>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "edit/ValueText.h"
#include "export/ExportFiles.h"
#include "formats/ObjectRecords.h"
#include "level/LevelDatabase.h"
#include "ui/Log.h"

namespace korvex {

namespace {

// Builds a text file: numbers through printf formats, level text appended as data (up to a
// NUL, as "%s" would take it).
class TextOut {
public:
    // Without a NUL, find gives npos and substr takes the whole text.
    void Text(std::string_view text) { out_.append(text.substr(0, text.find('\0'))); }
    // The format attribute counts the hidden this as argument 1, hence 2 and 3. Short results are
    // formatted in the stack buffer; longer ones are formatted a second time at their exact size,
    // so nothing is cut off.
    void Format(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        char buffer[512];
        std::va_list args;
        va_start(args, format);
        const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
        va_end(args);
        if (n < 0) return;
        // n leaves out the closing NUL: 511 characters still fit the buffer, 512 take the second
        // pass.
        if (static_cast<size_t>(n) < sizeof buffer) {
            out_.append(buffer, static_cast<size_t>(n));
            return;
        }
        std::string big(static_cast<size_t>(n) + 1, '\0');
        // The first vsnprintf has used up the argument list, so it must be started again before
        // the second call.
        va_start(args, format);
        std::vsnprintf(big.data(), big.size(), format, args);
        va_end(args);
        out_.append(big.data(), static_cast<size_t>(n));
    }
    void Blanks(size_t n) { out_.append(n, ' '); }

    // The file's bytes: every line end written as CR LF, as a text-mode write would.
    std::string Take() {
        std::string crlf;
        crlf.reserve(out_.size() + out_.size() / 16);
        // Start of the part not yet copied. For "a\nb" the loop writes "a" and CR LF and sets from
        // to 2; the append after the loop adds "b".
        size_t from = 0;
        for (size_t at = out_.find('\n'); at != std::string::npos; at = out_.find('\n', from)) {
            crlf.append(out_, from, at - from).append("\r\n");
            from = at + 1;
        }
        crlf.append(out_, from, std::string::npos);
        out_.clear();
        return crlf;
    }

private:
    std::string out_;
};

// A null name becomes empty text. The view does not own its characters, so the string must outlive
// it; the callers here pass it straight to TextOut::Text, which copies.
std::string_view TextOrEmpty(const std::string* text) {
    return text ? std::string_view(*text) : std::string_view();
}

// A missing block and one that cannot be read both give an empty list. The object listing is then
// just its header line, and the model listing shows 0 uses throughout.
std::vector<PlacementRecord> RegionRecords(const LevelDatabase& level) {
    const Block* region = level.grf.FindBlock(".region");
    if (!region) return {};
    std::optional<std::vector<PlacementRecord>> records = ReadRegionBlock(region->Data());
    return records ? std::move(*records) : std::vector<PlacementRecord>();
}

std::string RegionText(const LevelDatabase& level, const std::vector<PlacementRecord>& records) {
    // The first instance of each region index, in list order; terrain objects as a fallback.
    std::unordered_map<int, const Instance*> listed;
    listed.reserve(level.instances.size());
    // emplace leaves an existing key alone, which is what lets the first instance win; an
    // assignment through [] would keep the last.
    for (const auto& instance : level.instances) listed.emplace(instance->regionIndex, instance.get());
    std::unordered_map<int, const Instance*> terrain;
    for (const auto& [height, list] : level.TerrainObjectsByHeight)
        for (InstanceId id : list)
            if (const Instance* instance = level.Find(id)) terrain.emplace(instance->regionIndex, instance);

    TextOut out;
    out.Text("RegionEntry,X,Y,Z,Scale,InstanceName,ModelName,Type,IsLoaded,HasValues,Value,ValueName\n");
    for (size_t i = 0; i < records.size(); ++i) {
        const PlacementRecord& record = records[i];
        // A record's position in the block is the key that joins it to the instances' regionIndex.
        const int index = static_cast<int>(i);
        out.Format("%d,%.1f,%.1f,%.1f,%.2f,\"", index, record.position.x, record.position.y,
                   record.position.z, record.scale);
        out.Text(TextOrEmpty(level.grf.NameOf(record.nameId)));
        out.Text("\",\"");
        const Block* block = level.grf.GetBlock(record.handle);
        out.Text(TextOrEmpty(block ? block->BlockName() : nullptr));
        out.Text("\",");

        const Instance* instance = nullptr;
        bool fromTerrain = false;
        // The instance list is asked first, so an object present in both maps is reported with its
        // category and values, not as terrain.
        if (auto it = listed.find(index); it != listed.end()) {
            instance = it->second;
        } else if (auto t = terrain.find(index); t != terrain.end()) {
            instance = t->second;
            fromTerrain = true;
        }
        if (!instance) {
            // Fills the last five columns: the type, three zeros and an empty ValueName after the
            // final comma.
            out.Text("unknown,0,0,0,\n");
            continue;
        }
        out.Text(fromTerrain ? "terrain" : category::Word(instance->category));
        // No comma comes before this, so it extends the Type column and the column count stays the
        // same.
        if (instance->model && IsOccluder(*instance->model)) out.Text("(occlusion)");
        const ValueNode* root = fromTerrain ? nullptr : instance->valueTable;
        // Group 0 counts as having values; only a negative number means none. The next two columns
        // depend on valueTable instead, and show 0 and an empty name when it is null.
        const int hasValues = !fromTerrain && instance->valueGroup >= 0 ? 1 : 0;
        out.Format(",1,%d,%d,", hasValues, root ? root->fileIndex : 0);
        if (root) out.Text(root->name);
        out.Text("\n");
    }
    return out.Take();
}

std::string ModelsText(const LevelDatabase& level, const std::vector<PlacementRecord>& records) {
    std::unordered_map<uint32_t, int> uses;
    // Only the low 24 bits of the handle are the block number here: 0x01000005 and 0x00000005 both
    // count as a use of block 5.
    for (const PlacementRecord& record : records) ++uses[record.handle & 0xFFFFFFu];

    TextOut out;
    out.Text("Block,ModelName,UseCount\n");
    for (uint32_t i = 0; i < level.grf.BlockCount(); ++i) {
        const Block* block = level.grf.GetBlock(i);
        // Blocks of other types get no row, but the numbers written are still positions among all
        // blocks, so they may have gaps.
        if (block->type != kObjectBlockType) continue;
        out.Format("%d,", static_cast<int>(i));
        out.Text(TextOrEmpty(block->BlockName()));
        const auto it = uses.find(i);
        out.Format(",%d\n", it == uses.end() ? 0 : it->second);
    }
    return out.Take();
}

// The pointers refer to strings inside the level's materials. TextureTable sets all three whenever
// it makes an entry, so the readers of the table dereference them without a test.
struct TextureUse {
    const std::string* textureName = nullptr;
    const std::string* bumpName = nullptr;
    const std::string* opacityName = nullptr;
    bool usedByVisible = false;
};

// Directory position of each full-size image -> the names the last material using it gives.
std::map<int, TextureUse> TextureTable(const LevelDatabase& level) {
    const std::vector<TextureEntry>& entries = level.textures.Entries();
    // For each position, the nearest full-size entry at or before it (-1: none).
    std::vector<int> fullSize(entries.size(), -1);
    // Size levels 0, 1, 2, 0, 1 give positions 0, 0, 0, 3, 3, so a material pointing at entry 4 is
    // counted for the image at 3. Entries before the first level 0 keep -1 and are skipped below.
    int last = -1;
    for (size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].sizeLevel == 0) last = static_cast<int>(i);
        fullSize[i] = last;
    }

    std::map<int, TextureUse> table;
    for (const auto& instance : level.instances) {
        if (!instance->model) continue;
        for (const Material& material : instance->model->materials) {
            if (!material.hasTexture) continue;
            // The negative test must come before the cast, which would turn -1 into a huge index.
            if (material.pidIndex < 0 || static_cast<size_t>(material.pidIndex) >= entries.size()) continue;
            const int position = fullSize[static_cast<size_t>(material.pidIndex)];
            if (position < 0) continue;
            TextureUse& use = table[position];
            use.textureName = &material.textureName;
            use.bumpName = &material.bumpName;
            use.opacityName = &material.opacityName;
            // Unlike the names, which each later material replaces, the flag is only ever set: one
            // visual instance is enough, whatever order the instances come in.
            if (!instance->NonVisual) use.usedByVisible = true;
        }
    }
    return table;
}

std::string PidText(const LevelDatabase& level, const std::map<int, TextureUse>& table) {
    TextOut out;
    out.Text("PIDblock,UsedByVisibleObject,TextureName,BumpName,OpacityName\n");
    const std::vector<TextureEntry>& entries = level.textures.Entries();
    for (size_t i = 0; i < entries.size(); ++i) {
        // Smaller sizes get no row of their own; TextureTable has already credited their use to
        // the full-size entry before them.
        if (entries[i].sizeLevel != 0) continue;
        const int position = static_cast<int>(i);
        const auto it = table.find(position);
        if (it == table.end()) {
            out.Format("%d,0,\"\",\"\",\"\"\n", position);
            continue;
        }
        out.Format("%d,%d,\"", position, it->second.usedByVisible ? 1 : 0);
        out.Text(*it->second.textureName);
        out.Text("\",\"");
        out.Text(*it->second.bumpName);
        out.Text("\",\"");
        out.Text(*it->second.opacityName);
        out.Text("\"\n");
    }
    return out.Take();
}

std::string OtherText(const LevelDatabase& level, const std::map<int, TextureUse>& table) {
    // Holds views, not copies, of the material strings.
    std::unordered_set<std::string_view> used;
    for (const auto& [position, use] : table) {
        used.insert(*use.textureName);
        used.insert(*use.bumpName);
        used.insert(*use.opacityName);
    }
    TextOut out;
    out.Text("\n\n\nTEXTURE NAMES IN GRF NOT USED BY MODELS (so location in PID unknown)\n");
    for (uint32_t i = 0; i < level.grf.NameCount(); ++i) {
        const std::string& name = *level.grf.NameAt(i);
        // The length test guards the subtraction, which would wrap for names under three
        // characters. The match is case-sensitive and needs no dot.
        if (name.size() < 3 || name.compare(name.size() - 3, 3, "bmp") != 0) continue;
        if (used.count(name)) continue;
        out.Text(name);
        out.Text("\n");
    }
    return out.Take();
}

// The line break comes before the entry, not after it, so a value's line is ended by whatever
// follows: the next entry or the closing brace.
void EntryHead(TextOut& out, const ValueEntry& entry, int depth) {
    out.Text("\n");
    out.Blanks(4 * static_cast<size_t>(std::min(depth, kMaxValueIndentDepth)));
    out.Text(entry.name);
    out.Text(" = ");
}

// One root group's text, whole. Children come last first. Walked with an explicit stack, as
// a chain of groups may be as deep as the list is long; indentation stops growing at the
// editor's limit so that such a chain does not make a text of quadratic size.
void RootText(TextOut& out, const std::vector<ValueEntry>& entries, size_t root) {
    struct Frame {
        size_t entry;
        int depth;
        size_t remaining;  // children not yet written; the next is children[remaining - 1]
    };
    std::vector<Frame> stack;
    EntryHead(out, entries[root], 0);
    out.Text("{");
    stack.push_back({root, 0, entries[root].children.size()});
    while (!stack.empty()) {
        Frame& top = stack.back();
        // Reached once all children are written, and at once for an empty group, whose closing
        // brace still gets its own line.
        if (top.remaining == 0) {
            out.Text("\n");
            out.Blanks(4 * static_cast<size_t>(std::min(top.depth, kMaxValueIndentDepth)));
            out.Text("}");
            stack.pop_back();
            continue;
        }
        // The count drops before the child is handled, so the parent goes on with the right
        // sibling after a nested group is popped. With three children the indexes taken are 2, 1,
        // 0.
        const size_t childIndex = entries[top.entry].children[--top.remaining];
        const int depth = top.depth + 1;
        const ValueEntry& child = entries[childIndex];
        EntryHead(out, child, depth);
        switch (child.kind) {
            case ValueKind::Bool:
                out.Text(child.boolValue ? "true" : "false");
                break;
            case ValueKind::Int:
                out.Format("%d", child.intValue);
                break;
            case ValueKind::Float:
                // The second f is a literal suffix: 0.5 is written as 0.500000f.
                out.Format("%ff", static_cast<double>(child.floatValue));
                break;
            case ValueKind::String:
                out.Text("\"");
                out.Text(child.textValue);
                out.Text("\"");
                break;
            case ValueKind::Group:
                out.Text("{");
                // push_back may move the frames and leave top dangling, so top must not be used
                // after this; depth was copied out earlier for the new frame.
                stack.push_back({childIndex, depth, child.children.size()});
                break;
            default:
                break;
        }
    }
}

std::string ValuesText(const LevelDatabase& level) {
    const std::vector<ValueEntry>& entries = level.valueEntries.Entries();
    // The list's links are already those of a forest, as the live table reads them.
    std::vector<uint8_t> isChild(entries.size(), 0);
    // All children are marked before any text is written, since a group may stand later in the
    // list than its child.
    for (const ValueEntry& entry : entries)
        if (entry.kind == ValueKind::Group)
            for (uint32_t child : entry.children)
                if (child < entries.size()) isChild[child] = 1;

    TextOut out;
    out.Text("Valuetable containing 'Quenmire script'\n");
    out.Text("=========================================\n\n");
    for (size_t i = 0; i < entries.size(); ++i) {
        // Roots are the groups that no other group lists. An entry that is not a group appears
        // only inside its parent, never at the top level.
        if (entries[i].kind != ValueKind::Group || isChild[i]) continue;
        RootText(out, entries, i);
        out.Text("\n\n");
    }
    return out.Take();
}

}  // namespace

LevelInfoTexts MakeLevelInfoTexts(const LevelDatabase& level) {
    LevelInfoTexts texts;
    const std::vector<PlacementRecord> records = RegionRecords(level);
    texts.region = RegionText(level, records);
    texts.models = ModelsText(level, records);
    const std::map<int, TextureUse> table = TextureTable(level);
    texts.pid = PidText(level, table);
    texts.other = OtherText(level, table);
    texts.values = ValuesText(level);
    return texts;
}

bool ExportLevelInfo(Session& session, const std::string& outputDirectory, std::string* error) {
    session.status.Flash("Exporting level info...");
    const LevelInfoTexts texts = MakeLevelInfoTexts(session.level);
    std::string base = outputDirectory;
    // Directory "out" and level "L1" give "out/L1", to which each suffix is added. An empty
    // directory gets no slash, which would otherwise point at the root.
    if (!base.empty() && base.back() != '/') base += '/';
    base += session.level.levelName;

    const std::pair<const char*, const std::string*> files[] = {{kLevelInfoRegionSuffix, &texts.region},
                                                                {kLevelInfoModelsSuffix, &texts.models},
                                                                {kLevelInfoPidSuffix, &texts.pid},
                                                                {kLevelInfoOtherSuffix, &texts.other},
                                                                {kLevelInfoValuesSuffix, &texts.values}};
    // All five or none, and never over a file of the level.
    std::vector<ExportFile> out;
    for (const auto& [suffix, text] : files)
        out.push_back(ExportFile{base + suffix, {text->begin(), text->end()}});
    std::string why;
    const bool allWritten = WriteExportFiles(out, &why, LevelFilesToKeep(session.level));
    if (!allWritten) {
        // The reason goes to the log in any case; the caller's string is touched only on failure.
        LogPrintf("\n *** Could not write the level info files: %s ***", why.c_str());
        if (error) *error = why;
    }
    session.status.Flash("done.");
    return allWritten;
}

}  // namespace korvex
