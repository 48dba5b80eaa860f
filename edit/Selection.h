#pragma once
// The selection: the three ways of picking objects (a point, a rectangle, a family of names),
// the click logic, the console's selection summary, and the console's jumps. Picking a point
// needs GL's selection buffer; the caller hands in a PointPicker (the renderer's). Everything
// else is plain computation over the session's level, camera and selection.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "edit/EditResult.h"
#include "level/Scene.h"

namespace korvex {

struct LevelDatabase;
struct Session;

// What a point pick found: the instance and the face of its model under the point.
struct PickHit {
    InstanceId instance;
    int face = 0;
};
// Picks the window pixel (x, y), y counted downward from the top.
using PointPicker = std::function<std::optional<PickHit>(int x, int y)>;

// The client area's size in pixels (the pick rectangle's planes follow its aspect).
struct ViewSize {
    int width = 800;
    int height = 600;
};

// The modifier keys of a click, as its button message gives them.
struct ClickKeys {
    bool ctrl = false;
    bool shift = false;
    bool alt = false;
};

// The rubber band of a left-button drag, in window pixels (y downward).
struct DragRect {
    int startX = 0, startY = 0, currentX = 0, currentY = 0;
    bool active = false;
};

// PrimarySelection := the instance (or none), the set holds only it, PickedFace := -1, and the
// console's summary follows.
void SelectOnly(Session& session, InstanceId instance);
// A user's choice of one instance (the edit controller has closed the running transform).
void SelectInstance(Session& session, InstanceId instance);
void AddToSelection(Session& session, InstanceId instance, bool makePrimary);

// Repairs the primary selection (the set's first instance when the primary is not in the set)
// and writes the summary into the console when the console is open; never opens it.
void ShowSelectionInfo(Session& session);

// The instances of the RenderList, in list order and of a visible category, that lie entirely
// inside the view volume of the screen rectangle (any two corners; y downward) and within the
// object far radius. An instance whose model has no vertices counts as inside.
std::vector<InstanceId> PickRectangle(const Session& session, int x1, int y1, int x2, int y2, ViewSize view);

// The point pick for drivers whose selection mode fails: of the instances PickRectangle finds in
// the pixel's rectangle, the one ahead of the camera whose sphere comes nearest; face 0.
std::optional<PickHit> PickObjectAlternate(const Session& session, int x, int y, ViewSize view);

// Appends to list every instance, in list order, whose name starts with the clicked instance's
// name up to its last "-" (the whole name without one) and ends with what follows it. Shift
// drops the ending; Alt also drops the digits before the "-", as long as one character stays.
void SelectByBaseName(const LevelDatabase& level, std::vector<InstanceId>& list, const Instance& instance,
                      bool shift, bool alt);

// The left-button release outside flying mode at (x, y): a rectangle when the drag moved, else a
// point (PickObjectAlternate with "Alternate selection" on, otherwise pick); Shift or Alt widen
// a single hit to its family of names; Ctrl toggles the hits in and out of the selection, a
// click without Ctrl replaces it (a click on nothing clears it).
void SelectionClick(Session& session, const ClickKeys& keys, const DragRect& drag, int x, int y,
                    ViewSize view, const PointPicker& pick);

// Moves the camera (not its angles) to look at the primary instance from three of its radii
// (at least 0.2), or at the whole selection from twice its extent. Nothing without a selection.
void CenterOnSelection(Session& session, bool primaryOnly);

// "Select subobjects": the single selected instance's base instance (named like its model) with
// its sub-objects, the base primary. Refused for another selection size or when there is no
// base instance.
EditResult SelectSubobjects(Session& session);

// The console's "Jump to object": selects the first instance of that exact name, remembers the
// previous primary for JumpToPrevious and centres the camera on it. Refused ("Object not
// found") when no instance has the name.
EditResult JumpToObject(Session& session, const std::string& name);
// Back to the newest remembered primary selection that is still in the level (instances deleted
// since are skipped and forgotten).
void JumpToPrevious(Session& session);

}  // namespace korvex
