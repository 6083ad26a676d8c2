#pragma once
// Connects the Qt window to the application object: the pages' settings and commands, the log
// box, and the module controller's window steps.

#include <functional>
#include <string>

#include "config/setting_var.h"

namespace zerivo::ui {

class QtUiShell;

// Installs the context builder and the layout hook on the shell before the application is
// built with it.
void wire_application(QtUiShell& shell);

// The settings page's "浏览": `chosen` is the executable picked in the file dialog, empty when
// the dialog was cancelled. A choice is shown in `path_var` and then checked and applied by
// `check` (the engine path check).
void apply_tesseract_choice(const std::string& chosen, const TextVarPtr& path_var,
                            const std::function<void(const std::string&)>& check);

}  // namespace zerivo::ui
