// The program's window on a real X server, driven by synthetic mouse input: a template cut from
// the screen on the image page, found again by image detection, and the colour picker reading
// the pixel under a click. Each runs with one monitor and with a second monitor left of or above
// the primary one, where the program's coordinates (counted from the primary's corner) and the
// window system's (counted from the root window's corner) differ.
//
// One application object serves the whole test program, as in the program itself: the pages'
// screen captures go through the process-wide screenshot manager, which keeps the first
// application's screen. Its folder beside the program is a temporary one.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "app/zerivo_ocr.h"
#include "core/dispatcher.h"
#include "modules/image_detection.h"
#include "platform/paths.h"
#include "platform/platform.h"
#include "support/test_window.h"
#include "support/x_server.h"
#include "ui/overlays/color_picker.h"
#include "ui/overlays/region_overlay.h"
#include "ui/pages/group_cards.h"
#include "ui/pages/image/image_tab.h"
#include "ui/shell/app_wiring.h"
#include "ui/shell/main_layout.h"
#include "ui/shell/main_window.h"
#include "ui/shell/qt_ui_shell.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using zerivo::desktop::MonitorSpec;
using zerivo::desktop::Rgb;
using zerivo::desktop::TestWindow;
using zerivo::desktop::TestWindowOptions;

namespace {

// Runs the event loop until `done` holds or `limit` has passed.
template <class Pred>
bool pump_until(Pred done, std::chrono::milliseconds limit = 3000ms) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (done()) {
            return true;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(5ms);
    }
    return done();
}

void pump_for(std::chrono::milliseconds time) {
    pump_until([] { return false; }, time);
}

bool exposed(QWidget* w) {
    return w != nullptr && w->windowHandle() != nullptr && w->windowHandle()->isExposed();
}

// The program as main() builds it, with its own folder, configuration and boxes that answer
// themselves (each one is recorded, then closed with its default button).
class Program {
public:
    explicit Program(QApplication& qt) {
        root_ = fs::temp_directory_path() / ("zerivo_ui_pick_" + std::to_string(::getpid()));
        fs::remove_all(root_);
        fs::create_directories(root_ / "prog");
        fs::create_directories(root_ / "home");
        fs::create_directories(root_ / "cwd");

        zerivo::AppEnvironment env;
        env.platform = zerivo::platform::create_native_platform();
        auto shell = std::make_unique<zerivo::ui::QtUiShell>(qt);
        zerivo::ui::wire_application(*shell);
        shell_ = shell.get();
        env.ui = std::move(shell);
        env.dispatcher = &dispatcher_;
        env.program_dir = root_ / "prog";
        zerivo::platform::PlatformEnvironment paths =
            zerivo::platform::PlatformEnvironment::from_system(root_ / "prog");
        paths.home_dir = root_ / "home";
        paths.current_dir = root_ / "cwd";  // the log file
        const std::string config = (root_ / "config").string();
        paths.getenv = [config](const std::string& name) -> std::optional<std::string> {
            if (name == "XDG_CONFIG_HOME") {
                return config;
            }
            if (const char* v = std::getenv(name.c_str())) {
                return std::string(v);
            }
            return std::nullopt;
        };
        env.platform_environment = std::move(paths);

        QObject::connect(&box_watch_, &QTimer::timeout, [this] { answer_boxes(); });
        box_watch_.start(50);
        app_ = std::make_unique<zerivo::ZerivoOCR>(std::move(env));
        env_ = &zerivo::ui::app_page_env(*app_, *shell_->layout());
    }

    ~Program() {
        app_->exit_program();
        box_watch_.stop();
        app_.reset();
        std::error_code ec;
        fs::remove_all(root_, ec);
    }

    zerivo::ZerivoOCR& app() { return *app_; }
    zerivo::ui::QtUiShell& shell() { return *shell_; }
    zerivo::ui::MainLayout& layout() { return *shell_->layout(); }
    const zerivo::ui::PageEnv& env() const { return *env_; }
    const fs::path& program_dir() const { return app_->program_dir(); }
    const std::vector<std::pair<std::string, std::string>>& boxes() const { return boxes_; }

private:
    void answer_boxes() {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(w);
            // Boxes live on the stack: a later one may reuse an earlier one's address.
            if (box == nullptr || !box->isVisible() || box->property("answered").toBool()) {
                continue;
            }
            box->setProperty("answered", true);
            boxes_.emplace_back(box->windowTitle().toStdString(), box->text().toStdString());
            if (QAbstractButton* b = box->defaultButton()) {
                b->click();
            } else {
                box->reject();
            }
        }
    }

    fs::path root_;
    zerivo::QtDispatcher dispatcher_;
    zerivo::ui::QtUiShell* shell_ = nullptr;
    std::unique_ptr<zerivo::ZerivoOCR> app_;
    zerivo::ui::PageEnv* env_ = nullptr;
    QTimer box_watch_;
    std::vector<std::pair<std::string, std::string>> boxes_;
};

Program* g_program = nullptr;

// The user's mouse: XTest through the platform's synthesiser, in the program's coordinates.
class Hand {
public:
    Hand() : platform_(zerivo::platform::create_native_platform()) {}

    void move(QPoint p) {
        ASSERT_TRUE(platform_->input().move_pointer(p.x(), p.y()).ok);
        pump_for(30ms);
    }
    void click(QPoint p) {
        move(p);
        ASSERT_TRUE(platform_->input().button_down("left").ok);
        pump_for(50ms);
        ASSERT_TRUE(platform_->input().button_up("left").ok);
        pump_for(50ms);
    }
    // Press at `from`, move there in a few steps, release at `to`.
    void drag(QPoint from, QPoint to) {
        move(from);
        ASSERT_TRUE(platform_->input().button_down("left").ok);
        pump_for(50ms);
        for (int i = 1; i <= 4; ++i) {
            move(from + (to - from) * i / 4);
        }
        ASSERT_TRUE(platform_->input().button_up("left").ok);
    }

private:
    std::unique_ptr<zerivo::platform::Platform> platform_;
};

// Coloured 10 x 10 blocks that repeat nowhere on the screen.
Rgb blocks(int x, int y) {
    std::uint32_t h = static_cast<std::uint32_t>(x / 10) * 73856093u ^
                      static_cast<std::uint32_t>(y / 10) * 19349663u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    return {static_cast<std::uint8_t>(h), static_cast<std::uint8_t>(h >> 8),
            static_cast<std::uint8_t>(h >> 16)};
}

// The names a cut made between the two moments may have.
std::set<std::string> screenshot_names_between(std::chrono::system_clock::time_point from,
                                               std::chrono::system_clock::time_point to) {
    std::set<std::string> out;
    for (std::time_t t = std::chrono::system_clock::to_time_t(from);
         t <= std::chrono::system_clock::to_time_t(to); ++t) {
        std::tm local{};
        localtime_r(&t, &local);
        char buf[64];
        std::strftime(buf, sizeof buf, "screenshot_%Y%m%d_%H%M%S.png", &local);
        out.insert(buf);
    }
    return out;
}

struct Layout {
    const char* name;
    std::vector<MonitorSpec> monitors;  // empty: the server's one monitor
    QPoint primary;                     // the primary monitor's corner on the root window
};

const Layout LAYOUTS[] = {
    {"OneMonitor", {}, {0, 0}},
    {"MonitorLeftOfPrimary",
     {{"left", 0, 0, 960, 1080, false}, {"right", 960, 0, 960, 1080, true}},
     {960, 0}},
    {"MonitorAbovePrimary",
     {{"top", 0, 0, 1920, 400, false}, {"bottom", 0, 400, 1920, 680, true}},
     {0, 400}},
};

void PrintTo(const Layout& layout, std::ostream* os) {
    *os << layout.name;
}

// Test windows are placed on the root window; the program and the hand count from the primary
// monitor's corner.
class ProgramWindow : public ::testing::TestWithParam<Layout> {
protected:
    void SetUp() override {
        ASSERT_NE(g_program, nullptr);
        p_ = g_program;
        const Layout& layout = GetParam();
        if (!layout.monitors.empty()) {
            ASSERT_TRUE(zerivo::desktop::define_monitors(layout.monitors));
        }
        // Both the program and Qt have seen the monitors.
        ASSERT_TRUE(pump_until([&] {
            const QScreen* primary = QGuiApplication::primaryScreen();
            const std::size_t count = std::max<std::size_t>(layout.monitors.size(), 1);
            return primary != nullptr && primary->geometry().topLeft() == layout.primary &&
                   static_cast<std::size_t>(QGuiApplication::screens().size()) == count &&
                   p_->env().monitors().size() == count;
        })) << "the monitors did not change";
        // The program's window keeps to the left; the test's windows lie right of it.
        auto* window = p_->shell().main_window();
        ASSERT_NE(window, nullptr);
        window->move(0, 0);
        ASSERT_TRUE(pump_until([&] { return exposed(window); }));
        pump_for(200ms);
        ASSERT_LT(window->frameGeometry().right(), 1150) << "the program's window is in the way";
    }
    void TearDown() override {
        // A test that stopped half-way leaves no overlay in front of the next one.
        if (p_ != nullptr) {
            p_->env().selector->cancel_selection();
        }
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* picker = qobject_cast<zerivo::ui::ColorPickerWindow*>(w)) {
                picker->cancel();
            }
        }
        pump_for(50ms);
        if (!GetParam().monitors.empty()) {
            zerivo::desktop::reset_monitors();
            pump_until([] { return QGuiApplication::screens().size() == 1; });
        }
    }

    // A root-window position in the program's coordinates.
    QPoint virt(QPoint root) const { return root - GetParam().primary; }

    Program* p_ = nullptr;
    Hand hand_;
};

TEST_P(ProgramWindow, TemplateCutFromTheScreenIsSavedBesideTheProgramAndFoundAgain) {
    p_->layout().show_page("image");
    auto* tab = p_->layout().findChild<zerivo::ui::ImageTab*>();
    ASSERT_NE(tab, nullptr);
    const zerivo::ui::ImageCard* card = tab->image_card(0);
    ASSERT_NE(card, nullptr);
    auto group = p_->app().model().image_groups.at(0);
    ASSERT_NE(group, nullptr);
    group->reference_image.set(std::nullopt);  // from the run with another layout

    TestWindowOptions o;
    o.title = "Template source";
    o.x = 1250;
    o.y = 150;
    o.pattern = blocks;
    auto source = std::make_unique<TestWindow>(o);
    ASSERT_TRUE(source->wait_mapped());
    ASSERT_TRUE(pump_until([&] { return card->crop_button->isVisible(); }));
    pump_for(200ms);

    // "截图" on the first card opens the overlay over the whole screen.
    const auto before = std::chrono::system_clock::now();
    hand_.click(virt(card->crop_button->mapToGlobal(card->crop_button->rect().center())));
    ASSERT_TRUE(pump_until([&] { return exposed(p_->env().selector->overlay()); }))
        << "the crop overlay did not open";
    EXPECT_EQ(tab->crop_group_index(), 0u);
    pump_for(100ms);

    // A drag over part of the pattern: 120 x 90 pixels from (60, 40) of the window.
    const QPoint from = virt({o.x + 60, o.y + 40});
    const QPoint to = from + QPoint(120, 90);
    hand_.drag(from, to);
    ASSERT_TRUE(pump_until([&] { return group->reference_image.get().has_value(); }))
        << "no template was stored";
    const auto after = std::chrono::system_clock::now();
    EXPECT_FALSE(p_->env().selector->is_selecting());

    // image/screenshot_YYYYmmdd_HHMMSS.png in the folder beside the program.
    const fs::path path = *group->reference_image.get();
    EXPECT_EQ(path.parent_path(), fs::absolute(p_->program_dir() / "image"));
    EXPECT_EQ(screenshot_names_between(before, after).count(path.filename().string()), 1u)
        << path.filename();
    EXPECT_EQ(group->image_path_var->get(), path.filename().string());
    ASSERT_FALSE(p_->boxes().empty());
    EXPECT_EQ(p_->boxes().back(),
              std::make_pair(std::string("成功"), "截图已保存到:\n" + path.string()));

    // The file holds exactly the window's pixels under the rectangle; so does the template.
    const cv::Mat file = cv::imread(path.string(), cv::IMREAD_COLOR);
    ASSERT_EQ(file.cols, 120);
    ASSERT_EQ(file.rows, 90);
    int wrong = 0;
    for (int y = 0; y < file.rows; ++y) {
        for (int x = 0; x < file.cols; ++x) {
            const cv::Vec3b bgr = file.at<cv::Vec3b>(y, x);
            const Rgb want = blocks(60 + x, 40 + y);
            wrong += (bgr[2] != want.r || bgr[1] != want.g || bgr[0] != want.b) ? 1 : 0;
        }
    }
    EXPECT_EQ(wrong, 0) << "pixels differing from the window";
    const cv::Mat templ = group->template_image.get();
    ASSERT_EQ(templ.size(), file.size());
    EXPECT_EQ(cv::norm(templ, file, cv::NORM_INF), 0.0);

    // Image detection finds the template on the whole screen where the window shows it...
    auto detection = zerivo::ImageDetection::create(p_->app().module_context(), 0);
    const QPoint top_left = virt({0, 0});
    zerivo::ImageDetectionSettings settings;
    settings.region =
        zerivo::Region{top_left.x(), top_left.y(), top_left.x() + 1920, top_left.y() + 1080};
    settings.template_image = templ;
    settings.template_path = path.string();
    settings.threshold = 0.8;
    // Looks until the exact find comes: the box that just closed may have lain over the window,
    // which takes a moment to paint itself again.
    auto look_for = [&](QPoint centre) {
        std::optional<zerivo::ImageFind> find;
        pump_until([&] {
            find = detection->detect_image(settings);
            return find && find->x == centre.x() && find->y == centre.y() && find->score > 0.99;
        });
        return find;
    };
    QPoint centre = from + QPoint(60, 45);
    auto find = look_for(centre);
    ASSERT_TRUE(find) << "template not found on the screen";
    EXPECT_EQ(std::make_pair(find->x, find->y), std::make_pair(centre.x(), centre.y()));
    EXPECT_GT(find->score, 0.99);

    // ... and follows the window to another place.
    source.reset();
    o.x = 1400;
    o.y = 720;
    TestWindow moved(o);
    ASSERT_TRUE(moved.wait_mapped());
    centre = virt({o.x + 60 + 60, o.y + 40 + 45});
    find = look_for(centre);
    ASSERT_TRUE(find) << "template not found after the window moved";
    EXPECT_EQ(std::make_pair(find->x, find->y), std::make_pair(centre.x(), centre.y()));
    EXPECT_GT(find->score, 0.99);
}

// A 256 x 200 window at (1300, 300) whose red follows x and blue follows y, so a pixel's
// neighbours all differ from it.
TestWindowOptions gradient_window(const char* title) {
    TestWindowOptions o;
    o.title = title;
    o.x = 1300;
    o.y = 300;
    o.width = 256;
    o.height = 200;
    o.pattern = [](int x, int y) {
        return Rgb{static_cast<std::uint8_t>(x), 200, static_cast<std::uint8_t>(y)};
    };
    return o;
}

TEST_P(ProgramWindow, ColourPickerHandsBackThePixelUnderTheClick) {
    const TestWindowOptions o = gradient_window("Colour source");
    TestWindow source(o);
    ASSERT_TRUE(source.wait_mapped());
    pump_for(200ms);

    for (const QPoint local : {QPoint(12, 77), QPoint(255, 0), QPoint(0, 199)}) {
        SCOPED_TRACE(::testing::Message() << "window pixel " << local.x() << "," << local.y());
        std::vector<std::array<int, 3>> picked;
        std::vector<std::string> log;
        QPointer<zerivo::ui::ColorPickerWindow> picker = zerivo::ui::create_color_picker(
            p_->env(),
            [&](int r, int g, int b) {
                picked.push_back({r, g, b});
            },
            [&](const std::string& line) { log.push_back(line); });
        ASSERT_TRUE(pump_until([&] { return exposed(picker); })) << "the picker did not open";
        pump_for(100ms);

        const QPoint global = virt({o.x + local.x(), o.y + local.y()});
        hand_.click(global);
        ASSERT_TRUE(pump_until([&] { return !picked.empty() && !picker; }))
            << "no colour was picked";
        const Rgb want = source.colour_at(local.x(), local.y());
        EXPECT_EQ(picked, (std::vector<std::array<int, 3>>{{want.r, want.g, want.b}}));
        ASSERT_EQ(log.size(), 2u);
        EXPECT_EQ(log[1], "选择位置: (" + std::to_string(global.x()) + ", " +
                              std::to_string(global.y()) + ")");
        pump_for(150ms);  // past the capture cache
    }
}

TEST_P(ProgramWindow, ColourTabPicksAPixelOfTheProgramsOwnWindow) {
    // Through the colour tab's own button, on the program's window: without a compositor that
    // window must have painted itself again before the capture, or the pick reads the veil.
    QWidget* window = p_->shell().main_window();
    QLabel* badge = nullptr;
    for (QLabel* label : window->findChildren<QLabel*>()) {
        if (label->text() == QStringLiteral("v2.3.0")) {
            badge = label;
        }
    }
    ASSERT_NE(badge, nullptr) << "no version badge in the header";
    // A point of the badge's fill, left of its text; nothing there reacts to the pointer.
    const QPoint local(3, badge->height() / 2);
    const QColor want = window->grab().toImage().pixelColor(badge->mapTo(window, local));

    p_->app().color_recognition_manager().select_color();
    QPointer<QWidget> picker;
    ASSERT_TRUE(pump_until([&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->objectName() == QLatin1String("colorPicker") && exposed(w)) {
                picker = w;
            }
        }
        return picker != nullptr;
    })) << "the colour tab's button opened no picker";
    pump_for(100ms);
    hand_.click(virt(badge->mapToGlobal(local)));
    auto& settings = p_->app().settings();
    ASSERT_TRUE(pump_until([&] { return settings.target_color.get().has_value() && !picker; }))
        << "no colour was picked";
    const zerivo::RgbColor got = *settings.target_color.get();
    EXPECT_EQ((std::array<int, 3>{got.r, got.g, got.b}),
              (std::array<int, 3>{want.red(), want.green(), want.blue()}));
    EXPECT_EQ(settings.color_var->get(), "RGB(" + std::to_string(want.red()) + ", " +
                                             std::to_string(want.green()) + ", " +
                                             std::to_string(want.blue()) + ")");
    settings.target_color.set(std::nullopt);
    pump_for(150ms);  // past the capture cache
}

// Under Qt's own scaling the overlay and the picker work in Qt's logical pixels; what they hand
// on is in the screen's pixels. Run with QT_SCALE_FACTOR=1.5 (its own ctest entry).
TEST(ScaledScreen, SelectionAndPickAreInScreenPixels) {
    const char* factor = std::getenv("QT_SCALE_FACTOR");
    if (factor == nullptr || std::string(factor) != "1.5") {
        GTEST_SKIP() << "runs with QT_SCALE_FACTOR=1.5";
    }
    ASSERT_NE(g_program, nullptr);
    ASSERT_EQ(QGuiApplication::primaryScreen()->devicePixelRatio(), 1.5);
    Program& p = *g_program;
    Hand hand;

    const TestWindowOptions o = gradient_window("Scaled source");
    TestWindow source(o);
    ASSERT_TRUE(source.wait_mapped());
    pump_for(200ms);

    // Qt hands on whole logical pixels (1.5 screen pixels each): points on multiples of 3 are
    // the ones it can tell apart exactly.
    auto group = p.app().model().ocr_groups.at(0);
    ASSERT_NE(group, nullptr);
    group->region.set(std::nullopt);
    p.env().selector->start_selection(zerivo::ui::SelectionKind::ocr, 0);
    ASSERT_TRUE(pump_until([&] { return exposed(p.env().selector->overlay()); }))
        << "the overlay did not open";
    pump_for(100ms);
    hand.drag({1311, 321}, {1461, 420});
    ASSERT_TRUE(pump_until([&] { return group->region.get().has_value(); }))
        << "no region was stored";
    EXPECT_EQ(*group->region.get(), (zerivo::Region{1311, 321, 1461, 420}));
    EXPECT_EQ(group->region_var->get(), "1311,321,1461,420");
    // The window under the overlay that just closed paints itself again first.
    pump_for(300ms);

    std::vector<std::array<int, 3>> picked;
    QPointer<zerivo::ui::ColorPickerWindow> picker = zerivo::ui::create_color_picker(
        p.env(),
        [&](int r, int g, int b) {
            picked.push_back({r, g, b});
        },
        nullptr);
    ASSERT_TRUE(pump_until([&] { return exposed(picker); })) << "the picker did not open";
    pump_for(100ms);
    hand.click({o.x + 11, o.y + 78});
    ASSERT_TRUE(pump_until([&] { return !picked.empty() && !picker; })) << "no colour was picked";
    const Rgb want = source.colour_at(11, 78);
    EXPECT_EQ(picked, (std::vector<std::array<int, 3>>{{want.r, want.g, want.b}}));
}

INSTANTIATE_TEST_SUITE_P(Layouts, ProgramWindow, ::testing::ValuesIn(LAYOUTS),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    setenv("SDL_AUDIODRIVER", "dummy", 0);  // the alarm's sound needs no device here
    QApplication qt(argc, argv);
    QCoreApplication::setApplicationName("ZerivoOCR");
    std::unique_ptr<Program> program;
    try {
        program = std::make_unique<Program>(qt);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "the program did not start: %s\n", e.what());
        return 1;
    }
    g_program = program.get();
    const int code = RUN_ALL_TESTS();
    g_program = nullptr;
    program.reset();
    return code;
}
