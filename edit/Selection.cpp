/*
 * Turns clicks, drag rectangles and names into a set of selected instances with one primary among
 * them, and reports the result in the console. Point and rectangle picks both yield a list of ids,
 * which SelectionClick may widen to a family of names before it toggles them into the set or
 * replaces the set with them. Changes to the selection pass through ShowSelectionInfo, which
 * repairs a primary that has dropped out of the set. Instances are remembered by id and looked up
 * in the level, since an id can outlive its instance. The jumps add camera moves and a history of
 * earlier primaries.
 */
#include "edit/Selection.h"

#include <algorithm>
#include <cmath>

#include "edit/ValueText.h"
#include "export/ObjectInfo.h"
#include "level/Camera.h"
#include "level/LevelDatabase.h"
#include "level/SubObjects.h"
#include "math/Angles.h"
#include "math/Mat3.h"
#include "ui/Log.h"

namespace korvex {

namespace {

constexpr size_t kSummaryNames = 50;
constexpr size_t kMaxNameLength = 259;
constexpr float kAlternateAhead = 0.5f;
constexpr float kAlternateStart = 1e10f;

// The view volume of a screen rectangle: four side planes and the near plane through the eye,
// and the object far radius around it.
class RectangleVolume {
public:
    RectangleVolume(const Viewer& viewer, int x1, int y1, int x2, int y2, ViewSize view)
        : eye_(viewer.ViewerPosition) {
        // At least 1, so that an empty client area cannot cause a division by zero below.
        const float w = static_cast<float>(std::max(view.width, 1));
        const float h = static_cast<float>(std::max(view.height, 1));
        const float aspect = w / h;
        const float tv = TanDeg(kFieldOfViewY * 0.5f);
        // Clamped as the view's own side planes are, for windows much wider than high.
        const float th = TanDeg(std::min(aspect * kFieldOfViewY * 0.5f, 89.0f));
        // Pixels become -1 to 1 across and up the view, with y flipped: in an 800 by 600 view x =
        // 600 gives 0.5, and y = 150 gives (600 - 150) / 600 * 2 - 1 = 0.5.
        const float u1 = static_cast<float>(x1) / w * 2.0f - 1.0f;
        const float u2 = static_cast<float>(x2) / w * 2.0f - 1.0f;
        const float w1 = (h - static_cast<float>(y1)) / h * 2.0f - 1.0f;
        const float w2 = (h - static_cast<float>(y2)) / h * 2.0f - 1.0f;
        // In camera space x runs right, y ahead and z up, and the normals point out of the volume.
        // The first plane rejects a point with x < min(u1, u2) * th * y, the second one with x >
        // max(u1, u2) * th * y, and the next two do the same for z. Taking min and max lets the
        // drag join any two opposite corners. The last plane rejects what lies behind the eye.
        const Vec3 cameraNormals[5] = {{-1.0f, std::min(u1, u2) * th, 0.0f},
                                       {1.0f, -std::max(u1, u2) * th, 0.0f},
                                       {0.0f, std::min(w1, w2) * tv, -1.0f},
                                       {0.0f, -std::max(w1, w2) * tv, 1.0f},
                                       {0.0f, -1.0f, 0.0f}};
        for (int i = 0; i < 5; ++i) {
            Vec3 n = RotateByView(viewer, cameraNormals[i]);
            Normalize(n);
            // This offset makes the plane pass through the eye, so the side planes form a pyramid
            // with its tip at the camera.
            planes_[i] = {n, -Dot(n, eye_)};
        }
    }

    bool Contains(const Vec3& p) const {
        if (Distance(eye_, p) > kObjectFarRadius) return false;
        for (const Plane& plane : planes_)
            if (Dot(plane.normal, p) + plane.d > 0.0f) return false;
        return true;
    }

private:
    Plane planes_[5];
    Vec3 eye_;
};

// Tests the placed vertices one by one and stops at the first one outside. Without a model or
// vertices the answer is true and the position is not looked at, so a caller that needs the
// instance ahead of the camera must test that itself, as PickObjectAlternate does.
bool EntirelyInside(const RectangleVolume& volume, const Instance& instance) {
    if (!instance.model) return true;
    Mat3 m = QuatToMat3(instance.rotation);
    // Rotation and scale are both in the matrix and the position is added last, so vertices turn
    // and grow about the model's origin.
    Mat3ScaleAll(m, instance.scale);
    for (const Vertex& vertex : instance.model->vertices) {
        Vec3 p = vertex.position;
        Mat3Transform(m, p);
        if (!volume.Contains(p + instance.position)) return false;
    }
    return true;
}

bool IsDecimalDigit(char c) {
    return c >= '0' && c <= '9';
}

// The caller has already cleared the console, so with any other InfoKey it stays blank.
void ShowPage(Session& session, const Instance& instance) {
    if (session.selection.InfoKey == 'V') ShowValueTable(session.ui, instance);
    if (session.selection.InfoKey == 'B') ShowObjectInfo(session.ui, instance);
}

InstanceId FirstOf(const Selection& selection) {
    return selection.SelectionSet.empty() ? InstanceId{} : *selection.SelectionSet.begin();
}

}  // namespace

void SelectOnly(Session& session, InstanceId instance) {
    Selection& selection = session.selection;
    selection.PrimarySelection = instance;
    selection.SelectionSet.clear();
    selection.PickedFace = -1;
    // A null id must stay out of the set, or the summary would count one instance instead of
    // showing "No selection".
    if (instance) selection.SelectionSet.insert(instance);
    ShowSelectionInfo(session);
}

void SelectInstance(Session& session, InstanceId instance) {
    SelectOnly(session, instance);
}

void AddToSelection(Session& session, InstanceId instance, bool makePrimary) {
    Selection& selection = session.selection;
    if (makePrimary || !selection.PrimarySelection) selection.PrimarySelection = instance;
    selection.SelectionSet.insert(instance);
    ShowSelectionInfo(session);
}

void ShowSelectionInfo(Session& session) {
    Selection& selection = session.selection;
    // The repair comes before the console test because the selection must be consistent even while
    // the console is closed. The picked face belonged to the old primary's model, so it is dropped
    // too. With an empty set the primary is left alone; callers that empty the set clear it
    // themselves.
    if (!selection.SelectionSet.empty() && !selection.SelectionSet.count(selection.PrimarySelection)) {
        selection.PrimarySelection = FirstOf(selection);
        selection.PickedFace = -1;
    }
    UiServices& ui = session.ui;
    if (!ui.ConsoleIsOpen()) return;
    const LevelDatabase& level = session.level;
    const size_t count = selection.SelectionSet.size();
    ui.ConsoleClear();
    if (count == 1) {
        if (const Instance* only = level.Find(FirstOf(selection))) ShowPage(session, *only);
        return;
    }
    if (count == 0) {
        ConsolePrint(ui, "No selection");
        return;
    }
    std::string text = FormatText("Selected %d instances:\n", static_cast<int>(count));
    size_t shown = 0;
    for (InstanceId id : selection.SelectionSet) {
        if (shown == kSummaryNames) break;
        ++shown;
        const Instance* instance = level.Find(id);
        text += "\n\"";
        if (instance) text += instance->name;
        text += "\" instance of \"";
        if (instance && instance->model) text += instance->model->name;
        text += "\"";
    }
    // With 53 selected, the loop above lists 50 names and this line adds "+ 3 others".
    if (count > kSummaryNames) text += FormatText("\n + %d others", static_cast<int>(count - kSummaryNames));
    ConsolePrint(ui, text);
    ui.ConsoleScrollTop();
}

std::vector<InstanceId> PickRectangle(const Session& session, int x1, int y1, int x2, int y2, ViewSize view) {
    const RectangleVolume volume(session.viewer, x1, y1, x2, y2, view);
    const LevelDatabase& level = session.level;
    std::vector<InstanceId> inside;
    for (InstanceId id : level.RenderList) {
        const Instance* instance = level.Find(id);
        if (!instance || (session.flags.VisibilityMask & instance->category) == 0) continue;
        if (EntirelyInside(volume, *instance)) inside.push_back(id);
    }
    return inside;
}

std::optional<PickHit> PickObjectAlternate(const Session& session, int x, int y, ViewSize view) {
    // The rectangle spans one pixel, because a rectangle of no width would leave its side planes
    // no room between them.
    const std::vector<InstanceId> candidates = PickRectangle(session, x - 1, y - 1, x, y, view);
    const Viewer& viewer = session.viewer;
    const Vec3 forward = ViewerBasis(viewer).forward;
    float best = kAlternateStart;
    std::optional<PickHit> hit;
    for (InstanceId id : candidates) {
        const Instance* instance = session.level.Find(id);
        if (!instance) continue;
        const Vec3 v = instance->position - viewer.ViewerPosition;
        // Distance to the near side of the bounding sphere: a centre 10 away with radius 4 gives 6
        // and beats one 8 away with radius 1, which gives 7. It is negative when the camera is
        // inside the sphere. On a tie the earlier candidate stays.
        const float e = Length(v) - instance->sphere.radius;
        if (Dot(v, forward) > kAlternateAhead && e < best) {
            best = e;
            hit = PickHit{id, 0};
        }
    }
    return hit;
}

// For Tree12-05 the prefix is Tree12 and the suffix -05; Alt shortens the prefix to Tree, and
// Shift empties the suffix. Matches are appended, so a caller that wants only the family must pass
// an empty list.
void SelectByBaseName(const LevelDatabase& level, std::vector<InstanceId>& list, const Instance& instance,
                      bool shift, bool alt) {
    const std::string s = instance.name.substr(0, kMaxNameLength);
    const size_t dash = s.rfind('-');
    size_t q = dash == std::string::npos ? s.size() : dash;
    // Cut off before Alt moves q, so the digits Alt drops from the prefix do not end up in the
    // suffix.
    const std::string suffix = shift ? std::string() : s.substr(q);
    if (alt)
        while (q > 1 && IsDecimalDigit(s[q - 1])) --q;
    // An empty name, or one whose only "-" comes first, has no prefix; an empty prefix would match
    // every name, so nothing is added.
    if (q == 0) return;
    const std::string prefix = s.substr(0, q);
    for (const auto& other : level.instances) {
        const std::string& name = other->name;
        if (name.size() < prefix.size() || name.compare(0, prefix.size(), prefix) != 0) continue;
        // Prefix and suffix are tested separately and may overlap: for a clicked a-05-05 the name
        // a-05 matches too.
        if (name.size() < suffix.size() ||
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
            continue;
        list.push_back(other->id);
    }
}

void SelectionClick(Session& session, const ClickKeys& keys, const DragRect& drag, int x, int y,
                    ViewSize view, const PointPicker& pick) {
    std::vector<InstanceId> hits;
    int face = 0;
    // The release point is the second corner, not the drag's current point. A press and release on
    // the same pixel counts as a point pick even while the drag is active.
    if (drag.active && (drag.startX != x || drag.startY != y)) {
        hits = PickRectangle(session, drag.startX, drag.startY, x, y, view);
    } else {
        std::optional<PickHit> hit;
        if (session.flags.AlternatePickingHack)
            hit = PickObjectAlternate(session, x, y, view);
        else if (pick)
            hit = pick(x, y);
        if (hit && session.level.Find(hit->instance)) {
            hits.push_back(hit->instance);
            face = hit->face;
        }
    }
    // This also holds for a rectangle that caught exactly one instance; two or more hits are not
    // widened. The clicked instance is looked up before the list is cleared, since its id is in
    // that list.
    if ((keys.alt || keys.shift) && hits.size() == 1) {
        const Instance* clicked = session.level.Find(hits[0]);
        hits.clear();
        if (clicked) SelectByBaseName(session.level, hits, *clicked, keys.shift, keys.alt);
    }

    Selection& selection = session.selection;
    if (keys.ctrl) {
        for (InstanceId id : hits) {
            // An erase count of 0 means the id was not selected, so it is added and becomes
            // primary; of several added hits the last one ends up primary. If the old primary was
            // toggled out, ShowSelectionInfo chooses another.
            if (selection.SelectionSet.erase(id) == 0) {
                selection.SelectionSet.insert(id);
                selection.PrimarySelection = id;
            }
        }
        // ShowSelectionInfo does not repair the primary of an empty set, so it is cleared here.
        if (selection.SelectionSet.empty()) selection.PrimarySelection = InstanceId{};
    } else {
        if (!hits.empty()) {
            // After widening, the front is the first family member in level order, which need not
            // be the clicked instance.
            selection.PrimarySelection = hits.front();
            selection.PickedFace = face;
        } else {
            selection.PrimarySelection = InstanceId{};
        }
        selection.SelectionSet.clear();
        selection.SelectionSet.insert(hits.begin(), hits.end());
    }
    ShowSelectionInfo(session);
}

void CenterOnSelection(Session& session, bool primaryOnly) {
    const Selection& selection = session.selection;
    const LevelDatabase& level = session.level;
    if (selection.SelectionSet.empty()) return;
    Viewer& viewer = session.viewer;
    const Vec3 forward = ViewerBasis(viewer).forward;
    if (primaryOnly) {
        const Instance* primary = level.Find(selection.PrimarySelection);
        if (!primary) return;
        // A radius of 2 puts the camera 6 behind the centre; the lower bound keeps very small
        // objects beyond the near plane.
        const float distance = std::max(3.0f * primary->sphere.radius, 2.0f * kNearPlane);
        viewer.ViewerPosition = primary->position - forward * distance;
        return;
    }
    std::vector<const Instance*> selected;
    for (InstanceId id : selection.SelectionSet)
        if (const Instance* instance = level.Find(id)) selected.push_back(instance);
    if (selected.empty()) return;
    Vec3 centre;
    for (const Instance* instance : selected) centre += instance->position;
    // The mean of the positions, not the middle of their bounds; the empty test above guards the
    // division.
    centre = centre * (1.0f / static_cast<float>(selected.size()));
    float extent = 0.0f;
    // Two instances 10 apart with radius 1 give an extent of 5 + 1 = 6, so the camera stands 12
    // back.
    for (const Instance* instance : selected)
        extent = std::max(extent, Distance(centre, instance->position) + instance->sphere.radius);
    viewer.ViewerPosition = centre - forward * (2.0f * extent);
}

EditResult JumpToObject(Session& session, const std::string& name) {
    const Instance* found = nullptr;
    for (const auto& instance : session.level.instances) {
        if (instance->name == name) {
            found = instance.get();
            break;
        }
    }
    if (!found) return EditResult::Refuse("Object not found");
    Selection& selection = session.selection;
    // Must come before SelectInstance, which overwrites the primary. A refused jump has returned
    // by now and leaves history and selection as they were.
    if (selection.PrimarySelection) selection.SelectionHistory.push_back(selection.PrimarySelection);
    SelectInstance(session, found->id);
    CenterOnSelection(session, true);
    return EditResult::Done();
}

void JumpToPrevious(Session& session) {
    std::vector<InstanceId>& history = session.selection.SelectionHistory;
    while (!history.empty() && !session.level.Find(history.back())) history.pop_back();
    if (history.empty()) return;
    // SelectInstance records nothing in the history, so repeated calls walk further back instead
    // of switching between two objects.
    const InstanceId previous = history.back();
    SelectInstance(session, previous);
    history.pop_back();
    CenterOnSelection(session, true);
}

EditResult SelectSubobjects(Session& session) {
    Selection& selection = session.selection;
    const Instance* only =
        selection.SelectionSet.size() == 1 ? session.level.Find(*selection.SelectionSet.begin()) : nullptr;
    if (!only) return EditResult::Refuse("Please select a single object.");
    const Instance* base = only->model ? FindInstanceByName(session.level, only->model->name) : nullptr;
    if (!base) return EditResult::Refuse("ERROR: could not find base instance.");
    // Both refusals come before this, so a refused call keeps the old selection.
    selection.Clear();
    if (base->valueTable && base->model)
        for (InstanceId sub : base->model->subInstances)
            if (session.level.Find(sub)) selection.SelectionSet.insert(sub);
    selection.SelectionSet.insert(base->id);
    selection.PrimarySelection = base->id;
    ShowSelectionInfo(session);
    return EditResult::Done();
}

}  // namespace korvex
