#pragma once
// The viewer's shared switches and the selection: plain state, toggled by the commands and read
// by the renderer. One of each lives in the Session.

#include <cstdint>
#include <set>
#include <utility>
#include <vector>

#include "level/Scene.h"

namespace korvex {

// Visibility categories of instances (Instance::category), also the bits of VisibilityMask.
namespace category {
constexpr int kNormal = 0x1;
constexpr int kDollar = 0x4;
constexpr int kClass = 0x8;
constexpr int kInvisible = 0x10;
constexpr int kOcclusion = 0x20;
constexpr int kTerrain = 0x100;
constexpr int kOther = 0x8000;

// The word the level tables give a category ("unknown" for a value that is none of them;
// occluders are named by their model, not by this word).
inline const char* Word(int category) {
    switch (category) {
        case kNormal:
            return "normal";
        case kDollar:
            return "dollar";
        case kClass:
            return "class";
        case kInvisible:
            return "invisible";
        case kTerrain:
            return "terrain";
        case kOther:
            return "other";
        default:
            return "unknown";
    }
}
}  // namespace category

struct RenderFlags {
    // Kept in the settings ("Options").
    bool Fog = true;
    bool TerrainShadows = true;
    bool ObjectShadows = false;
    bool DrawTerrainInsts = false;
    bool DisplayFPS = false;
    bool DisplayLocation = true;
    bool AlternatePickingHack = false;
    float SelectionColor[3] = {1.0f, 128.0f / 255.0f, 192.0f / 255.0f};

    bool Lighting = true;
    bool ShowPositions = false;
    bool HighlightSelection = true;
    bool ZBufferSelection = true;
    bool ConstrainToTerrain = false;
    bool RotateLocal = true;
    bool AutoMoveSubobjects = true;
    bool NonVisibleWireframe = false;
    int VisibilityMask = category::kNormal;
    bool FreezeUpdate = false;
    bool DrawOutline = false;
    int BumpMode = 0;  // 0 none, 1 normal map, 2 bump, 3 combined

    bool HelpVisible = true;
    int HelpPage = 1;

    bool WalkingMode = false;
    bool MouseLook = false;
    bool FreezeFrustum = false;
    bool PickingPass = false;
};

// Camera positions the user marked, each with the view it had (pitch, then yaw, in degrees), in
// the order they were set; memory only, emptied at level close.
struct Bookmarks {
    std::vector<Vec3> positions;
    std::vector<std::pair<float, float>> views;
    int32_t CurrentBookmark = 0;  // the one last reached or set

    bool HasBookmarks() const { return !positions.empty(); }
    void Clear() {
        CurrentBookmark = 0;
        positions.clear();
        views.clear();
    }
};

// The selected instances (in id order, which is the order they joined the level) and the one
// whose details are shown. Ids of instances that have left the level find nothing.
struct Selection {
    std::set<InstanceId> SelectionSet;
    InstanceId PrimarySelection;
    int PickedFace = -1;  // face of the primary's model under the last click; -1: none
    // The previous primary selections the console's jumps come back to.
    std::vector<InstanceId> SelectionHistory;
    // What the console shows for a single selected instance: 'V' its script values, 'B' its
    // object and model information.
    char InfoKey = 'V';

    void Clear() {
        SelectionSet.clear();
        PrimarySelection = InstanceId{};
        PickedFace = -1;
    }
};

}  // namespace korvex
