#pragma once
// The bundle every backend hands out: it holds the facilities and answers the Platform calls,
// so that a backend only states what is its own (its facilities, its capabilities, its
// listeners).

#include <functional>
#include <memory>
#include <string>

#include "platform/platform.h"

namespace zerivo::platform {

// Holds the four facility objects for as long as the platform lives.
class FacilityBundle : public Platform {
public:
    Screen& screen() override { return *screen_; }
    InputSynth& input() override { return *input_; }
    Windows& windows() override { return *windows_; }
    Permissions& permissions() override { return *permissions_; }

protected:
    FacilityBundle(std::unique_ptr<Screen> screen, std::unique_ptr<InputSynth> input,
                   std::unique_ptr<Windows> windows, std::unique_ptr<Permissions> permissions)
        : screen_(std::move(screen)),
          input_(std::move(input)),
          windows_(std::move(windows)),
          permissions_(std::move(permissions)) {}

private:
    std::unique_ptr<Screen> screen_;
    std::unique_ptr<InputSynth> input_;
    std::unique_ptr<Windows> windows_;
    std::unique_ptr<Permissions> permissions_;
};

// What a native backend states about itself.
struct BackendParts {
    std::string os_name;  // for log lines only
    Capabilities capabilities;
    std::unique_ptr<Screen> screen;
    std::unique_ptr<InputSynth> input;
    std::unique_ptr<Windows> windows;
    std::unique_ptr<Permissions> permissions;
    // Either may give nullptr where the system offers no global listener.
    std::function<std::unique_ptr<GlobalListener>(KeyCallback on_press, KeyCallback on_release)>
        make_keyboard_listener;
    std::function<std::unique_ptr<GlobalListener>(MouseCallback on_event)> make_mouse_listener;
};

// A platform of fixed name and capabilities made of those parts.
std::unique_ptr<Platform> make_native_platform(BackendParts parts);

}  // namespace zerivo::platform
