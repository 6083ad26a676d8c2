/*
 * Runs one worker per enabled timed group, each repeating an alarm, click and key pass at the
 * group's interval. A start goes through start_group_kind, which is handed start_workers and
 * stop_timed_tasks as its steps; each worker then fills a GroupLoop whose callbacks look the group
 * up by index and pass a TriggerCall to the shared trigger_. Interval and key are copied at the
 * start, so an edit to them counts from the next start, while the switches, position and hold
 * range are read on every pass.
 */
#include "modules/timed_module.h"

#include <chrono>
#include <exception>
#include <utility>

#include "modules/group_loop.h"
#include "modules/pacing.h"

namespace zerivo {

namespace {

// A timed group's answer, every interval: the alarm (asked with the group's switch), a click at
// its position, its key.
TriggerPlan timed_plan(const std::string& os_name) {
    const std::string platform = "[" + os_name + "] ";
    TriggerPlan p;
    p.order = {TriggerStep::alarm, TriggerStep::click, TriggerStep::key};
    // Trigger::run then skips its check of the run state, so a pass can sound the alarm while the
    // system is stopped; the key step still checks system_stopped itself.
    p.only_while_running = false;
    p.alarm_with_switch = true;
    p.click_module = TimedModule::CLICK_MODULE_NAME;
    p.click_delay = TimedModule::CLICK_DELAY;
    p.no_key = platform + "{who}按键配置为空";
    p.before_key = platform + "{who}触发按键: {key}";
    p.key_failed = platform + "{who}错误: {error}";
    p.pressed = "{who}按下了 {key} 键";
    return p;
}

}  // namespace

TimedModule::TimedModule(ModuleContext& ctx)
    : ctx_(ctx), trigger_(ctx, ENTRY.priority), plan_(timed_plan(ctx.input.os_name())) {}

TimedModule::~TimedModule() {
    timed_threads_.stop_all();
}

void TimedModule::log(const std::string& line) const {
    if (ctx_.log) {
        ctx_.log(line);
    }
}

int TimedModule::start_timed_tasks() {
    return start_group_kind(
        ctx_, ENTRY.name, std::nullopt, [this] { return start_workers(); },
        [this] { stop_timed_tasks(); });
}

void TimedModule::stop_timed_tasks() {
    timed_threads_.stop_all();
}

std::size_t TimedModule::timed_thread_count() const {
    return timed_threads_.count();
}

int TimedModule::live_workers() const {
    return timed_threads_.live();
}

int TimedModule::start_workers() {
    const auto groups = ctx_.model.timed_groups.items();
    int started = 0;
    for (std::size_t i = 0; i < groups.size(); ++i) {
        const auto& group = groups[i];
        if (!group || !group->enabled->get()) {
            continue;
        }
        // The index is the place in the whole list, skipped groups included: with only the first
        // and third groups enabled, the workers get keys 0 and 2 and log as 1 and 3.
        const int index = static_cast<int>(i);
        // The interval and the key are the group's at the start; the rest is read at each use.
        const long long interval =
            parse_whole_number(group->interval->get()).value_or(TimedGroup::FIRST_INTERVAL_S);
        // The closure owns its copy of the key, so the reference given to timed_task_loop stays
        // valid while the worker runs.
        timed_threads_.start(index, [this, index, interval, key = group->key->get()] {
            timed_task_loop(index, interval, key);
        });
        ++started;
    }
    return started;
}

void TimedModule::timed_task_loop(int index, long long interval, const std::string& key) {
    const auto record = [this, index] {
        return ctx_.model.timed_groups.at(static_cast<std::size_t>(index));
    };
    GroupLoop loop;
    // An interval of 0 or less waits only the least rest between passes.
    loop.interval = [interval] { return pass_wait(whole_seconds_wait(interval)); };
    loop.keep_going = [&] {
        const auto group = record();
        return group && group->enabled->get();
    };
    loop.who = "[" + ctx_.input.os_name() + "] 定时任务" + std::to_string(index + 1);
    loop.log = ctx_.log;
    loop.end_on_error = true;
    loop.pass = [&] {
        const auto group = record();
        if (!group) {
            return Pass::end;  // deleted meanwhile
        }
        TriggerCall call;
        call.who = "定时任务" + std::to_string(index + 1);
        call.index = index;
        call.alarm = group->alarm->get();
        call.key = key;
        call.delay_min = group->delay_min->get();
        call.delay_max = group->delay_max->get();
        const int x = group->position_x->get();
        const int y = group->position_y->get();
        // (0, 0) is no position; a refused click (system not running or stopped) is silent.
        if (group->click_enabled->get() && (x != 0 || y != 0)) {
            call.click_at = PixelPos{x, y};
        }
        const TriggerResult done = trigger_.run(plan_, call);
        // A failed key press ends this worker; a refused click is not looked at here, so the loop
        // goes on.
        return done.key ? Pass::nothing : Pass::end;
    };
    run_group_loop(ctx_.clock, loop);
}

}  // namespace zerivo
