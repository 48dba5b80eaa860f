#pragma once
// The numbers in the level's instance names, by prefix, so that a copy's number comes without a
// pass over every instance: for each prefix of a name up to one of its dashes, the number that
// follows that dash (read as "%d" reads it), counted over the level's instances.

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace korvex {

struct LevelDatabase;

// A decimal integer read from the start of text as "%d" reads one; 0 when there is none.
long long LeadingInteger(std::string_view text);

// Built from the instances when first asked; the edits that add, remove or rename an instance
// keep it in step. When the instance count says an instance came or went another way, it is
// built again at the next question.
class NameNumbers {
public:
    // The highest number after "prefix-" in the level's names; none when no name has one.
    std::optional<long long> Highest(const LevelDatabase& level, std::string_view prefix) const;
    // After the instance of that name joined the level's instances.
    void Added(const LevelDatabase& level, std::string_view name);
    // Before the instance of that name leaves them.
    void Removed(const LevelDatabase& level, std::string_view name);
    void Renamed(std::string_view from, std::string_view to);
    void Reset();

private:
    void Count(std::string_view name, int step) const;

    // prefix: number: how many names have it
    mutable std::unordered_map<std::string, std::map<long long, size_t>> numbers_;
    mutable size_t counted_ = 0;  // instances in numbers_
    mutable bool built_ = false;
};

}  // namespace korvex
