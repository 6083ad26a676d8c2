#pragma once
// Builds the text, timed and number pages into the main layout and installs their operations on
// the application's forwarding objects.

namespace zerivo {
class ZerivoOCR;
}

namespace zerivo::ui {

class MainLayout;

void wire_pages_a(ZerivoOCR& app, MainLayout& layout);

}  // namespace zerivo::ui
