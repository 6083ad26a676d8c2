// Synthetic keys, buttons and pointer moves through XTest.
#include "platform/x11/x11_internal.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#undef Status  // Xlib's macro would rewrite the seam's Status type

#include <map>
#include <mutex>

namespace zerivo::platform::x11 {

namespace {

// A code of 0 means that no key could be found or bound; key() then fails before it sends
// anything.
struct KeyPlan {
    KeyCode code = 0;
    bool shift = false;  // the keysym sits on the shifted level of its key
};

// Each method that talks to the server takes mutex_ once and holds it to the end. ready(),
// plan_for() and bind_spare() take no lock themselves: they run under the caller's, and locking
// again would deadlock, as std::mutex is not recursive.
class X11Input final : public InputSynth {
public:
    // A missing display or extension is not reported here: xtest_ stays false and ready() turns it
    // into a failed Status on the first use.
    X11Input() {
        if (Display* d = conn_.get()) {
            int ev, err, major, minor;
            xtest_ = XTestQueryExtension(d, &ev, &err, &major, &minor) != 0;
        }
    }

    bool has_key(const std::string& name) const override {
        return keysym_for_key_name(name).has_value();
    }

    Status key_down(const std::string& name) override { return key(name, true); }
    Status key_up(const std::string& name) override { return key(name, false); }

    // Coordinates count from the primary monitor's top-left corner, while XTest wants root
    // coordinates. With the primary monitor at (1920, 0), a move to (100, 50) is sent as (2020,
    // 50).
    Status move_pointer(int x, int y) override {
        std::lock_guard lock(mutex_);
        if (Status st = ready(); !st) {
            return st;
        }
        Display* d = conn_.get();
        auto [px, py] = primary_origin(d);
        // Noted before it is sent, here and for keys and buttons: a listener's thread may read the
        // event before this call returns, and without the note would take it for the user's.
        // Motion has no key or button, so its detail is 0 on both sides.
        note_injected(Injected::Motion, 0);
        XTestFakeMotionEvent(d, -1, x + px, y + py, CurrentTime);
        // Xlib buffers requests; the sync sends them and returns once the server has processed
        // them.
        XSync(d, False);
        return Status::success();
    }

    Status button_down(const std::string& button) override { return press(button, true); }
    Status button_up(const std::string& button) override { return press(button, false); }

    // The reverse of move_pointer()'s shift. It needs a display but not XTest, so it does not ask
    // ready().
    std::optional<std::pair<int, int>> pointer_position() override {
        std::lock_guard lock(mutex_);
        Display* d = conn_.get();
        if (!d) {
            return std::nullopt;
        }
        Window root_ret, child;
        int rx, ry, wx, wy;
        unsigned mask;
        // False means that the pointer is on another X screen, where these coordinates would mean
        // nothing.
        if (!XQueryPointer(d, DefaultRootWindow(d), &root_ret, &child, &rx, &ry, &wx, &wy, &mask)) {
            return std::nullopt;
        }
        auto [px, py] = primary_origin(d);
        return std::make_pair(rx - px, ry - py);
    }

private:
    // The display is tested first: without one xtest_ is false as well, and the message would
    // blame the extension.
    Status ready() const {
        if (!conn_) {
            return Status::failure("no X display");
        }
        if (!xtest_) {
            return Status::failure("the X server lacks the XTEST extension");
        }
        return Status::success();
    }

    Status key(const std::string& name, bool down) {
        auto keysym = keysym_for_key_name(name);
        if (!keysym) {
            return Status::failure("unknown key name: " + name);
        }
        std::lock_guard lock(mutex_);
        if (Status st = ready(); !st) {
            return st;
        }
        Display* d = conn_.get();
        KeyPlan plan = plan_for(d, *keysym);
        if (!plan.code) {
            return Status::failure("no key code for key name: " + name);
        }
        KeyCode shift = XKeysymToKeycode(d, XK_Shift_L);
        // Shift goes down before its key and comes up after it, so it stays held from key_down()
        // to key_up(). A map without a left Shift key gives code 0, and the key is then sent
        // alone.
        if (down && plan.shift && shift) {
            note_injected(Injected::Key, shift);
            XTestFakeKeyEvent(d, shift, True, CurrentTime);
        }
        note_injected(Injected::Key, plan.code);
        XTestFakeKeyEvent(d, plan.code, down ? True : False, CurrentTime);
        if (!down && plan.shift && shift) {
            note_injected(Injected::Key, shift);
            XTestFakeKeyEvent(d, shift, False, CurrentTime);
        }
        XSync(d, False);
        return Status::success();
    }

    // The key carrying the keysym; a keysym the keyboard map lacks (F13 and up on many
    // layouts) is bound to a spare key code once and kept there.
    KeyPlan plan_for(Display* d, KeySym keysym) {
        KeyPlan plan;
        plan.code = XKeysymToKeycode(d, keysym);
        if (plan.code) {
            // A keysym found on both levels needs no Shift, hence the first test. On a US layout,
            // plus shares a key with equal: level 0 is equal, level 1 is plus, so shift becomes
            // true.
            plan.shift = XkbKeycodeToKeysym(d, plan.code, 0, 0) != keysym &&
                         XkbKeycodeToKeysym(d, plan.code, 0, 1) == keysym;
            return plan;
        }
        auto it = spare_.find(keysym);
        // A remembered code counts only while its key still shows the keysym on the first level;
        // otherwise a key is bound anew and replaces the entry.
        if (it != spare_.end() && XkbKeycodeToKeysym(d, it->second, 0, 0) == keysym) {
            plan.code = it->second;
            return plan;
        }
        plan.code = bind_spare(d, keysym);
        if (plan.code) {
            spare_[keysym] = plan.code;
        }
        return plan;
    }

    // Returns 0 when the map cannot be read, no key is empty or the server refuses the change.
    // plan_for() does not remember a 0, so the next call tries again.
    KeyCode bind_spare(Display* d, KeySym keysym) {
        int min_code = 0, max_code = 0;
        XDisplayKeycodes(d, &min_code, &max_code);
        int per = 0;
        KeySym* map =
            XGetKeyboardMapping(d, static_cast<KeyCode>(min_code), max_code - min_code + 1, &per);
        if (!map) {
            return 0;
        }
        KeyCode found = 0;
        // From the top: the low codes are the physical keys of common keyboards.
        for (int code = max_code; code >= min_code && !found; --code) {
            bool empty = true;
            for (int i = 0; i < per; ++i) {
                // The map holds per keysyms for each code, starting at min_code. With min_code 8
                // and per 7, code 10 has the entries 14 to 20.
                if (map[(code - min_code) * per + i] != NoSymbol) {
                    empty = false;
                    break;
                }
            }
            if (empty) {
                found = static_cast<KeyCode>(code);
            }
        }
        XFree(map);
        if (!found) {
            return 0;
        }
        // The same keysym on both levels, so a held Shift does not change what the key gives.
        KeySym syms[2] = {keysym, keysym};
        ErrorTrap trap(d);
        XChangeKeyboardMapping(d, found, 2, syms, 1);
        // The server's refusal arrives later as an error; failed() syncs first, so it is known
        // before the code is used.
        return trap.failed() ? 0 : found;
    }

    Status press(const std::string& button, bool down) {
        static const std::map<std::string, unsigned> buttons{
            {"left", 1}, {"middle", 2}, {"right", 3}};
        auto it = buttons.find(button);
        if (it == buttons.end()) {
            return Status::failure("unknown button: " + button);
        }
        std::lock_guard lock(mutex_);
        if (Status st = ready(); !st) {
            return st;
        }
        Display* d = conn_.get();
        note_injected(Injected::Button, it->second);
        XTestFakeButtonEvent(d, it->second, down ? True : False, CurrentTime);
        XSync(d, False);
        return Status::success();
    }

    Connection conn_;
    // Held over a whole key() call, so another thread's events cannot fall between Shift and the
    // key it belongs to.
    std::mutex mutex_;
    bool xtest_ = false;
    std::map<KeySym, KeyCode> spare_;
};

}  // namespace

std::unique_ptr<InputSynth> make_input() {
    return std::make_unique<X11Input>();
}

}  // namespace zerivo::platform::x11
