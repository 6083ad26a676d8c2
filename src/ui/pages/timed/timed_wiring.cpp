/*
 * Places the timed page in the layout's "timed" slot with the shared page environment.
 */
#include "app/zerivo_ocr.h"
#include "ui/pages/page_slot.h"
#include "ui/pages/pages.h"
#include "ui/pages/timed/timed_tab.h"

namespace zerivo::ui {

void wire_timed_page(ZerivoOCR& app, MainLayout& layout, QtUiShell&) {
    place_page<TimedTab>(layout, "timed", app_page_env(app, layout));
}

}  // namespace zerivo::ui
