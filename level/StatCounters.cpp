/*
 * Keeps pointers to the counter members in one list, so the text dump walks the list in
 * registration order while the resets clear chosen members directly.
 */
#include "level/StatCounters.h"

#include "ui/Log.h"

namespace korvex {

StatCounters::StatCounters() {
    RegisterCounter(gVisibleVerts);
    RegisterCounter(gVisibleTris);
    RegisterCounter(gRawRGBTexMem);
    RegisterCounter(gRawRGBATexMem);
    RegisterCounter(gNeighbourTriTex);
    RegisterCounter(gTex256);
    RegisterCounter(gTexOther);
    RegisterCounter(gVisibleDisplayLists);
    RegisterCounter(gTotalTris);
}

void StatCounters::RegisterCounter(StatCounter& counter) {
    counter.value = 0;
    list_.push_back(&counter);
}

void StatCounters::ResetFrame() {
    gVisibleVerts.value = 0;
    gVisibleTris.value = 0;
    gVisibleDisplayLists.value = 0;
    gNeighbourTriTex.value = 0;
}

// Clears part of what ResetFrame clears; the texture counters other than gNeighbourTriTex, and
// gTotalTris, are left alone by both resets.
void StatCounters::ResetBeforeLoad() {
    gVisibleTris.value = 0;
    gNeighbourTriTex.value = 0;
}

std::string StatCounters::FormatCounters() const {
    std::string text;
    for (const StatCounter* c : list_) text += FormatText("\n%s: %d", c->name, c->value);
    return text;
}

void StatCounters::WriteCounters() const {
    DebugWrite(FormatCounters());
}

}  // namespace korvex
