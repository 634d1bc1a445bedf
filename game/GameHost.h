#pragma once
// What the command dispatch needs of the game window: its components' effects
// (video panel, report windows, timers, the movie) behind one interface, so the
// window implements it for real and tests and fuzzers with recording fakes.
#include <cstdint>
#include <string>

struct PanelBounds {
    int left, top, width, height;
    friend bool operator==(const PanelBounds&, const PanelBounds&) = default;
};

// Where the video panel lies over the movie: normally beside the table, or
// enlarged over the table's upper left part.
inline constexpr PanelBounds DefaultVideoPanel{515, 43, 248, 190};
inline constexpr PanelBounds LargeVideoPanel{9, 8, 502, 371};

class IGameHost {
  public:
    virtual ~IGameHost() = default;

    virtual void ShowVideoPanel() = 0;
    virtual void SetVideoPanelBounds(int left, int top, int width, int height) = 0;
    // Hides the game window, keeps the main thread waiting 500 ms, then closes
    // the window, which ends the program.
    virtual void HideWindowWaitAndClose() = 0;
    virtual void MinimizeApp() = 0;
    virtual void EnableTimerLog() = 0;
    virtual void EnableTimerHistory() = 0;
    virtual void NavigateLog(const std::string& address) = 0;
    virtual void NavigateHistory(const std::string& address) = 0;
    virtual void PlayVideo(std::uint8_t channel) = 0;
    virtual void StopVideo() = 0;
    // Hands an XML invoke request to the game movie; throws when it cannot.
    virtual void CallMovie(const std::string& xml) = 0;
    // The current local time of day in the user's long time format
    // (localclock::LongTimeText for the real window).
    virtual std::string TimeText() = 0;
};

// The game window's own fields that commands read and write.
struct GameFields {
    std::string& BaseUrl;
    std::string& Locale;
};
