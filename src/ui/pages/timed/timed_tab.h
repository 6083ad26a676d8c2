#pragma once
// The timed page (page id "timed"): one card per TimedGroup of the model's timed_groups.

#include <QWidget>
#include <cstddef>
#include <memory>

#include "config/settings_model.h"
#include "ui/pages/group_tab.h"

namespace zerivo::ui {

class TimedTab : public QWidget {
    Q_OBJECT
public:
    // Builds the page for every record already in the list and each one added later. `env`
    // must outlive the page.
    explicit TimedTab(PageEnv& env, QWidget* parent = nullptr);

    // Appends a record; its card follows. Interval and key come from the list position the
    // record gets (the list's length), which is the index the callers pass.
    void create_timed_group(std::size_t index);
    // The "+ 新增定时组" button: up to 15 groups.
    bool add_timed_group();
    // Deletes the group at `index` (after "确定要删除该定时组吗？" unless told not to).
    bool delete_timed_group(std::size_t index, bool confirm = true);
    void renumber_timed_groups();
    // Opens the point picker for the group at `index`; the click is stored there and saved.
    void start_timed_position_selection(std::size_t index);

    GroupCards<TimedGroup>& cards() { return groups_.cards(); }
    AnimatedButton* add_button() const { return groups_.add_button(); }

private:
    void _fill_card(const GroupCard& card, const std::shared_ptr<TimedGroup>& g);

    PageEnv& env_;
    GroupTab<TimedGroup> groups_;
};

}  // namespace zerivo::ui
