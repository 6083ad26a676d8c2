#include "modules/timed_module.h"

#include <chrono>
#include <exception>
#include <utility>

#include "modules/pacing.h"

namespace zerivo {

TimedModule::TimedModule(ModuleContext& ctx) : ctx_(ctx) {}

TimedModule::~TimedModule() {
    timed_threads_.stop_all();
}

void TimedModule::log(const std::string& line) const {
    if (ctx_.log) {
        ctx_.log(line);
    }
}

int TimedModule::start_timed_tasks() {
    if (ctx_.start_module) {
        return ctx_.start_module(std::string(ENTRY.name), [this] { return start_workers(); });
    }
    stop_timed_tasks();
    return start_workers();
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
        const int index = static_cast<int>(i);
        const long long interval =
            parse_whole_number(group->interval->get()).value_or(DEFAULT_INTERVAL);
        const std::string key = group->key->get();

        timed_threads_.start(index, [this, index, interval, key](std::stop_token stop) {
            timed_task_loop(index, interval, key, stop);
        });
        ++started;
    }
    return started;
}

void TimedModule::timed_task_loop(int index, long long interval, const std::string& key,
                                  const std::stop_token& stop) {
    const std::string n = std::to_string(index + 1);
    const std::string platform = "[" + ctx_.input.os_name() + "] ";
    auto stopped = [&stop] { return stop.stop_requested(); };
    auto enabled_group = [&]() -> std::shared_ptr<TimedGroup> {
        auto group = ctx_.model.timed_groups.at(static_cast<std::size_t>(index));
        return group && group->enabled->get() ? group : nullptr;
    };

    try {
        while (!stopped() && enabled_group()) {
            // In 1 s slices like every monitoring wait; a stop ends it at once. An interval of
            // 0 or less waits only the least rest between passes.
            const auto wait = pass_wait(whole_seconds_wait(interval));
            ctx_.clock.sleep_sliced(
                wait, std::chrono::seconds(1), [&] { return !stopped(); }, stop);
            if (stopped()) {
                return;
            }
            auto group = ctx_.model.timed_groups.at(static_cast<std::size_t>(index));
            if (!group) {
                return;  // deleted meanwhile
            }

            if (stopped()) {
                return;
            }
            ctx_.alarm.play_alarm_sound(*group->alarm);

            if (stopped()) {
                return;
            }
            if (group->click_enabled->get()) {
                const int x = group->position_x->get();
                const int y = group->position_y->get();
                if (x != 0 || y != 0) {
                    // A refused click (system not running or stopped) is silent.
                    ctx_.clicks.execute_click(x, y, priority(), CLICK_MODULE_NAME, index,
                                              CLICK_DELAY);
                }
                if (stopped()) {
                    return;
                }
            }

            if (key.empty()) {
                log(platform + "定时任务" + n + "按键配置为空");
                continue;
            }
            if (stopped()) {
                return;
            }
            log(platform + "定时任务" + n + "触发按键: " + key);
            const Status pressed =
                press_with_random_hold(ctx_.input, key, group->delay_min->get(),
                                       group->delay_max->get(), priority(), ctx_.random);
            if (!pressed) {
                log(platform + "定时任务" + n + "错误: " + pressed.error);
                return;
            }
            log("定时任务" + n + "按下了 " + key + " 键");
        }
    } catch (const std::exception& e) {
        log(platform + "定时任务" + n + "错误: " + e.what());
    } catch (...) {
        log(platform + "定时任务" + n + "错误: 未知错误");
    }
}

}  // namespace zerivo
