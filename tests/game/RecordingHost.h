/*
 * Each override turns its call into one line of text, the method's name followed by any arguments,
 * and passes it to Step. Step appends the line to the public list, then throws if this was the
 * step chosen to fail.
 */
#pragma once
// A game host that writes down every step the dispatch takes, in order, and
// can be told to fail at a given step.
#include "game/GameHost.h"

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

class RecordingHost : public IGameHost {
  public:
    std::vector<std::string> steps;
    // Counts from zero; while it is empty no step fails.
    std::optional<std::size_t> failAtStep;
    std::string timeText = "10:11:12";

    void ShowVideoPanel() override { Step("ShowVideoPanel"); }
    void SetVideoPanelBounds(int l, int t, int w, int h) override {
        Step("SetVideoPanelBounds " + std::to_string(l) + "," + std::to_string(t) + "," + std::to_string(w) +
             "," + std::to_string(h));
    }
    void HideWindowWaitAndClose() override { Step("HideWindowWaitAndClose"); }
    void MinimizeApp() override { Step("MinimizeApp"); }
    void EnableTimerLog() override { Step("EnableTimerLog"); }
    void EnableTimerHistory() override { Step("EnableTimerHistory"); }
    void NavigateLog(const std::string& address) override { Step("NavigateLog " + address); }
    void NavigateHistory(const std::string& address) override { Step("NavigateHistory " + address); }
    // to_string widens the byte to an integer, so channel 65 is written as "65" and not as a
    // letter.
    void PlayVideo(std::uint8_t channel) override { Step("PlayVideo " + std::to_string(channel)); }
    void StopVideo() override { Step("StopVideo"); }
    void CallMovie(const std::string& xml) override { Step("CallMovie " + xml); }
    // Asking for the time is a step too, so it takes up an index and can fail before a text is
    // returned.
    std::string TimeText() override {
        Step("TimeText");
        return timeText;
    }

  private:
    // The step is recorded before the throw, so a failed step is the last entry. With failAtStep
    // at 0, the first call makes the size 1 and throws.
    void Step(std::string what) {
        steps.push_back(std::move(what));
        if (failAtStep && *failAtStep + 1 == steps.size())
            throw std::runtime_error("step failed: " + steps.back());
    }
};
