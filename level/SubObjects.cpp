/*
 * Works out which instances belong to a master from its script values, magnet ties and joint
 * names, and records this on the models as a master id and a list of sub-object ids. An update
 * first collects the parts into an ordered set, then empties the master's old list and attaches
 * the set through SetMaster, which changes both sides of the link. SetupSubObjects builds the name
 * index and magnet list that later lookups read, so it comes before edits that go through
 * RefreshScriptState. A scan object builds its lookup tables on first use and shares them across
 * one pass.
 */
#include "level/SubObjects.h"

#include <algorithm>
#include <unordered_map>

#include "formats/ValueTable.h"
#include "level/LevelDatabase.h"

namespace korvex {

namespace {

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Whether an integer can be read from the start of text as "%d" reads one: blanks, a sign,
// then at least one digit.
bool StartsWithInteger(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && IsSpace(text[i])) ++i;
    // The sign must touch the digit: " -3" passes, "- 3" does not.
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    return i < text.size() && IsDigit(text[i]);
}

constexpr std::string_view kJointPrefix = "$J";

// One step of the 64-bit FNV-1a hash. Taking one character at a time lets AddJoints get the hash
// of every prefix of a name in a single walk. The cast keeps characters above 127 from being
// sign-extended into the upper bits.
uint64_t HashStep(uint64_t h, char c) {
    return (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
}

constexpr uint64_t kHashStart = 14695981039346656037ull;

uint64_t HashOf(std::string_view text) {
    uint64_t h = kHashStart;
    for (char c : text) h = HashStep(h, c);
    return h;
}

// The lookups one pass over the sub-object relations needs, made once per pass: instance
// names (before the name index exists), magnets by the name they tie to, joints by the name
// of their master. They hold views into names and values, which a pass does not change.
class SubObjectScan {
public:
    explicit SubObjectScan(LevelDatabase& level) : level_(level) {}

    void Update(Instance& master);
    void Collect(Instance& master, InstanceSet& set);

private:
    Instance* Find(const std::string& name);
    const std::vector<Instance*>* MagnetsOf(const std::string& name);
    void AddJoints(const std::string& masterName, InstanceSet& set);

    LevelDatabase& level_;
    bool firstByNameBuilt_ = false;
    std::unordered_map<std::string_view, Instance*> firstByName_;
    bool magnetsBuilt_ = false;
    std::unordered_map<std::string_view, std::vector<Instance*>> magnetsByName_;
    struct JointCandidate {
        Instance* instance;
        // How many characters after "$J" form the master's name in this split.
        size_t masterLength;
    };
    bool jointsBuilt_ = false;
    // By the hash of the master name the candidate could belong to; checked on lookup.
    std::unordered_map<uint64_t, std::vector<JointCandidate>> jointsByHash_;
};

Instance* SubObjectScan::Find(const std::string& name) {
    if (level_.nameIndexBuilt) {
        auto it = level_.NameIndex.find(name);
        return it == level_.NameIndex.end() ? nullptr : level_.Find(it->second);
    }
    if (!firstByNameBuilt_) {
        firstByNameBuilt_ = true;
        firstByName_.reserve(level_.instances.size());
        // emplace leaves an existing key alone, so of several instances with one name the first in
        // the list is found, as in FindInstanceByName.
        for (const std::unique_ptr<Instance>& i : level_.instances) firstByName_.emplace(i->name, i.get());
    }
    auto it = firstByName_.find(name);
    return it == firstByName_.end() ? nullptr : it->second;
}

// The first call groups the listed magnets by the name they tie to. A "MasterObject" value hides a
// "SlaveObject" one, even when no instance has the name it gives. The result is null when no
// magnet ties to the name.
const std::vector<Instance*>* SubObjectScan::MagnetsOf(const std::string& name) {
    if (!magnetsBuilt_) {
        magnetsBuilt_ = true;
        for (InstanceId id : level_.MagnetList) {
            Instance* q = level_.Find(id);
            if (!q || !q->valueTable) continue;
            const ValueNode* tie = q->valueTable->FindChild("MasterObject");
            if (!tie) tie = q->valueTable->FindChild("SlaveObject");
            if (tie) magnetsByName_[tie->text].push_back(q);
        }
    }
    auto it = magnetsByName_.find(name);
    return it == magnetsByName_.end() ? nullptr : &it->second;
}

// A joint name does not show where the master's name ends: "$JA12" can be joint 12 of "A" or joint
// 2 of "A1". The first call therefore files the joint under each split that leaves a readable
// integer, keyed by the hash of the text before it, so later lookups need no walk over the
// instances.
void SubObjectScan::AddJoints(const std::string& masterName, InstanceSet& set) {
    if (!jointsBuilt_) {
        jointsBuilt_ = true;
        std::vector<bool> integerAt;
        for (const std::unique_ptr<Instance>& i : level_.instances) {
            const std::string_view name = i->name;
            if (name.substr(0, kJointPrefix.size()) != kJointPrefix) continue;
            const std::string_view rest = name.substr(kJointPrefix.size());
            // integerAt[k]: an integer can be read from rest[k] on (found from the end).
            integerAt.assign(rest.size() + 1, false);
            // The extra entry past the end stays false, so blanks at the end of a name do not
            // count as an integer.
            for (size_t k = rest.size(); k-- > 0;) {
                const char c = rest[k];
                integerAt[k] = IsDigit(c) ||
                               ((c == '+' || c == '-') && k + 1 < rest.size() && IsDigit(rest[k + 1])) ||
                               (IsSpace(c) && integerAt[k + 1]);
            }
            uint64_t h = kHashStart;
            for (size_t k = 0; k < rest.size(); ++k) {
                // Here h covers just the k characters before rest[k], so the push has to come
                // before the hash step.
                if (integerAt[k]) jointsByHash_[h].push_back({i.get(), k});
                h = HashStep(h, rest[k]);
            }
        }
    }
    auto it = jointsByHash_.find(HashOf(masterName));
    if (it == jointsByHash_.end()) return;
    for (const JointCandidate& c : it->second)
        if (c.masterLength == masterName.size() && IsJointName(c.instance->name, masterName))
            set.Add(c.instance);
}

// A found part is searched before the rest of its master's values, and a master's magnets and
// joints follow once its parts are done. set.Add refuses an instance that is already in, which
// ends cycles. The root is not put in at the start, so a cycle can add it; Update skips it for
// that reason.
void SubObjectScan::Collect(Instance& root, InstanceSet& set) {
    // Depth first like a recursion over the parts, without the recursion's depth limit.
    struct Frame {
        Instance* master;
        const std::vector<const char*>* names;
        // Where the search of this master resumes: the current pattern and the next child to test
        // against it.
        size_t name = 0;
        size_t child = 0;
    };
    std::vector<Frame> stack;
    auto enter = [&](Instance* m) {
        // An instance without values is not entered, so it gets no parts, magnets or joints of its
        // own.
        if (!m->valueTable) return;
        const ValueNode* cls = m->valueTable->FindChild("Class");
        // Only a missing "Class" child falls back to "CInstance". A class without patterns still
        // gets a frame, because its magnets and joints are added when the frame ends. The pointer
        // stays good since the pattern tables are constants.
        stack.push_back({m, &SubObjectNames(cls ? std::string_view(cls->text) : "CInstance")});
    };
    enter(&root);
    while (!stack.empty()) {
        Frame& f = stack.back();
        // Held outside the frame because it is still needed after pop_back.
        Instance* const m = f.master;
        const std::vector<std::unique_ptr<ValueNode>>& children = m->valueTable->children;
        Instance* found = nullptr;
        // Pattern order outranks value order: for a "CInstance" all "Model%d" values are tried
        // before the first "Detail%d" one.
        while (!found && f.name < f.names->size()) {
            const char* pattern = (*f.names)[f.name];
            while (f.child < children.size()) {
                const ValueNode& child = *children[f.child++];
                if (child.kind != ValueKind::String || !MatchesSubObjectName(pattern, child.name)) continue;
                Instance* x = Find(child.text);
                if (x && set.Add(x)) {
                    found = x;
                    break;
                }
            }
            if (!found) {
                ++f.name;
                f.child = 0;
            }
        }
        if (found) {
            enter(found);  // f may dangle from here on
            continue;
        }
        stack.pop_back();
        if (const std::vector<Instance*>* magnets = MagnetsOf(m->name))
            for (Instance* q : *magnets) set.Add(q);
        // The number itself is not read; an Int child of this name is enough to have the joint
        // names searched.
        const ValueNode* joints = m->valueTable->FindChild("NumJoints");
        if (joints && joints->kind == ValueKind::Int) AddJoints(m->name, set);
    }
}

// Empties the model's sub-object list by SetMaster(last, none) until it is empty. An entry
// whose model no longer follows this list's owner, or whose instance has left the level, would
// never leave that way, so it is taken off directly.
void DetachAll(LevelDatabase& level, Model& model) {
    std::vector<InstanceId>& subs = model.subInstances;
    if (subs.empty()) return;
    // SetMaster erases the first entry with an id, so the shortcut below, which pops the last, is
    // right only while the id stands in the list once.
    std::unordered_map<InstanceId, int> occurrences;
    for (InstanceId s : subs) ++occurrences[s];
    while (!subs.empty()) {
        const InstanceId lastId = subs.back();
        Instance* last = level.Find(lastId);
        if (!last) {
            subs.pop_back();
            --occurrences[lastId];
            continue;
        }
        Model* lastModel = last->model;
        Instance* old = lastModel ? level.Find(lastModel->master) : nullptr;
        if (old && old->model == &model && occurrences[lastId] == 1) {
            // Its only occurrence is the last one: what SetMaster would remove.
            subs.pop_back();
            --occurrences[lastId];
            lastModel->master = InstanceId{};
            continue;
        }
        const size_t before = subs.size();
        SetMaster(level, *last, nullptr);
        // Guarantees progress when SetMaster removed nothing. With ids [5, 7, 5], the first round
        // erases the front 5 and leaves [7, 5]; the second finds that instance without a master,
        // so the pop removes it.
        if (subs.size() >= before) subs.pop_back();
        --occurrences[lastId];
    }
}

// An instance that fails this test keeps the list it has; nothing is detached.
void SubObjectScan::Update(Instance& master) {
    if (!master.valueTable || !master.model || !IsBaseInstanceName(master.name)) return;
    InstanceSet set;
    Collect(master, set);
    // Emptied before attaching, because SetMaster returns early for a model that already follows
    // this master and would leave it at its old place in the list. Afterwards the order is the
    // order found.
    DetachAll(level_, *master.model);
    for (Instance* x : set.Items())
        if (x != &master) SetMaster(level_, *x, &master);
}

// The order within these tables is the order in which parts are searched for and attached.
const std::vector<const char*> kInstanceParts{"Model%d", "Detail%d", "DetailShadow",
                                              "Hand",    "A%d",      "ext_Model%d"};
const std::vector<const char*> kGunParts{"Barrel",    "Detail%d", "DetailShadow",
                                         "MFlashOrg", "Model%d",  "RecoilOrg"};
const std::vector<const char*> kAnimalParts{"DetailShadow", "Tail", "Body", "Head"};
const std::vector<const char*> kPlayerParts{"A%d", "Body", "Foot", "Hand", "DetailShadow"};
const std::vector<const char*> kNoParts;

}  // namespace

// Inserting into members_ first means a duplicate leaves order_ untouched.
bool InstanceSet::Add(Instance* instance) {
    if (!members_.insert(instance).second) return false;
    order_.push_back(instance);
    return true;
}

Instance* FindInstanceByName(LevelDatabase& level, std::string_view name) {
    if (level.nameIndexBuilt) {
        auto it = level.NameIndex.find(std::string(name));
        return it == level.NameIndex.end() ? nullptr : level.Find(it->second);
    }
    for (const std::unique_ptr<Instance>& i : level.instances)
        if (i->name == name) return i.get();
    return nullptr;
}

std::string InstanceClass(const Instance& instance) {
    if (!instance.valueTable) return {};
    const ValueNode* cls = instance.valueTable->FindChild("Class");
    return cls && cls->kind == ValueKind::String ? cls->text : std::string();
}

const std::vector<const char*>& SubObjectNames(std::string_view masterClass) {
    if (masterClass == "CInstance") return kInstanceParts;
    if (masterClass == "CGun") return kGunParts;
    if (masterClass == "CAnimal") return kAnimalParts;
    if (masterClass == "Player") return kPlayerParts;
    return kNoParts;
}

// Text after the integer is ignored: "Model%d" accepts "Model12" and "Model3b", but not "Model" or
// "ModelA".
bool MatchesSubObjectName(std::string_view pattern, std::string_view valueName) {
    const size_t at = pattern.find("%d");
    if (at == std::string_view::npos) return pattern == valueName;
    const std::string_view prefix = pattern.substr(0, at);
    // The prefix test must come first: substr throws when its start lies past the end, as it could
    // for a shorter name.
    return valueName.substr(0, prefix.size()) == prefix && StartsWithInteger(valueName.substr(prefix.size()));
}

bool IsJointName(std::string_view name, std::string_view masterName) {
    if (name.substr(0, kJointPrefix.size()) != kJointPrefix) return false;
    name.remove_prefix(kJointPrefix.size());
    return name.substr(0, masterName.size()) == masterName &&
           StartsWithInteger(name.substr(masterName.size()));
}

// Moves the instance's model to another master, or to none when master is null, taking the
// instance off the old master's list and adding it to the new one. It does nothing without a model
// or when the model already follows that master, so a repeated call adds no second entry.
void SetMaster(LevelDatabase& level, Instance& instance, Instance* master) {
    Model* model = instance.model;
    const InstanceId masterId = master ? master->id : InstanceId{};
    if (!model || model->master == masterId) return;
    if (Instance* old = level.Find(model->master); old && old->model) {
        std::vector<InstanceId>& list = old->model->subInstances;
        auto it = std::find(list.begin(), list.end(), instance.id);
        if (it != list.end()) list.erase(it);
    }
    model->master = masterId;
    // A master without a model has nowhere to keep a list; the link then exists on the
    // sub-object's side only.
    if (master && master->model) master->model->subInstances.push_back(instance.id);
}

void ClearSubObjectLinks(LevelDatabase& level) {
    for (const std::unique_ptr<Model>& model : level.models) {
        model->master = InstanceId{};
        model->subInstances.clear();
    }
}

// The scan lives for one call, since its tables hold views into names and values that an edit
// between calls may change.
void CollectSubObjects(LevelDatabase& level, Instance& master, InstanceSet& set) {
    SubObjectScan(level).Collect(master, set);
}

void UpdateSubObjects(LevelDatabase& level, Instance& master) {
    SubObjectScan(level).Update(master);
}

// One scan serves the whole walk, so its tables are built at most once. Masters are updated in
// list order, and a part collected by two of them ends with the later one, because SetMaster moves
// it.
void RecalculateSubObjects(Session& session, bool showStatus) {
    if (showStatus) session.status.SetText("Recalculating sub-objects...");
    SubObjectScan scan(session.level);
    for (const std::unique_ptr<Instance>& instance : session.level.instances) scan.Update(*instance);
    if (showStatus) session.status.Ready();
}

void SetupSubObjects(Session& session) {
    LevelDatabase& level = session.level;
    level.NameIndex.clear();
    level.MagnetList.clear();
    level.NameIndex.reserve(level.instances.size());
    for (const std::unique_ptr<Instance>& instance : level.instances) {
        if (InstanceClass(*instance) == "CMagnet") level.MagnetList.push_back(instance->id);
        level.NameIndex[instance->name] = instance->id;
    }
    // Must be set before the recalculation: its scan then uses this index, where the last instance
    // of a name wins, not its own table, where the first does.
    level.nameIndexBuilt = true;
    RecalculateSubObjects(session, true);
}

// The name is indexed before the refresh, which looks parts up by name. An instance with a name
// already in use takes over that entry.
void RegisterInstance(Session& session, Instance& instance) {
    session.level.NameIndex[instance.name] = instance.id;
    RefreshScriptState(session, instance);
}

void RefreshScriptState(Session& session, Instance& instance) {
    if (!instance.valueTable) return;
    LevelDatabase& level = session.level;
    const ValueNode* onTerrain = instance.valueTable->FindChild("_IsOnTerrain");
    if (onTerrain && onTerrain->kind == ValueKind::Bool)
        instance.ExcludeFromTerrain = !onTerrain->BoolValue();

    // The id is taken off whatever the class is now and added again only for a magnet, so a
    // changed class leaves no stale entry and a repeated refresh no duplicate.
    std::vector<InstanceId>& magnets = level.MagnetList;
    magnets.erase(std::remove(magnets.begin(), magnets.end(), instance.id), magnets.end());
    const bool isMagnet = InstanceClass(instance) == "CMagnet";
    // Masters find magnets through the name the magnet holds, so a changed tie can concern a
    // master other than the present one. All relations are therefore rebuilt.
    if (isMagnet) {
        magnets.push_back(instance.id);
        ClearSubObjectLinks(level);
        RecalculateSubObjects(session, false);
    }

    // Read before the link is cut, since the model forgets its master there. Updating the former
    // master at the end attaches the instance again if that master still collects it.
    Instance* formerMaster = instance.model ? level.Find(instance.model->master) : nullptr;
    SetMaster(level, instance, nullptr);
    UpdateSubObjects(level, instance);
    if (formerMaster) UpdateSubObjects(level, *formerMaster);
}

}  // namespace korvex
