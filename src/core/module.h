#pragma once
// What the application knows of each function: its row of the module table, start, stop and
// whether it runs. Every monitoring module and the script module implement it; the controller,
// the home page's lights and shutdown go through it.

#include <string_view>

#include "core/module_table.h"

namespace zerivo {

class Module {
public:
    virtual ~Module() = default;

    // The module's row of MODULE_TABLE.
    virtual const ModuleEntry& info() const = 0;
    std::string_view name() const { return info().name; }
    std::string_view label() const { return info().label; }
    int priority() const { return info().priority; }

    // GUI thread. Starts the module's workers as a global start does (a refusal shows its own
    // box or log line); gives back how many workers started.
    virtual int start() = 0;
    // GUI thread. Ends every worker of the module: raises their stop, wakes their waits at
    // once and joins them. Safe to call when nothing runs, and more than once.
    virtual void stop() = 0;
    // A worker of the module is running.
    virtual bool running() const = 0;
    // This system can run the function at all (background monitoring needs a covered window's
    // capture). A global start passes over a function that cannot run, whatever its switch.
    virtual bool available() const { return true; }
};

}  // namespace zerivo
