/*
 * Shows texts and reverts flashes, with revertTime_ as the only state: negative when nothing is
 * pending, otherwise the time after which Tick reverts.
 */
#include "ui/StatusLine.h"

#include <chrono>

#include "ui/UiServices.h"

namespace korvex {

double GetTime() {
    using clock = std::chrono::steady_clock;
    // The start is fixed on the first call, so that call returns about zero.
    static const clock::time_point start = clock::now();
    return std::chrono::duration<double>(clock::now() - start).count();
}

void StatusLine::Show(const std::string& text) {
    current_ = text;
    ui_.SetStatusText(text);
}

void StatusLine::SetText(const std::string& text) {
    Show(text);
    revertTime_ = -1;
}

void StatusLine::Flash(const std::string& text) {
    if (!text.empty()) {
        // Only the first of overlapping flashes saves the text to come back to.
        if (revertTime_ < 0) saved_ = current_.substr(0, 255);
        Show(text);
        // Each flash restarts the wait: flashes at 10.0 and 11.0 revert after 12.5.
        revertTime_ = clock_() + 1.5;
    } else if (revertTime_ >= 0) {
        Show(saved_);
        revertTime_ = -1;
    }
}

void StatusLine::Tick() {
    if (revertTime_ > 0 && clock_() > revertTime_) Flash({});
}

}  // namespace korvex
