/*
 * Answers which number is the highest after a given name prefix, from a table that is built on the
 * first question and then adjusted by one name per edit. The stored instance count shows whether
 * an addition or removal went unreported, which makes the next question rebuild the table. A
 * rename leaves that count unchanged, so it has to be reported through Renamed.
 */
#include "level/NameNumbers.h"

#include <cctype>

#include "level/LevelDatabase.h"

namespace korvex {

long long LeadingInteger(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    long long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        // Tested before the multiplication, so value stays near 10^16 at most and cannot overflow.
        if (value > 1000000000000000LL) break;  // further digits cannot matter for a name
        value = value * 10 + (text[i] - '0');
    }
    return negative ? -value : value;
}

std::optional<long long> NameNumbers::Highest(const LevelDatabase& level, std::string_view prefix) const {
    if (!built_ || counted_ != level.instances.size()) {
        numbers_.clear();
        for (const auto& instance : level.instances) Count(instance->name, 1);
        counted_ = level.instances.size();
        built_ = true;
    }
    const auto it = numbers_.find(std::string(prefix));
    if (it == numbers_.end() || it->second.empty()) return std::nullopt;
    return it->second.rbegin()->first;
}

void NameNumbers::Added(const LevelDatabase& level, std::string_view name) {
    if (!built_) return;
    // The instance must already be in the list, which is then one longer than the table's count;
    // any other difference marks the table for rebuilding.
    if (level.instances.size() != counted_ + 1) {
        built_ = false;
        return;
    }
    Count(name, 1);
    ++counted_;
}

void NameNumbers::Removed(const LevelDatabase& level, std::string_view name) {
    if (!built_) return;
    if (level.instances.size() != counted_) {
        built_ = false;
        return;
    }
    Count(name, -1);
    --counted_;
}

void NameNumbers::Renamed(std::string_view from, std::string_view to) {
    if (!built_) return;
    Count(from, -1);
    Count(to, 1);
}

void NameNumbers::Reset() {
    numbers_.clear();
    counted_ = 0;
    built_ = false;
}

void NameNumbers::Count(std::string_view name, int step) const {
    // Each dash gives an entry: "lamp-2-7" counts 2 under "lamp" and 7 under "lamp-2".
    for (size_t dash = name.find('-'); dash != std::string_view::npos; dash = name.find('-', dash + 1)) {
        const long long number = LeadingInteger(name.substr(dash + 1));
        if (step > 0) {
            ++numbers_[std::string(name.substr(0, dash))][number];
            continue;
        }
        const auto prefix = numbers_.find(std::string(name.substr(0, dash)));
        if (prefix == numbers_.end()) continue;
        const auto it = prefix->second.find(number);
        if (it == prefix->second.end()) continue;
        // Numbers are dropped when their last name goes, since Highest takes the largest key
        // without looking at its count.
        if (--it->second == 0) prefix->second.erase(it);
        if (prefix->second.empty()) numbers_.erase(prefix);
    }
}

}  // namespace korvex
