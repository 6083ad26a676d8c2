#pragma once
// The number page (page id "number"): one card per NumberRegion of the model's number_regions.

#include <QWidget>
#include <cstddef>
#include <memory>

#include "config/settings_model.h"
#include "ui/pages/group_tab.h"

namespace zerivo::ui {

class NumberTab : public QWidget {
    Q_OBJECT
public:
    // Builds the page for every record already in the list and each one added later, and takes
    // over the overlay's handling of "number" selections. `env` must outlive the page.
    explicit NumberTab(PageEnv& env, QWidget* parent = nullptr);

    // Appends a record; its card follows. Threshold and key come from the list position the
    // record gets (the list's length), which is the index the callers pass.
    void create_number_region(std::size_t index);
    // The "+ 新增识别组" button: up to 15 regions.
    bool add_number_region();
    // Deletes the region at `index` (after "确定要删除该识别组吗？" unless told not to).
    bool delete_number_region(std::size_t index, bool confirm = true);
    void renumber_number_regions();
    // Opens the region overlay for the region at `index`; a selection is saved at once.
    void start_number_region_selection(std::size_t index);

    GroupCards<NumberRegion>& cards() { return groups_.cards(); }
    AnimatedButton* add_button() const { return groups_.add_button(); }

private:
    void _fill_card(const GroupCard& card, const std::shared_ptr<NumberRegion>& g);

    PageEnv& env_;
    GroupTab<NumberRegion> groups_;
};

}  // namespace zerivo::ui
