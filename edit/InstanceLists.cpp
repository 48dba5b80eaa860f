#include "edit/InstanceLists.h"

#include <unordered_map>
#include <vector>

#include "level/LevelDatabase.h"

namespace korvex {

namespace {

// Where each RenderList entry stands, brought up to date with the list: entries appended to the
// list since (as the load and new copies append them) are added; a list that got shorter, or
// whose ends are not where the index has them, was changed another way and is indexed again.
void SyncRenderListSlots(LevelDatabase& level) {
    std::unordered_map<InstanceId, size_t>& slots = level.renderListSlots;
    const std::vector<InstanceId>& list = level.RenderList;
    const auto at = [&](size_t i) {
        const auto it = slots.find(list[i]);
        return it != slots.end() && it->second == i;
    };
    if (slots.size() > list.size() || (!slots.empty() && (!at(0) || !at(slots.size() - 1)))) slots.clear();
    for (size_t i = slots.size(); i < list.size(); ++i) slots[list[i]] = i;
}

// The index entry of the instance, with the index brought up to date first.
std::unordered_map<InstanceId, size_t>::iterator FindSlot(LevelDatabase& level, InstanceId instance) {
    const std::vector<InstanceId>& list = level.RenderList;
    std::unordered_map<InstanceId, size_t>& slots = level.renderListSlots;
    SyncRenderListSlots(level);
    auto it = slots.find(instance);
    if (it != slots.end() && (it->second >= list.size() || list[it->second] != instance)) {
        // The list was rearranged another way.
        slots.clear();
        SyncRenderListSlots(level);
        it = slots.find(instance);
    }
    return it;
}

}  // namespace

std::optional<size_t> RenderListSlot(LevelDatabase& level, InstanceId instance) {
    const auto it = FindSlot(level, instance);
    if (it == level.renderListSlots.end()) return std::nullopt;
    return it->second;
}

void PutBackInRenderList(LevelDatabase& level, InstanceId instance, size_t slot) {
    std::vector<InstanceId>& list = level.RenderList;
    std::unordered_map<InstanceId, size_t>& slots = level.renderListSlots;
    if (FindSlot(level, instance) != slots.end()) return;
    if (slot >= list.size()) {
        slots[instance] = list.size();
        list.push_back(instance);
        return;
    }
    list.push_back(list[slot]);
    slots[list.back()] = list.size() - 1;
    list[slot] = instance;
    slots[instance] = slot;
}

void SetInRenderList(LevelDatabase& level, InstanceId instance, bool on) {
    std::vector<InstanceId>& list = level.RenderList;
    std::unordered_map<InstanceId, size_t>& slots = level.renderListSlots;
    auto it = FindSlot(level, instance);
    if (on) {
        if (it == slots.end()) {
            slots[instance] = list.size();
            list.push_back(instance);
        }
    } else if (it != slots.end()) {
        const size_t slot = it->second;
        slots.erase(it);
        if (slot + 1 != list.size()) {
            list[slot] = list.back();
            slots[list[slot]] = slot;
        }
        list.pop_back();
    }
}

}  // namespace korvex
