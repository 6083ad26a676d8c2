#pragma once
// What the application object asks of the user-interface layer. The ui/ library implements it
// (it alone links Qt Widgets); tests use a recording stand-in.

#include <functional>
#include <string>

namespace zerivo {

class ZerivoOCR;

class UiShell {
public:
    virtual ~UiShell() = default;

    // Light appearance; on Windows the process is declared DPI-aware. Before any window exists.
    virtual void init_theme() = 0;
    // The main window with its title and sizes; `on_close_request` runs when the user closes it.
    virtual void create_main_window(const std::string& title, int width, int height, int min_width,
                                    int min_height, std::function<void()> on_close_request) = 0;
    // False when the file exists but cannot be used as an icon.
    virtual bool set_window_icon(const std::string& path) = 0;
    // Header, sidebar, content area with the eight pages, footer; shows the home page.
    virtual void create_layout(ZerivoOCR& app) = 0;
    // A modal information box.
    virtual void show_message(const std::string& title, const std::string& text) = 0;
    // A modal question with two buttons; true for the first.
    virtual bool ask_yes_no(const std::string& title, const std::string& text,
                            const std::string& yes_text, const std::string& no_text) = 0;
    // Lets the window redraw at once (status text changes during long operations).
    virtual void process_events() = 0;
    // Runs the event loop until quit_event_loop(); gives back its exit code.
    virtual int run_event_loop() = 0;
    virtual void quit_event_loop() = 0;
    // Destroys the main window and every widget in it.
    virtual void destroy_window() = 0;
};

}  // namespace zerivo
