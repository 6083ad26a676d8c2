// The fake screen: an in-memory image of the virtual screen.
#include "platform/fake/state.h"

namespace zerivo::platform {

namespace {

// Serves captures from an image held in the shared State, which tests paint or replace. The image
// covers the bounding box of the monitors, and State::ensure_screen makes a new black RGB24 one
// whenever its size no longer matches that box. Painting and capturing both go through that check
// first.
class FakeScreen final : public Screen {
public:
    explicit FakeScreen(std::shared_ptr<FakePlatform::State> s) : s_(std::move(s)) {}
    std::vector<Monitor> monitors() override {
        std::lock_guard lock(s_->mutex);
        return s_->monitors;
    }
    Status capture(RgbImage& out, int& ox, int& oy) override {
        std::lock_guard lock(s_->mutex);
        // Counted before the failure check, so refused captures show in capture_count() too.
        ++s_->captures;
        if (s_->capture_fails) {
            return Status::failure("capture failed (fake)");
        }
        s_->ensure_screen();
        const Rect box = bounding_box(s_->monitors);
        // Tells the caller where image pixel (0, 0) lies on the virtual screen; it is negative
        // when a monitor lies left of or above the origin.
        ox = box.x;
        oy = box.y;
        out.width = s_->screen.width;
        out.height = s_->screen.height;
        out.format = s_->screen.format;
        out.stride = s_->screen.stride;
        out.drop_lent();
        out.pixels = s_->screen.pixels;
        return Status::success();
    }

private:
    std::shared_ptr<FakePlatform::State> s_;
};

}  // namespace

std::unique_ptr<Screen> make_fake_screen(std::shared_ptr<FakePlatform::State> state) {
    return std::make_unique<FakeScreen>(std::move(state));
}

void FakePlatform::set_monitors(std::vector<Monitor> monitors) {
    std::lock_guard lock(state_->mutex);
    state_->monitors = std::move(monitors);
    state_->ensure_screen();
}

// Stored as given, without a check; an image whose size differs from the monitors' box is replaced
// by a black one at the next capture or fill.
void FakePlatform::set_screen(RgbImage image) {
    std::lock_guard lock(state_->mutex);
    state_->screen = std::move(image);
}

void FakePlatform::fill_screen(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    std::lock_guard lock(state_->mutex);
    state_->ensure_screen();
    for (int y = 0; y < state_->screen.height; ++y) {
        for (int x = 0; x < state_->screen.width; ++x) {
            state_->paint(x, y, r, g, b);
        }
    }
}

void FakePlatform::fill_rect(int x, int y, int w, int h, std::uint8_t r, std::uint8_t g,
                             std::uint8_t b) {
    std::lock_guard lock(state_->mutex);
    state_->ensure_screen();
    const Rect box = bounding_box(state_->monitors);
    // Clips to the box in screen coordinates, then shifts to image coordinates. With box.x =
    // -1920, x = -1930 and w = 20, xx runs from -1920 to -1911 and paints columns 0 to 9.
    for (int yy = std::max(y, box.y); yy < std::min(y + h, box.y + box.height); ++yy) {
        for (int xx = std::max(x, box.x); xx < std::min(x + w, box.x + box.width); ++xx) {
            state_->paint(xx - box.x, yy - box.y, r, g, b);
        }
    }
}

void FakePlatform::set_capture_fails(bool fails) {
    std::lock_guard lock(state_->mutex);
    state_->capture_fails = fails;
}

int FakePlatform::capture_count() const {
    std::lock_guard lock(state_->mutex);
    return state_->captures;
}

}  // namespace zerivo::platform
