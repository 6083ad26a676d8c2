#pragma once
// The words script lines are made of, and the lines the program writes itself: the script
// page's command builders and the recorder both format through here, so what they insert is
// what the parser reads. The parser takes every word in any letter case; these are the
// spellings written.

#include <array>
#include <string>
#include <string_view>

namespace zerivo {

inline constexpr std::string_view KEY_DOWN_WORD = "KeyDown";
inline constexpr std::string_view KEY_UP_WORD = "KeyUp";
inline constexpr std::string_view MOVE_TO_WORD = "MoveTo";
inline constexpr std::string_view DELAY_WORD = "Delay";
inline constexpr std::string_view START_SCRIPT_WORD = "StartScript";
inline constexpr std::string_view STOP_SCRIPT_WORD = "StopScript";
// A mouse command is a button word directly followed by an action word ("LeftDown").
inline constexpr std::string_view MOUSE_DOWN_WORD = "Down";
inline constexpr std::string_view MOUSE_UP_WORD = "Up";

// What the page's drop-downs offer, in their order.
inline constexpr std::array<std::string_view, 2> KEY_COMMAND_WORDS{KEY_DOWN_WORD, KEY_UP_WORD};
inline constexpr std::array<std::string_view, 3> MOUSE_BUTTON_WORDS{"Left", "Right", "Middle"};
inline constexpr std::array<std::string_view, 2> MOUSE_ACTION_WORDS{MOUSE_DOWN_WORD, MOUSE_UP_WORD};

// Each line below ends with "\n".
// A key command: `word` ("KeyDown", "KeyUp" or another spelling of them), a space, the key
// between double quotes, ", " and the count: KeyDown "a", 1
std::string key_line(std::string_view word, std::string_view key, int count);
// The button word directly followed by the action word, a space and the count: LeftDown 1
std::string mouse_line(std::string_view button, std::string_view action, int count);
// MoveTo 640, 360
std::string move_line(int x, int y);
// "Delay" and the milliseconds as given (decimal digits): Delay 250
std::string delay_line(std::string_view ms_digits);
// A key pressed after `key_delay_ms` and released `after_delay_ms` later: a delay line, a
// KeyDown line, a delay line and a KeyUp line, each with count 1.
std::string key_combo_lines(std::string_view key, std::string_view key_delay_ms,
                            std::string_view after_delay_ms);

// A word with its first letter in upper case and the rest in lower case (ASCII): the
// recorder's spelling of an event's name ("keydown" -> "Keydown", "left" -> "Left").
std::string capitalized_word(std::string_view word);

// True when `text`, without white space at either end, is one or more ASCII decimal digits:
// no sign, no decimal point (what a builder accepts as milliseconds).
bool is_digits_only(std::string_view text);

}  // namespace zerivo
