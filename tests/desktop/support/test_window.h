#pragma once
// A plain Xlib window for desktop tests: a UTF-8 title, a fill colour or a pattern, a given
// position, and a record of the key and button events it receives. Its own connection and
// event thread repaint it whenever the server asks, so it behaves like a live application.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zerivo::desktop {

struct Rgb {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    bool operator==(const Rgb&) const = default;
};

struct WindowEvent {
    enum class Kind { KeyDown, KeyUp, ButtonDown, ButtonUp };
    Kind kind = Kind::KeyDown;
    std::string keysym;   // key events: the keysym name ("a", "A", "F10", "plus", ...)
    std::string text;     // key events: the text typed (UTF-8), may be empty
    unsigned button = 0;  // button events: 1 left, 2 middle, 3 right
    int x = 0;            // position inside the window's client area
    int y = 0;
    double time = 0;  // steady-clock seconds when the window received it
};

struct TestWindowOptions {
    std::string title = "Zerivo test window";
    int x = 100;  // client-area position on the root window (the frame lies around it)
    int y = 100;
    int width = 400;
    int height = 300;
    Rgb fill{40, 120, 200};
    // When set, paints each pixel (window-relative) instead of the fill colour.
    std::function<Rgb(int x, int y)> pattern;
    // Title only as an old-style Latin-1 WM_NAME, without _NET_WM_NAME.
    bool legacy_title = false;
};

class TestWindow {
public:
    explicit TestWindow(TestWindowOptions options);
    ~TestWindow();
    TestWindow(const TestWindow&) = delete;
    TestWindow& operator=(const TestWindow&) = delete;

    // False when the window could not be created (no display).
    bool ok() const;
    // The client window's id (what the window manager lists).
    std::uint64_t id() const;
    const TestWindowOptions& options() const;
    // The colour the window shows at a client-area pixel.
    Rgb colour_at(int x, int y) const;

    // Waits until the window is viewable, framed by the window manager and at its position.
    bool wait_mapped(int timeout_ms = 3000);
    // Waits until the predicate holds for the events seen so far.
    bool wait_for(const std::function<bool(const std::vector<WindowEvent>&)>& done,
                  int timeout_ms = 3000);
    std::vector<WindowEvent> events() const;
    void clear_events();

    void set_title(const std::string& title);
    // Shows a new picture at once (a window made without a pattern gets one): each pixel is
    // painted with `pattern`, as a changing application redraws itself.
    void set_pattern(std::function<Rgb(int x, int y)> pattern);
    void minimize();
    // From now on the window's program reads none of its events, as one that hangs (the
    // window stays up, drawn as it was).
    void hang();
    // Destroys the window now (the object stays, ok() turns false).
    void close();

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace zerivo::desktop
