/*
 * Stands in front of a fake platform and can make single synthesiser calls fail. A key, pointer or
 * button call first looks for a queued failure under its operation name; if there is one, it is
 * used up and returned and the fake never sees the call, otherwise the call is forwarded. The
 * remaining platform methods go straight to the fake, which therefore holds the recorded events
 * and held keys that tests read.
 */
#pragma once
// A FakePlatform whose synthesiser can be told to fail chosen operations, for the error paths
// (missing permission, a release that does not go through).

#include <deque>
#include <map>
#include <mutex>
#include <string>

#include "platform/fake/fake_platform.h"

namespace zerivo::testing {

class ScriptedPlatform final : public platform::Platform {
public:
    // Next call of `op` ("key_down", "key_up", "move", "button_down", "button_up") fails with
    // `error` instead of reaching the fake.
    void fail_next(const std::string& op, const std::string& error,
                   platform::ErrorKind kind = platform::ErrorKind::Failed) {
        // The same mutex that injected() takes, so failures can be queued while other threads send
        // input.
        std::lock_guard lock(input_.mutex);
        // Failures of one operation are handed out in the order they were queued. Names are
        // matched literally: the pointer move is "move", not "move_pointer".
        input_.failures[op].push_back({error, kind});
    }

    // Public so that tests can set it up and read its events directly. It must stay declared
    // before input_, which keeps a reference to it.
    platform::FakePlatform fake;

    std::string os_name() const override { return fake.os_name(); }
    platform::Capabilities capabilities() const override { return fake.capabilities(); }
    platform::Screen& screen() override { return fake.screen(); }
    // The one accessor that does not return the fake's own object; this is where failures come in.
    platform::InputSynth& input() override { return input_; }
    platform::Windows& windows() override { return fake.windows(); }
    platform::Permissions& permissions() override { return fake.permissions(); }
    std::unique_ptr<platform::GlobalListener> make_keyboard_listener(
        platform::KeyCallback on_press, platform::KeyCallback on_release) override {
        return fake.make_keyboard_listener(std::move(on_press), std::move(on_release));
    }
    std::unique_ptr<platform::GlobalListener> make_mouse_listener(
        platform::MouseCallback on_event) override {
        return fake.make_mouse_listener(std::move(on_event));
    }

private:
    struct Input final : platform::InputSynth {
        explicit Input(platform::FakePlatform& f) : fake(f) {}
        platform::FakePlatform& fake;
        std::mutex mutex;
        std::map<std::string, std::deque<std::pair<std::string, platform::ErrorKind>>> failures;

        // Returns true and fills out if a failure was waiting for op. Each entry serves one call:
        // with one "key_up" queued, the first key_up fails and the next reaches the fake.
        bool injected(const std::string& op, platform::Status& out) {
            std::lock_guard lock(mutex);
            // Indexing creates an empty queue for an operation not seen before, so the check below
            // covers that case too.
            auto& q = failures[op];
            if (q.empty()) {
                return false;
            }
            // The entry is read before pop_front, which destroys it.
            out = platform::Status::failure(q.front().first, q.front().second);
            q.pop_front();
            return true;
        }
        // Key lookup cannot be scripted, so an unknown key is always the fake's own answer.
        bool has_key(const std::string& n) const override { return fake.input().has_key(n); }
        platform::Status key_down(const std::string& n) override {
            platform::Status s;
            // The condition is evaluated first, so s is already filled when it is returned. The
            // lock is released by then and is not held during the forwarded call.
            return injected("key_down", s) ? s : fake.input().key_down(n);
        }
        platform::Status key_up(const std::string& n) override {
            platform::Status s;
            return injected("key_up", s) ? s : fake.input().key_up(n);
        }
        platform::Status move_pointer(int x, int y) override {
            platform::Status s;
            return injected("move", s) ? s : fake.input().move_pointer(x, y);
        }
        platform::Status button_down(const std::string& b) override {
            platform::Status s;
            return injected("button_down", s) ? s : fake.input().button_down(b);
        }
        platform::Status button_up(const std::string& b) override {
            platform::Status s;
            return injected("button_up", s) ? s : fake.input().button_up(b);
        }
        std::optional<std::pair<int, int>> pointer_position() override {
            return fake.input().pointer_position();
        }
    };
    // Passing fake here is sound because members are built in declaration order and destroyed in
    // reverse, so the reference stays valid for the whole life of input_.
    Input input_{fake};
};

}  // namespace zerivo::testing
