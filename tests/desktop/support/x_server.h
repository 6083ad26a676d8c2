#pragma once
// Settings of the test's X server that desktop tests change (plain Xlib, no Qt).

#include <string>
#include <vector>

namespace zerivo::desktop {

struct MonitorSpec {
    std::string name;
    int x = 0;  // root-window coordinates
    int y = 0;
    int width = 0;
    int height = 0;
    bool primary = false;
};

// Splits the screen into the given RandR monitors; the primary one takes the screen's output.
bool define_monitors(const std::vector<MonitorSpec>& monitors);
// Back to the server's own monitor (the whole screen).
void reset_monitors();

// Input as the user makes it: XTest from the test's own connection, never through the
// program's synthesiser, so the program's listeners take it for the user's. Root coordinates.
bool user_key(const std::string& keysym_name, bool down);
bool user_move(int root_x, int root_y);
bool user_button(unsigned button, bool down);

// What the server itself holds down now, whoever pressed it: the keysym names of the keys
// down in the server's key map (XQueryKeymap) and the pointer buttons down ("button1"...).
std::vector<std::string> keys_down_on_server();
std::vector<std::string> buttons_down_on_server();
// Asks a top-level window to close as its title bar's close button does (WM_DELETE_WINDOW).
bool request_window_close(unsigned long window);

}  // namespace zerivo::desktop
