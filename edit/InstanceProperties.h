#pragma once
// The "Instance Properties" editor of the primary selection: position, rotation in degrees and
// scale, applied to the whole selection as one rigid change about the primary's old position;
// and the rename behind its "Edit name" button.

#include <optional>
#include <string_view>

#include "math/Vec3.h"

namespace korvex {

struct Instance;
struct Session;
class UndoHistory;

struct PlacementValues {
    Vec3 position;
    Vec3 rotationDegrees;
    float scale = 1.0f;
};

// A number as a scanf "%f" field reads it: blanks, then a number, whatever follows; none for a
// text that does not start with one or a value that is not finite.
std::optional<float> ScanNumber(std::string_view text);
// The scale a typed value stands for: its size, and 1 for one too small to undo.
float UsableScale(float typed);

// The values the dialog shows for the instance.
PlacementValues PlacementValuesOf(const Instance& instance);

// Gives the primary instance exactly the values, and every other selected instance the same
// rigid change about the primary's old position (turned, scaled, then moved), with their
// sub-objects, recorded as one "Edit Instance Properties" action in the history (without one,
// the level is only marked modified). False, with nothing changed, after a message when a typed
// value or a result would not be a finite number.
bool ApplyInstanceProperties(Session& session, const PlacementValues& typed, UndoHistory* history = nullptr);

// The command: "No objects selected" without a selection, else the dialog, and on OK its values.
void EditInstanceProperties(Session& session, UndoHistory* history = nullptr);

// The "Edit Name" dialog for the instance: renames it on OK; a refused name is explained and
// the dialog stays open. True when renamed.
bool EditInstanceName(Session& session, Instance& instance);

}  // namespace korvex
