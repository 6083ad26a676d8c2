#pragma once
// The image page: one card per image-detection group (region, key, hold time,
// alarm, interval, pause, template image with its preview and a screen crop,
// threshold, click).

#include <QWidget>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "config/settings_model.h"
#include "config/template_file.h"
#include "ui/overlays/template_crop.h"
#include "ui/pages/group_tab.h"

class QFrame;
class QLabel;
class QLineEdit;

namespace zerivo::ui {

// Why a template file cannot be used, read from its header only (nothing is
// decoded); nullopt when it looks like an image of acceptable size.
std::optional<std::string> template_file_problem(const std::string& path);

// The parts of an image card beyond the shared title row.
struct ImageCard {
    GroupCard card;
    QLineEdit* region_field = nullptr;
    QLineEdit* key_field = nullptr;
    QLineEdit* image_field = nullptr;
    AnimatedButton* region_button = nullptr;
    AnimatedButton* image_button = nullptr;
    AnimatedButton* crop_button = nullptr;
    AnimatedButton* key_button = nullptr;
    QFrame* preview_container = nullptr;
    QLabel* image_preview = nullptr;
};

class ImageTab : public QWidget {
    Q_OBJECT
public:
    // Builds the page with a card for every group already in the model's list and
    // follows the list from then on. `env` must outlive the page.
    ImageTab(PageEnv& env, QWidget* parent = nullptr);
    ~ImageTab() override;

    // Appends a record (its card follows); `index` is where it lands, the list's
    // length.
    void create_image_group(std::size_t index);
    // "+ 新增检测组": refused at the limit of 15.
    bool add_image_group();
    // Deletes the group at `index` (after the question unless `confirm` is
    // false).
    bool delete_image_group(std::size_t index, bool confirm = true);
    void renumber_image_groups();
    void start_image_region_selection(std::size_t index);
    // "选择图像" of the card at `index`.
    void on_select_image(std::size_t index);
    // The file dialog, the header check, then the shared template loader; nothing when the
    // user cancels or the file is refused.
    std::optional<TemplateChoice> select_reference_image(std::size_t index);
    // "截图": remembers the group and opens the crop overlay.
    void start_crop(std::size_t index);
    // The overlay's result for the remembered group.
    void save_cropped_image(const Region& region);
    // What the overlay delivers for a region choice of kind image.
    void store_region(std::size_t index, const Region& region);

    GroupCards<ImageGroup, ImageCard>& cards() { return groups_.cards(); }
    // The card parts of the group at `index`; nullptr when out of range.
    const ImageCard* image_card(std::size_t index) const { return groups_.card(index); }
    AnimatedButton* add_button() const { return groups_.add_button(); }
    std::optional<std::size_t> crop_group_index() const { return _crop_group_index; }

private:
    void _fill_card(ImageCard& c, const std::shared_ptr<ImageGroup>& group);
    PreviewTarget _preview_of(std::size_t index) const;

    PageEnv& env_;
    GroupTab<ImageGroup, ImageCard> groups_;
    GroupList<ImageGroup>::ListenerId removed_id_ = 0;
    std::optional<std::size_t> _crop_group_index;
};

}  // namespace zerivo::ui
