#pragma once
// The "Instance Properties" editor of the primary selection: position, rotation in degrees and
// scale, applied to the whole selection as one rigid change about the primary's old position.

#include <optional>
#include <string_view>

#include "edit/EditResult.h"
#include "math/Vec3.h"

namespace korvex {

struct Instance;
struct Session;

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

// The refusal of the properties without a selection.
inline constexpr const char* kNoObjectsSelected = "No objects selected";

// Gives the primary instance exactly the values, and every other selected instance the same
// rigid change about the primary's old position (turned, scaled, then moved), with their
// sub-objects, as one "Edit Instance Properties" action. Refused, with nothing changed, without
// a selection or when a typed value or a result would not be a finite number.
EditResult ApplyInstanceProperties(Session& session, const PlacementValues& typed);

}  // namespace korvex
