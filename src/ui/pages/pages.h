#pragma once
// Each page's wiring into the main layout, defined beside its page. Every function replaces the
// page's placeholder with the page once and does nothing when the layout has no such page.

namespace zerivo {
class ZerivoOCR;
}

namespace zerivo::ui {

class MainLayout;
class QtUiShell;

void wire_ocr_page(ZerivoOCR& app, MainLayout& layout);
void wire_timed_page(ZerivoOCR& app, MainLayout& layout);
void wire_number_page(ZerivoOCR& app, MainLayout& layout);
void wire_image_page(ZerivoOCR& app, MainLayout& layout);
// The script page with its colour-recognition tab, and the colour front's overlay and picker.
void wire_script_page(ZerivoOCR& app, MainLayout& layout, QtUiShell& shell);
// The background page (target window, preview, background groups); where the system cannot
// watch a covered window, the home page's "background" switch is kept off.
void wire_background_page(ZerivoOCR& app, MainLayout& layout);

// Every page above, in the order the window builds them.
void wire_pages(ZerivoOCR& app, MainLayout& layout, QtUiShell& shell);

}  // namespace zerivo::ui
