#pragma once
// The status line's texts: permanent ones, and flash texts that revert by themselves after
// 1.5 seconds to the text that was there before the first of them.

#include <functional>
#include <string>

namespace korvex {

class UiServices;

// Seconds since the first call (a monotonic clock).
double GetTime();

class StatusLine {
public:
    using Clock = std::function<double()>;
    explicit StatusLine(UiServices& ui, Clock clock = GetTime) : ui_(ui), clock_(std::move(clock)) {}

    // Sets the text and cancels a pending revert.
    void SetText(const std::string& text);
    void Ready() { SetText("Ready"); }
    // A non-empty text is shown until 1.5 s after the last flash; an empty one reverts now.
    void Flash(const std::string& text);
    // Called on every idle pass: reverts an expired flash.
    void Tick();

    const std::string& Text() const { return current_; }
    bool FlashPending() const { return revertTime_ >= 0; }

private:
    void Show(const std::string& text);

    UiServices& ui_;
    Clock clock_;
    std::string current_ = "Ready";
    std::string saved_;
    double revertTime_ = -1;
};

}  // namespace korvex
