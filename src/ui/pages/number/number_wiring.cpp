#include "app/zerivo_ocr.h"
#include "ui/pages/number/number_tab.h"
#include "ui/pages/page_slot.h"
#include "ui/pages/pages.h"

namespace zerivo::ui {

void wire_number_page(ZerivoOCR& app, MainLayout& layout, QtUiShell&) {
    place_page<NumberTab>(layout, "number", app_page_env(app, layout));
}

}  // namespace zerivo::ui
