/*
 * Parses script text and plays it on a thread per run, sending keys and mouse actions to
 * ctx_.input and posting status texts and hooks through the dispatcher. A start raises generation_
 * and hands the previous thread to the new one, which joins it before playing, so two runs do not
 * overlap. Before acting, a run compares its generation, is_running_ and its thread's stop
 * request, which is how a stop or a newer start ends it. It tries to release the keys it still
 * holds before it counts as finished.
 */
#include "script/script_executor.h"

#include <algorithm>
#include <exception>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "core/priority_lock.h"
#include "platform/thread_stop.h"

namespace zerivo {

namespace {

// Longest single sleep in a pause or delay, so a delay may notice a pause up to 100 ms late.
constexpr auto kSlice = std::chrono::milliseconds(100);

// A failure that ends a run (a key error in a one-pass run).
struct RunError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A failed input call inside one command.
struct CommandError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

std::string describe(const ScriptCommand& cmd) {
    std::string d = command_kind_name(cmd.kind);
    switch (cmd.kind) {
        case CommandKind::KeyDown:
        case CommandKind::KeyUp:
            return d + " key=\"" + cmd.key + "\" count=" + std::to_string(cmd.count);
        case CommandKind::MouseDown:
        case CommandKind::MouseUp:
            return d + " button=" + cmd.button + " count=" + std::to_string(cmd.count);
        case CommandKind::MoveTo:
            return d + " x=" + std::to_string(cmd.x) + " y=" + std::to_string(cmd.y);
        case CommandKind::Delay:
            return d + " time=" + std::to_string(cmd.time);
        default:
            return d;
    }
}

}  // namespace

const int ScriptExecutor::PRIORITY = get_module_priority("script");

std::shared_ptr<ScriptExecutor> ScriptExecutor::create(const ScriptContext& ctx,
                                                       MainScriptHooks hooks) {
    return std::shared_ptr<ScriptExecutor>(new ScriptExecutor(ctx, std::move(hooks)));
}

ScriptExecutor::ScriptExecutor(const ScriptContext& ctx, MainScriptHooks hooks)
    : RecorderBase(ctx.log), ctx_(ctx), hooks_(std::move(hooks)) {
    if (!ctx_.clock) {
        ctx_.clock = &RealClock::instance();
    }
}

ScriptExecutor::~ScriptExecutor() {
    shutdown();
}

void ScriptExecutor::shutdown() {
    _join_recording();
    stop_and_join();
}

void ScriptExecutor::stop_and_join() {
    std::jthread runner;
    {
        std::lock_guard lock(state_mutex_);
        is_running_ = false;
        is_paused_ = false;
        // The thread is moved out so that the join below runs without state_mutex_: a run takes
        // that mutex near its end to clear is_running_, and joining under the lock would deadlock.
        runner = std::move(runner_);
    }
    runner.request_stop();
    // The latest run joins the earlier ones before it begins, so one join ends them all.
    if (runner.joinable() && runner.get_id() != std::this_thread::get_id()) {
        runner.join();
    }
}

bool ScriptExecutor::finished() {
    std::lock_guard lock(live_mutex_);
    return live_runners_ == 0;
}

void ScriptExecutor::run_script(const std::string& text) {
    _start_runner(text, false);
}

void ScriptExecutor::run_script_once(const std::string& text) {
    _start_runner(text, true);
}

void ScriptExecutor::_start_runner(std::string text, bool once) {
    std::lock_guard lock(state_mutex_);
    // The new number makes _active false for an earlier run even though is_running_ is set again
    // on the next line: when generation_ goes from 4 to 5, run 4 no longer matches.
    const std::uint64_t gen = ++generation_;
    is_running_ = true;
    is_paused_ = false;
    std::jthread previous = std::move(runner_);
    previous.request_stop();
    {
        std::lock_guard live(live_mutex_);
        // Counted before the thread exists, so finished cannot report idle between this call and
        // the run's first step. live_mutex_ is taken inside state_mutex_ here; code that needs
        // both must keep that order.
        ++live_runners_;
    }
    try {
        runner_ = std::jthread([this, text = std::move(text), once, gen,
                                previous = std::move(previous)](std::stop_token stop) mutable {
            // An earlier run of this executor first releases its keys and ends.
            if (previous.joinable()) {
                previous.join();
            }
            // Every sleep of the run, also inside the input calls, hears the stop.
            const platform::ThreadStopScope scope(std::move(stop));
            _run(text, once, Run{gen});
        });
    } catch (const std::system_error& e) {
        log_(std::string("脚本执行出错: ") + e.what());
        is_running_ = false;
        std::lock_guard live(live_mutex_);
        --live_runners_;
        live_cv_.notify_all();
    }
}

bool ScriptExecutor::_active(const Run& run) const {
    return is_running_.load() && generation_.load() == run.gen && !platform::stop_requested();
}

bool ScriptExecutor::_checkpoint(const Run& run) {
    if (!_active(run)) {
        return false;
    }
    // A pause holds the run here, before its next action, with keys already pressed still down.
    // The flags are read again after each slice, so a stop or a newer start also ends a paused
    // run.
    while (is_paused_.load()) {
        ctx_.clock->wait_for(kSlice);
        if (!_active(run)) {
            return false;
        }
    }
    return _active(run);
}

void ScriptExecutor::_run(const std::string& text, bool once, const Run& run) {
    std::vector<std::string> held;  // keys this run pressed and has not released, in order
    try {
        // Parsed once, so a looping run repeats the same commands. The held list also lives across
        // passes: a key left down by the first pass is not pressed again by the second.
        const std::vector<ScriptCommand> commands = parse_script(text);
        if (commands.empty()) {
            log_("脚本中没有有效命令！");
        } else {
            bool go = true;
            do {
                for (std::size_t i = 0; i < commands.size() && go; ++i) {
                    if (!_checkpoint(run)) {
                        go = false;
                        break;
                    }
                    const ScriptCommand& cmd = commands[i];
                    if (cmd.kind == CommandKind::KeyDown || cmd.kind == CommandKind::KeyUp) {
                        go = _play_key(cmd, held, once, run);
                    } else {
                        const ScriptCommand* next =
                            i + 1 < commands.size() ? &commands[i + 1] : nullptr;
                        _execute_with_optimization(cmd, next, run);
                    }
                }
            } while (go && !once && _active(run));
        }
    } catch (const std::exception& e) {
        log_(std::string("脚本执行出错: ") + e.what());
        _set_status(std::string("执行错误: ") + e.what());
    }
    // Comes before the count drops and the thread ends, so the releases have been tried by the
    // time a waiter or the next run goes on.
    _release_held(held);
    {
        std::lock_guard lock(state_mutex_);
        // Only the latest run may clear the flag. If run 4 ends after run 5 was started,
        // is_running_ already belongs to run 5, and clearing it would end that run at its next
        // check.
        if (generation_ == run.gen) {
            is_running_ = false;
        }
    }
    if (once) {
        log_("脚本执行完成");
    }
    std::lock_guard lock(live_mutex_);
    --live_runners_;
    live_cv_.notify_all();
}

bool ScriptExecutor::_play_key(const ScriptCommand& cmd, std::vector<std::string>& held, bool once,
                               const Run& run) {
    for (int r = 0; r < cmd.count; ++r) {
        if (!_checkpoint(run)) {
            return false;
        }
        auto it = std::find(held.begin(), held.end(), cmd.key);
        const bool down = cmd.kind == CommandKind::KeyDown;
        // Skips rounds that would change nothing: a KeyDown with count 3 on a free key sends one
        // press, and the other two rounds find it in held. A KeyUp for a key this run has not
        // pressed is skipped too.
        if (down == (it != held.end())) {
            continue;  // already held / not held: nothing to do
        }
        std::string error;
        try {
            platform::Status s = down ? ctx_.input->key_down(cmd.key, PRIORITY)
                                      : ctx_.input->key_up(cmd.key, PRIORITY);
            if (s) {
                if (down) {
                    held.push_back(cmd.key);
                } else {
                    held.erase(it);
                }
                continue;
            }
            // A failed status leaves held as it was, so a key that did not come up stays listed
            // and _release_held tries it again at the end.
            error = s.error;
        } catch (const std::exception& e) {
            error = e.what();
            // The failure may come after the key went down: the run counts it as held, so
            // its end lets go of it (a release of a key that is not down does no harm).
            if (down) {
                held.push_back(cmd.key);
            }
        }
        if (once) {
            // Thrown outside the try block, so the handler above cannot swallow it; _run catches
            // it and ends the pass. A looping run logs the error and goes on with the next repeat.
            throw RunError(error);
        }
        log_("执行按键 " + cmd.key + " 时出错: " + error);
    }
    return true;
}

ScriptCommand ScriptExecutor::_optimize_delay(const ScriptCommand& cmd, const ScriptCommand* next) {
    if (cmd.kind == CommandKind::Delay && next &&
        (next->kind == CommandKind::KeyDown || next->kind == CommandKind::KeyUp)) {
        ScriptCommand shorter = cmd;
        // A 250 ms delay before a key becomes 150, and 60 becomes 0. The last command of a script
        // gets no next, even in a loop, so a delay there keeps its full time.
        shorter.time = std::max(0LL, cmd.time - 100);
        return shorter;
    }
    return cmd;
}

void ScriptExecutor::_execute_with_optimization(const ScriptCommand& cmd, const ScriptCommand* next,
                                                const Run& run) {
    _execute_command(_optimize_delay(cmd, next), run);
}

void ScriptExecutor::execute_command(const ScriptCommand& cmd) {
    _execute_command(cmd, Run{generation_.load()});
}

void ScriptExecutor::_execute_command(const ScriptCommand& cmd, const Run& run) {
    // Turns a failed status into an exception, so the handler below logs both kinds of failure
    // alike. The error stays inside this command: its remaining repeats are dropped, and the run
    // goes on with the next command.
    auto check = [](const platform::Status& s) {
        if (!s) {
            throw CommandError(s.error);
        }
    };
    try {
        switch (cmd.kind) {
            case CommandKind::MouseDown:
            case CommandKind::MouseUp:
                for (int r = 0; r < cmd.count; ++r) {
                    if (!_checkpoint(run)) {
                        return;
                    }
                    check(cmd.kind == CommandKind::MouseDown
                              ? ctx_.input->mouse_down(cmd.button, PRIORITY)
                              : ctx_.input->mouse_up(cmd.button, PRIORITY));
                }
                break;
            case CommandKind::MoveTo:
                // A pause that comes after the checkpoint drops the move.
                if (_active(run) && !is_paused_.load()) {
                    check(ctx_.input->move_to(cmd.x, cmd.y, PRIORITY));
                }
                break;
            case CommandKind::Delay:
                _delay(cmd.time, run);
                break;
            case CommandKind::StopScript:
                if (!_checkpoint(run)) {
                    return;
                }
                log_("执行: 停止脚本");
                if (hooks_.stop_script) {
                    // The hook is copied into the task, so the task does not need this executor
                    // when it runs. The run does not wait for it and may play further commands
                    // before the stop arrives.
                    _post([hook = hooks_.stop_script] { hook(false); });
                }
                break;
            case CommandKind::StartScript:
                if (!_checkpoint(run)) {
                    return;
                }
                log_("执行: 启动脚本");
                if (hooks_.start_script) {
                    _post([hook = hooks_.start_script] { hook(false); });
                }
                break;
            case CommandKind::KeyDown:
            case CommandKind::KeyUp:
                break;  // played by the runner, which knows the held keys
        }
    } catch (const std::exception& e) {
        log_(std::string("执行命令出错: ") + e.what());
        log_("错误详情: " + describe(cmd) + ": " + e.what());
    }
}

void ScriptExecutor::_delay(long long ms, const Run& run) {
    log_("执行: 延迟 " + format_delay_seconds(ms) + "秒");
    Clock& clock = *ctx_.clock;
    const Clock::Duration total = std::chrono::milliseconds(ms);
    // Elapsed time is measured from here, not summed from slices, so late wake-ups do not add up.
    // With exact waits, 250 ms passes as 100, 100 and 50.
    const Clock::TimePoint start = clock.now();
    Clock::Duration elapsed{};
    // Time spent paused counts toward the delay.
    while (elapsed < total) {
        if (!_active(run)) {
            return;
        }
        while (is_paused_.load()) {
            clock.wait_for(kSlice);
            if (!_active(run)) {
                return;
            }
        }
        if (!_active(run)) {
            return;
        }
        // A stop ends the slice at once.
        clock.wait_for(std::min<Clock::Duration>(kSlice, total - elapsed));
        elapsed = clock.now() - start;
    }
}

// Does not ask _active, because a stopped run must still let go of its keys. A failing key is
// logged and the rest are still tried.
void ScriptExecutor::_release_held(const std::vector<std::string>& held) {
    for (const std::string& key : held) {
        std::string error;
        try {
            platform::Status s = ctx_.input->key_up(key, PRIORITY);
            if (s) {
                log_("确保抬起: " + key);
                continue;
            }
            error = s.error;
        } catch (const std::exception& e) {
            error = e.what();
        }
        log_("抬起按键 " + key + " 时出错: " + error);
    }
}

// An input call already under way is not interrupted. A pause set while nothing runs does not
// carry over, since the next start clears the flag.
void ScriptExecutor::pause_script() {
    is_paused_ = true;
}

void ScriptExecutor::resume_script() {
    is_paused_ = false;
}

void ScriptExecutor::stop_script() {
    std::lock_guard lock(state_mutex_);
    is_running_ = false;
    is_paused_ = false;
    runner_.request_stop();  // wakes a delay or pause slice at once
}

bool ScriptExecutor::wait_until_idle(std::chrono::milliseconds timeout) {
    std::unique_lock lock(live_mutex_);
    return live_cv_.wait_for(lock, timeout, [&] { return live_runners_ == 0; });
}

void ScriptExecutor::_set_status(const std::string& text) {
    if (ctx_.set_status) {
        _post([fn = ctx_.set_status, text] { fn(text); });
    }
}

// Without a dispatcher the task is dropped, not run here: hooks and status updates belong to the
// GUI thread.
void ScriptExecutor::_post(std::function<void()> task) {
    if (ctx_.dispatcher) {
        ctx_.dispatcher->run_or_post(std::move(task));
    }
}

}  // namespace zerivo
