/*
 * Turns UTF-8 script text into ScriptCommand values. The text is decoded to code points, split at
 * line breaks and trimmed; then each line is offered to one parser per command form until one
 * accepts it. Every form starts its own Cursor at the beginning of the line and must consume the
 * line to its end, so a failed attempt leaves nothing behind for the next. A line that no form
 * accepts gives nullopt, and parse_script leaves it out.
 */
#include "script/script_parser.h"

#include <QChar>
#include <QList>
#include <QString>

namespace zerivo {

namespace {

using Text = std::u32string;

// Code points are used instead of UTF-16 units so that one element is one whole character, even
// for digits outside the basic plane, which UTF-16 stores as two units. Malformed UTF-8 does not
// fail here; it becomes replacement characters.
Text decode(std::string_view utf8) {
    const QString s = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
    Text out;
    out.reserve(static_cast<std::size_t>(s.size()));
    for (char32_t c : s.toUcs4()) {
        out.push_back(c);
    }
    return out;
}

std::string encode(const Text& text) {
    return QString::fromUcs4(text.data(), static_cast<qsizetype>(text.size())).toStdString();
}

bool is_line_break(char32_t c) {
    switch (c) {
        case 0x0a:
        case 0x0b:
        case 0x0c:
        case 0x0d:
        case 0x1c:
        case 0x1d:
        case 0x1e:
        case 0x85:
        case 0x2028:
        case 0x2029:
            return true;
        default:
            return false;
    }
}

// Qt's test covers the separator categories and the ASCII controls; the information separators
// FS..US are white space in Unicode's sense too.
bool is_space(char32_t c) {
    return QChar::isSpace(c) || (c >= 0x1c && c <= 0x1f);
}

bool is_quote(char32_t c) {
    return c == U'"' || c == U'\'';
}

// A break ends a line and does not open a new one: "a\n" gives one line, "a\n\nb" gives "a", ""
// and "b", and an empty text gives none.
std::vector<Text> split_lines(const Text& text) {
    std::vector<Text> lines;
    Text current;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char32_t c = text[i];
        if (!is_line_break(c)) {
            current.push_back(c);
            continue;
        }
        // CR LF is one break; without this skip it would add an empty line.
        if (c == U'\r' && i + 1 < text.size() && text[i + 1] == U'\n') {
            ++i;
        }
        lines.push_back(std::move(current));
        // A moved-from string has an unspecified value, so it is cleared before reuse.
        current.clear();
    }
    if (!current.empty()) {
        lines.push_back(std::move(current));
    }
    return lines;
}

Text trim(const Text& s) {
    std::size_t b = 0;
    std::size_t e = s.size();
    while (b < e && is_space(s[b])) {
        ++b;
    }
    while (e > b && is_space(s[e - 1])) {
        --e;
    }
    return s.substr(b, e - b);
}

// A position in one trimmed line, with the small matchers the command forms are built from.
class Cursor {
public:
    // Keeps a pointer to the text, which must outlive the cursor. Copies are cheap and
    // independent, which lets the parsers probe ahead without losing their place.
    Cursor(const Text& s, std::size_t pos = 0) : s_(&s), pos_(pos) {}

    std::size_t pos() const { return pos_; }
    bool at_end() const { return pos_ == s_->size(); }

    // A command word, regardless of letter case (compared by case folding).
    bool word(std::string_view lower_ascii) {
        // pos_ never passes the end of the text, so this unsigned subtraction cannot wrap.
        if (s_->size() - pos_ < lower_ascii.size()) {
            return false;
        }
        for (std::size_t i = 0; i < lower_ascii.size(); ++i) {
            // Only the text is folded, so the word passed in must already be lower case.
            if (QChar::toCaseFolded((*s_)[pos_ + i]) != static_cast<char32_t>(lower_ascii[i])) {
                return false;
            }
        }
        // The position moves only on a full match, so a caller can try another word at the same
        // place, as parse_mouse does with "down" and "up".
        pos_ += lower_ascii.size();
        return true;
    }

    bool spaces(bool at_least_one) {
        const std::size_t start = pos_;
        while (pos_ < s_->size() && is_space((*s_)[pos_])) {
            ++pos_;
        }
        return !at_least_one || pos_ > start;
    }

    bool literal(char32_t c) {
        if (pos_ < s_->size() && (*s_)[pos_] == c) {
            ++pos_;
            return true;
        }
        return false;
    }

    bool quote() {
        if (pos_ < s_->size() && is_quote((*s_)[pos_])) {
            ++pos_;
            return true;
        }
        return false;
    }

    // An unsigned run of decimal digits of any script. Fails when the run is empty or its value
    // exceeds `max` (the whole run is consumed either way, so no overflow is possible).
    std::optional<long long> number(long long max) {
        const std::size_t start = pos_;
        long long value = 0;
        bool too_big = false;
        while (pos_ < s_->size() && QChar::isDigit((*s_)[pos_])) {
            const int d = QChar::digitValue((*s_)[pos_]);
            if (d < 0) {
                break;
            }
            // Once the value passes the limit it stops growing while the digits are still
            // consumed. With a limit of 1000, "99999" stops at 9999.
            if (!too_big) {
                value = value * 10 + d;
                too_big = value > max;
            }
            ++pos_;
        }
        if (pos_ == start || too_big) {
            return std::nullopt;
        }
        return value;
    }

private:
    const Text* s_;
    std::size_t pos_;
};

// optional space, ",", optional space, number, end of line
std::optional<long long> comma_number_tail(Cursor c, long long max) {
    c.spaces(false);
    if (!c.literal(U',')) {
        return std::nullopt;
    }
    c.spaces(false);
    auto n = c.number(max);
    if (!n || !c.at_end()) {
        return std::nullopt;
    }
    return n;
}

std::optional<ScriptCommand> parse_key(const Text& s) {
    ScriptCommand cmd;
    Cursor c(s);
    if (c.word("keydown")) {
        cmd.kind = CommandKind::KeyDown;
    } else if (Cursor u(s); u.word("keyup")) {
        cmd.kind = CommandKind::KeyUp;
        // Carries on after "keyup", so both key commands share the rest of the parsing.
        c = u;
    } else {
        return std::nullopt;
    }
    if (!c.spaces(true) || !c.quote()) {
        return std::nullopt;
    }
    // The key name is the shortest text after which a quote and the count end the line.
    const std::size_t key_start = c.pos();
    // A quote that is not followed by a valid tail belongs to the key. In KeyDown "a", 1", 2 the
    // quote after a fails because text follows the 1; the next one succeeds, giving the key a", 1
    // and the count 2. The search starts at key_start itself, so an empty key is accepted, and the
    // two enclosing quotes may be of different kinds.
    for (std::size_t p = key_start; p < s.size(); ++p) {
        if (!is_quote(s[p])) {
            continue;
        }
        if (auto count = comma_number_tail(Cursor(s, p + 1), MAX_SCRIPT_COUNT)) {
            const QString key = QString::fromStdString(encode(s.substr(key_start, p - key_start)));
            cmd.key = key.toLower().toStdString();
            // The cast cannot lose anything, since the count is at most MAX_SCRIPT_COUNT.
            cmd.count = static_cast<int>(*count);
            return cmd;
        }
    }
    return std::nullopt;
}

std::optional<ScriptCommand> parse_mouse(const Text& s) {
    static constexpr std::string_view buttons[] = {"left", "right", "middle"};
    for (std::string_view b : buttons) {
        Cursor c(s);
        if (!c.word(b)) {
            continue;
        }
        ScriptCommand cmd;
        cmd.button = std::string(b);
        if (c.word("down")) {
            cmd.kind = CommandKind::MouseDown;
        } else if (c.word("up")) {
            cmd.kind = CommandKind::MouseUp;
        } else {
            // No other button word can match a line that began with this one, so the search ends
            // here. "Left Down 1" fails this way, because no space is allowed between the two
            // words.
            return std::nullopt;
        }
        if (!c.spaces(true)) {
            return std::nullopt;
        }
        auto count = c.number(MAX_SCRIPT_COUNT);
        if (!count || !c.at_end()) {
            return std::nullopt;
        }
        cmd.count = static_cast<int>(*count);
        return cmd;
    }
    return std::nullopt;
}

std::optional<ScriptCommand> parse_move(const Text& s) {
    Cursor c(s);
    if (!c.word("moveto") || !c.spaces(true)) {
        return std::nullopt;
    }
    // Numbers carry no sign, so a line with a negative coordinate is not a command.
    auto x = c.number(MAX_SCRIPT_COORDINATE);
    if (!x) {
        return std::nullopt;
    }
    auto y = comma_number_tail(c, MAX_SCRIPT_COORDINATE);
    if (!y) {
        return std::nullopt;
    }
    ScriptCommand cmd;
    cmd.kind = CommandKind::MoveTo;
    cmd.x = static_cast<int>(*x);
    cmd.y = static_cast<int>(*y);
    return cmd;
}

std::optional<ScriptCommand> parse_delay(const Text& s) {
    Cursor c(s);
    if (!c.word("delay") || !c.spaces(true)) {
        return std::nullopt;
    }
    // The limit itself is allowed: 86400000 is accepted and 86400001 is not.
    auto ms = c.number(MAX_SCRIPT_DELAY_MS);
    if (!ms || !c.at_end()) {
        return std::nullopt;
    }
    ScriptCommand cmd;
    cmd.kind = CommandKind::Delay;
    cmd.time = *ms;
    return cmd;
}

// For commands without arguments: anything after the word, as in "StopScript 1", makes the line no
// command.
std::optional<ScriptCommand> parse_bare(const Text& s, std::string_view word, CommandKind kind) {
    Cursor c(s);
    if (!c.word(word) || !c.at_end()) {
        return std::nullopt;
    }
    ScriptCommand cmd;
    cmd.kind = kind;
    return cmd;
}

// The forms begin with different words, so at most one can accept a line and their order does not
// affect the result.
std::optional<ScriptCommand> parse_trimmed(const Text& s) {
    if (s.empty()) {
        return std::nullopt;
    }
    if (auto cmd = parse_key(s)) {
        return cmd;
    }
    if (auto cmd = parse_mouse(s)) {
        return cmd;
    }
    if (auto cmd = parse_move(s)) {
        return cmd;
    }
    if (auto cmd = parse_delay(s)) {
        return cmd;
    }
    if (auto cmd = parse_bare(s, "stopscript", CommandKind::StopScript)) {
        return cmd;
    }
    return parse_bare(s, "startscript", CommandKind::StartScript);
}

}  // namespace

const char* command_kind_name(CommandKind kind) {
    switch (kind) {
        case CommandKind::KeyDown:
            return "keydown";
        case CommandKind::KeyUp:
            return "keyup";
        case CommandKind::MouseDown:
            return "mouse_down";
        case CommandKind::MouseUp:
            return "mouse_up";
        case CommandKind::MoveTo:
            return "moveto";
        case CommandKind::Delay:
            return "delay";
        case CommandKind::StopScript:
            return "stopscript";
        case CommandKind::StartScript:
            return "startscript";
    }
    // Reached only for a value outside the enumerators.
    return "";
}

std::optional<ScriptCommand> parse_line(std::string_view line) {
    // A "line" with embedded breaks is not one line of the language.
    const Text text = decode(line);
    // Tested before trimming, which would strip a break at either end and let "Delay 5\n" through.
    for (char32_t c : text) {
        if (is_line_break(c)) {
            return std::nullopt;
        }
    }
    return parse_trimmed(trim(text));
}

// Skipped lines leave no gap, so an index in the result is not a line number.
std::vector<ScriptCommand> parse_script(std::string_view text) {
    std::vector<ScriptCommand> out;
    for (const Text& line : split_lines(decode(text))) {
        if (auto cmd = parse_trimmed(trim(line))) {
            out.push_back(std::move(*cmd));
        }
    }
    return out;
}

std::vector<std::string> split_script_lines(std::string_view text) {
    std::vector<std::string> out;
    for (const Text& line : split_lines(decode(text))) {
        // Lines are returned untrimmed and empty ones are kept, so positions match the text's own
        // lines.
        out.push_back(encode(line));
    }
    return out;
}

bool is_blank_text(std::string_view text) {
    for (char32_t c : decode(text)) {
        // Line breaks count as white space too, so a text of empty lines is blank.
        if (!is_space(c)) {
            return false;
        }
    }
    return true;
}

std::string format_delay_seconds(long long ms) {
    if (ms < 0) {
        ms = 0;
    }
    // Adding 1000 keeps the leading zeros: 33 becomes "1033", then "033". The loop below strips
    // trailing zeros but leaves one digit, so 500 goes from "500" to "5" and 0 from "000" to "0".
    std::string frac = std::to_string(1000 + ms % 1000).substr(1);  // three digits
    while (frac.size() > 1 && frac.back() == '0') {
        frac.pop_back();
    }
    return std::to_string(ms / 1000) + "." + frac;
}

}  // namespace zerivo
