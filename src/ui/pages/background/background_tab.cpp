/*
 * Builds the page of background monitor groups: a card for the target window on top, then one card
 * per record, laid out by the record's type. A window is bound first, because region and crop
 * picks refuse to start without one; a colour pick does not ask for it. Starting a pick parks the
 * group's index in a member, and the matching save method takes and clears it, writes the result
 * to the record and sees that a save is requested. Widgets follow the record's variables, so the
 * save methods do not touch them directly. Window pictures are captured on worker threads and
 * return through the dispatcher.
 */
#include "ui/pages/background/background_tab.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPointer>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>
#include <atomic>
#include <exception>
#include <tuple>

#include <opencv2/imgproc.hpp>

#include "core/text.h"
#include "modules/background_manager.h"
#include "platform/thread_stop.h"
#include "ui/overlays/region_overlay.h"
#include "ui/shell/binding.h"
#include "ui/shell/theme.h"
#include "ui/shell/widgets.h"
#include "vision/coordinate.h"

namespace zerivo::ui {

namespace {

QString q(const std::string& s) {
    return QString::fromStdString(s);
}

// Text is the fallback for an unknown type, in line with the cards: _fill_card sends whatever is
// not "image" to the watch rows, and those treat whatever is not "color" as text.
const char* type_name(const std::string& type) {
    if (type == "image") {
        return "图像";
    }
    if (type == "color") {
        return "颜色";
    }
    return "文字";
}

QString card_title(std::size_t number, const std::string& type) {
    return QStringLiteral("监控组%1 - %2").arg(number).arg(QString::fromUtf8(type_name(type)));
}

constexpr const char* LIMIT_TEXT = "监控组数量已达上限（15个）";
constexpr const char* DELETE_QUESTION = "确定要删除该监控组吗？";
constexpr const char* NOT_BOUND_TEXT = "请先绑定目标窗口";

// The swatch of a colour group: its colour (gray before one is chosen), the colour's text on it.
void show_swatch(QLabel* swatch, const std::optional<RgbColor>& color, const std::string& text) {
    const std::string fill = color ? color_hex(*color) : "gray";
    // Dark text on light colours, so the text stays readable on any swatch.
    const bool light = color && (color->r * 299 + color->g * 587 + color->b * 114) / 1000 > 150;
    swatch->setProperty("fill", q(fill));
    swatch->setText(q(text));
    // The brightness test weighs the channels: yellow (255, 255, 0) gives 225, above 150, and gets
    // dark text; red (255, 0, 0) gives 76 and gets white. The gray shown without a colour also
    // gets white.
    swatch->setStyleSheet(
        QStringLiteral("QLabel { background: %1; color: %2; "
                       "border-radius: 4px; }")
            .arg(q(fill), light ? QStringLiteral("#1f2937") : QStringLiteral("#ffffff")));
}

// The add buttons, one per kind of group.
struct Kind {
    const char* type;
    const char* add_text;
};
// The order counts: _group_hooks adds the buttons in this order, and add_button() finds one by its
// position here.
constexpr Kind KINDS[] = {
    {"ocr", "+ 新增文字监控组"},
    {"image", "+ 新增图像监控组"},
    {"color", "+ 新增颜色监控组"},
};

}  // namespace

// ---------------------------------------------------------------- page

BackgroundTab::BackgroundTab(PageEnv& env, BackgroundManager& manager, QWidget* parent)
    : QWidget(parent),
      env_(env),
      manager_(manager),
      groups_(
          this, env, env.model->background_groups, {QString(), QString(), DELETE_QUESTION}, {},
          [this](BackgroundCard& card, const std::shared_ptr<BackgroundGroup>& g) {
              _fill_card(card, g);
          },
          _group_hooks()) {
    setObjectName("backgroundTab");
    if (env_.selector != nullptr) {
        // The selector keeps these handlers and may outlive the page, so they hold a QPointer and
        // do nothing once the page is gone. The index they are passed is ignored; the save methods
        // use the one parked when the pick began.
        QPointer<BackgroundTab> self(this);
        env_.selector->set_handler(SelectionKind::bg_region, {[self](const Region& r, int) {
                                                                  if (self) {
                                                                      self->save_bg_region(r);
                                                                  }
                                                              },
                                                              {}});
        env_.selector->set_handler(SelectionKind::bg_crop, {[self](const Region& r, int) {
                                                                if (self) {
                                                                    self->save_bg_cropped_image(r);
                                                                }
                                                            },
                                                            {}});
    }
}

// Emptying the list destroys the jthreads, which asks them to stop and joins them. The destructor
// may therefore wait for a running capture, but no worker is left using the manager's windows or
// the dispatcher for this page.
BackgroundTab::~BackgroundTab() {
    // A capture in flight finishes; its picture is then dropped by the guard.
    previews_.clear();
}

// Called while groups_ is still being initialised and reads env_, so env_ has to be declared
// before groups_ in the class.
BackgroundTab::Groups::Hooks BackgroundTab::_group_hooks() {
    Groups::Hooks h;
    h.above = [this](QVBoxLayout* column) { _build_top(column); };
    for (const Kind& kind : KINDS) {
        const std::string type = kind.type;
        // The button's callback gets a zero-based position and passes on the number after it.
        // create_background_group ignores that number, as the model does the numbering; only the
        // type matters.
        h.adds.push_back(
            {QString::fromUtf8(kind.add_text),
             QStringLiteral("add_%1").arg(QString::fromLatin1(kind.type)),
             [this, type](std::size_t index) { create_background_group(index + 1, type); }});
    }
    h.title = [](std::size_t n, const BackgroundGroup& g) { return card_title(n, g.type); };
    // The model's delete also renumbers the records and lowers bg_group_counter.
    h.remove = [model = env_.model](std::size_t index) {
        return model->delete_background_group(index);
    };
    h.limit_text = LIMIT_TEXT;
    h.confirm_title = "确认";
    return h;
}

void BackgroundTab::_build_top(QVBoxLayout* column) {
    if (!manager_.supported()) {
        unsupported_label_ = new QLabel(q(BG_UNSUPPORTED_TEXT), this);
        unsupported_label_->setObjectName("unsupportedLabel");
        unsupported_label_->setWordWrap(true);
        unsupported_label_->setFont(Theme::qfont("sm"));
        // Both places marked %1 receive the error colour, since arg() replaces every occurrence of
        // the lowest marker; the second argument then fills %2.
        unsupported_label_->setStyleSheet(
            QStringLiteral("QLabel#unsupportedLabel { color: %1; background: %2; "
                           "border: 1px solid %1; border-radius: 6px; padding: 8px; }")
                .arg(q(Theme::color("error")), q(Theme::color("error_light"))));
        column->addWidget(unsupported_label_);
        column->addSpacing(10);
    }
    column->addWidget(_build_window_card());
    column->addSpacing(10);
}

// The title field and the status label are bound to settings variables. find_target_window
// therefore reads the keyword from the variable, and select_window changes the status by setting
// one, without reaching for the widgets.
QWidget* BackgroundTab::_build_window_card() {
    CardFrame::Options o;
    o.fill = "#ffffff";
    o.border_width = 1;
    o.border_color = Theme::color("border");
    auto* card = new CardFrame(this, o);
    card->setObjectName("windowCard");
    auto* body = new QVBoxLayout(card);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(10, 8, 10, 4);
    auto* heading = new QLabel(QStringLiteral("目标窗口"), card);
    heading->setFont(Theme::qfont("base"));
    heading->setStyleSheet(
        QStringLiteral("color: %1; background: transparent;").arg(q(Theme::color("text_primary"))));
    header->addWidget(heading);
    header->addStretch(1);
    body->addLayout(header);

    auto* content = new QHBoxLayout;
    content->setContentsMargins(10, 4, 10, 8);
    content->setSpacing(0);
    auto* left = new QHBoxLayout;
    left->setSpacing(0);
    left->addWidget(field_label(card, QStringLiteral("标题关键字:")));
    left->addSpacing(4);
    title_field_ = text_field(card, env_.model->settings.bg_window_title_var, 150);
    title_field_->setObjectName("titleField");
    left->addWidget(title_field_);
    left->addSpacing(8);
    AnimatedButton::Options b;
    b.font = "xs";
    b.width = 60;
    b.height = 24;
    b.corner_radius = 4;
    find_button_ = new AnimatedButton(QStringLiteral("查找窗口"), card, b);
    find_button_->setObjectName("findButton");
    left->addWidget(find_button_);
    left->addSpacing(8);
    status_label_ = new QLabel(card);
    status_label_->setObjectName("statusLabel");
    status_label_->setFont(Theme::qfont("xs"));
    status_label_->setFixedWidth(150);
    status_label_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    status_label_->setStyleSheet(QStringLiteral("color: %1; background: transparent;")
                                     .arg(q(Theme::color("text_secondary"))));
    bind_label(status_label_, env_.model->settings.bg_window_status_var);
    left->addWidget(status_label_);
    left->addStretch(1);
    content->addLayout(left, 1);
    content->addSpacing(10);

    auto* preview_frame = new QFrame(card);
    preview_frame->setObjectName("windowPreviewFrame");
    preview_frame->setFixedSize(200, 120);
    preview_frame->setStyleSheet(
        QStringLiteral("QFrame#windowPreviewFrame { background: %1; border-radius: 6px; }")
            .arg(q(Theme::color("border"))));
    auto* frame_box = new QVBoxLayout(preview_frame);
    frame_box->setContentsMargins(2, 2, 2, 2);
    bg_window_preview_ = new QLabel(QStringLiteral("窗口预览"), preview_frame);
    bg_window_preview_->setObjectName("windowPreview");
    bg_window_preview_->setFixedSize(BG_PREVIEW_WIDTH, BG_PREVIEW_HEIGHT);
    bg_window_preview_->setAlignment(Qt::AlignCenter);
    bg_window_preview_->setFont(Theme::qfont("xs"));
    bg_window_preview_->setStyleSheet(
        QStringLiteral("color: %1; background: transparent;").arg(q(Theme::color("text_muted"))));
    frame_box->addWidget(bg_window_preview_);
    content->addWidget(preview_frame);
    body->addLayout(content);

    connect(find_button_, &QPushButton::clicked, this, [this] { find_target_window(); });
    return card;
}

// Looks the type up in KINDS and uses its position as the button's index; an unknown type gives
// null.
AnimatedButton* BackgroundTab::add_button(const std::string& type) const {
    for (std::size_t i = 0; i < std::size(KINDS); ++i) {
        if (type == KINDS[i].type) {
            return groups_.add_button(i);
        }
    }
    return nullptr;
}

// ---------------------------------------------------------------- cards

void BackgroundTab::_fill_card(BackgroundCard& c, const std::shared_ptr<BackgroundGroup>& group) {
    // The target as bound at the click (read here, on the GUI thread).
    BackgroundManager* manager = &manager_;
    // The button holds the record weakly, so a card does not keep a deleted group alive. The
    // handle is copied into the inner function, so binding another window later does not change a
    // test already under way.
    add_test_button(
        c.card, env_, std::function<PreviewLook()>([manager, group = std::weak_ptr(group)] {
            const auto target = manager->target_hwnd();
            return look_at(group.lock(), [target](const GroupPreview& p, const BackgroundGroup& r) {
                return p.background(r, target);
            });
        }));
    if (group->type == "image") {
        _fill_image_rows(c, group);
    } else {
        _fill_watch_rows(c, group);
    }
    // The handlers are tied to the record and receive a position when called. An index captured
    // here would go stale as soon as an earlier group was deleted.
    groups_.on_click(c.region_button, group,
                     [this](std::size_t pos) { start_bg_region_selection(pos); });
    // _fill_image_rows sets the image and crop buttons together, so one test covers both. Cards of
    // the other types have neither.
    if (c.image_button != nullptr) {
        groups_.on_click(c.image_button, group,
                         [this](std::size_t pos) { select_bg_template_image(pos); });
        groups_.on_click(c.crop_button, group,
                         [this](std::size_t pos) { crop_bg_template_image(pos); });
    }
    if (c.color_button != nullptr) {
        groups_.on_click(c.color_button, group,
                         [this](std::size_t pos) { start_bg_color_selection(pos); });
    }
}

// Serves text and colour groups. They share the region, key, timing, alarm and click settings and
// differ in the middle of the second row: a colour with its tolerance, or keywords with a
// language.
void BackgroundTab::_fill_watch_rows(BackgroundCard& c, const std::shared_ptr<BackgroundGroup>& g) {
    QWidget* f = c.card.frame;

    // Row 1: region, key, hold time, alarm.
    QHBoxLayout* row = add_settings_row(c.card, 4, 4);
    c.region_button = add_region_picker(row, f, g->region_var);
    // The picker returns just its button, so the field beside it is found by object name. value(0)
    // yields null instead of reading past the end when the search finds nothing.
    c.region_field = f->findChildren<QLineEdit*>(QStringLiteral("regionField")).value(0);
    row->addSpacing(8);
    add_key_and_hold_time(row, f, g->key, g->delay_min, g->delay_max, env_.key_capture);
    row->addSpacing(8);
    add_switch_setting(row, f, QStringLiteral("报警"), g->alarm, "alarmSwitch");
    row->addStretch(1);

    // Row 2: interval, pause, what is looked for, click.
    row = add_settings_row(c.card, 2, 6);
    add_number_setting(row, f, QStringLiteral("间隔:"), g->interval, 45, "intervalField",
                       QStringLiteral("秒"));
    row->addSpacing(8);
    add_number_setting(row, f, QStringLiteral("暂停:"), g->pause, 45, "pauseField",
                       QStringLiteral("秒"));
    row->addSpacing(8);
    if (g->type == "color") {
        c.color_button = row_button(f, QStringLiteral("选取颜色"), 60);
        c.color_button->setObjectName("colorButton");
        row->addWidget(c.color_button);
        row->addSpacing(4);
        c.color_display = new QLabel(f);
        c.color_display->setObjectName("colorDisplay");
        c.color_display->setFixedSize(80, 24);
        c.color_display->setAlignment(Qt::AlignCenter);
        c.color_display->setFont(Theme::qfont("xs"));
        // The callback is attached to a variable that the record itself holds; a strong pointer in
        // it could form a cycle and keep the record alive after deletion.
        std::weak_ptr<BackgroundGroup> weak = g;
        bind_to_widget<std::string, QLabel>(
            c.color_display, g->color_var, [weak](QLabel* swatch, const std::string& text) {
                // The variable carries only the text, so the fill colour is read from the record.
                if (auto rec = weak.lock()) {
                    show_swatch(swatch, rec->target_color.get(), text);
                }
            });
        row->addWidget(c.color_display);
        row->addSpacing(8);
        add_number_setting(row, f, QStringLiteral("容差:"), g->tolerance, 40, "toleranceField");
    } else {
        add_field_label(row, f, QStringLiteral("关键词:"));
        auto* keywords = text_field(f, g->keywords, 80);
        keywords->setObjectName("keywordsField");
        row->addWidget(keywords);
        row->addSpacing(8);
        add_field_label(row, f, QStringLiteral("语言:"));
        add_language_menu(row, f, g->language);
    }
    row->addSpacing(8);
    add_switch_setting(row, f, QStringLiteral("点击"), g->click_enabled, "clickSwitch");
    row->addStretch(1);
}

void BackgroundTab::_fill_image_rows(BackgroundCard& c, const std::shared_ptr<BackgroundGroup>& g) {
    QWidget* f = c.card.frame;

    // Left: two rows of settings; right: the template preview, sharing the width.
    const SettingsColumns two = add_settings_columns(c.card);
    QHBoxLayout* columns = two.columns;
    auto new_row = [&two] { return two.new_row(); };

    QHBoxLayout* r1 = new_row();
    c.region_button = add_region_picker(r1, f, g->region_var);
    // Found by name as in the watch rows, null when there is none.
    c.region_field = f->findChildren<QLineEdit*>(QStringLiteral("regionField")).value(0);
    r1->addSpacing(8);
    add_key_and_hold_time(r1, f, g->key, g->delay_min, g->delay_max, env_.key_capture);
    r1->addSpacing(8);
    add_switch_setting(r1, f, QStringLiteral("报警"), g->alarm, "alarmSwitch");
    r1->addStretch(1);

    QHBoxLayout* r2 = new_row();
    add_number_setting(r2, f, QStringLiteral("间隔:"), g->interval, 45, "intervalField",
                       QStringLiteral("秒"));
    r2->addSpacing(8);
    add_number_setting(r2, f, QStringLiteral("暂停:"), g->pause, 45, "pauseField",
                       QStringLiteral("秒"));
    r2->addSpacing(8);
    c.image_button = row_button(f, QStringLiteral("选择图像"), 60);
    c.image_button->setObjectName("imageButton");
    r2->addWidget(c.image_button);
    r2->addSpacing(4);
    // Read-only because store_template writes this variable, with the bare file name; editing the
    // text would not change the template.
    c.image_field = read_only_field(f, g->image_path_var, 80);
    c.image_field->setObjectName("imageField");
    r2->addWidget(c.image_field);
    r2->addSpacing(4);
    c.crop_button = crop_button(f);
    r2->addWidget(c.crop_button);
    r2->addSpacing(8);
    add_number_setting(r2, f, QStringLiteral("阈值:"), g->threshold, 40, "thresholdField",
                       QStringLiteral("%"));
    r2->addSpacing(8);
    add_switch_setting(r2, f, QStringLiteral("点击"), g->click_enabled, "clickSwitch");
    r2->addStretch(1);

    std::tie(c.preview_container, c.image_preview) = add_template_preview(columns, f);
    c.card.body->addSpacing(4);

    // The variable signals that the template changed but holds only a file name, so the full path
    // comes from reference_image. The callback yields nothing once the record is gone.
    follow_template_preview(c.image_preview, c.preview_container, g->image_path_var,
                            [weak = std::weak_ptr<BackgroundGroup>(g)] {
                                const auto rec = weak.lock();
                                return rec ? std::optional(rec->reference_image.get())
                                           : std::nullopt;
                            });
}

// Without a card at this index both pointers are null, which update_image_preview answers with
// false, so a template can still be stored when there is no place to show it.
PreviewTarget BackgroundTab::_preview_of(std::size_t index) const {
    const BackgroundCard* card = background_card(index);
    if (card == nullptr) {
        return {};
    }
    return {card->image_preview, card->preview_container};
}

// ---------------------------------------------------------------- groups

void BackgroundTab::create_background_group(std::size_t, const std::string& type) {
    // The model numbers the record after the last one and raises bg_group_counter.
    env_.model->add_background_group(type);
}

bool BackgroundTab::add_background_group(const std::string& type) {
    // The configuration's list observer attaches the change listeners to the new record.
    return groups_.add_with(
        [this, type](std::size_t index) { create_background_group(index + 1, type); });
}

bool BackgroundTab::delete_background_group(std::size_t index, bool confirm) {
    return groups_.remove(index, confirm);
}

void BackgroundTab::renumber_background_groups() {
    groups_.renumber();
}

// ---------------------------------------------------------------- target window

bool BackgroundTab::_window_bound() const {
    // A handle of 0 counts as unbound, just like an empty optional. Callers rely on this check
    // before they dereference target_hwnd().
    return manager_.target_hwnd().has_value() && *manager_.target_hwnd() != 0;
}

void BackgroundTab::find_target_window() {
    // Trimming comes before the test, so a keyword made only of spaces is refused like an empty
    // one.
    const std::string keyword(trim(env_.model->settings.bg_window_title_var->get()));
    if (keyword.empty()) {
        env_.show("警告", "请输入窗口标题关键字");
        return;
    }
    const auto windows = find_all_windows_by_title(manager_.windows(), keyword);
    if (windows.empty()) {
        env_.model->settings.bg_window_status_var->set("未找到窗口");
        env_.show("警告", "未找到标题包含 '" + keyword + "' 的窗口");
        return;
    }
    // A single match is bound at once; the dialog appears only when there is something to choose
    // between.
    if (windows.size() == 1) {
        select_window(windows.front().first, windows.front().second);
        return;
    }
    select_window_from_list(windows);
}

void BackgroundTab::select_window_from_list(const WindowChoiceDialog::Windows& windows) {
    QWidget* main = window();
    WindowChoiceDialog dialog(env_, windows, main);
    const QScreen* screen = main != nullptr ? main->screen() : nullptr;
    const QRect screen_rect = screen != nullptr ? screen->geometry() : QRect(0, 0, 1920, 1080);
    dialog.move(
        choice_dialog_position(main != nullptr ? main->frameGeometry() : QRect(), screen_rect));
    // A set run_dialog_ takes the place of exec(). It has to return only after the choice is made,
    // because chosen() is read straight afterwards.
    if (run_dialog_) {
        run_dialog_(dialog);
    } else {
        dialog.exec();
    }
    // Closing the dialog without a choice leaves the current binding as it was.
    if (const auto& chosen = dialog.chosen()) {
        select_window(chosen->first, chosen->second);
    }
}

// The target is set first because update_window_preview returns early while no window is bound.
void BackgroundTab::select_window(WindowId handle, const std::string& title) {
    manager_.set_target_window(handle);
    env_.model->settings.bg_window_status_var->set(bound_status_text(title));
    env_.log_line("已绑定目标窗口: [" + std::to_string(handle) + "] " + title);
    update_window_preview(handle);
}

// Erasing a job destroys its jthread, which joins. Workers raise the flag as their last step, so
// the join on the GUI thread has next to nothing left to wait for.
void BackgroundTab::_reap_previews() {
    std::erase_if(previews_, [](const PreviewJob& job) { return job.done->load(); });
}

// Starts one worker per call and returns at once. Finished jobs are cleared out first, so the list
// does not grow with each binding. The worker captures copies and plain pointers instead of the
// page itself, whose members belong to the GUI thread.
void BackgroundTab::update_window_preview(WindowId handle) {
    if (!_window_bound() || env_.dispatcher == nullptr) {
        return;
    }
    _reap_previews();
    Dispatcher* dispatcher = env_.dispatcher;
    LogFn log = env_.log;
    // The guard wraps the only call that leads back to the page, so a picture that arrives after
    // the page has gone is dropped.
    auto show = alive_.guard([this](const cv::Mat& image) { update_preview_label(image); });
    auto done = std::make_shared<std::atomic<bool>>(false);
    platform::Windows* windows = &manager_.windows();
    // The capture and the scaling leave the GUI thread; only the finished picture comes back,
    // and only to a page that still exists.
    std::jthread worker([windows, handle, dispatcher, log, show, done](std::stop_token stop) {
        // Makes the stop token known for this thread, so that stop_requested() can be asked below
        // without passing the token along.
        const platform::ThreadStopScope scope(std::move(stop));
        // Log lines go through the dispatcher too, because the log function is not called from the
        // worker. An empty function is tested here, before anything is posted.
        auto report = [dispatcher, log](const std::string& line) {
            if (log) {
                dispatcher->post([log, line] { log(line); });
            }
        };
        // An exception that left the thread function would end the program, so unknown ones are
        // caught as well as std::exception.
        try {
            const auto shot = capture_window(*windows, handle);
            if (!shot || shot->empty()) {
                report("窗口截图失败: 无法获取窗口图像");
            } else if (!platform::stop_requested()) {
                cv::Mat scaled;
                // Reached only if no stop was requested during the capture. The picture is
                // stretched to exactly the preview's size, so its proportions are not kept.
                cv::resize(*shot, scaled, cv::Size(BG_PREVIEW_WIDTH, BG_PREVIEW_HEIGHT), 0, 0,
                           cv::INTER_LANCZOS4);
                // Copying the Mat into the callback shares the pixels by reference count. That
                // works across threads here because the worker does not write to them after
                // posting.
                dispatcher->post([show, scaled] { show(scaled); });
            }
        } catch (const std::exception& e) {
            report(std::string("窗口截图失败: ") + e.what());
        } catch (...) {
            report("窗口截图失败: 未知错误");
        }
        // Must stay last: _reap_previews takes the flag to mean that joining this thread will not
        // hold up the GUI.
        done->store(true);
    });
    previews_.push_back({std::move(worker), std::move(done)});
}

void BackgroundTab::update_preview_label(const cv::Mat& image) {
    // Only three-channel 8-bit pictures match the RGB888 format used below; anything else is
    // ignored and the previous preview stays.
    if (image.empty() || image.type() != CV_8UC3) {
        return;
    }
    const cv::Mat rgb = image.isContinuous() ? image : image.clone();
    // This QImage only borrows the pixels of rgb, so copy() gives the pixmap's source memory of
    // its own. The row step is passed because rows need not be packed to Qt's default alignment.
    const QImage picture(rgb.data, rgb.cols, rgb.rows, static_cast<int>(rgb.step),
                         QImage::Format_RGB888);
    bg_window_preview_->setPixmap(QPixmap::fromImage(picture.copy()));
    bg_window_preview_->setText(QString());
    bg_window_preview_image_ = rgb.clone();
}

// ---------------------------------------------------------------- regions, templates, colours

void BackgroundTab::start_bg_region_selection(std::size_t index) {
    if (!_window_bound()) {
        env_.show("警告", NOT_BOUND_TEXT);
        return;
    }
    // Parked before the overlay opens, since save_bg_region reads it when the region arrives. A
    // later start simply overwrites an index left behind by a cancelled pick.
    _bg_region_group_index = index;
    env_.log_line("请在目标窗口上选择监控区域...");
    if (env_.selector != nullptr) {
        env_.selector->start_selection(SelectionKind::bg_region, static_cast<int>(index));
    }
}

void BackgroundTab::save_bg_region(const Region& screen_region) {
    const auto index = _bg_region_group_index;
    // Cleared at once, so one start leads to one stored region; a second delivery finds no index
    // and returns.
    _bg_region_group_index.reset();
    if (!index) {
        return;
    }
    const auto g = env_.model->background_groups.at(*index);
    if (!g) {
        return;  // the group was deleted meanwhile
    }
    std::optional<WindowSize> size;
    std::optional<WindowRegion> in_window;
    // The window may have been unbound or closed since the pick began. Then in_window can stay
    // empty, and a selection from (300, 200) to (500, 260) is stored with those same numbers; size
    // can be empty too and is passed on that way.
    if (_window_bound()) {
        size = get_window_size(manager_.windows(), *manager_.target_hwnd());
        in_window = WindowCoordinate::screen_region_to_window(manager_.windows(), screen_region,
                                                              *manager_.target_hwnd());
    }
    // A window that cannot be read keeps the corners as chosen, as if at the screen's origin.
    const WindowRegion r = in_window.value_or(
        WindowRegion{screen_region.x1, screen_region.y1, screen_region.x2, screen_region.y2});
    // Pixels, text and ratio all derive from the same r, so the three forms agree. Changing one of
    // them alone would break that.
    g->region.set(r);
    g->region_var->set(format_region_paren(r));
    g->region_ratio.set(RelativeCoordinate::pixel_to_ratio(r, size));
    env_.log_line("监控组" + std::to_string(*index + 1) + "已选择区域: 相对坐标(" +
                  std::to_string(r.x1) + ", " + std::to_string(r.y1) + ") - (" +
                  std::to_string(r.x2) + ", " + std::to_string(r.y2) + ")");
    env_.request_save();
}

void BackgroundTab::select_bg_template_image(std::size_t index) {
    // The returned choice is not needed: by then the store callback has written the record, and
    // the save has been requested.
    select_template_image(env_, env_.model->background_groups, index, "监控组", env_.log,
                          _preview_of(index));
}

void BackgroundTab::update_bg_image_preview(std::size_t index, const std::string& path) {
    const PreviewTarget target = _preview_of(index);
    if (target.label != nullptr) {
        update_image_preview(target.label, target.container, path);
    }
}

void BackgroundTab::crop_bg_template_image(std::size_t index) {
    // The bound window is only a condition for starting; the crop itself is cut from the screen by
    // save_cropped_file.
    if (!_window_bound()) {
        env_.show("警告", NOT_BOUND_TEXT);
        return;
    }
    _bg_crop_group_index = index;
    env_.log_line("请在屏幕上选择要截取的区域...");
    if (env_.selector != nullptr) {
        env_.selector->start_selection(SelectionKind::bg_crop, static_cast<int>(index));
    }
}

void BackgroundTab::save_bg_cropped_image(const Region& region) {
    const auto index = _bg_crop_group_index;
    _bg_crop_group_index.reset();
    if (!index) {
        return;
    }
    // Covers a group deleted meanwhile: an index past the end of the list gives no capture and no
    // file.
    save_cropped_template(env_, region, env_.model->background_groups, index, "监控组", env_.log,
                          _preview_of(*index));
}

void BackgroundTab::start_bg_color_selection(std::size_t index) {
    _bg_color_group_index = index;
    env_.log_line("开始选择目标颜色...");
    // The picker may deliver its colour after the page has been destroyed; the QPointer is then
    // null and the colour is dropped.
    QPointer<BackgroundTab> self(this);
    ColorCallback deliver = [self](int r, int g, int b) {
        if (self) {
            self->save_bg_color(r, g, b);
        }
    };
    // When open_color_picker_ is set it replaces the usual picker and must call deliver itself.
    if (open_color_picker_) {
        open_color_picker_(std::move(deliver));
    } else {
        create_color_picker(env_, std::move(deliver), env_.log);
    }
}

void BackgroundTab::save_bg_color(int r, int g, int b) {
    const auto index = _bg_color_group_index;
    // As with regions, taking the index and clearing it lets one start store one colour; a further
    // delivery is ignored.
    _bg_color_group_index.reset();
    if (!index) {
        return;
    }
    const auto group = env_.model->background_groups.at(*index);
    if (!group) {
        return;  // the group was deleted meanwhile
    }
    const RgbColor color{r, g, b};
    group->target_color.set(color);
    // The swatch follows the text and reads the colour set just before it.
    group->color_var->set(format_rgb(color));
    env_.request_save();
}

}  // namespace zerivo::ui
