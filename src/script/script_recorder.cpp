// The recording half of ScriptExecutor: global listeners feed kept events, which become script
// lines appended to the editor when the recording ends.

#include <algorithm>
#include <cctype>
#include <exception>
#include <thread>

#include "platform/thread_stop.h"
#include "script/script_executor.h"
#include "script/script_lines.h"

namespace zerivo {

const std::vector<std::pair<std::string, std::string>>& listener_to_script_key_map =
    platform::listener_to_recorded_view();

namespace {

constexpr auto kSlice = std::chrono::milliseconds(100);
constexpr auto kStartDelay = std::chrono::milliseconds(500);

std::string ascii_lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// The character as typed, else the special key's name, else the native code in angle brackets
// (a name no synthesiser knows, so playing it back logs an error instead of pressing a wrong
// key); then translated to the synthesiser's names.
std::string script_key_name(const platform::KeyEvent& ev) {
    std::string name;
    if (!ev.character.empty()) {
        name = ev.character;
    } else if (!ev.special.empty()) {
        name = ev.special;
    } else {
        name = "<" + std::to_string(ev.native_code) + ">";
    }
    for (const auto& [from, to] : listener_to_script_key_map) {
        if (name == from) {
            return to;
        }
    }
    return name;
}

}  // namespace

// Holds one listener so a handler can stop it from inside while the releasing thread destroys
// it outside the callback.
struct ScriptExecutor::ListenerSlot {
    std::mutex mutex;
    std::shared_ptr<platform::GlobalListener> listener;

    void stop_from_inside() {
        std::lock_guard lock(mutex);
        if (listener) {
            listener->stop();  // does not wait when called from the listener's own thread
        }
    }
    std::shared_ptr<platform::GlobalListener> get() {
        std::lock_guard lock(mutex);
        return listener;
    }
    void release() {
        std::shared_ptr<platform::GlobalListener> taken;
        {
            std::lock_guard lock(mutex);
            taken = std::move(listener);
        }
        if (taken) {
            taken->stop();
        }
    }
};

void ScriptExecutor::start_recording() {
    if (ctx_.platform && !ctx_.platform->capabilities().record_input) {
        _macos_permission_check();
    }
    recording_grace_period_ = true;
    std::uint64_t gen = 0;
    {
        std::lock_guard lock(state_mutex_);
        gen = ++recording_generation_;
        // Set here rather than by the thread, so that a stop right after this start is not
        // undone and an earlier recording thread that is still finishing sees it is stale.
        is_recording_ = true;
    }
    {
        std::lock_guard lock(live_mutex_);
        ++live_recordings_;
    }
    std::jthread previous = std::move(recording_thread_);
    previous.request_stop();
    try {
        recording_thread_ =
            std::jthread([this, gen, previous = std::move(previous)](std::stop_token stop) mutable {
                // An earlier recording first releases its listeners and writes its lines.
                if (previous.joinable()) {
                    previous.join();
                }
                const platform::ThreadStopScope scope(std::move(stop));
                _record(gen);
            });
    } catch (const std::system_error& e) {
        log_(std::string("启动录制失败: ") + e.what());
        _end_recording(gen);
        std::lock_guard lock(live_mutex_);
        --live_recordings_;
        live_cv_.notify_all();
    }
}

void ScriptExecutor::_macos_permission_check() {
    // Only systems that cannot record come here (macOS): the hints explain why nothing is
    // recorded there. The permission is looked up, never tried with a key.
    try {
        const platform::PermissionState state =
            ctx_.platform->permissions().state(platform::Permission::InputSynthesis);
        if (state == platform::PermissionState::Denied && ctx_.show_info) {
            _post([fn = ctx_.show_info] {
                fn("权限提示",
                   "在macOS上录制功能需要辅助功能权限，请在系统偏好设置 > 安全性与隐私 > 隐私 > "
                   "辅助功能中允许Zerivo控制您的电脑。");
            });
        }
    } catch (...) {
        // The look-up only decides whether to show the hint.
    }
    if (ctx_.dispatcher && ctx_.show_info) {
        ctx_.dispatcher->post_after(100, [fn = ctx_.show_info] {
            fn("提示",
               "在macOS上录制功能需要辅助功能权限，请在系统偏好设置中允许Zerivo控制您的电脑。");
        });
    }
}

bool ScriptExecutor::_recording_active(std::uint64_t gen) const {
    return is_recording_.load() && recording_generation_.load() == gen;
}

void ScriptExecutor::_end_recording(std::uint64_t gen) {
    std::lock_guard lock(state_mutex_);
    if (recording_generation_ == gen) {
        is_recording_ = false;
    }
}

void ScriptExecutor::stop_recording() {
    _join_recording();
    cleanup_resources();
}

void ScriptExecutor::_join_recording() {
    recording_grace_period_ = true;
    {
        std::lock_guard lock(state_mutex_);
        is_recording_ = false;
    }
    // The thread sees the stop at once, releases the listeners and writes its lines.
    std::jthread recording = std::move(recording_thread_);
    recording.request_stop();
    if (recording.joinable() && recording.get_id() != std::this_thread::get_id()) {
        recording.join();
    }
}

std::string ScriptExecutor::_listeners_missing_text() const {
    const std::string needs =
        ctx_.platform ? ctx_.platform->capabilities().listener_requirement : std::string();
    if (needs.empty()) {
        return "无法启动录制功能，请确保系统的全局键盘和鼠标监听组件已安装并可用。";
    }
    return "无法启动录制功能，请确保" + needs + "。";
}

void ScriptExecutor::_record(std::uint64_t gen) {
    Clock& clock = *ctx_.clock;
    {
        std::lock_guard lock(rec_mutex_);
        recording_events_.clear();
        recording_start_time_ = last_event_time_ = clock.now();
        recording_held_keys_.clear();
        last_pointer_.reset();
    }
    auto show_missing = [this] {
        if (ctx_.show_info) {
            _post([fn = ctx_.show_info, text = _listeners_missing_text()] { fn("提示", text); });
        }
    };
    auto drop_events = [this] {
        std::lock_guard lock(rec_mutex_);
        recording_events_.clear();
    };

    if (ctx_.platform && !ctx_.platform->capabilities().record_input) {
        // No input is captured (macOS): the recording starts and ends at once.
        clock.wait_for(kStartDelay);
        recording_grace_period_ = false;
        log_("🔴 开始录制操作...");
        _end_recording(gen);
        drop_events();
        generate_recorded_script();
        log_("🟢 录制完成");
        _finish_recording_thread();
        return;
    }

    auto keyboard = std::make_shared<ListenerSlot>();
    auto mouse = std::make_shared<ListenerSlot>();
    std::weak_ptr<ScriptExecutor> weak = weak_from_this();
    if (ctx_.platform) {
        keyboard->listener = ctx_.platform->make_keyboard_listener(
            [weak, keyboard, gen](const platform::KeyEvent& ev) {
                if (auto self = weak.lock()) {
                    self->_on_key(ev, true, gen, *keyboard);
                }
            },
            [weak, keyboard, gen](const platform::KeyEvent& ev) {
                if (auto self = weak.lock()) {
                    self->_on_key(ev, false, gen, *keyboard);
                }
            });
        mouse->listener =
            ctx_.platform->make_mouse_listener([weak, mouse, gen](const platform::MouseEvent& ev) {
                if (auto self = weak.lock()) {
                    self->_on_mouse(ev, gen, *mouse);
                }
            });
    }
    if (!keyboard->listener || !mouse->listener) {
        show_missing();
        _end_recording(gen);
        drop_events();
        generate_recorded_script();
        _finish_recording_thread();
        return;
    }

    // Input before this moment is not kept, but its time counts into the first delay. A stop
    // ends the wait at once and the recording ends with the same lines.
    clock.wait_for(kStartDelay);
    recording_grace_period_ = false;
    log_("🔴 开始录制操作...");

    try {
        // Keyboard first, so the mouse listener is released first.
        register_resource([keyboard] { keyboard->release(); });
        register_resource([mouse] { mouse->release(); });
        for (ListenerSlot* slot : {keyboard.get(), mouse.get()}) {
            const auto listener = slot->get();
            if (!listener || !_recording_active(gen)) {
                break;  // already released, or stopped: nothing to listen for
            }
            const platform::Status started = listener->start();
            if (!started) {
                throw std::runtime_error(started.error);
            }
        }
        while (_recording_active(gen) && !platform::stop_requested()) {
            clock.wait_for(kSlice);
        }
    } catch (const std::exception& e) {
        show_missing();
        _end_recording(gen);
    }
    cleanup_resources();
    generate_recorded_script();
    log_("🟢 录制完成");
    _finish_recording_thread();
}

void ScriptExecutor::_finish_recording_thread() {
    std::lock_guard lock(live_mutex_);
    --live_recordings_;
    live_cv_.notify_all();
}

bool ScriptExecutor::wait_recording_finished(std::chrono::milliseconds timeout) {
    std::unique_lock lock(live_mutex_);
    return live_cv_.wait_for(lock, timeout, [&] { return live_recordings_ == 0; });
}

long long ScriptExecutor::_take_elapsed_ms() {
    const Clock::TimePoint now = ctx_.clock->now();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now - last_event_time_);
    last_event_time_ = now;
    return std::max<long long>(0, ms.count());
}

void ScriptExecutor::_on_key(const platform::KeyEvent& ev, bool pressed, std::uint64_t gen,
                             ListenerSlot& slot) {
    if (!_recording_active(gen)) {
        slot.stop_from_inside();
        return;
    }
    if (ev.injected) {
        return;  // the program's own input (a script playing) is not the user's
    }
    if (recording_grace_period_.load()) {
        if (pressed) {
            recording_grace_period_ = false;
        }
        return;
    }
    try {
        const std::string name = script_key_name(ev);
        const std::string hotkey = ctx_.record_hotkey ? ascii_lower(ctx_.record_hotkey()) : "";
        if (!hotkey.empty() && name == hotkey) {
            return;
        }
        std::lock_guard lock(rec_mutex_);
        const bool held = recording_held_keys_.count(name) > 0;
        if (pressed == held) {
            return;  // auto-repeat of a held key, or the release of a key pressed before
        }
        RecordedEvent e;
        e.type = pressed ? "keydown" : "keyup";
        e.key = name;
        e.delay = _take_elapsed_ms();
        recording_events_.push_back(std::move(e));
        if (pressed) {
            recording_held_keys_.insert(name);
        } else {
            recording_held_keys_.erase(name);
        }
    } catch (...) {
        // The event is lost; the listener must keep running.
    }
}

void ScriptExecutor::_on_mouse(const platform::MouseEvent& ev, std::uint64_t gen,
                               ListenerSlot& slot) {
    if (!_recording_active(gen)) {
        slot.stop_from_inside();
        return;
    }
    if (ev.injected || recording_grace_period_.load()) {
        return;
    }
    try {
        std::lock_guard lock(rec_mutex_);
        if (ev.kind == platform::MouseEvent::Kind::Move) {
            last_pointer_ = std::make_pair(ev.x, ev.y);
            return;
        }
        if (ev.kind != platform::MouseEvent::Kind::Button) {
            return;
        }
        const long long delay = _take_elapsed_ms();
        const auto [x, y] = last_pointer_.value_or(std::make_pair(ev.x, ev.y));
        recording_events_.push_back(RecordedEvent{"moveto", "", "", x, y, delay});
        recording_events_.push_back(
            RecordedEvent{ev.pressed ? "mouse_down" : "mouse_up", "", ev.button, x, y, 0});
    } catch (...) {
        // The event is lost; the listener must keep running.
    }
}

std::string ScriptExecutor::format_recorded_script(const std::vector<RecordedEvent>& events) {
    std::string text;
    for (const RecordedEvent& e : events) {
        if (e.delay > 0) {
            text += delay_line(std::to_string(e.delay));
        }
        // The recorder spells the words from the event's own names: Keydown, Keyup, LeftDown.
        if (e.type == "keydown" || e.type == "keyup") {
            text += key_line(capitalized_word(e.type), e.key, 1);
        } else if (e.type == "moveto") {
            text += move_line(e.x, e.y);
        } else if (e.type == "mouse_down" || e.type == "mouse_up") {
            text += mouse_line(capitalized_word(e.button),
                               e.type == "mouse_down" ? MOUSE_DOWN_WORD : MOUSE_UP_WORD, 1);
        }
    }
    return text;
}

void ScriptExecutor::generate_recorded_script() {
    try {
        std::vector<RecordedEvent> events;
        {
            std::lock_guard lock(rec_mutex_);
            events = recording_events_;
        }
        const std::string text = format_recorded_script(events);
        if (!text.empty() && ctx_.append_script_text) {
            _post([fn = ctx_.append_script_text, text] { fn(text); });
        }
    } catch (...) {
        // Nothing is appended.
    }
}

}  // namespace zerivo
