/*
 * Starts and stops script playback and recording by handing the work to executors and reporting
 * through the callbacks in ctx_. One executor, made at first need, serves both the main script and
 * recording; each one-pass run gets its own, held in once_runs_ until it is collected as finished
 * or the module stops. The main executor is used without a lock and so belongs to one thread,
 * while once_runs_ is reached only under once_mutex_.
 */
#include "script/script_module.h"

#include <algorithm>

namespace zerivo {

ScriptModule::ScriptModule(ScriptContext ctx) : ctx_(std::move(ctx)) {
    // _log calls this callback without testing it, so an empty one is replaced here. The other
    // callbacks stay optional and are tested before each use.
    if (!ctx_.log) {
        ctx_.log = null_log();
    }
}

ScriptModule::~ScriptModule() {
    // The flag goes first, so a hook that arrives from here on finds it expired and does not touch
    // the module.
    alive_.reset();
    if (script_executor_) {
        script_executor_->shutdown();
    }
    // The lock is released once the list is returned, so the shutdowns run without holding
    // once_mutex_.
    for (auto& executor : _take_once_runs(true)) {
        executor->shutdown();
    }
}

void ScriptModule::_log(const std::string& message) const {
    ctx_.log(message);
}

std::shared_ptr<ScriptExecutor> ScriptModule::_make_executor() {
    // "StartScript" and "StopScript" address the main script wherever they run. They arrive on
    // the GUI thread, possibly after the module is gone.
    std::weak_ptr<const bool> alive = alive_;
    // The hooks capture a raw this, so the flag must be tested before any member is used. They
    // hold it weakly: a shared copy would keep it from expiring.
    ScriptExecutor::MainScriptHooks hooks{[this, alive](bool start_color) {
                                              if (!alive.expired()) {
                                                  start_script(start_color);
                                              }
                                          },
                                          [this, alive](bool stop_color) {
                                              if (!alive.expired()) {
                                                  stop_script(stop_color);
                                              }
                                          }};
    return ScriptExecutor::create(ctx_, std::move(hooks));
}

std::shared_ptr<ScriptExecutor> ScriptModule::_main_executor() {
    if (!script_executor_) {
        script_executor_ = _make_executor();
    }
    return script_executor_;
}

void ScriptModule::start_script(bool start_color_recognition) {
    if (ctx_.system_stopped && ctx_.system_stopped()) {
        _log("系统已完全停止，拒绝执行StartScript命令");
        return;
    }
    // Made before the text is checked, so even a start refused for blank text leaves a main
    // executor behind.
    auto executor = _main_executor();
    const std::string content = ctx_.script_text ? ctx_.script_text() : std::string();
    if (is_blank_text(content)) {
        if (ctx_.show_warning) {
            ctx_.show_warning("警告", "脚本内容为空，请先编写脚本！");
        }
        return;
    }
    executor->run_script(content);
    if (ctx_.set_status) {
        ctx_.set_status("脚本执行中...");
    }
    _log("脚本已启动");
    // A missing color_enabled callback counts as disabled.
    if (start_color_recognition && ctx_.color_enabled && ctx_.color_enabled()) {
        if (ctx_.start_color_recognition) {
            ctx_.start_color_recognition();
        }
        _log("颜色识别已自动启动");
    }
}

void ScriptModule::stop_script(bool stop_color_recognition) {
    if (script_executor_ && script_executor_->is_running()) {
        script_executor_->stop_script();
        if (ctx_.set_status) {
            ctx_.set_status("脚本已停止");
        }
    }
    // Done even when is_running() is false, so a run that is still winding down is waited for. The
    // status text above changes only if a script was running.
    if (script_executor_) {
        script_executor_->stop_and_join();
    }
    if (stop_color_recognition && ctx_.stop_color_recognition) {
        ctx_.stop_color_recognition();
    }
}

void ScriptModule::start_recording() {
    _main_executor()->start_recording();
    if (ctx_.set_record_buttons) {
        ctx_.set_record_buttons(true);
    }
    if (ctx_.set_status) {
        ctx_.set_status("录制中...");
    }
    if (ctx_.play_start_sound) {
        ctx_.play_start_sound();
    }
}

void ScriptModule::stop_recording() {
    if (!script_executor_) {
        return;
    }
    // This joins the recording thread, which has then handed over its recorded lines; only
    // afterwards do the buttons and the status change.
    script_executor_->stop_recording();
    if (ctx_.set_record_buttons) {
        ctx_.set_record_buttons(false);
    }
    if (ctx_.set_status) {
        ctx_.set_status("录制已停止");
    }
    if (ctx_.play_stop_sound) {
        ctx_.play_stop_sound();
    }
}

bool ScriptModule::is_recording() const {
    return script_executor_ && script_executor_->is_recording();
}

std::shared_ptr<ScriptExecutor> ScriptModule::run_script_once(const std::string& text) {
    // Finished runs are let go here, outside the lock (their threads have ended: no wait).
    auto finished = _take_once_runs(false);
    auto executor = _make_executor();
    executor->run_script_once(text);
    std::lock_guard lock(once_mutex_);
    once_runs_.push_back(executor);
    return executor;
}

// Hands the executors to the caller, so that stopping or destroying them happens after the lock is
// released. With A finished and B still playing, false takes A and leaves B, while true takes
// both.
std::vector<std::shared_ptr<ScriptExecutor>> ScriptModule::_take_once_runs(bool all) {
    std::vector<std::shared_ptr<ScriptExecutor>> taken;
    std::lock_guard lock(once_mutex_);
    std::erase_if(once_runs_, [&](std::shared_ptr<ScriptExecutor>& e) {
        if (!all && !e->finished()) {
            return false;
        }
        taken.push_back(std::move(e));
        return true;
    });
    return taken;
}

int ScriptModule::start() {
    start_script(true);
    return 1;
}

void ScriptModule::stop() {
    // Passing false leaves colour recognition as it is.
    stop_script(false);
    auto runs = _take_once_runs(true);
    // Every run hears the stop first, so their last steps overlap.
    for (auto& executor : runs) {
        executor->stop_script();
    }
    for (auto& executor : runs) {
        executor->stop_and_join();
    }
}

bool ScriptModule::running() const {
    if (script_executor_ && !script_executor_->finished()) {
        return true;
    }
    std::lock_guard lock(once_mutex_);
    // A finished run can stay in the list until the next one-pass start, so a non-empty list alone
    // does not mean that something is running.
    return std::any_of(once_runs_.begin(), once_runs_.end(),
                       [](const auto& e) { return !e->finished(); });
}

}  // namespace zerivo
