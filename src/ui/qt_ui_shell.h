/*
 * Implements the UiShell interface on Qt Widgets around a QApplication that it borrows rather than
 * creates. Qt code can reach the window through a plain pointer.
 */
#pragma once

#include <memory>

#include "app/ui_shell.h"

class QApplication;

namespace zerivo::ui {

class MainWindow;

// The Qt Widgets implementation of the application's user-interface seam.
class QtUiShell final : public UiShell {
public:
    explicit QtUiShell(QApplication& qt_app);
    ~QtUiShell() override;

    void init_theme() override;
    void create_main_window(const std::string& title, int width, int height, int min_width,
                            int min_height, std::function<void()> on_close_request) override;
    bool set_window_icon(const std::string& path) override;
    void create_layout(ZerivoOCR& app) override;
    void show_message(const std::string& title, const std::string& text) override;
    void process_events() override;
    int run_event_loop() override;
    void quit_event_loop() override;
    void destroy_window() override;

    // Null until a window has been stored in window_.
    MainWindow* main_window() const { return window_; }

private:
    // Held by reference, so the application object must outlive this shell.
    QApplication& qt_app_;
    MainWindow* window_ = nullptr;
};

}  // namespace zerivo::ui
