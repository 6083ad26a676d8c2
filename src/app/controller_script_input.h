/*
 * Adapts the script layer's input interface to a borrowed InputController: each call passes its
 * arguments and priority straight on and hands back the controller's status unchanged.
 */
#pragma once
// Scripts type and click through the input controller, under its priority locks.

#include <optional>
#include <string>

#include "input/input_controller.h"
#include "script/script_input.h"

namespace zerivo {

class ControllerScriptInput final : public ScriptInput {
public:
    explicit ControllerScriptInput(InputController& c) : c_(c) {}
    platform::Status key_down(const std::string& key, int priority) override {
        return c_.key_down(key, priority);
    }
    platform::Status key_up(const std::string& key, int priority) override {
        return c_.key_up(key, priority);
    }
    platform::Status mouse_down(const std::string& button, int priority) override {
        // The interface names a button but no point, so both position arguments go out empty;
        // move_to is the separate call that takes coordinates.
        return c_.mouse_down(std::nullopt, std::nullopt, button, priority);
    }
    platform::Status mouse_up(const std::string& button, int priority) override {
        return c_.mouse_up(std::nullopt, std::nullopt, button, priority);
    }
    platform::Status move_to(int x, int y, int priority) override {
        return c_.move_to(x, y, priority);
    }

private:
    // Held by reference, so the controller must outlive this object.
    InputController& c_;
};

}  // namespace zerivo
