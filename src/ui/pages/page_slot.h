#pragma once
// Puts a page widget in its place of the main layout: the placeholder container of the page id.

#include <QWidget>

#include "ui/pages/group_cards.h"
#include "ui/shell/main_layout.h"

namespace zerivo::ui {

// The page container for `id`, or null when the layout has none.
inline QWidget* page_container(MainLayout& layout, const char* id) {
    const auto it = layout.pages().find(id);
    return it == layout.pages().end() ? nullptr : it->second;
}

// Builds `Page(args..., container)` into the container of `id` once; later calls give back the
// same page. Null when the layout has no such page.
template <class Page, class... Args>
Page* place_page(MainLayout& layout, const char* id, Args&&... args) {
    QWidget* container = page_container(layout, id);
    if (container == nullptr) {
        return nullptr;
    }
    if (auto* existing = container->findChild<Page*>(QString(), Qt::FindDirectChildrenOnly)) {
        return existing;
    }
    QVBoxLayout* column = clear_page(container);
    auto* page = new Page(std::forward<Args>(args)..., container);
    column->addWidget(page, 1);
    return page;
}

}  // namespace zerivo::ui
