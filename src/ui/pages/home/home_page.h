#pragma once
// The home page: which functions run, the global start and stop, and the running log.

#include <QWidget>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "ui/shell/ui_context.h"

class QLabel;

namespace zerivo::ui {

class AnimatedButton;
class LogBox;
class ToggleSwitch;

// Module rows of the home page, in their order, with their names.
const std::vector<std::pair<std::string, std::string>>& home_modules();

class HomePage : public QWidget {
    Q_OBJECT
public:
    // Missing module variables in `ctx.module_check_vars` are created (off) with `dispatcher`.
    HomePage(HomePageContext& ctx, Dispatcher& dispatcher, QWidget* parent = nullptr);

    AnimatedButton* global_start_btn() const { return start_btn_; }
    AnimatedButton* global_stop_btn() const { return stop_btn_; }
    const std::map<std::string, ToggleSwitch*>& module_switches() const { return switches_; }
    const std::map<std::string, QLabel*>& module_indicators() const { return indicators_; }
    LogBox* log_box() const { return log_box_; }

    // Indicator colour: `success` while running, "#9CA3AF" when idle. Unknown names are ignored.
    void set_module_running(const std::string& module, bool running);
    // The indicator's current colour ("#rrggbb" as set).
    std::string indicator_color(const std::string& module) const;

    // For a module the system cannot run: its switch is disabled for good. The stored value is
    // left alone (the switch still shows it), so the configuration keeps the user's choice.
    void set_module_unavailable(const std::string& module);
    bool module_available(const std::string& module) const {
        return unavailable_.count(module) == 0;
    }

private:
    AnimatedButton* start_btn_ = nullptr;
    AnimatedButton* stop_btn_ = nullptr;
    std::map<std::string, ToggleSwitch*> switches_;
    std::map<std::string, QLabel*> indicators_;
    std::map<std::string, std::string> indicator_colors_;
    std::set<std::string> unavailable_;
    LogBox* log_box_ = nullptr;
};

}  // namespace zerivo::ui
