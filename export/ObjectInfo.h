#pragma once
// The 'B' key's console page: what the selected object is made of (its placement, its model's
// block, geometry type, counts, pivot, lighting, materials with their texture names, and how
// well the vertices are shared between the triangles). A report only; nothing is written.

namespace korvex {

struct Instance;
struct Model;
class UiServices;

// The instance's placement, then ShowModelInfo of its model. The caller clears the console.
void ShowObjectInfo(UiServices& ui, const Instance& instance);
// The model's part of the report, then the console scrolled to its top.
void ShowModelInfo(UiServices& ui, const Model& model);

}  // namespace korvex
