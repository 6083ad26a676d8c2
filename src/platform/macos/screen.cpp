// The screen through Quartz: each active display captured at its own pixel size and laid into
// one image of the virtual screen. Capture needs the screen-recording permission; without it
// the system hands out black (or wallpaper-only) images, so the permission is asked first.
#include <cstring>

#include "platform/macos/macos_internal.h"

namespace zerivo::platform::macos {

namespace {

class MacScreen final : public Screen {
public:
    std::vector<Monitor> monitors() override {
        std::vector<Monitor> out;
        for (const DisplayGeometry& d : current_displays()) {
            out.push_back(
                {d.pixels.x, d.pixels.y, d.pixels.width, d.pixels.height, d.main, d.scale});
        }
        return out;
    }

    Status capture(RgbImage& out, int& origin_x, int& origin_y) override {
        if (!CGPreflightScreenCaptureAccess()) {
            return Status::failure(NO_SCREEN_RECORDING, ErrorKind::PermissionDenied);
        }
        const std::vector<DisplayGeometry> displays = current_displays();
        if (displays.empty()) {
            return Status::failure("macOS reports no display");
        }
        std::vector<Monitor> monitors;
        for (const DisplayGeometry& d : displays) {
            monitors.push_back({d.pixels.x, d.pixels.y, d.pixels.width, d.pixels.height});
        }
        const Rect box = bounding_box(monitors);
        // Every display's image first: a display removed meanwhile fails the capture rather
        // than leaving a hole that reads as a black screen.
        std::vector<CfRef<CGImageRef>> images;
        for (const DisplayGeometry& d : displays) {
            images.emplace_back(CGDisplayCreateImage(d.id));
            if (!images.back()) {
                return Status::failure("macOS gave no image of display " + std::to_string(d.id));
            }
        }
        out.drop_lent();
        out.width = box.width;
        out.height = box.height;
        out.format = PixelFormat::BGRX32;
        out.stride = 0;
        out.pixels.assign(static_cast<std::size_t>(box.width) * box.height * 4, 0);
        for (std::size_t i = 0; i < displays.size(); ++i) {
            const Rect& place = displays[i].pixels;
            if (!copy_image_into(images[i].get(), out, place.x - box.x, place.y - box.y,
                                 place.width, place.height)) {
                return Status::failure("macOS gave display " + std::to_string(displays[i].id) +
                                       " in a pixel layout this program does not read");
            }
        }
        origin_x = box.x;
        origin_y = box.y;
        return Status::success();
    }
};

}  // namespace

std::unique_ptr<Screen> make_screen() {
    return std::make_unique<MacScreen>();
}

}  // namespace zerivo::platform::macos
