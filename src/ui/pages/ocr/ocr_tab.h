#pragma once
// The text-monitoring page (page id "ocr"): one card per OcrGroup of the model's ocr_groups.

#include <QWidget>
#include <cstddef>
#include <memory>

#include "config/settings_model.h"
#include "ui/pages/group_tab.h"

namespace zerivo::ui {

class OcrTab : public QWidget {
    Q_OBJECT
public:
    // Builds the page for every record already in the list and each one added later, and takes
    // over the overlay's handling of "ocr" selections. `env` must outlive the page.
    explicit OcrTab(PageEnv& env, QWidget* parent = nullptr);

    // Appends a record; its card follows. Text groups have no position-dependent defaults.
    void create_ocr_group(std::size_t index);
    // The "+ 新增识别组" button: up to 15 groups.
    bool add_ocr_group();
    // Deletes the group at `index` (after "确定要删除该识别组吗？" unless told not to).
    bool delete_ocr_group(std::size_t index, bool confirm = true);
    void renumber_ocr_groups();
    // Opens the region overlay for the group at `index`.
    void start_ocr_region_selection(std::size_t index);

    GroupCards<OcrGroup>& cards() { return groups_.cards(); }
    AnimatedButton* add_button() const { return groups_.add_button(); }

private:
    void _fill_card(const GroupCard& card, const std::shared_ptr<OcrGroup>& g);

    PageEnv& env_;
    GroupTab<OcrGroup> groups_;
};

}  // namespace zerivo::ui
