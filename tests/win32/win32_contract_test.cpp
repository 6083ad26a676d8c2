// The platform contract against the Windows backend, with test windows of our own.
#include <map>

#include "contract/platform_contract.h"
#include "platform/keys.h"
#include "platform/win32/win32_platform.h"
#include "support/test_window.h"

namespace zerivo::contract {
namespace {

using win32test::TestWindow;
using win32test::TestWindowOptions;
using win32test::WindowEvent;

// Opens, closes and questions real test windows for the contract suite, so that it can check what
// the Windows platform object does to them. Windows from the open calls are kept under their
// handle, which the suite passes back to close one or to ask for its input; pattern windows are
// kept apart and give out no handle. The input questions read the record a window keeps of its own
// events, not the platform. Own windows belong to the calling thread, so serving and destroying
// them must happen on that thread.
class Win32Backend final : public BackendUnderTest {
public:
    Win32Backend() : platform_(platform::create_win32_platform()) {}
    ~Win32Backend() override {
        // Test windows go while platform_ still exists; windows made by open_own_window also need
        // this to run on the thread that opened them.
        windows_.clear();
        patterns_.clear();
    }

    platform::Platform& platform() override { return *platform_; }

    // Wine shows one virtual desktop of one monitor; the monitor list is checked on Windows.
    bool can_arrange_monitors() const override { return false; }
    std::optional<platform::Rect> add_monitor_left_and_above() override { return std::nullopt; }

    bool show_pattern(platform::Rect r, Colour c) override {
        auto win = std::make_unique<TestWindow>(TestWindowOptions{.title = "contract pattern",
                                                                  .x = r.x,
                                                                  .y = r.y,
                                                                  .width = r.width,
                                                                  .height = r.height,
                                                                  .fill = {c[0], c[1], c[2]},
                                                                  .topmost = true,
                                                                  .popup = true});
        // Read before the move, which leaves win null. A pattern then stays up until the backend
        // is destroyed, since close_window looks only in windows_.
        const bool ok = win->ok();
        patterns_.push_back(std::move(win));
        return ok;
    }

    std::optional<platform::WindowId> open_window(const std::string& title, platform::Rect client,
                                                  Colour fill) override {
        return open(title, client, fill, false);
    }

    // Its thread stops serving messages until the harness closes it.
    std::optional<platform::WindowId> open_unanswering_window(const std::string& title,
                                                              platform::Rect client,
                                                              Colour fill) override {
        const auto id = open(title, client, fill, false);
        if (id) {
            // hang() needs a window with a thread of its own, hence the false above, and returns
            // once the thread hangs, so the caller gets a window that is already unanswering.
            windows_[*id]->hang();
        }
        return id;
    }

    std::optional<platform::WindowId> open_own_window(const std::string& title,
                                                      platform::Rect client, Colour fill) override {
        return open(title, client, fill, true);
    }

    void serve_own_windows(std::chrono::milliseconds for_a_while) override {
        win32test::serve_messages(for_a_while);
    }

    void close_window(platform::WindowId id) override {
        if (auto it = windows_.find(id); it != windows_.end()) {
            // The entry stays in the map after closing, so the handle still leads to the object;
            // an unknown id is ignored.
            it->second->close();
        }
    }

    bool window_got_key(platform::WindowId id, const std::string& name) override {
        const platform::KeyRow* row = platform::key_by_synth(name);
        auto it = windows_.find(id);
        if (!row || it == windows_.end()) {
            return false;
        }
        return it->second->wait_for([&](const std::vector<WindowEvent>& events) {
            for (const auto& e : events) {
                // Compares the virtual key only, over the whole record, so a press from before
                // this call counts too. An unknown key name or window has already returned false
                // without waiting.
                if (e.kind == WindowEvent::Kind::KeyDown && e.vk == row->win.vk) {
                    return true;
                }
            }
            return false;
        });
    }

    bool window_got_click(platform::WindowId id, int cx, int cy) override {
        auto it = windows_.find(id);
        if (it == windows_.end()) {
            return false;
        }
        return it->second->wait_for([&](const std::vector<WindowEvent>& events) {
            for (const auto& e : events) {
                // Positions are client-relative and must match exactly: with the client area at
                // (100, 100), a click at screen (130, 150) is found as cx 30, cy 50.
                if (e.kind == WindowEvent::Kind::ButtonDown && e.x == cx && e.y == cy) {
                    return true;
                }
            }
            return false;
        });
    }

private:
    std::optional<platform::WindowId> open(const std::string& title, platform::Rect client,
                                           Colour fill, bool on_calling_thread) {
        auto win =
            std::make_unique<TestWindow>(TestWindowOptions{.title = title,
                                                           .x = client.x,
                                                           .y = client.y,
                                                           .width = client.width,
                                                           .height = client.height,
                                                           .fill = {fill[0], fill[1], fill[2]},
                                                           .on_calling_thread = on_calling_thread});
        if (!win->ok()) {
            return std::nullopt;
        }
        const platform::WindowId id = win->id();
        // If Windows hands out the handle of a closed window again, the assignment replaces and
        // destroys the old object.
        windows_[id] = std::move(win);
        return id;
    }

    std::unique_ptr<platform::Platform> platform_;
    std::map<platform::WindowId, std::unique_ptr<TestWindow>> windows_;
    std::vector<std::unique_ptr<TestWindow>> patterns_;
};

std::unique_ptr<BackendUnderTest> make_win32_backend() {
    return std::make_unique<Win32Backend>();
}

// The parameter is the factory's address, so registering the suite creates no platform or window.
INSTANTIATE_TEST_SUITE_P(Win32, PlatformContract, ::testing::Values(&make_win32_backend));

}  // namespace
}  // namespace zerivo::contract
