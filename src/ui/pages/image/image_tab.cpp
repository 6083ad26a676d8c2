/*
 * Runs the page of image-detection groups, with one card per record in the model's list. The
 * shared group helper adds, removes and renumbers the cards, while this code fills each card with
 * fields bound to its record and supplies the button actions. Choosing a template goes through a
 * header check before the shared loader. Cropping takes two steps: start_crop() remembers the
 * group and opens the overlay, and save_cropped_image() later uses up that remembered index, so
 * the result has a destination only after the first step.
 */
#include "ui/pages/image/image_tab.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>
#include <tuple>

#include "ui/overlays/region_overlay.h"
#include "ui/overlays/template_crop.h"
#include "ui/shell/binding.h"
#include "ui/shell/theme.h"
#include "ui/shell/widgets.h"

namespace zerivo::ui {

namespace {

QString q(const std::string& s) {
    return QString::fromStdString(s);
}

// Indexes count from 0 but the text counts from 1, so index 0 is reported as group 1.
std::string region_chosen_line(int index, const Region& r) {
    return "已为检测组" + std::to_string(index + 1) + "选择区域: " + region_log_text(r);
}

}  // namespace

std::optional<std::string> template_file_problem(const std::string& path) {
    QImageReader reader(q(path));
    // Judges the format by the file's bytes rather than its extension, so a PNG renamed to .jpg is
    // still recognised.
    reader.setDecideFormatFromContent(true);
    if (!reader.canRead()) {
        return "无法读取图像文件: " + path;
    }
    const QSize size = reader.size();  // from the header; nothing is decoded
    // An invalid size also covers formats whose size the reader cannot tell without decoding; such
    // files are reported as unreadable.
    if (!size.isValid() || size.isEmpty()) {
        return "无法读取图像文件: " + path;
    }
    // Each side is tested by itself and the limit is inclusive: a side of exactly
    // MAX_TEMPLATE_SIDE passes, one pixel more is refused.
    if (size.width() > MAX_TEMPLATE_SIDE || size.height() > MAX_TEMPLATE_SIDE) {
        return template_too_large_text({size.width(), size.height()}, path);
    }
    return std::nullopt;
}

ImageTab::ImageTab(PageEnv& env, QWidget* parent)
    : QWidget(parent),
      env_(env),
      groups_(
          this, env, env.model->image_groups,
          {QStringLiteral("+ 新增检测组"), QStringLiteral("检测组 %1"), "确定要删除该检测组吗？"},
          [this](std::size_t index) { create_image_group(index); },
          [this](ImageCard& card, const std::shared_ptr<ImageGroup>& g) { _fill_card(card, g); },
          {.remove = [model = env.model](std::size_t pos) {
              // The callback captures the model rather than the page. The position goes straight
              // to the model's own delete, and the listener registered below then checks the
              // remembered crop index.
              return model->delete_image_group(pos);
          }}) {
    setObjectName("imageTab");
    // A remembered crop target that no longer names a group is forgotten.
    removed_id_ = env_.model->image_groups.on_removed([this](std::size_t, const auto&) {
        // Compares the remembered index with the current list size: with two groups left, a target
        // of 2 is dropped because 2 >= 2, while a target of 1 is kept.
        if (_crop_group_index && *_crop_group_index >= env_.model->image_groups.size()) {
            _crop_group_index.reset();
        }
    });
    // The save callback holds the address of the environment, not of the page, which is one reason
    // the environment has to outlive the page.
    groups_.take_region_selections(SelectionKind::image, format_region_dash, region_chosen_line,
                                   [e = &env_] { e->request_save(); });
    if (env_.selector != nullptr) {
        // The handler is handed to the selector, which may still hold it once the page is gone.
        // QPointer turns null when the page is destroyed, so a late result is then ignored. The
        // overlay's index argument goes unused, since the target comes from _crop_group_index.
        QPointer<ImageTab> self(this);
        env_.selector->set_handler(
            SelectionKind::crop, {[self](const Region& r, int) {
                                      if (self) {
                                          self->save_cropped_image(r);
                                      }
                                  },
                                  {}});
    }
}

// The listener captures this page, so it must be taken off the model's list before the page goes
// away; otherwise the next removal would call into a destroyed object.
ImageTab::~ImageTab() {
    env_.model->image_groups.remove_listener(removed_id_);
}

// ---------------------------------------------------------------- cards

void ImageTab::_fill_card(ImageCard& c, const std::shared_ptr<ImageGroup>& group) {
    QWidget* frame = c.card.frame;
    add_test_button(c.card, env_, look_at(group, [](const GroupPreview& p, const ImageGroup& r) {
                        return p.image(r);
                    }));

    // Left: two rows of settings; right: the preview, sharing the width.
    const SettingsColumns two = add_settings_columns(c.card);
    auto gap = [](QHBoxLayout* row, int px) { row->addSpacing(px); };

    // Row 1: region, key, hold time, alarm.
    QHBoxLayout* r1 = two.new_row();
    c.region_button = row_button(frame, QStringLiteral("选择区域"), 60);
    c.region_button->setObjectName("regionButton");
    r1->addWidget(c.region_button);
    gap(r1, 4);
    c.region_field = read_only_field(frame, group->region_var, 130);
    c.region_field->setObjectName("regionField");
    r1->addWidget(c.region_field);
    gap(r1, 10);
    r1->addWidget(field_label(frame, QStringLiteral("按键:")));
    gap(r1, 4);
    const KeyField key = add_key_field(r1, frame, group->key, env_.key_capture);
    c.key_field = key.field;
    c.key_button = key.button;
    gap(r1, 10);
    r1->addWidget(field_label(frame, QStringLiteral("按键时长:")));
    gap(r1, 4);
    r1->addWidget(number_field(frame, group->delay_min, 45));
    r1->addWidget(field_label(frame, QStringLiteral(" - ")));
    r1->addWidget(number_field(frame, group->delay_max, 45));
    r1->addWidget(field_label(frame, QStringLiteral(" ms")));
    gap(r1, 10);
    r1->addWidget(field_label(frame, QStringLiteral("报警")));
    gap(r1, 4);
    r1->addWidget(bound_switch(frame, group->alarm));
    r1->addStretch(1);

    // Row 2: interval, pause, template, crop, threshold, click.
    QHBoxLayout* r2 = two.new_row();
    r2->addWidget(field_label(frame, QStringLiteral("间隔:")));
    gap(r2, 4);
    r2->addWidget(number_field(frame, group->interval, 45));
    r2->addWidget(field_label(frame, QStringLiteral(" 秒")));
    gap(r2, 10);
    r2->addWidget(field_label(frame, QStringLiteral("暂停:")));
    gap(r2, 4);
    r2->addWidget(number_field(frame, group->pause, 45));
    r2->addWidget(field_label(frame, QStringLiteral(" 秒")));
    gap(r2, 10);
    c.image_button = row_button(frame, QStringLiteral("选择图像"), 60);
    c.image_button->setObjectName("imageButton");
    r2->addWidget(c.image_button);
    gap(r2, 4);
    c.image_field = read_only_field(frame, group->image_path_var, 80);
    c.image_field->setObjectName("imageField");
    r2->addWidget(c.image_field);
    gap(r2, 4);
    c.crop_button = crop_button(frame);
    r2->addWidget(c.crop_button);
    gap(r2, 10);
    r2->addWidget(field_label(frame, QStringLiteral("阈值:")));
    gap(r2, 4);
    r2->addWidget(number_field(frame, group->threshold, 30));
    r2->addWidget(field_label(frame, QStringLiteral(" %")));
    gap(r2, 10);
    r2->addWidget(field_label(frame, QStringLiteral("点击")));
    gap(r2, 4);
    r2->addWidget(bound_switch(frame, group->click));
    r2->addStretch(1);

    // Preview frame on the right.
    std::tie(c.preview_container, c.image_preview) = add_template_preview(two.columns, frame);
    c.card.body->addSpacing(4);

    // Buttons act on the record's current place in the list.
    groups_.on_click(c.region_button, group,
                     [this](std::size_t i) { start_image_region_selection(i); });
    groups_.on_click(c.image_button, group, [this](std::size_t i) { on_select_image(i); });
    groups_.on_click(c.crop_button, group, [this](std::size_t i) { start_crop(i); });

    // The callback holds the group weakly, so an open preview does not keep a deleted record
    // alive. Once the group is gone it yields nullopt, the same as having no reference image.
    follow_template_preview(c.image_preview, c.preview_container, group->image_path_var,
                            [weak = std::weak_ptr<ImageGroup>(group)] {
                                const auto g = weak.lock();
                                return g ? g->reference_image.get() : std::nullopt;
                            });
}

// Returns an empty target when the index has no card, so callers need not check first.
PreviewTarget ImageTab::_preview_of(std::size_t index) const {
    const ImageCard* card = image_card(index);
    return card != nullptr ? PreviewTarget{card->image_preview, card->preview_container}
                           : PreviewTarget{};
}

// ---------------------------------------------------------------- operations

void ImageTab::create_image_group(std::size_t) {
    env_.model->add_image_group();
}

bool ImageTab::add_image_group() {
    return groups_.add();
}

bool ImageTab::delete_image_group(std::size_t index, bool confirm) {
    return groups_.remove(index, confirm);
}

void ImageTab::renumber_image_groups() {
    groups_.renumber();
}

// Only starts the choice. The result arrives through the handling registered by
// take_region_selections() in the constructor, not as a return value.
void ImageTab::start_image_region_selection(std::size_t index) {
    groups_.start_region_selection(SelectionKind::image, index);
}

void ImageTab::store_region(std::size_t index, const Region& region) {
    groups_.store_region(index, region, format_region_dash, region_chosen_line);
}

void ImageTab::on_select_image(std::size_t index) {
    select_reference_image(index);
}

std::optional<TemplateChoice> ImageTab::select_reference_image(std::size_t index) {
    if (index >= env_.model->image_groups.size()) {
        return std::nullopt;
    }
    // The chosen file's header is checked before the shared loader decodes it: a file that is
    // no image or is too large is refused here, as if the dialog had been cancelled.
    PageEnv checked = env_;
    checked.open_file = [this](const std::string& title, const std::string& filter) {
        const std::string path = env_.open_file ? env_.open_file(title, filter) : std::string();
        // An empty path means cancelled, or that no dialog is set. It is passed on before the
        // header check so that cancelling shows no error message.
        if (path.empty()) {
            return path;
        }
        if (auto problem = template_file_problem(path)) {
            env_.show("错误", *problem);
            return std::string();
        }
        return path;
    };
    return select_template_image(checked, env_.model->image_groups, index, "检测组", env_.log,
                                 _preview_of(index));
}

void ImageTab::start_crop(std::size_t index) {
    if (index >= env_.model->image_groups.size()) {
        return;
    }
    env_.log_line("[图像截图] 请在屏幕上选择要截取的区域...");
    // Stored before the overlay opens, because the crop handler reads it when the result arrives.
    // Starting another crop replaces the earlier target.
    _crop_group_index = index;
    if (env_.selector != nullptr) {
        env_.selector->start_selection(SelectionKind::crop, static_cast<int>(index));
    }
}

void ImageTab::save_cropped_image(const Region& region) {
    if (!_crop_group_index) {
        return;
    }
    const std::size_t index = *_crop_group_index;
    // Cleared before saving, so one start_crop() accounts for at most one saved image; a further
    // result without a new start is dropped at the check above.
    _crop_group_index.reset();
    if (index >= env_.model->image_groups.size()) {
        return;  // the group was deleted meanwhile
    }
    save_cropped_template(env_, region, env_.model->image_groups, index, "检测组", env_.log,
                          _preview_of(index));
}

}  // namespace zerivo::ui
