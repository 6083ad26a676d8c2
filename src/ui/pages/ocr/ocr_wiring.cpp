#include "app/zerivo_ocr.h"
#include "ui/pages/ocr/ocr_tab.h"
#include "ui/pages/page_slot.h"
#include "ui/pages/pages.h"

namespace zerivo::ui {

void wire_ocr_page(ZerivoOCR& app, MainLayout& layout, QtUiShell&) {
    place_page<OcrTab>(layout, "ocr", app_page_env(app, layout));
}

}  // namespace zerivo::ui
