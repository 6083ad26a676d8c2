#include "ui/pages/pages.h"

namespace zerivo::ui {

void wire_pages(ZerivoOCR& app, MainLayout& layout, QtUiShell& shell) {
    for (const ModulePage& page : MODULE_PAGES) {
        page.wire(app, layout, shell);
    }
}

}  // namespace zerivo::ui
