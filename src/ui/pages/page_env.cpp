#include "ui/pages/page_env.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <chrono>
#include <memory>
#include <utility>

#include "app/zerivo_ocr.h"
#include "ui/overlays/region_overlay.h"
#include "ui/shell/key_capture_button.h"
#include "ui/shell/main_layout.h"
#include "vision/screenshot_manager.h"

namespace zerivo::ui {

namespace {

QString q(const std::string& s) {
    return QString::fromStdString(s);
}

// Lives as a child of the main layout, so the services last as long as the window.
class PageEnvHolder : public QObject {
public:
    static constexpr const char* NAME = "zerivoPageEnv";
    explicit PageEnvHolder(QObject* parent) : QObject(parent) { setObjectName(NAME); }
    PageEnv env;
    std::unique_ptr<RegionSelector> selector;
    std::unique_ptr<RegionSelector> point_picker;
    std::unique_ptr<PreviewRunner> preview_runner;  // made at the first test
};

}  // namespace

PageEnv& app_page_env(ZerivoOCR& app, MainLayout& layout) {
    if (auto* found = layout.findChild<QObject*>(PageEnvHolder::NAME, Qt::FindDirectChildrenOnly)) {
        return static_cast<PageEnvHolder*>(found)->env;
    }
    auto* holder = new PageEnvHolder(&layout);
    QPointer<MainLayout> window_guard(&layout);
    auto parent = [window_guard]() -> QWidget* {
        return window_guard ? window_guard->window() : nullptr;
    };
    PageEnv& env = holder->env;
    env.model = &app.model();
    env.dispatcher = &app.dispatcher();
    env.clock = &app.clock();
    env.log = app.log_fn();
    env.message = [parent](const std::string& title, const std::string& text) {
        show_message_box(parent(), title, text);
    };
    env.ask = [parent](const std::string& title, const std::string& text) {
        return ask_yes_no_box(parent(), title, text);
    };
    env.defer_save = [&app] { app.config_manager().defer_save_config(); };
    env.save_now = [&app] { app.save_config(); };
    env.key_capture = input_key_capture(app.settings().status_var);
    env.monitors = [&app] { return app.platform().screen().monitors(); };
    // The application's one screen capture, so the page's captures queue with the modules'.
    env.capture_screen = [&app] { return app.screenshot_manager().get_full_screenshot(); };
    env.capture_region = [&app](const Region& r) {
        return app.screenshot_manager().get_region_screenshot(r.x1, r.y1, r.x2, r.y2);
    };
    // A tenth of a second for the window system to take a just-closed overlay off the screen.
    // Events keep flowing meanwhile: without a compositor the windows under it must repaint
    // themselves, the program's own window among them, or the capture would still show the
    // overlay's last picture there.
    env.settle = [&app] {
        Clock& clock = app.clock();
        const auto end = clock.now() + std::chrono::milliseconds(100);
        while (clock.now() < end) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            clock.sleep_for(std::chrono::milliseconds(5));
        }
    };
    env.open_file = [parent](const std::string& title, const std::string& filter) {
        return QFileDialog::getOpenFileName(parent(), q(title), QString(), q(filter)).toStdString();
    };
    env.app_dir = app.program_dir();
    env.data_dir = app.platform_adapter().get_data_dir().value_or(std::filesystem::path());
    // Made at the first use: the OCR engine exists only once the modules are built.
    env.preview = [holder, &app](PreviewLook look, std::function<void(GroupPreviewResult)> show) {
        if (!holder->preview_runner) {
            holder->preview_runner = std::make_unique<PreviewRunner>(
                GroupPreview::Services{app.screenshot_manager(), app.ocr_engine(),
                                       app.platform().windows(), app.clock()},
                app.dispatcher());
        }
        holder->preview_runner->run(std::move(look), std::move(show));
    };
    holder->selector =
        std::make_unique<RegionSelector>(RegionSelector::Hooks{env.log, env.message, env.monitors});
    env.selector = holder->selector.get();
    holder->point_picker =
        std::make_unique<RegionSelector>(RegionSelector::Hooks{{}, {}, env.monitors});
    env.point_picker = holder->point_picker.get();
    return env;
}

void show_message_box(QWidget* parent, const std::string& title, const std::string& text) {
    QMessageBox::Icon icon = QMessageBox::Information;
    if (title == "警告") {
        icon = QMessageBox::Warning;
    } else if (title == "错误") {
        icon = QMessageBox::Critical;
    }
    QMessageBox box(icon, q(title), q(text), QMessageBox::Ok, parent);
    box.button(QMessageBox::Ok)->setText(QStringLiteral("确定"));
    box.exec();
}

bool ask_yes_no_box(QWidget* parent, const std::string& title, const std::string& text) {
    QMessageBox box(QMessageBox::Question, q(title), q(text), QMessageBox::NoButton, parent);
    auto* yes = box.addButton(QStringLiteral("是"), QMessageBox::YesRole);
    box.addButton(QStringLiteral("否"), QMessageBox::NoRole);
    box.exec();
    return box.clickedButton() == yes;
}

}  // namespace zerivo::ui
