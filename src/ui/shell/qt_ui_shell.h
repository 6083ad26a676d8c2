#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "app/ui_shell.h"
#include "ui/shell/ui_context.h"

class QApplication;

namespace zerivo::ui {

class MainWindow;
class MainLayout;

// The Qt Widgets implementation of the application's user-interface seam.
class QtUiShell final : public UiShell {
public:
    // Fills the window's context from the application (its settings and commands); runs inside
    // create_layout, when the application's variables exist.
    using ContextBuilder = std::function<void(ZerivoOCR& app, UiContext& ctx)>;
    // Runs once the layout is built (attach the log box, keep references for the run lock).
    using LayoutReady = std::function<void(ZerivoOCR& app, MainLayout& layout)>;

    explicit QtUiShell(QApplication& qt_app);
    ~QtUiShell() override;

    void set_context_builder(ContextBuilder builder) { context_builder_ = std::move(builder); }
    void set_layout_ready(LayoutReady ready) { layout_ready_ = std::move(ready); }
    // More layout hooks (the pages' own wiring), run after the one above in the order added.
    void add_layout_ready(LayoutReady ready) { more_layout_ready_.push_back(std::move(ready)); }

    void init_theme() override;
    void create_main_window(const std::string& title, int width, int height, int min_width,
                            int min_height, std::function<void()> on_close_request) override;
    bool set_window_icon(const std::string& path) override;
    void create_layout(ZerivoOCR& app) override;
    void show_message(const std::string& title, const std::string& text) override;
    bool ask_yes_no(const std::string& title, const std::string& text, const std::string& yes_text,
                    const std::string& no_text) override;
    void process_events() override;
    int run_event_loop() override;
    void quit_event_loop() override;
    void destroy_window() override;

    // Builds the layout from a context filled by the caller (no application object needed).
    MainLayout* create_layout(UiContext& ctx);

    MainWindow* main_window() const { return window_; }
    MainLayout* layout() const { return layout_; }
    UiContext& context() { return ctx_; }

private:
    QApplication& qt_app_;
    MainWindow* window_ = nullptr;
    MainLayout* layout_ = nullptr;
    UiContext ctx_;
    ContextBuilder context_builder_;
    LayoutReady layout_ready_;
    std::vector<LayoutReady> more_layout_ready_;
};

}  // namespace zerivo::ui
