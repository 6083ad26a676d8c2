#include "ui/pages/image/image_tab.h"

#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>
#include <algorithm>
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

std::string n_of(std::size_t index) {
    return std::to_string(index + 1);
}

}  // namespace

std::optional<std::string> template_file_problem(const std::string& path) {
    QImageReader reader(q(path));
    reader.setDecideFormatFromContent(true);
    if (!reader.canRead()) {
        return "无法读取图像文件: " + path;
    }
    const QSize size = reader.size();  // from the header; nothing is decoded
    if (!size.isValid() || size.isEmpty()) {
        return "无法读取图像文件: " + path;
    }
    if (size.width() > MAX_TEMPLATE_SIDE || size.height() > MAX_TEMPLATE_SIDE) {
        return template_too_large_text({size.width(), size.height()}, path);
    }
    return std::nullopt;
}

ImageTab::ImageTab(PageEnv& env, QWidget* parent) : QWidget(parent), env_(env) {
    setObjectName("imageTab");
    const GroupPageParts parts = build_group_page(this, QStringLiteral("+ 新增检测组"));
    add_button_ = parts.add_button;
    cards_host_ = parts.cards_host;
    connect(add_button_, &QPushButton::clicked, this, [this] { add_image_group(); });

    auto& list = env_.model->image_groups;
    // Registered before the cards, so a removed record's parts are gone before
    // its card is.
    removed_id_ = list.on_removed([this](std::size_t, const std::shared_ptr<ImageGroup>& g) {
        std::erase_if(parts_, [&g](const auto& p) { return p.first == g.get(); });
        if (_crop_group_index && *_crop_group_index >= env_.model->image_groups.size()) {
            _crop_group_index.reset();
        }
    });
    cards_ = std::make_unique<GroupCards<ImageGroup>>(
        list, parts.cards_column,
        [this](const std::shared_ptr<ImageGroup>& g, std::size_t) { return _build_card(g); },
        [](std::size_t n) { return QStringLiteral("检测组 %1").arg(n); });

    if (env_.selector != nullptr) {
        QPointer<ImageTab> self(this);
        env_.selector->set_handler(SelectionKind::image,
                                   {[self](const ScreenRegion& r, int index) {
                                        if (self && index >= 0) {
                                            self->store_region(static_cast<std::size_t>(index),
                                                               Region{r.x1, r.y1, r.x2, r.y2});
                                        }
                                    },
                                    [self] {
                                        if (self) {
                                            self->env_.request_save();
                                        }
                                    }});
        env_.selector->set_handler(
            SelectionKind::crop, {[self](const ScreenRegion& r, int) {
                                      if (self) {
                                          self->save_cropped_image(Region{r.x1, r.y1, r.x2, r.y2});
                                      }
                                  },
                                  {}});
    }
}

ImageTab::~ImageTab() {
    env_.model->image_groups.remove_listener(removed_id_);
}

// ---------------------------------------------------------------- cards

GroupCard ImageTab::_build_card(const std::shared_ptr<ImageGroup>& group) {
    ImageCard c;
    c.card = create_group_card(cards_host(), QString(), group->enabled);
    QWidget* frame = c.card.frame;
    add_test_button(c.card, env_, look_at(group, [](const GroupPreview& p, const ImageGroup& r) {
                        return p.image(r);
                    }));
    QPointer<QWidget> frame_guard(frame);

    // Left: two rows of settings; right: the preview, sharing the width.
    const SettingsColumns two = add_settings_columns(c.card);
    QHBoxLayout* columns = two.columns;
    auto new_row = [&two] { return two.new_row(); };
    auto gap = [](QHBoxLayout* row, int px) { row->addSpacing(px); };

    // Row 1: region, key, hold time, alarm.
    QHBoxLayout* r1 = new_row();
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
    QHBoxLayout* r2 = new_row();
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
    AnimatedButton::Options crop_opts;
    crop_opts.fill = Theme::color("info");
    crop_opts.hover = Theme::color("info_hover");
    crop_opts.corner_radius = 4;
    crop_opts.width = 36;
    crop_opts.height = 24;
    c.crop_button = new AnimatedButton(QStringLiteral("截图"), frame, crop_opts);
    c.crop_button->setObjectName("cropButton");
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
    std::tie(c.preview_container, c.image_preview) = add_template_preview(columns, frame);
    c.card.body->addSpacing(4);

    // Buttons act on the record's current place in the list.
    const ImageGroup* record = group.get();
    auto index_of_record = [this, record]() { return cards_->position_of(record); };
    connect(c.card.delete_button, &QPushButton::clicked, this, [this, index_of_record] {
        if (auto i = index_of_record()) {
            delete_image_group(*i, true);
        }
    });
    connect(c.region_button, &QPushButton::clicked, this, [this, index_of_record] {
        if (auto i = index_of_record()) {
            start_image_region_selection(*i);
        }
    });
    connect(c.image_button, &QPushButton::clicked, this, [this, index_of_record] {
        if (auto i = index_of_record()) {
            on_select_image(*i);
        }
    });
    connect(c.crop_button, &QPushButton::clicked, this, [this, index_of_record] {
        start_crop(index_of_record().value_or(env_.model->image_groups.size()));
    });

    // The preview follows the template's display name, whoever sets it (the
    // buttons, the configuration loader).
    std::weak_ptr<ImageGroup> weak = group;
    QLabel* preview = c.image_preview;
    QFrame* container = c.preview_container;
    bind_to_widget<std::string, QLabel>(
        preview, group->image_path_var, [weak, container](QLabel* label, const std::string&) {
            auto g = weak.lock();
            if (!g) {
                return;
            }
            const auto path = g->reference_image.get();
            if (!path || !update_image_preview(label, container, *path)) {
                label->setPixmap(QPixmap());
                label->setText(QStringLiteral("预览"));
            }
        });

    parts_.emplace_back(record, c);
    return c.card;
}

const ImageCard* ImageTab::image_card(std::size_t index) const {
    const auto g = env_.model->image_groups.at(index);
    if (!g) {
        return nullptr;
    }
    for (const auto& [record, card] : parts_) {
        if (record == g.get()) {
            return &card;
        }
    }
    return nullptr;
}

// ---------------------------------------------------------------- operations

void ImageTab::create_image_group(std::size_t) {
    env_.model->add_image_group();
}

bool ImageTab::add_image_group() {
    return add_group<ImageGroup>(env_, env_.model->image_groups,
                                 [this](std::size_t index) { create_image_group(index); });
}

bool ImageTab::delete_image_group(std::size_t index, bool confirm) {
    const ImageCard* card = image_card(index);
    if (card == nullptr) {
        return false;
    }
    SettingsModel* model = env_.model;
    return delete_group<ImageGroup>(
        env_, *cards_, card->card.frame, [this] { renumber_image_groups(); }, confirm,
        "确定要删除该检测组吗？",
        [model](std::size_t pos) { return model->delete_image_group(pos); });
}

void ImageTab::renumber_image_groups() {
    cards_->renumber();
}

void ImageTab::start_image_region_selection(std::size_t index) {
    if (env_.selector != nullptr) {
        env_.selector->start_selection(SelectionKind::image, static_cast<int>(index));
    }
}

void ImageTab::store_region(std::size_t index, const Region& region) {
    auto g = env_.model->image_groups.at(index);
    if (!g) {
        return;  // the group is gone: nothing stored, nothing logged
    }
    g->region.set(region);
    g->region_var->set(format_region_dash(region));
    env_.log_line("已为检测组" + n_of(index) +
                  "选择区域: " + region_log_text({region.x1, region.y1, region.x2, region.y2}));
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
        if (path.empty()) {
            return path;
        }
        if (auto problem = template_file_problem(path)) {
            env_.show("错误", *problem);
            return std::string();
        }
        return path;
    };
    const ImageCard* card = image_card(index);
    PreviewTarget preview;
    if (card != nullptr) {
        preview = {card->image_preview, card->preview_container};
    }
    return select_template_image(checked, env_.model->image_groups, index, "检测组", env_.log,
                                 preview);
}

void ImageTab::start_crop(std::size_t index) {
    if (index >= env_.model->image_groups.size()) {
        return;
    }
    env_.log_line("[图像截图] 请在屏幕上选择要截取的区域...");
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
    _crop_group_index.reset();
    if (index >= env_.model->image_groups.size()) {
        return;  // the group was deleted meanwhile
    }
    const ImageCard* card = image_card(index);
    PreviewTarget preview;
    if (card != nullptr) {
        preview = {card->image_preview, card->preview_container};
    }
    save_cropped_template(env_, region, env_.model->image_groups, index, "检测组", env_.log,
                          preview);
}

}  // namespace zerivo::ui
