#include "ui/pages/pages.h"

namespace zerivo::ui {

void wire_pages(ZerivoOCR& app, MainLayout& layout, QtUiShell& shell) {
    wire_ocr_page(app, layout);
    wire_timed_page(app, layout);
    wire_number_page(app, layout);
    wire_script_page(app, layout, shell);
    wire_image_page(app, layout);
    wire_background_page(app, layout);
}

}  // namespace zerivo::ui
