#pragma once
// Plays scripts on threads of their own (in a loop for the main script, once for the command
// texts of detections) and records the user's input into script lines. The executor owns those
// threads: a stop wakes their waits at once, and its destructor joins them.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "script/recorder_base.h"
#include "script/script_context.h"
#include "script/script_parser.h"

namespace zerivo {

// Listener key names to the synthesiser's names (a view of the key table); other names pass
// unchanged.
extern const std::vector<std::pair<std::string, std::string>>& listener_to_script_key_map;

// One kept input event of a recording.
struct RecordedEvent {
    std::string type;  // "keydown", "keyup", "moveto", "mouse_down", "mouse_up"
    std::string key;
    std::string button;
    int x = 0;
    int y = 0;
    long long delay = 0;  // whole milliseconds since the previous kept event
    bool operator==(const RecordedEvent&) const = default;
};

class ScriptExecutor : public RecorderBase, public std::enable_shared_from_this<ScriptExecutor> {
public:
    // Priority of module "script" for the keyboard and mouse locks.
    static const int PRIORITY;

    // "StartScript" and "StopScript" post these to the GUI thread (the main script's front,
    // with start/stop colour recognition = false).
    struct MainScriptHooks {
        std::function<void(bool)> start_script;
        std::function<void(bool)> stop_script;
    };

    static std::shared_ptr<ScriptExecutor> create(const ScriptContext& ctx, MainScriptHooks hooks);
    ~ScriptExecutor() override;

    // --- running. Each start returns at once; the run plays the text it was given.
    // A start while an earlier run of this executor is alive supersedes it: the earlier run
    // ends at its next checkpoint (a wait ends at once), releases its keys, and only then does
    // the new one begin.
    void run_script(const std::string& text);       // loops until stopped
    void run_script_once(const std::string& text);  // one pass
    // Performs one command other than a key command, for the current run.
    void execute_command(const ScriptCommand& cmd);
    // A delay directly before a key command is played 100 ms shorter (never below 0).
    static ScriptCommand _optimize_delay(const ScriptCommand& cmd, const ScriptCommand* next);
    void pause_script();
    void resume_script();
    // Does not wait: the run notices at its next checkpoint or delay slice.
    void stop_script();
    bool is_running() const { return is_running_.load(); }
    bool is_paused() const { return is_paused_.load(); }
    // Waits (real time) until no run of this executor is alive. For tests.
    bool wait_until_idle(std::chrono::milliseconds timeout);
    // No run of this executor is alive.
    bool finished();
    // stop_script, then joins the runs. Never from a run of this executor.
    void stop_and_join();
    // Ends the runs and the recording and joins their threads (what the destructor does).
    // Leaves the editor and the record buttons alone.
    void shutdown();

    // --- recording (start and stop on the GUI thread). A start while an earlier recording
    // thread is still finishing waits for it, so each recording keeps its own events.
    void start_recording();
    // Ends the recording and joins its thread, which releases the listeners and hands the
    // lines to the editor (posted).
    void stop_recording();
    bool is_recording() const { return is_recording_.load(); }
    // Waits (real time) until the recording thread has ended. For tests.
    bool wait_recording_finished(std::chrono::milliseconds timeout);
    // The kept events as script lines, each ending with LF.
    static std::string format_recorded_script(const std::vector<RecordedEvent>& events);
    // Appends the kept events' lines to the editor (posted to the GUI thread).
    void generate_recorded_script();

private:
    struct ListenerSlot;

    ScriptExecutor(const ScriptContext& ctx, MainScriptHooks hooks);

    // running
    void _start_runner(std::string text, bool once);
    // A run's identity: its generation (its thread's stop is the thread's own).
    struct Run {
        std::uint64_t gen;
    };
    void _run(const std::string& text, bool once, const Run& run);
    bool _active(const Run& run) const;
    bool _checkpoint(const Run& run);
    bool _play_key(const ScriptCommand& cmd, std::vector<std::string>& held, bool once,
                   const Run& run);
    void _execute_with_optimization(const ScriptCommand& cmd, const ScriptCommand* next,
                                    const Run& run);
    void _execute_command(const ScriptCommand& cmd, const Run& run);
    void _delay(long long ms, const Run& run);
    void _release_held(const std::vector<std::string>& held);
    void _set_status(const std::string& text);
    void _post(std::function<void()> task);

    // recording
    // Ends the recording thread (it writes its lines) and waits for it; not from that thread.
    void _join_recording();
    void _record(std::uint64_t gen);
    bool _recording_active(std::uint64_t gen) const;
    void _end_recording(std::uint64_t gen);  // clears is_recording_ for the current one only
    void _finish_recording_thread();
    void _macos_permission_check();
    void _on_key(const platform::KeyEvent& ev, bool pressed, std::uint64_t gen, ListenerSlot& slot);
    void _on_mouse(const platform::MouseEvent& ev, std::uint64_t gen, ListenerSlot& slot);
    long long _take_elapsed_ms();  // rec_mutex_ held
    std::string _listeners_missing_text() const;

    ScriptContext ctx_;
    MainScriptHooks hooks_;

    std::atomic<bool> is_running_{false};
    std::atomic<bool> is_paused_{false};
    std::atomic<std::uint64_t> generation_{0};
    std::mutex state_mutex_;  // orders starts, stops and run ends; guards runner_
    std::mutex live_mutex_;
    std::condition_variable live_cv_;
    int live_runners_ = 0;
    int live_recordings_ = 0;

    std::atomic<bool> is_recording_{false};
    std::atomic<bool> recording_grace_period_{false};
    std::atomic<std::uint64_t> recording_generation_{0};
    std::mutex rec_mutex_;  // guards the fields below
    std::vector<RecordedEvent> recording_events_;
    Clock::TimePoint recording_start_time_{};
    Clock::TimePoint last_event_time_{};
    std::set<std::string> recording_held_keys_;
    std::optional<std::pair<int, int>> last_pointer_;

    // The latest run and recording; each joins its predecessor before it begins. Declared
    // last, so they are gone before anything they use.
    std::jthread runner_;            // guarded by state_mutex_
    std::jthread recording_thread_;  // GUI thread only
};

}  // namespace zerivo
