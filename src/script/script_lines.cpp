/*
 * Formats single script commands as text, each ended by a newline, so that results can be joined
 * into longer scripts, as key_combo_lines does with four of them. The line functions insert words
 * and keys as given; capitalized_word and is_digits_only stand apart, and no line function calls
 * them.
 */
#include "script/script_lines.h"

#include <QString>

namespace zerivo {

namespace {

std::string str(std::string_view s) {
    return std::string(s);
}

}  // namespace

std::string key_line(std::string_view word, std::string_view key, int count) {
    return str(word) + " \"" + str(key) + "\", " + std::to_string(count) + "\n";
}

std::string mouse_line(std::string_view button, std::string_view action, int count) {
    return str(button) + str(action) + " " + std::to_string(count) + "\n";
}

std::string move_line(int x, int y) {
    return str(MOVE_TO_WORD) + " " + std::to_string(x) + ", " + std::to_string(y) + "\n";
}

std::string delay_line(std::string_view ms_digits) {
    return str(DELAY_WORD) + " " + str(ms_digits) + "\n";
}

// With key "a", 50 and 100 this gives Delay 50, KeyDown "a", 1, Delay 100 and KeyUp "a", 1, each
// on its own line.
std::string key_combo_lines(std::string_view key, std::string_view key_delay_ms,
                            std::string_view after_delay_ms) {
    return delay_line(key_delay_ms) + key_line(KEY_DOWN_WORD, key, 1) + delay_line(after_delay_ms) +
           key_line(KEY_UP_WORD, key, 1);
}

std::string capitalized_word(std::string_view word) {
    std::string out(word);
    for (std::size_t i = 0; i < out.size(); ++i) {
        const char c = out[i];
        if (i == 0 && c >= 'a' && c <= 'z') {
            out[i] = static_cast<char>(c - 'a' + 'A');
        } else if (i > 0 && c >= 'A' && c <= 'Z') {
            out[i] = static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
}

bool is_digits_only(std::string_view text) {
    // Trimmed as the builders' fields are: Unicode white space at either end.
    const QString t = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).trimmed();
    // Needed because the loop below would accept an empty text.
    if (t.isEmpty()) {
        return false;
    }
    // The ASCII range is tested, not Unicode's digit property, so full-width digits fail. " 250 "
    // passes, but "2 50" fails on its inner space.
    for (const QChar c : t) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
            return false;
        }
    }
    return true;
}

}  // namespace zerivo
