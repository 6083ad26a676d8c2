#pragma once
// Shared pieces of the X11 backend. Only the backend's own .cpp files include this header;
// it names Xlib's display type by its struct tag so that no X11 header leaks out (Xlib's
// Bool and Status macros clash with Qt's headers).

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"

struct _XDisplay;
struct _XImage;

namespace zerivo::platform::x11 {

using XDisplay = ::_XDisplay;

// XInitThreads and the process-wide error handlers, once, before any connection is opened.
void init_once();

// A connection of one facility; closed on destruction. get() is nullptr without a server.
class Connection {
public:
    Connection();
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    XDisplay* get() const { return display_; }
    explicit operator bool() const { return display_ != nullptr; }

private:
    XDisplay* display_ = nullptr;
};

// Catches X protocol errors raised on the calling thread while it lives. Xlib reports errors
// asynchronously, so failed() first waits for the server to process every request sent.
class ErrorTrap {
public:
    explicit ErrorTrap(XDisplay* display);
    ~ErrorTrap();
    ErrorTrap(const ErrorTrap&) = delete;
    ErrorTrap& operator=(const ErrorTrap&) = delete;
    bool failed();
    int error_code() const;

    struct State;

private:
    XDisplay* display_;
    std::unique_ptr<State> state_;
};

// Physical pixels per logical pixel from the server's resource string (its Xft.dpi / 96);
// 1.0 without one or for an unusable value.
double scale_from_resources(const char* resources);

// Monitors in root-window coordinates (the primary one flagged); never empty while the
// connection works: without RandR the whole root window is one monitor.
// Whether the server has RANDR, asked through the core protocol: libXrandr keeps a record for
// every connection it is asked about and frees it on close only when the server has the
// extension, so it is called only after this says yes.
bool has_randr(XDisplay* display);

std::vector<Monitor> root_monitors(XDisplay* display);
// The root-window position of the primary monitor's top-left corner: the seam's (0, 0).
std::pair<int, int> primary_origin(XDisplay* display);

// Packs an image read from the server into RGB rows. Images of pixmaps carry no colour masks;
// those of the default visual are assumed then.
void image_to_rgb(XDisplay* display, ::_XImage* image, RgbImage& out);
// The image as the server laid it out (BGRX32 with the server's row stride, one copy) when that
// is the common 32-bit layout; packed RGB24 through image_to_rgb otherwise.
void image_to_native(XDisplay* display, ::_XImage* image, RgbImage& out);

// Reads drawables through MIT-SHM segments, reused while the size stays. broken() once the
// server refuses shared memory (remote, extension missing, limits): callers then fall back to
// XGetImage.
class ShmReader {
public:
    // How read() hands the pixels over.
    enum class Output {
        Rgb,     // packed RGB24 (image_to_rgb)
        Native,  // the server's layout, copied out (image_to_native)
        // The server's layout without a copy: `out.lent` holds the segment the server wrote,
        // and the next reads use other segments until that lease is dropped. Falls back to
        // Native when the server's layout is not BGRX32 or every segment is still lent.
        Lent,
    };

    explicit ShmReader(XDisplay* display);
    ~ShmReader();
    ShmReader(const ShmReader&) = delete;
    ShmReader& operator=(const ShmReader&) = delete;
    // `visual`: the drawable's Xlib Visual* (an anonymous struct, so untyped here).
    bool read(unsigned long drawable, void* visual, int depth, int x, int y, int w, int h,
              RgbImage& out, Output output = Output::Rgb);
    bool broken() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The program's own XTest input, noted by the synthesiser so that listeners can tell it from
// the XTest input of other clients (automation tools, test drivers), which is the user's.
enum class Injected { Key, Button, Motion };
void note_injected(Injected kind, unsigned detail);
// Whether this process synthesised such an event within the last moment.
bool was_injected(Injected kind, unsigned detail);

// Keysym of a synthesiser key name (the key table's), absent for a name outside the table.
std::optional<unsigned long> keysym_for_key_name(const std::string& name);
// Listener name of a special key ("f10", "page_up", "ctrl_l", ...) through the key table and
// the keypad's duplicates; empty for other keysyms.
std::string special_name_for_keysym(unsigned long keysym);
// The text a keysym types (UTF-8), empty when it types none.
std::string text_for_keysym(unsigned long keysym);

std::unique_ptr<Screen> make_screen(bool use_shm);
std::unique_ptr<InputSynth> make_input();
std::unique_ptr<Windows> make_windows(bool use_shm);
std::unique_ptr<GlobalListener> make_key_listener(KeyCallback on_press, KeyCallback on_release);
std::unique_ptr<GlobalListener> make_mouse_listener(MouseCallback on_event);
std::unique_ptr<Permissions> make_permissions();

}  // namespace zerivo::platform::x11
