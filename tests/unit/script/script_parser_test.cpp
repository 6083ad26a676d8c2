/*
 * Pins down which lines the script parser takes as commands and what it reads from them. A table
 * gives single lines with their expected command or none, a second one probes the number limits,
 * and a whole text checks the splitting into lines. Text that is no command is skipped without an
 * error. The blank-text check and the formatting of delays as seconds are tested at the end.
 */
#include "script/script_parser.h"

#include <gtest/gtest.h>

namespace zerivo {
namespace {

// This and the next four helpers set just the fields their kind uses. The rest keep their
// defaults, so comparing whole commands also shows a parser that fills in a field it should leave
// alone.
ScriptCommand key(CommandKind k, std::string name, int count) {
    ScriptCommand c;
    c.kind = k;
    c.key = std::move(name);
    c.count = count;
    return c;
}
ScriptCommand mouse(CommandKind k, std::string button, int count) {
    ScriptCommand c;
    c.kind = k;
    c.button = std::move(button);
    c.count = count;
    return c;
}
ScriptCommand move(int x, int y) {
    ScriptCommand c;
    c.kind = CommandKind::MoveTo;
    c.x = x;
    c.y = y;
    return c;
}
ScriptCommand delay(long long ms) {
    ScriptCommand c;
    c.kind = CommandKind::Delay;
    c.time = ms;
    return c;
}
ScriptCommand bare(CommandKind k) {
    ScriptCommand c;
    c.kind = k;
    return c;
}

struct LineCase {
    const char* line;
    // nullopt means that the line is no command and is skipped.
    std::optional<ScriptCommand> expected;
};

TEST(ScriptParser, LineTable) {
    using K = CommandKind;
    // Words match in any case and key names come out in lower case; either kind of quote may open
    // or close a name. In the row with two commas the name "a" would leave 1", 2 as the count,
    // which is no number, so the name grows to a", 1. The Kelvin sign U+212A folds to "k" and
    // therefore starts a valid KeyDown.
    const LineCase cases[] = {
        {R"(KeyDown "a", 1)", key(K::KeyDown, "a", 1)},
        {R"(keyup 'Shift", 2)", key(K::KeyUp, "shift", 2)},
        {R"(Keydown "", 1)", key(K::KeyDown, "", 1)},
        {R"(KEYDOWN "F10",3)", key(K::KeyDown, "f10", 3)},
        {R"(KeyDown "A" ,  7)", key(K::KeyDown, "a", 7)},
        // The key name is the shortest text that lets the rest match: quotes and commas inside.
        {R"(KeyDown "a", 1", 2)", key(K::KeyDown, "a\", 1", 2)},
        {R"(KeyDown """, 1)", key(K::KeyDown, "\"", 1)},
        {R"(KeyUp ",", 1)", key(K::KeyUp, ",", 1)},
        {"KeyDown \"ÄÖ\", 1", key(K::KeyDown, "äö", 1)},
        {"LeftDown 1", mouse(K::MouseDown, "left", 1)},
        {"middleup   3", mouse(K::MouseUp, "middle", 3)},
        {"RIGHTDOWN 0", mouse(K::MouseDown, "right", 0)},
        {"MoveTo 100,200", move(100, 200)},
        {"moveto 7 , 0008", move(7, 8)},
        {"Delay 500", delay(500)},
        {"StopScript", bare(K::StopScript)},
        {"startSCRIPT", bare(K::StartScript)},
        {"  \tDelay 5\t ", delay(5)},
        // Unicode white space, full-width and Arabic-Indic digits, case folding.
        {"\u3000Delay\u00a0１２\u3000", delay(12)},
        {"MoveTo \u0663,\u0664", move(3, 4)},
        {"\u212AeyDown \"k\", 1", key(K::KeyDown, "k", 1)},
        // Skipped lines.
        {"Left Down 1", std::nullopt},
        {"LeftDown", std::nullopt},
        {"MoveTo -5, 10", std::nullopt},
        {"Delay +5", std::nullopt},
        {"Delay 1.5", std::nullopt},
        {"Delay 5 ms", std::nullopt},
        {"Delay5", std::nullopt},
        {"KeyDown a, 1", std::nullopt},
        {"KeyDown\"a\", 1", std::nullopt},
        {R"(KeyDown "a" 1)", std::nullopt},
        {"StopScript now", std::nullopt},
        {"X1Down 1", std::nullopt},
        {"Delay ²", std::nullopt},  // a superscript is a digit value but no decimal digit
        {"# a note", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_line(c.line), c.expected) << c.line;
    }
}

TEST(ScriptParser, NumbersAboveTheirBoundMakeTheLineNoCommand) {
    // A year is 31536000000 ms.
    const std::string year_ms = std::to_string(365LL * 24 * 3600 * 1000);
    // A number above its bound drops the whole line; it is not cut down to the bound. The long row
    // of nines fits no 64-bit integer, and 4294967296 is 2^32, which would wrap to a valid 0 in 32
    // bits, so the check must come before any narrowing.
    const struct {
        std::string line;
        bool accepted;
    } cases[] = {
        {"Delay " + std::to_string(MAX_SCRIPT_DELAY_MS), true},
        {"Delay " + std::to_string(MAX_SCRIPT_DELAY_MS + 1), false},
        {"Delay " + year_ms, false},
        {"Delay 99999999999999999999999999999999999", false},
        {"LeftDown " + std::to_string(MAX_SCRIPT_COUNT), true},
        {"LeftDown 10000000", false},
        {"KeyDown \"a\", 10000000", false},
        {"MoveTo 100000, 0", true},
        {"MoveTo 100001, 0", false},
        {"MoveTo 0, 4294967296", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_line(c.line).has_value(), c.accepted) << c.line;
    }
}

TEST(ScriptParser, ScriptSplitsAtEveryLineBoundaryAndSkipsNonCommands) {
    // The breaks used are CR LF, which counts as one, CR, U+2028, U+2029, U+0085, vertical tab and
    // LF. The literal is split after \x0b because the D and e of "Delay" are hex digits and would
    // become part of the escape.
    const std::string text =
        "KeyDown \"a\", 1\r\nnote\rDelay 1\u2028MoveTo 1,2\u2029LeftUp 1\u0085Delay 2\x0b"
        "Delay 3\n\n  \nStopScript";
    const auto cmds = parse_script(text);
    using K = CommandKind;
    // "note" and the blank lines leave no gap; the commands keep their order in the text.
    const std::vector<ScriptCommand> expected{key(K::KeyDown, "a", 1),      delay(1), move(1, 2),
                                              mouse(K::MouseUp, "left", 1), delay(2), delay(3),
                                              bare(K::StopScript)};
    EXPECT_EQ(cmds, expected);
    EXPECT_TRUE(parse_script("only\nnotes\n").empty());
}

TEST(ScriptParser, BlankTextAndDelaySeconds) {
    EXPECT_TRUE(is_blank_text(""));
    EXPECT_TRUE(is_blank_text(" \t\r\n\u3000\u2029"));
    EXPECT_FALSE(is_blank_text("  x "));

    // Milliseconds become seconds without trailing zeros, but one digit always stays after the
    // point: 1000 gives "1.0", 50 gives "0.05" and 33 gives "0.033". The executor's delay log
    // lines show the same form.
    const struct {
        long long ms;
        const char* text;
    } cases[] = {{500, "0.5"}, {1000, "1.0"},         {33, "0.033"},        {0, "0.0"},
                 {50, "0.05"}, {1234567, "1234.567"}, {86400000, "86400.0"}};
    for (const auto& c : cases) {
        EXPECT_EQ(format_delay_seconds(c.ms), c.text) << c.ms;
    }
}

}  // namespace
}  // namespace zerivo
