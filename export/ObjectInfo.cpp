/*
 * Prints a console report about one placed instance and the model it uses. ShowObjectInfo writes
 * the placement and the model's identity, then hands over to ShowModelInfo, which needs only a
 * model and ends by measuring vertex sharing. Each piece of text starts with its own newline
 * instead of ending with one, so the lighting values can continue the line already begun. Both
 * ways through scroll the console to its top last.
 */
#include "export/ObjectInfo.h"

#include <vector>

#include "level/Scene.h"
#include "math/Quat.h"
#include "ui/Log.h"
#include "ui/UiServices.h"

namespace korvex {

namespace {

// Whole per cent of part in total, truncated; 0 for an empty total.
unsigned Percent(size_t part, size_t total) {
    // The product comes before the division so the fraction is not lost: 2 of 3 gives 200 / 3 =
    // 66.
    return total == 0 ? 0u : static_cast<unsigned>(part * 100u / total);
}

}  // namespace

void ShowObjectInfo(UiServices& ui, const Instance& instance) {
    ConsolePrint(ui, FormatText("\nInstance: %5d \"%s\"", instance.regionIndex, instance.name.c_str()));
    ConsolePrint(ui, FormatText("\n  position: <%.1f, %.1f, %.1f>", instance.position.x, instance.position.y,
                                instance.position.z));
    const Vec3 euler = QuatToEuler(instance.rotation);
    ConsolePrint(ui, FormatText("\n  rotation: <%.2f, %.2f, %.2f>", euler.x, euler.y, euler.z));
    ConsolePrint(ui, FormatText("\n  scale:    %.2f", instance.scale));
    // Without a model ShowModelInfo is not reached, so the closing scroll has to be done here.
    if (!instance.model) {
        ui.ConsoleScrollTop();
        return;
    }
    const Model& model = *instance.model;
    // Only the low 24 bits of the handle are printed; the mask drops the top byte.
    ConsolePrint(ui, FormatText("\n\nModel: %5d \"%s\"", static_cast<int>(model.handle & 0xFFFFFFu),
                                model.name.c_str()));
    ShowModelInfo(ui, model);
}

void ShowModelInfo(UiServices& ui, const Model& model) {
    const size_t v = model.vertices.size();
    ConsolePrint(ui, FormatText("\nSource geometry type: %d", model.geometryType));
    ConsolePrint(ui, FormatText("\n%zu Vertices, %zu Faces, %zu Materials", v, model.faces.size(),
                                model.materials.size()));
    ConsolePrint(ui, FormatText("\nPivot Offset: %.2f %.2f %.2f", model.pivotOffset.x, model.pivotOffset.y,
                                model.pivotOffset.z));
    ConsolePrint(ui, "\n\nMaterials:");
    ConsolePrint(ui, "\nLighting");
    for (int value : model.lighting) ConsolePrint(ui, FormatText(" %d", value));
    for (size_t k = 0; k < model.materials.size(); ++k) {
        const Material& m = model.materials[k];
        if (m.hasTexture)
            ConsolePrint(ui, FormatText("\n%3zu: pid texture %d '%s'    '%s'    '%s", k, m.pidIndex,
                                        m.textureName.c_str(), m.opacityName.c_str(), m.bumpName.c_str()));
        else
            ConsolePrint(ui, FormatText("\n%3zu: no texture", k));
    }
    ConsolePrint(ui, "\n\nFaces:");
    ConsolePrint(ui, "\n<not shown>");
    ConsolePrint(ui, "\n\nVerts:");
    ConsolePrint(ui, "\n<not shown>");

    // One pass over the corners gives the same counts as comparing every vertex with every corner.
    std::vector<uint8_t> uses(v, 0);  // 0, 1, or 2 for "two or more"
    // Indices outside the vertex list are skipped, and counting stops at 2 so a byte cannot wrap.
    // Triangles 0 1 2 and 0 2 3 over four vertices give uses 2, 1, 2, 1: 100% used, 50% reused.
    for (const Face& face : model.faces)
        for (uint32_t index : face.v)
            if (index < v && uses[index] < 2) ++uses[index];
    size_t used = 0, reused = 0;
    for (uint8_t n : uses) {
        used += n >= 1;
        reused += n >= 2;
    }
    ConsolePrint(ui, FormatText("\nVerts used:   %u%%", Percent(used, v)));
    ConsolePrint(ui, FormatText("\nVerts reused: %u%%", Percent(reused, v)));
    ui.ConsoleScrollTop();
}

}  // namespace korvex
