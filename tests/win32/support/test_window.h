#pragma once
// A plain Win32 window for the Windows backend's tests: a title (UTF-8, or raw UTF-16 to test
// broken titles), a fill colour, a client area at a given screen position, and a record of
// the keys and clicks it receives. Its own thread runs its message loop, so it behaves like a
// live application; it can stop answering, as a program that hangs. Or it belongs to the
// thread that made it, which serves its messages only in serve_messages(), as a GUI thread
// that is busy elsewhere. It paints in WM_PAINT and answers WM_PRINTCLIENT, so PrintWindow
// sees it both on Windows and under wine.

#include <chrono>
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
    // The window belongs to the constructing thread instead of a thread of its own; it is
    // closed on that thread too.
    bool on_calling_thread = false;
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
    // Its thread stops serving messages, as a program that hangs, for about 30 s or until
    // close(). Only for a window with a thread of its own; returns once it hangs.
    void hang();
    // Destroys the window now (the object stays, ok() turns false).
    void close();

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

// Serves the calling thread's messages (sent and posted) for `for_a_while`, as an event loop.
void serve_messages(std::chrono::milliseconds for_a_while);

}  // namespace zerivo::win32test
