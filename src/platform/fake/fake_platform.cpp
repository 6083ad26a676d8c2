/*
 * Keeps a pretend desktop in memory and answers the platform interfaces from it. One State, held
 * by shared_ptr, carries the screen image, windows, permissions, recorded input and the listener
 * list; the facility classes read and change it as a program would, while FakePlatform's setters
 * script it and its getters report what happened. State's mutex guards that data, and State's own
 * helpers expect the caller to hold it already. Events reach listeners from feed_key, feed_mouse
 * or an echoed key or button, and the callbacks run after the mutex is released.
 */
#include "platform/fake/fake_platform.h"

#include <algorithm>
#include <atomic>

namespace zerivo::platform {

// The mutex is not recursive and the helper functions here do not take it, so a caller locks once
// and then uses them. Shared ownership keeps this data alive for a listener that outlives the
// platform object.
struct FakePlatform::State {
    mutable std::mutex mutex;
    std::string os_name = "Linux";
    Capabilities caps{.native_keys = NativeKeys::X11};
    // Holds only what a test has set; a permission missing here counts as granted.
    std::map<Permission, PermissionState> permissions;
    std::vector<Permission> requests;
    std::vector<Permission> settings_opened;
    bool echo = false;
    std::vector<Monitor> monitors{{0, 0, 1920, 1080, true}};
    // Starts empty; ensure_screen gives it pixels on the first capture or fill.
    RgbImage screen;
    bool capture_fails = false;
    // Counts attempts, so a capture that fails through capture_fails is included.
    int captures = 0;
    std::function<double()> now = [] { return 0.0; };
    std::vector<SynthEvent> events;
    std::set<std::string> known_keys = standard_key_names();
    // Being a set, it holds a key once however often it is pressed, and a single release lets it
    // go.
    std::set<std::string> held;
    std::pair<int, int> pointer{0, 0};
    std::vector<FakeWindow> windows;
    std::optional<WindowId> foreground;
    std::vector<WindowId> activations;
    bool listeners_available = true;
    struct Listener {
        KeyCallback press;
        KeyCallback release;
        MouseCallback mouse;
        // Shared between the listener object and its copies in the list, so one stop is seen by
        // every copy, even one taken for a delivery already under way.
        std::shared_ptr<std::atomic<bool>> running;
    };
    std::vector<Listener> listeners;

    // Makes the image match the size of the monitors' bounding box. A matching image is left as it
    // is, pixels and layout included; any other is replaced by a black RGB24 one. The caller holds
    // the mutex.
    void ensure_screen() {
        const Rect box = bounding_box(monitors);
        const int w = box.width, h = box.height;
        if (screen.width != w || screen.height != h) {
            screen.width = w;
            screen.height = h;
            screen.format = PixelFormat::RGB24;
            screen.stride = 0;
            // The cast comes first so that the product is computed in size_t, not int. The default
            // 1920 x 1080 monitor gives 1920 * 1080 * 3 = 6220800 bytes.
            screen.pixels.assign(static_cast<std::size_t>(w) * h * 3, 0);
        }
    }
    // Image pixel (x, y) in whatever layout the test set.
    void paint(int x, int y, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
        if (!screen.consistent()) {
            return;  // a deliberately broken image set by a test stays as it is
        }
        // Rows are stepped by row_bytes, not width times pixel size, so an image with padded rows
        // is painted correctly. Coordinates count from the image's own top-left corner and must
        // lie inside it, as no bounds are checked here.
        std::uint8_t* p = screen.pixels.data() + screen.row_bytes() * static_cast<std::size_t>(y) +
                          static_cast<std::size_t>(x) * screen.bytes_per_pixel();
        // The fourth byte of a BGRX32 pixel is left as it was.
        if (screen.format == PixelFormat::BGRX32) {
            p[0] = b;
            p[1] = g;
            p[2] = r;
        } else {
            p[0] = r;
            p[1] = g;
            p[2] = b;
        }
    }
    void record(SynthEvent::Kind kind, std::string name, int x = 0, int y = 0) {
        // The time source runs while the mutex is held, so it must not call back into the fake.
        events.push_back(SynthEvent{kind, std::move(name), x, y, now()});
    }
    PermissionState permission(Permission p) const {
        auto it = permissions.find(p);
        return it == permissions.end() ? PermissionState::Granted : it->second;
    }
    // Asked by the key and button calls, which pass the failure on unchanged; pointer moves do not
    // ask it.
    Status synthesis_allowed() const {
        if (permission(Permission::InputSynthesis) == PermissionState::Granted) {
            return Status::success();
        }
        return Status::failure("input synthesis is not permitted (fake)",
                               ErrorKind::PermissionDenied);
    }
};

namespace {

// Drops the stopped entries, then returns a copy of the rest. The copy lets delivery go on without
// the lock and without its loop breaking when a callback starts a listener; that new listener
// first hears the next event.
std::vector<FakePlatform::State::Listener> live_listeners(FakePlatform::State& s) {
    std::lock_guard lock(s.mutex);
    auto& ls = s.listeners;
    ls.erase(std::remove_if(ls.begin(), ls.end(), [](const auto& l) { return !*l.running; }),
             ls.end());
    return ls;
}

// Delivery happens on the calling thread, outside the lock, so a callback may stop its
// listener or feed more events.
void deliver_key(FakePlatform::State& s, const KeyEvent& ev) {
    for (const auto& l : live_listeners(s)) {
        // Checked again because an earlier callback in this same loop may have stopped this
        // listener after the copy was taken.
        if (!*l.running) {
            continue;
        }
        if (ev.pressed && l.press) {
            l.press(ev);
        } else if (!ev.pressed && l.release) {
            l.release(ev);
        }
    }
}

// Keyboard listeners sit in the same list with an empty mouse callback, which is why the callback
// is tested before the call.
void deliver_mouse(FakePlatform::State& s, const MouseEvent& ev) {
    for (const auto& l : live_listeners(s)) {
        if (*l.running && l.mouse) {
            l.mouse(ev);
        }
    }
}

class FakeScreen final : public Screen {
public:
    explicit FakeScreen(std::shared_ptr<FakePlatform::State> s) : s_(std::move(s)) {}
    std::vector<Monitor> monitors() override {
        std::lock_guard lock(s_->mutex);
        return s_->monitors;
    }
    // Gives the image together with the virtual-screen position of its top-left corner. With one
    // 1920 wide monitor at x = -1920 and another at x = 0, ox is -1920 and image column 0 shows
    // virtual x = -1920. On failure the output arguments are left untouched.
    Status capture(RgbImage& out, int& ox, int& oy) override {
        std::lock_guard lock(s_->mutex);
        ++s_->captures;
        if (s_->capture_fails) {
            return Status::failure("capture failed (fake)");
        }
        // A test may capture before it sets or fills a screen; this makes the black image it then
        // gets.
        s_->ensure_screen();
        const Rect box = bounding_box(s_->monitors);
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

class FakeInput final : public InputSynth {
public:
    explicit FakeInput(std::shared_ptr<FakePlatform::State> s) : s_(std::move(s)) {}
    bool has_key(const std::string& name) const override {
        std::lock_guard lock(s_->mutex);
        return s_->known_keys.count(name) > 0;
    }
    Status key_down(const std::string& name) override { return key(name, true); }
    Status key_up(const std::string& name) override { return key(name, false); }
    // Neither the permission nor the monitors' bounds are looked at, and no echo is sent to
    // listeners even when echo is on.
    Status move_pointer(int x, int y) override {
        std::lock_guard lock(s_->mutex);
        s_->pointer = {x, y};
        s_->record(SynthEvent::Kind::Move, "", x, y);
        return Status::success();
    }
    Status button_down(const std::string& b) override { return button(b, true); }
    Status button_up(const std::string& b) override { return button(b, false); }
    std::optional<std::pair<int, int>> pointer_position() override {
        std::lock_guard lock(s_->mutex);
        return s_->pointer;
    }

private:
    // The name is checked before the permission, so an unknown key reports that error even when
    // synthesis is denied. A refused call changes neither the held set nor the event list.
    Status key(const std::string& name, bool down) {
        bool echo = false;
        {
            std::lock_guard lock(s_->mutex);
            if (!s_->known_keys.count(name)) {
                return Status::failure("unknown key name: " + name);
            }
            if (Status st = s_->synthesis_allowed(); !st) {
                return st;
            }
            if (down) {
                s_->held.insert(name);
            } else {
                // Releasing a key that is not held is accepted and still recorded.
                s_->held.erase(name);
            }
            s_->record(down ? SynthEvent::Kind::KeyDown : SynthEvent::Kind::KeyUp, name);
            // Copied out under the lock, because the echo itself is sent after the lock is gone.
            echo = s_->echo;
        }
        if (echo) {
            // Must stay outside the block above: delivery locks the same mutex, and the callbacks
            // may call into the fake again.
            owner_echo_key(name, down);
        }
        return Status::success();
    }
    Status button(const std::string& b, bool down) {
        MouseEvent ev;
        bool echo = false;
        {
            std::lock_guard lock(s_->mutex);
            if (b != "left" && b != "right" && b != "middle") {
                return Status::failure("unknown button: " + b);
            }
            if (Status st = s_->synthesis_allowed(); !st) {
                return st;
            }
            // A button event carries the pointer position of the last move, or 0, 0 when there was
            // none.
            s_->record(down ? SynthEvent::Kind::ButtonDown : SynthEvent::Kind::ButtonUp, b,
                       s_->pointer.first, s_->pointer.second);
            // Filled while the lock is held, so the echoed position is the same as the recorded
            // one.
            ev = MouseEvent{
                MouseEvent::Kind::Button, s_->pointer.first, s_->pointer.second, b, down, true};
            echo = s_->echo;
        }
        if (echo) {
            deliver_mouse(*s_, ev);
        }
        return Status::success();
    }
    // The listener's view of a synthesised key: its character or its special name.
    void owner_echo_key(const std::string& name, bool down) {
        KeyEvent ev;
        ev.pressed = down;
        ev.injected = true;
        // A listener name wins over a character. Failing that, a last synth name of one byte is
        // taken as the character, otherwise the first name: a row with synth names "comma" and ","
        // would echo ",", and one with just "a" echoes "a". A key without a row is still
        // delivered, with neither field filled in.
        if (const KeyRow* row = key_by_synth(name)) {
            if (!row->listener.empty()) {
                ev.special = std::string(row->listener.front().name);
            } else if (row->synth.size() > 1 && row->synth.back().size() == 1) {
                ev.character = std::string(row->synth.back());
            } else {
                ev.character = std::string(row->synth.front());
            }
        }
        deliver_key(*s_, ev);
    }
    std::shared_ptr<FakePlatform::State> s_;
};

class FakeWindows final : public Windows {
public:
    explicit FakeWindows(std::shared_ptr<FakePlatform::State> s) : s_(std::move(s)) {}
    std::vector<WindowInfo> list() override {
        std::lock_guard lock(s_->mutex);
        std::vector<WindowInfo> out;
        for (const auto& w : s_->windows) {
            out.push_back(w.info);
        }
        return out;
    }
    std::optional<WindowInfo> info(WindowId id) override {
        std::lock_guard lock(s_->mutex);
        if (auto* w = find(id)) {
            return w->info;
        }
        return std::nullopt;
    }
    bool exists(WindowId id) override {
        std::lock_guard lock(s_->mutex);
        return find(id) != nullptr;
    }
    // Three states refuse a capture: marked not capturable, minimised, or without content. An id
    // that is not in the list fails with kind Gone instead, so callers can tell a closed window
    // from one that cannot be read at present.
    Status capture(WindowId id, RgbImage& out) override {
        std::lock_guard lock(s_->mutex);
        auto* w = find(id);
        if (!w) {
            return gone(id);
        }
        if (!w->capturable || w->info.minimized || w->content.empty()) {
            return Status::failure("window cannot be captured (fake)");
        }
        out = w->content;
        return Status::success();
    }
    // Only clears the minimised flag; the foreground and the activation list stay as they were.
    Status restore(WindowId id) override {
        std::lock_guard lock(s_->mutex);
        auto* w = find(id);
        if (!w) {
            return gone(id);
        }
        w->info.minimized = false;
        return Status::success();
    }
    std::optional<WindowId> foreground() override {
        std::lock_guard lock(s_->mutex);
        return s_->foreground;
    }
    // A missing window is reported before missing support. Only a successful call restores the
    // window, makes it the foreground one and adds it to the activation list.
    Status activate(WindowId id) override {
        std::lock_guard lock(s_->mutex);
        auto* w = find(id);
        if (!w) {
            return gone(id);
        }
        if (!s_->caps.activate_windows) {
            return Status::failure("activation unsupported (fake)", ErrorKind::Unsupported);
        }
        w->info.minimized = false;
        s_->foreground = id;
        s_->activations.push_back(id);
        return Status::success();
    }
    Status set_topmost(WindowId id, bool) override {
        std::lock_guard lock(s_->mutex);
        return find(id) != nullptr ? Status::success() : gone(id);
    }

private:
    static Status gone(WindowId id) {
        return Status::failure("no window " + std::to_string(id) + " (fake)", ErrorKind::Gone);
    }
    // The caller holds the mutex, and the pointer is good only while it does, since adding or
    // removing windows can move the elements. With duplicate ids the first one added is found.
    FakeWindow* find(WindowId id) {
        for (auto& w : s_->windows) {
            if (w.info.id == id) {
                return &w;
            }
        }
        return nullptr;
    }
    std::shared_ptr<FakePlatform::State> s_;
};

class FakePermissions final : public Permissions {
public:
    explicit FakePermissions(std::shared_ptr<FakePlatform::State> s) : s_(std::move(s)) {}
    PermissionState state(Permission p) override {
        std::lock_guard lock(s_->mutex);
        return s_->permission(p);
    }
    // Only notes the request; the state changes when the test calls set_permission, so a test
    // decides how the user answered.
    Status request(Permission p) override {
        std::lock_guard lock(s_->mutex);
        s_->requests.push_back(p);
        return Status::success();
    }
    Status open_settings(Permission p) override {
        std::lock_guard lock(s_->mutex);
        s_->settings_opened.push_back(p);
        return Status::success();
    }

private:
    std::shared_ptr<FakePlatform::State> s_;
};

class FakeListener final : public GlobalListener {
public:
    FakeListener(std::shared_ptr<FakePlatform::State> s, FakePlatform::State::Listener l)
        : s_(std::move(s)), l_(std::move(l)) {}
    ~FakeListener() override { stop(); }
    // The exchange makes a second start of a running listener do nothing, so it is not listed
    // twice and does not hear each event twice.
    Status start() override {
        std::lock_guard lock(s_->mutex);
        if (l_.running->exchange(true)) {
            return Status::success();
        }
        s_->listeners.push_back(l_);
        return Status::success();
    }
    // Takes no lock and does not wait for a callback that is running on another thread.
    void stop() override {
        l_.running->store(false);  // delivery skips it; the entry is pruned on the next feed
    }
    bool running() const override { return l_.running->load(); }

private:
    std::shared_ptr<FakePlatform::State> s_;
    FakePlatform::State::Listener l_;
};

}  // namespace

FakePlatform::FakePlatform()
    : state_(std::make_shared<State>()),
      screen_(std::make_unique<FakeScreen>(state_)),
      input_(std::make_unique<FakeInput>(state_)),
      windows_(std::make_unique<FakeWindows>(state_)),
      permissions_(std::make_unique<FakePermissions>(state_)) {}

FakePlatform::~FakePlatform() = default;

std::string FakePlatform::os_name() const {
    std::lock_guard lock(state_->mutex);
    return state_->os_name;
}
Capabilities FakePlatform::capabilities() const {
    std::lock_guard lock(state_->mutex);
    return state_->caps;
}
Permissions& FakePlatform::permissions() {
    return *permissions_;
}
Screen& FakePlatform::screen() {
    return *screen_;
}
InputSynth& FakePlatform::input() {
    return *input_;
}
Windows& FakePlatform::windows() {
    return *windows_;
}

// The listener comes back stopped and hears nothing until start is called. Availability is looked
// at only here, so switching it off later does not silence listeners already made.
std::unique_ptr<GlobalListener> FakePlatform::make_keyboard_listener(KeyCallback on_press,
                                                                     KeyCallback on_release) {
    std::lock_guard lock(state_->mutex);
    if (!state_->listeners_available) {
        return nullptr;
    }
    return std::make_unique<FakeListener>(
        state_, State::Listener{std::move(on_press), std::move(on_release), nullptr,
                                std::make_shared<std::atomic<bool>>(false)});
}

std::unique_ptr<GlobalListener> FakePlatform::make_mouse_listener(MouseCallback on_event) {
    std::lock_guard lock(state_->mutex);
    if (!state_->listeners_available) {
        return nullptr;
    }
    return std::make_unique<FakeListener>(
        state_, State::Listener{nullptr, nullptr, std::move(on_event),
                                std::make_shared<std::atomic<bool>>(false)});
}

void FakePlatform::set_os_name(std::string name) {
    std::lock_guard lock(state_->mutex);
    state_->os_name = std::move(name);
}
void FakePlatform::set_capabilities(Capabilities caps) {
    std::lock_guard lock(state_->mutex);
    state_->caps = std::move(caps);
}
void FakePlatform::set_permission(Permission permission, PermissionState state) {
    std::lock_guard lock(state_->mutex);
    state_->permissions[permission] = state;
}
std::vector<Permission> FakePlatform::permission_requests() const {
    std::lock_guard lock(state_->mutex);
    return state_->requests;
}
std::vector<Permission> FakePlatform::settings_opened() const {
    std::lock_guard lock(state_->mutex);
    return state_->settings_opened;
}
void FakePlatform::set_echo_synthetic(bool on) {
    std::lock_guard lock(state_->mutex);
    state_->echo = on;
}
// The image is replaced only when the size of the bounding box changes; moving the monitors
// without resizing that box keeps the pixels and shifts the origin that capture reports.
void FakePlatform::set_monitors(std::vector<Monitor> monitors) {
    std::lock_guard lock(state_->mutex);
    state_->monitors = std::move(monitors);
    state_->ensure_screen();
}
// The image should be as large as the monitors' bounding box, so set the monitors first: the next
// capture or fill replaces an image of another size with a black one.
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
    // Clips the rectangle to the bounding box, then shifts it to image coordinates. With box.x =
    // -1920, x = -2000 and w = 100, xx runs from -1920 to -1901 and paints image columns 0 to 19.
    // A width or height of zero or less paints nothing.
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
void FakePlatform::set_time_source(std::function<double()> now) {
    std::lock_guard lock(state_->mutex);
    state_->now = std::move(now);
}
std::vector<SynthEvent> FakePlatform::events() const {
    std::lock_guard lock(state_->mutex);
    return state_->events;
}
// Held keys and the pointer position are kept, so a key pressed before the clear still counts as
// held.
void FakePlatform::clear_events() {
    std::lock_guard lock(state_->mutex);
    state_->events.clear();
}
void FakePlatform::set_known_keys(std::set<std::string> keys) {
    std::lock_guard lock(state_->mutex);
    state_->known_keys = std::move(keys);
}
std::set<std::string> FakePlatform::held_keys() const {
    std::lock_guard lock(state_->mutex);
    return state_->held;
}
void FakePlatform::add_window(FakeWindow w) {
    std::lock_guard lock(state_->mutex);
    state_->windows.push_back(std::move(w));
}
// Removes every window with this id and clears the foreground if it pointed there, so foreground
// does not name a window that is gone.
void FakePlatform::remove_window(WindowId id) {
    std::lock_guard lock(state_->mutex);
    auto& ws = state_->windows;
    ws.erase(std::remove_if(ws.begin(), ws.end(), [&](const auto& w) { return w.info.id == id; }),
             ws.end());
    if (state_->foreground == id) {
        state_->foreground.reset();
    }
}
// Replaces the whole entry, content and flags included; an id that is not listed changes nothing.
void FakePlatform::update_window(const FakeWindow& w) {
    std::lock_guard lock(state_->mutex);
    for (auto& existing : state_->windows) {
        if (existing.info.id == w.info.id) {
            existing = w;
        }
    }
}
// Sets up the scene without adding to the activation list, and does not check that the window
// exists.
void FakePlatform::set_foreground(std::optional<WindowId> id) {
    std::lock_guard lock(state_->mutex);
    state_->foreground = id;
}
std::vector<WindowId> FakePlatform::activations() const {
    std::lock_guard lock(state_->mutex);
    return state_->activations;
}
void FakePlatform::set_listeners_available(bool on) {
    std::lock_guard lock(state_->mutex);
    state_->listeners_available = on;
}

void FakePlatform::feed_key(const KeyEvent& ev) {
    deliver_key(*state_, ev);
}

void FakePlatform::feed_mouse(const MouseEvent& ev) {
    deliver_mouse(*state_, ev);
}

// Looks at the flags instead of the list's size, because stopped entries stay listed until the
// next delivery.
int FakePlatform::running_listeners() const {
    std::lock_guard lock(state_->mutex);
    int n = 0;
    for (const auto& l : state_->listeners) {
        n += *l.running ? 1 : 0;
    }
    return n;
}

}  // namespace zerivo::platform
