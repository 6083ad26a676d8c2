#include <QPointer>

#include "app/zerivo_ocr.h"
#include "ui/pages/background/background_tab.h"
#include "ui/pages/home/home_page.h"
#include "ui/pages/page_slot.h"
#include "ui/pages/pages.h"

namespace zerivo::ui {

void wire_background_page(ZerivoOCR& app, MainLayout& layout, QtUiShell&) {
    if (page_container(layout, "background") == nullptr) {
        return;
    }
    // The window and its pages are built before the modules, and the page needs the
    // background manager: it is built once start-up has finished, before the first event.
    // Until then its placeholder stays (the home page is the one shown at start).
    QPointer<MainLayout> guard(&layout);
    app.dispatcher().post([&app, guard] {
        if (!guard) {
            return;
        }
        BackgroundManager& manager = app.background_manager();
        place_page<BackgroundTab>(*guard, "background", app_page_env(app, *guard), manager);
        // Where a covered window cannot be watched the page says so, and the function cannot
        // be switched on.
        if (!manager.supported() && guard->home_page() != nullptr) {
            guard->home_page()->set_module_unavailable("background");
        }
    });
}

}  // namespace zerivo::ui
