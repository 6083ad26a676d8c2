/*
 * Builds the text, timed and number pages and connects the application's page operations to them.
 * Each operation asks for its tab again when it is called, which yields the existing tab, builds
 * it if needed, or gives null when the window or page container is gone. No tab pointer is stored,
 * and a null result turns the operation into a no-op.
 */
#include "ui/pages_wiring_a.h"

#include <QPointer>
#include <QVBoxLayout>

#include "app/zerivo_ocr.h"
#include "ui/group_cards.h"
#include "ui/main_layout.h"
#include "ui/number_tab.h"
#include "ui/ocr_tab.h"
#include "ui/timed_tab.h"

namespace zerivo::ui {

namespace {

// Replaces the page's placeholder with the tab, once; later calls give back the same tab.
template <class Tab>
Tab* build_tab(MainLayout& layout, const char* id, PageEnv& env) {
    // An id the layout does not know gives null, which the callers test before using the tab.
    auto it = layout.pages().find(id);
    if (it == layout.pages().end()) {
        return nullptr;
    }
    QWidget* page = it->second;
    // The widget tree itself records whether the tab was built. The empty name matches any object
    // name, and the search stops at direct children, where the tab is put below.
    if (auto* existing = page->findChild<Tab*>(QString(), Qt::FindDirectChildrenOnly)) {
        return existing;
    }
    // Reached only when the page has no tab yet, so a finished tab is not cleared away by a later
    // call.
    QVBoxLayout* column = clear_page(page);
    auto* tab = new Tab(env, page);
    column->addWidget(tab, 1);
    return tab;
}

// Every negative index becomes the largest std::size_t, a position no list reaches, so -1 and -5
// both designate no group instead of a real one.
std::size_t index_of(int index) {
    return index < 0 ? static_cast<std::size_t>(-1) : static_cast<std::size_t>(index);
}

}  // namespace

void wire_pages_a(ZerivoOCR& app, MainLayout& layout) {
    PageEnv& env = app_page_env(app, layout);
    QPointer<MainLayout> guard(&layout);
    // The operations keep this plain pointer, so the environment must live as long as they can be
    // called with the window still present.
    PageEnv* e = &env;

    // Each operation finds its tab through the layout, so nothing is left dangling when the
    // window is destroyed before the application.
    auto ocr = [guard, e]() -> OcrTab* {
        return guard ? build_tab<OcrTab>(*guard, "ocr", *e) : nullptr;
    };
    auto timed = [guard, e]() -> TimedTab* {
        return guard ? build_tab<TimedTab>(*guard, "timed", *e) : nullptr;
    };
    auto number = [guard, e]() -> NumberTab* {
        return guard ? build_tab<NumberTab>(*guard, "number", *e) : nullptr;
    };
    // Builds the three pages at once, so they are there before any operation is called.
    ocr();
    timed();
    number();

    // A reference into the application, so the assignments below install the operations there and
    // they stay after this function returns.
    auto& o = app.ocr.page;
    o.create_tab = [ocr] { ocr(); };
    o.create_group = [ocr](int i) {
        if (auto* t = ocr()) {
            t->create_ocr_group(index_of(i));
        }
    };
    o.add_group = [ocr] {
        if (auto* t = ocr()) {
            t->add_ocr_group();
        }
    };
    o.delete_group = [ocr](int i, bool confirm) {
        if (auto* t = ocr()) {
            t->delete_ocr_group(index_of(i), confirm);
        }
    };
    o.renumber_groups = [ocr] {
        if (auto* t = ocr()) {
            t->renumber_ocr_groups();
        }
    };
    o.start_region_selection = [ocr](int i) {
        if (auto* t = ocr()) {
            t->start_ocr_region_selection(index_of(i));
        }
    };

    auto& t = app.timed.page;
    // Calling this again is harmless, because the lookup returns the tab already built.
    t.create_tab = [timed] { timed(); };
    t.create_group = [timed](int i) {
        if (auto* p = timed()) {
            p->create_timed_group(index_of(i));
        }
    };
    t.add_group = [timed] {
        if (auto* p = timed()) {
            p->add_timed_group();
        }
    };
    t.delete_group = [timed](int i, bool confirm) {
        if (auto* p = timed()) {
            p->delete_timed_group(index_of(i), confirm);
        }
    };
    t.renumber_groups = [timed] {
        if (auto* p = timed()) {
            p->renumber_timed_groups();
        }
    };
    // The timed page chooses a point, not a region.
    t.start_region_selection = [timed](int i) {
        if (auto* p = timed()) {
            p->start_timed_position_selection(index_of(i));
        }
    };

    auto& n = app.number.page;
    n.create_tab = [number] { number(); };
    n.create_group = [number](int i) {
        if (auto* p = number()) {
            p->create_number_region(index_of(i));
        }
    };
    n.add_group = [number] {
        if (auto* p = number()) {
            p->add_number_region();
        }
    };
    n.delete_group = [number](int i, bool confirm) {
        if (auto* p = number()) {
            p->delete_number_region(index_of(i), confirm);
        }
    };
    n.renumber_groups = [number] {
        if (auto* p = number()) {
            p->renumber_number_regions();
        }
    };
    n.start_region_selection = [number](int i) {
        if (auto* p = number()) {
            p->start_number_region_selection(index_of(i));
        }
    };
}

}  // namespace zerivo::ui
