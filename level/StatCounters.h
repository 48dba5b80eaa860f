#pragma once
// The developer's cost counters (triangles drawn, texels decoded, ...). One StatCounters object
// lives for the whole run; whoever updates counters is handed it. Counters are updated
// directly (value += n) from the GUI thread only.

#include <cstddef>
#include <string>
#include <vector>

namespace korvex {

struct StatCounter {
    const char* name;  // static text
    int value = 0;
};

class StatCounters {
public:
    StatCounters();
    // The list points at the members, so the object stays where it was made.
    StatCounters(const StatCounters&) = delete;
    StatCounters& operator=(const StatCounters&) = delete;

    StatCounter gVisibleVerts{"gVisibleVerts"};
    StatCounter gVisibleTris{"gVisibleTris"};
    StatCounter gRawRGBTexMem{"gRawRGBTexMem"};
    StatCounter gRawRGBATexMem{"gRawRGBATexMem"};
    StatCounter gNeighbourTriTex{"gNeighbourTriTex"};
    StatCounter gTex256{"gTex256"};
    StatCounter gTexOther{"gTexOther"};
    StatCounter gVisibleDisplayLists{"gVisibleDisplayLists"};
    StatCounter gTotalTris{"gTotalTris"};

    // In registration order.
    size_t Size() const { return list_.size(); }
    const StatCounter& At(size_t i) const { return *list_[i]; }
    StatCounter& At(size_t i) { return *list_[i]; }

    // The per-frame counters, cleared before each scene pass.
    void ResetFrame();
    // The counters a level load starts afresh.
    void ResetBeforeLoad();

    // "\n%s: %d" for every counter, in list order, joined.
    std::string FormatCounters() const;
    // FormatCounters to the developer trace.
    void WriteCounters() const;

private:
    void RegisterCounter(StatCounter& counter);

    std::vector<StatCounter*> list_;
};

}  // namespace korvex
