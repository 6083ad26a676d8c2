// The platform contract against the fake backend.
#include "contract/platform_contract.h"
#include "platform/fake/fake_platform.h"

namespace zerivo::contract {
namespace {

// Lets the shared contract suite run on an in-memory FakePlatform. The setup calls paint its
// screen, set its monitors or build FakeWindow records, and the two window_got checks search its
// event log for what the tests sent. All window openers end in one helper and differ only in
// whether the window answers.
class FakeBackend final : public BackendUnderTest {
public:
    FakeBackend() { fake_.set_echo_synthetic(true); }

    platform::Platform& platform() override { return fake_; }

    std::optional<platform::Rect> add_monitor_left_and_above() override {
        // Spans x from -200 to 0 and y from -150 to 0, so its pixels all have negative coordinates
        // and it meets the 640 by 480 monitor only at the corner (0, 0).
        const platform::Rect left{-200, -150, 200, 150};
        fake_.set_monitors(
            {{left.x, left.y, left.width, left.height, false}, {0, 0, 640, 480, true}});
        return left;
    }

    bool show_pattern(platform::Rect r, Colour c) override {
        fake_.fill_rect(r.x, r.y, r.width, r.height, c[0], c[1], c[2]);
        return true;
    }

    std::optional<platform::WindowId> open_window(const std::string& title, platform::Rect client,
                                                  Colour fill) override {
        return add(title, client, fill, true);
    }

    void close_window(platform::WindowId id) override { fake_.remove_window(id); }

    std::optional<platform::WindowId> open_unanswering_window(const std::string& title,
                                                              platform::Rect client,
                                                              Colour fill) override {
        return open_silent(title, client, fill);
    }
    // The GUI thread answers nothing while it joins, which is all the fake's own window does.
    std::optional<platform::WindowId> open_own_window(const std::string& title,
                                                      platform::Rect client, Colour fill) override {
        return open_silent(title, client, fill);
    }

    // The first press of the key in the log decides: if it went to window 101 and a later one to
    // 102, asking for 102 gives false.
    bool window_got_key(platform::WindowId id, const std::string& name) override {
        for (const auto& e : fake_.events()) {
            if (e.kind == platform::SynthEvent::Kind::KeyDown && e.name == name) {
                return e.window == id;
            }
        }
        return false;
    }

    // Matches by screen position, not by window id: with the client area at (100, 50), a click at
    // (10, 5) must be logged at (110, 55). A window that is gone has no info, so the answer is
    // false.
    bool window_got_click(platform::WindowId id, int cx, int cy) override {
        auto info = fake_.windows().info(id);
        for (const auto& e : fake_.events()) {
            if (info && e.kind == platform::SynthEvent::Kind::ButtonDown && e.name == "left" &&
                e.x == info->client.x + cx && e.y == info->client.y + cy) {
                return true;
            }
        }
        return false;
    }

private:
    std::optional<platform::WindowId> add(const std::string& title, platform::Rect client,
                                          Colour fill, bool answers) {
        platform::FakeWindow w;
        // Ids count up and are not reused after a close, so an old id cannot name a newer window.
        w.info.id = next_id_++;
        w.info.title = title;
        w.info.client = client;
        // A frame like a window manager's: 4 pixels at the sides, a 20-pixel title bar.
        w.info.outer = {client.x - 4, client.y - 20, client.width + 8, client.height + 24};
        w.info.pid = 4242;
        // The picture covers the outer rectangle, frame included: a 200 by 100 client needs 208 by
        // 124 pixels, all in the fill colour.
        w.content.width = w.info.outer.width;
        w.content.height = w.info.outer.height;
        for (int i = 0; i < w.content.width * w.content.height; ++i) {
            w.content.pixels.insert(w.content.pixels.end(), fill.begin(), fill.end());
        }
        w.answers = answers;
        fake_.add_window(w);
        fake_.set_foreground(w.info.id);  // a new window takes the focus
        return w.info.id;
    }
    std::optional<platform::WindowId> open_silent(const std::string& title, platform::Rect client,
                                                  Colour fill) {
        return add(title, client, fill, false);
    }

    // Lives as long as the backend, and so does the reference platform() returns.
    platform::FakePlatform fake_;
    platform::WindowId next_id_ = 101;
};

std::unique_ptr<BackendUnderTest> make_fake_backend() {
    return std::make_unique<FakeBackend>();
}

// The parameter is the factory's address, so a backend is built when the factory is called, not
// when the suite is registered.
INSTANTIATE_TEST_SUITE_P(Fake, PlatformContract, ::testing::Values(&make_fake_backend));

}  // namespace
}  // namespace zerivo::contract
