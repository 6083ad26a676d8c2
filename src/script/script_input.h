#pragma once
// The input operations scripts play. The application binds it to the input controller, which
// maps key names, takes the keyboard and mouse priority locks and logs each call; tests bind it
// to a fake synthesiser. Any thread may call it.

#include <string>

#include "platform/platform.h"

namespace zerivo {

class ScriptInput {
public:
    virtual ~ScriptInput() = default;
    virtual platform::Status key_down(const std::string& key, int priority) = 0;
    virtual platform::Status key_up(const std::string& key, int priority) = 0;
    // At the pointer's current place.
    virtual platform::Status mouse_down(const std::string& button, int priority) = 0;
    virtual platform::Status mouse_up(const std::string& button, int priority) = 0;
    virtual platform::Status move_to(int x, int y, int priority) = 0;
};

}  // namespace zerivo
