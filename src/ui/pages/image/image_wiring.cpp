/*
 * Places the image page in the main layout's "image" slot, with an environment built from the
 * application and that layout.
 */
#include "app/zerivo_ocr.h"
#include "ui/pages/image/image_tab.h"
#include "ui/pages/page_slot.h"
#include "ui/pages/pages.h"

namespace zerivo::ui {

void wire_image_page(ZerivoOCR& app, MainLayout& layout, QtUiShell&) {
    place_page<ImageTab>(layout, "image", app_page_env(app, layout));
}

}  // namespace zerivo::ui
