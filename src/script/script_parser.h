#pragma once
// The line-oriented script language: key, mouse, pointer-move and delay commands, one per line.
// Parsing follows Unicode rules on UTF-8 text (line separators, white space and decimal digits
// of any script). Lines that are not commands are skipped, so notes act as comments.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zerivo {

enum class CommandKind {
    KeyDown,
    KeyUp,
    MouseDown,
    MouseUp,
    MoveTo,
    Delay,
    StopScript,
    StartScript
};

struct ScriptCommand {
    CommandKind kind = CommandKind::Delay;
    std::string key;     // KeyDown/KeyUp: the key name, lower-cased (may be empty)
    std::string button;  // MouseDown/MouseUp: "left", "right" or "middle"
    int count = 0;       // repetitions of key and mouse commands
    int x = 0;           // MoveTo
    int y = 0;
    long long time = 0;  // Delay, milliseconds
    bool operator==(const ScriptCommand&) const = default;
};

// Largest numbers a line may carry. A line with a larger number is not a command (it is skipped
// like any other unreadable line), so a pasted line cannot keep a run busy for days, and numbers
// of any length are read without overflow.
inline constexpr int MAX_SCRIPT_COUNT = 1000;
inline constexpr int MAX_SCRIPT_COORDINATE = 100000;
inline constexpr long long MAX_SCRIPT_DELAY_MS = 24LL * 60 * 60 * 1000;

// "keydown", "keyup", "mouse_down", "mouse_up", "moveto", "delay", "stopscript", "startscript".
const char* command_kind_name(CommandKind kind);

// One line (without its line break) to a command, or nullopt when the line is no command.
std::optional<ScriptCommand> parse_line(std::string_view line);

// Every command of a text, in text order.
std::vector<ScriptCommand> parse_script(std::string_view text);

// The text's lines, split at every Unicode line boundary (LF, CR LF, CR, VT, FF, FS, GS, RS,
// NEL, LS, PS).
std::vector<std::string> split_script_lines(std::string_view text);

// True when the text holds nothing but Unicode white space.
bool is_blank_text(std::string_view text);

// Milliseconds as seconds with as many fractional digits as needed and at least one
// (500 -> "0.5", 1000 -> "1.0", 33 -> "0.033", 0 -> "0.0").
std::string format_delay_seconds(long long ms);

}  // namespace zerivo
