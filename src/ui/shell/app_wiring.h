#pragma once
// Connects the Qt window to the application object: the pages' settings and commands, the log
// box, and the module controller's window steps.

namespace zerivo::ui {

class QtUiShell;

// Installs the context builder and the layout hook on the shell before the application is
// built with it.
void wire_application(QtUiShell& shell);

}  // namespace zerivo::ui
