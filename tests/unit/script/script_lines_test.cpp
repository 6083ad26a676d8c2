/*
 * Holds the functions that write script lines against the parser that reads them, so that a change
 * of format on one side shows up here. Lines built from words, keys, counts and times are compared
 * with their exact text and then parsed back. The small helpers for spelling and for digits-only
 * input are checked on their edge cases.
 */
#include "script/script_lines.h"

#include <gtest/gtest.h>

#include "script/script_parser.h"

namespace zerivo {
namespace {

// A written line without its line break, as the parser takes one line.
std::optional<ScriptCommand> read_back(const std::string& line) {
    // Checked first because the next line cuts off the last character, whatever it is.
    EXPECT_EQ(line.back(), '\n') << line;
    return parse_line(std::string_view(line).substr(0, line.size() - 1));
}

// Every line the program writes reads back as the command it stands for.
TEST(ScriptLines, WrittenLinesAreWhatTheParserReads) {
    // "Keydown" in the third row is the recorder's spelling; the parser ignores case, so it gives
    // the same kind as "KeyDown".
    const struct {
        std::string line;
        std::string text;
        CommandKind kind;
    } cases[] = {
        {key_line(KEY_DOWN_WORD, "a", 1), "KeyDown \"a\", 1\n", CommandKind::KeyDown},
        {key_line(KEY_UP_WORD, "F1", 3), "KeyUp \"F1\", 3\n", CommandKind::KeyUp},
        {key_line("Keydown", "shiftleft", 1), "Keydown \"shiftleft\", 1\n", CommandKind::KeyDown},
        {mouse_line("Left", MOUSE_DOWN_WORD, 1), "LeftDown 1\n", CommandKind::MouseDown},
        {mouse_line("Middle", MOUSE_UP_WORD, 2), "MiddleUp 2\n", CommandKind::MouseUp},
        {move_line(640, 360), "MoveTo 640, 360\n", CommandKind::MoveTo},
        {delay_line("250"), "Delay 250\n", CommandKind::Delay},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.line, c.text);
        const auto cmd = read_back(c.line);
        ASSERT_TRUE(cmd) << c.line;
        EXPECT_EQ(cmd->kind, c.kind) << c.line;
    }
    // Every word a drop-down offers makes a command.
    for (auto button : MOUSE_BUTTON_WORDS) {
        for (auto action : MOUSE_ACTION_WORDS) {
            EXPECT_TRUE(read_back(mouse_line(button, action, 1))) << button << action;
        }
    }
    for (auto word : KEY_COMMAND_WORDS) {
        EXPECT_TRUE(read_back(key_line(word, "x", 1))) << word;
    }
}

TEST(ScriptLines, KeyComboIsDelayDownDelayUp) {
    EXPECT_EQ(key_combo_lines("a", "2500", "300"),
              "Delay 2500\nKeyDown \"a\", 1\nDelay 300\nKeyUp \"a\", 1\n");
    // The first time is the wait before the press, the second how long the key stays down: 2500
    // ms, press, 300 ms, release.
    const auto cmds = parse_script(key_combo_lines("a", "2500", "300"));
    ASSERT_EQ(cmds.size(), 4u);
    EXPECT_EQ(cmds[0].time, 2500);
    EXPECT_EQ(cmds[1].kind, CommandKind::KeyDown);
    EXPECT_EQ(cmds[2].time, 300);
    EXPECT_EQ(cmds[3].kind, CommandKind::KeyUp);
}

TEST(ScriptLines, CapitalizedWordIsTheRecordersSpelling) {
    // The first letter goes up and the rest down, so "KEYUP" becomes "Keyup". Empty text and a
    // character without case come back unchanged.
    const std::pair<const char*, const char*> cases[] = {
        {"keydown", "Keydown"}, {"KEYUP", "Keyup"}, {"left", "Left"},
        {"x1", "X1"},           {"", ""},           {"中", "中"},
    };
    for (const auto& [in, out] : cases) {
        EXPECT_EQ(capitalized_word(in), out) << in;
    }
}

TEST(ScriptLines, OnlyDecimalDigitsPass) {
    for (const char* ok : {"0", "250", " 42 ", "007", "\t9\n"}) {
        EXPECT_TRUE(is_digits_only(ok)) << ok;
    }
    // Full-width digits are refused here although the parser accepts them in a Delay line. White
    // space around the number passes, but white space alone does not.
    for (const char* bad : {"", " ", "-5", "1.5", "+3", "1e3", "12a", "１２"}) {
        EXPECT_FALSE(is_digits_only(bad)) << bad;
    }
}

}  // namespace
}  // namespace zerivo
