#pragma once
// The background page (page id "background"): the target window (title keyword, search, binding
// status and a small live preview of the window) and one card per background group of the
// model's background_groups, each watching a region of that window for text, an image or a
// colour. Regions are stored relative to the window's outer rectangle, so the group keeps its
// place wherever the window is moved.

#include <QDialog>
#include <QImage>
#include <QWidget>
#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <opencv2/core/mat.hpp>

#include "config/settings_model.h"
#include "core/alive_guard.h"
#include "ui/overlays/color_picker.h"
#include "ui/overlays/template_crop.h"
#include "ui/pages/background/window_choice_dialog.h"
#include "ui/pages/group_tab.h"
#include "vision/window_capture.h"

class QFrame;
class QLabel;
class QLineEdit;

namespace zerivo {
class BackgroundManager;
}

namespace zerivo::ui {

// The size the window preview is scaled to (the aspect ratio is not kept).
inline constexpr int BG_PREVIEW_WIDTH = 196;
inline constexpr int BG_PREVIEW_HEIGHT = 116;

// The parts of a background card beyond the shared title row; what a type lacks stays null.
struct BackgroundCard {
    GroupCard card;
    AnimatedButton* region_button = nullptr;
    QLineEdit* region_field = nullptr;
    // "image"
    AnimatedButton* image_button = nullptr;
    AnimatedButton* crop_button = nullptr;
    QLineEdit* image_field = nullptr;
    QFrame* preview_container = nullptr;
    QLabel* image_preview = nullptr;
    // "color"
    AnimatedButton* color_button = nullptr;
    QLabel* color_display = nullptr;
};

class BackgroundTab : public QWidget {
    Q_OBJECT
public:
    // Runs a modal dialog to its end (the program: exec()).
    using DialogRunner = std::function<void(QDialog&)>;

    // Builds the page with a card for every group already in the model's list and follows the
    // list from then on. `env` and `manager` must outlive the page.
    BackgroundTab(PageEnv& env, BackgroundManager& manager, QWidget* parent = nullptr);
    // Waits for the preview captures still running.
    ~BackgroundTab() override;

    // Appends a record of `type` numbered `number`; its card follows.
    void create_background_group(std::size_t number, const std::string& type = "ocr");
    // "+ 新增…监控组": refused with "监控组数量已达上限（15个）" at 15 groups.
    bool add_background_group(const std::string& type = "ocr");
    // Deletes the group at `index` (after "确定要删除该监控组吗？" unless `confirm` is false).
    bool delete_background_group(std::size_t index, bool confirm = true);
    void renumber_background_groups();

    // "查找窗口": binds the one window found, or lets the user choose among several.
    void find_target_window();
    void select_window_from_list(const WindowChoiceDialog::Windows& windows);
    void select_window(WindowId handle, const std::string& title);
    // Captures the window and scales it off the GUI thread; the picture arrives through the
    // dispatcher. Nothing without a bound window.
    void update_window_preview(WindowId handle);
    // Shows a 196 x 116 RGB picture in the preview label.
    void update_preview_label(const cv::Mat& image);

    void start_bg_region_selection(std::size_t index);
    // The overlay's screen region for the remembered group.
    void save_bg_region(const Region& screen_region);
    void select_bg_template_image(std::size_t index);
    void update_bg_image_preview(std::size_t index, const std::string& path);
    void crop_bg_template_image(std::size_t index);
    void save_bg_cropped_image(const Region& region);
    void start_bg_color_selection(std::size_t index);
    // What the colour picker delivers for the remembered group.
    void save_bg_color(int r, int g, int b);

    // Replaces exec() of the choice dialog (tests drive the dialog's buttons instead).
    void set_dialog_runner(DialogRunner runner) { run_dialog_ = std::move(runner); }
    // Replaces the full-screen colour picker: gets the callback of the pick.
    void set_color_picker(std::function<void(ColorCallback)> open) {
        open_color_picker_ = std::move(open);
    }

    GroupCards<BackgroundGroup, BackgroundCard>& cards() { return groups_.cards(); }
    const BackgroundCard* background_card(std::size_t index) const { return groups_.card(index); }
    AnimatedButton* add_button(const std::string& type) const;
    AnimatedButton* find_button() const { return find_button_; }
    QLineEdit* title_field() const { return title_field_; }
    QLabel* status_label() const { return status_label_; }
    QLabel* window_preview() const { return bg_window_preview_; }
    // Shown at the top of the page where the system cannot watch a covered window.
    QLabel* unsupported_label() const { return unsupported_label_; }
    const std::optional<cv::Mat>& window_preview_image() const { return bg_window_preview_image_; }
    std::optional<std::size_t> region_group_index() const { return _bg_region_group_index; }
    std::optional<std::size_t> crop_group_index() const { return _bg_crop_group_index; }
    std::optional<std::size_t> color_group_index() const { return _bg_color_group_index; }

private:
    struct PreviewJob {
        std::jthread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };

    using Groups = GroupTab<BackgroundGroup, BackgroundCard>;

    // The groups' page: the window card above them, an add button per kind, cards by kind.
    Groups::Hooks _group_hooks();
    // The top of the page: the notice where the system cannot watch a covered window, then the
    // target-window card.
    void _build_top(QVBoxLayout* column);
    QWidget* _build_window_card();
    void _fill_card(BackgroundCard& c, const std::shared_ptr<BackgroundGroup>& group);
    void _fill_image_rows(BackgroundCard& c, const std::shared_ptr<BackgroundGroup>& g);
    void _fill_watch_rows(BackgroundCard& c, const std::shared_ptr<BackgroundGroup>& g);
    PreviewTarget _preview_of(std::size_t index) const;
    bool _window_bound() const;
    void _reap_previews();

    PageEnv& env_;
    BackgroundManager& manager_;
    // Set while groups_ is built (its top), so declared before it.
    QLabel* unsupported_label_ = nullptr;
    QLineEdit* title_field_ = nullptr;
    AnimatedButton* find_button_ = nullptr;
    QLabel* status_label_ = nullptr;
    QLabel* bg_window_preview_ = nullptr;
    Groups groups_;
    std::optional<cv::Mat> bg_window_preview_image_;
    std::optional<std::size_t> _bg_region_group_index;
    std::optional<std::size_t> _bg_crop_group_index;
    std::optional<std::size_t> _bg_color_group_index;
    DialogRunner run_dialog_;
    std::function<void(ColorCallback)> open_color_picker_;
    std::vector<PreviewJob> previews_;
    // Last member: tasks posted by the preview threads check it before touching the page.
    AliveGuard alive_;
};

}  // namespace zerivo::ui
