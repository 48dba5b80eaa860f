#include "edit/InstanceLists.h"

#include <algorithm>
#include <vector>

#include "level/LevelDatabase.h"

namespace korvex {

void SetInRenderList(LevelDatabase& level, InstanceId instance, bool on) {
    std::vector<InstanceId>& list = level.RenderList;
    const auto it = std::find(list.begin(), list.end(), instance);
    if (on) {
        if (it == list.end()) list.push_back(instance);
    } else if (it != list.end()) {
        *it = list.back();
        list.pop_back();
    }
}

}  // namespace korvex
