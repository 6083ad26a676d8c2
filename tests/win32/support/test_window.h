#pragma once
// A plain Win32 window for the Windows backend's tests: a title (UTF-8, or raw UTF-16 to test
// broken titles), a fill colour, a client area at a given screen position, and a record of
// the keys and clicks it receives. Its own thread runs its message loop, so it behaves like a
// live application. It paints in WM_PAINT and answers WM_PRINTCLIENT, so PrintWindow sees it
// both on Windows and under wine.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zerivo::win32test {

struct Rgb {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    bool operator==(const Rgb&) const = default;
};

struct WindowEvent {
    enum class Kind { KeyDown, KeyUp, ButtonDown, ButtonUp };
    Kind kind = Kind::KeyDown;
    unsigned vk = 0;        // key events: the virtual key
    unsigned scan = 0;      // key events: the scan code (lParam bits 16-23)
    bool extended = false;  // key events: the E0 prefix (lParam bit 24)
    int x = 0;              // button events: client-area position
    int y = 0;
};

struct TestWindowOptions {
    std::string title = "Zerivo test window";
    // When not empty, the title as raw UTF-16 (may hold unpaired surrogates); `title` is unused.
    std::u16string raw_title;
    int x = 100;  // client-area position on the screen (the frame lies around it)
    int y = 100;
    int width = 400;
    int height = 300;
    Rgb fill{40, 120, 200};
    bool topmost = false;
    bool popup = false;  // no frame at all (a pattern on the screen)
    // A line of black text on the fill, drawn from (20, text_top) of the client area in a
    // plain sans-serif face `text_px` pixels high; `word` is a word of it whose box is told.
    std::string text;
    std::string word;
    int text_px = 40;
    int text_top = 30;
};

struct Box {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool contains(int px, int py) const {
        return px >= x && py >= y && px < x + width && py < y + height;
    }
};

class TestWindow {
public:
    explicit TestWindow(TestWindowOptions options);
    ~TestWindow();
    TestWindow(const TestWindow&) = delete;
    TestWindow& operator=(const TestWindow&) = delete;

    bool ok() const;
    std::uint64_t id() const;  // the HWND
    const TestWindowOptions& options() const;

    // Waits until the predicate holds for the events seen so far.
    bool wait_for(const std::function<bool(const std::vector<WindowEvent>&)>& done,
                  int timeout_ms = 3000);
    std::vector<WindowEvent> events() const;

    // Shows another line (or none) from now on.
    void set_text(const std::string& text);
    // The client-area box of `word` in the line as last painted (empty before a paint).
    Box word_box() const;

    void minimize();
    // Destroys the window now (the object stays, ok() turns false).
    void close();

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace zerivo::win32test
