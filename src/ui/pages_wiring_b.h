#pragma once
// Builds the image page and the script page (with its colour-recognition tab) into the main
// layout once it exists, and installs their operations on the application's forwarding objects.

namespace zerivo::ui {

class QtUiShell;

void wire_pages_b(QtUiShell& shell);

}  // namespace zerivo::ui
