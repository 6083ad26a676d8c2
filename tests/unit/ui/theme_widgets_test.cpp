/*
 * Checks the colour and font helpers, the animated button, the numeric entry and the bordered
 * option menu. The button tests tie the pure press colour rule to what a real press shows. The
 * entry tests send key and focus events straight to the widget and then compare field, variable
 * and border colour, because the entry acts at three moments: on focus, on each key and on
 * leaving. Bound variables are created on a dispatcher the fixture owns and are checked in both
 * directions.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QTest>

#include "core/clock.h"
#include "core/dispatcher.h"
#include "ui/shell/theme.h"
#include "ui/shell/widgets.h"

using zerivo::ui::AnimatedButton;
using zerivo::ui::NumericEntry;
using zerivo::ui::Theme;

namespace {

// Each channel is multiplied by 0.8 and cut, not rounded: 3B is 59, giving 47.2 and so 2f; F6 is
// 246, giving 196.8 and so c4. Text that is not "#" with six hex digits comes back unchanged,
// including one with a sign in it.
TEST(Theme, DarkenColorTruncatesEachChannelAndKeepsUnreadableText) {
    const std::pair<std::string, std::string> cases[] = {
        {"#3B82F6", "#2f68c4"}, {"#22C55E", "#1b9d4b"}, {"#EF4444", "#bf3636"},
        {"#ffffff", "#cccccc"}, {"#000000", "#000000"}, {"transparent", "transparent"},
        {"#12345", "#12345"},   {"#GG0000", "#GG0000"}, {"#-10000", "#-10000"},
    };
    for (const auto& [in, out] : cases) {
        EXPECT_EQ(zerivo::ui::darken_color(in, 0.2), out) << in;
    }
}

TEST(Theme, GetFontUsesTheTableAndFallsBackToTwelve) {
    EXPECT_EQ(Theme::get_font("xs").second, 10);
    EXPECT_EQ(Theme::get_font("3xl").second, 24);
    EXPECT_EQ(Theme::get_font().second, 12);
    const auto unknown = Theme::get_font("huge");
    EXPECT_EQ(unknown.first, Theme::font_family());
    EXPECT_EQ(unknown.second, 12);
    EXPECT_EQ(Theme::font_family(), "Noto Sans CJK SC");  // Linux build
}

// An explicit press colour wins. Without one the fill is darkened, giving the same result as
// darken_color with 0.2; a transparent fill has nothing to darken, so the second argument is used.
TEST(AnimatedButton, PressColourRule) {
    EXPECT_EQ(AnimatedButton::resolve_press_color("#3B82F6", "#2563EB", std::nullopt), "#2f68c4");
    EXPECT_EQ(AnimatedButton::resolve_press_color("#3B82F6", "#2563EB", "#123456"), "#123456");
    EXPECT_EQ(AnimatedButton::resolve_press_color("transparent", "#2563EB", std::nullopt),
              "#2563EB");
}

TEST(AnimatedButton, WhiteFillShowsDarkerWhileHeldAndTransparentStaysAsItIs) {
    AnimatedButton::Options white;
    white.fill = "#ffffff";
    AnimatedButton button("x", nullptr, white);
    button.resize(60, 30);
    int clicks = 0;
    QObject::connect(&button, &QPushButton::clicked, [&] { ++clicks; });
    // The press is held so that the fill can be read in between: 255 times 0.8 is 204, or cc. The
    // click is counted once the button is released.
    QTest::mousePress(&button, Qt::LeftButton);
    EXPECT_EQ(button.current_fill(), "#cccccc");
    QTest::mouseRelease(&button, Qt::LeftButton);
    EXPECT_EQ(button.current_fill(), "#ffffff");
    EXPECT_EQ(clicks, 1);

    AnimatedButton::Options clear;
    clear.fill = "transparent";
    AnimatedButton ghost("y", nullptr, clear);
    ghost.resize(60, 30);
    QTest::mousePress(&ghost, Qt::LeftButton);
    EXPECT_EQ(ghost.current_fill(), "transparent");
    QTest::mouseRelease(&ghost, Qt::LeftButton);
}

// NumericEntry, driven through real key and focus events.
class NumericEntryTest : public ::testing::Test {
protected:
    // sendEvent delivers the event at once, so the entry reacts without being shown or having the
    // real keyboard focus.
    static void focus_in(QWidget* w) {
        QFocusEvent e(QEvent::FocusIn, Qt::TabFocusReason);
        QApplication::sendEvent(w, &e);
    }
    static void focus_out(QWidget* w) {
        QFocusEvent e(QEvent::FocusOut, Qt::TabFocusReason);
        QApplication::sendEvent(w, &e);
    }
    // Must stay above dispatcher_, whose initializer uses it.
    zerivo::VirtualClock clock_;
    zerivo::ManualDispatcher dispatcher_{clock_};
};

TEST_F(NumericEntryTest, EmptyBoundValueIsResetToZeroAndZeroIsClearedOnFocus) {
    auto var = zerivo::TextVar::create(dispatcher_, "");
    // Building the entry already writes "0" into the empty variable, before any event arrives.
    NumericEntry entry(var);
    EXPECT_EQ(var->get(), "0");
    EXPECT_EQ(entry.text(), "0");
    focus_in(&entry);
    EXPECT_EQ(entry.text(), "");
    focus_out(&entry);  // left empty: zero goes back into the variable and the field
    EXPECT_EQ(var->get(), "0");
    EXPECT_EQ(entry.text(), "0");
    EXPECT_EQ(entry.border_color(), Theme::color("success"));
}

TEST_F(NumericEntryTest, KeyFilterLetsOnlyDigitsMinusAndEditingKeysThrough) {
    auto var = zerivo::TextVar::create(dispatcher_, "7");
    NumericEntry entry(var);
    // Puts the cursor behind the 7, so that typing 5 gives "75" and not "57".
    entry.setCursorPosition(1);
    QTest::keyClicks(&entry, "a.,x");
    EXPECT_EQ(entry.text(), "7");
    QTest::keyClick(&entry, Qt::Key_V, Qt::ControlModifier);  // a control character
    EXPECT_EQ(entry.text(), "7");
    QTest::keyClicks(&entry, "5");
    EXPECT_EQ(entry.text(), "75");
    // The variable follows each accepted key at once, without waiting for the focus to leave.
    EXPECT_EQ(var->get(), "75");
    QTest::keyClick(&entry, Qt::Key_Backspace);
    EXPECT_EQ(var->get(), "7");
}

TEST_F(NumericEntryTest, CheckAtKeyReleaseKeepsNumbersAndRestoresOtherText) {
    struct Case {
        const char* start;
        const char* entered;
        const char* text_after;
        const char* border_key;
    };
    // In the third row focus remembers "12", "1-2" fails the check, and "12" returns. In the
    // fourth the remembered value is empty, which ends as "0".
    const Case cases[] = {
        {"12", "-5", "-5", "success"},    // valid negative
        {"12", "3.5", "3.5", "success"},  // a decimal (pasted; "." cannot be typed)
        {"12", "1-2", "12", "border"},    // not a number: back to the value it had on focus
        {"0", "1-2", "0", "border"},      // focus cleared "0", so the remembered value is ""
        {"12", "-", "-", "border"},       // a lone minus waits for more
    };
    for (const auto& c : cases) {
        auto var = zerivo::TextVar::create(dispatcher_, c.start);
        NumericEntry entry(var);
        // Needed before the text is entered, because this is when the entry remembers the value to
        // go back to.
        focus_in(&entry);
        // setText bypasses the key filter, which is how "3.5" gets into the field.
        entry.setText(QString::fromUtf8(c.entered));
        QTest::keyClick(&entry, Qt::Key_End);  // the check runs at the key's release
        EXPECT_EQ(entry.text().toStdString(), c.text_after) << c.start << " + " << c.entered;
        EXPECT_EQ(entry.border_color(), Theme::color(c.border_key)) << c.entered;
        EXPECT_EQ(var->get(), c.text_after);
    }
}

TEST_F(NumericEntryTest, GetValueAndUnboundFocusOut) {
    NumericEntry entry;
    entry.setText("-");
    // A lone minus is no number, so the given fallback is returned.
    EXPECT_EQ(entry.get_value(4.5), 4.5);
    entry.setText("12");
    EXPECT_EQ(entry.get_value(), 12.0);
    entry.setText("");
    focus_out(&entry);
    EXPECT_EQ(entry.text(), "0");
}

TEST_F(NumericEntryTest, IntegerVariableFollowsTheField) {
    auto var = zerivo::IntVar::create(dispatcher_, 300);
    NumericEntry entry(var);
    EXPECT_EQ(entry.text(), "300");
    // Selecting all makes the first digit replace "300"; otherwise the digits would be added to
    // it.
    entry.selectAll();
    QTest::keyClicks(&entry, "450");
    EXPECT_EQ(var->get(), 450);
    var->set(12);
    EXPECT_EQ(entry.text(), "12");
}

TEST_F(NumericEntryTest, BorderedOptionMenuIsPlacedAndBoundBothWays) {
    QWidget row;
    // The layout has to exist before the menu is created, since the call itself places the frame
    // in the parent's layout.
    auto* layout = new QHBoxLayout(&row);
    auto var = zerivo::TextVar::create(dispatcher_, "chi_sim");
    auto [menu, frame] =
        zerivo::ui::create_bordered_option_menu(&row, {"eng", "chi_sim", "chi_tra"}, var);
    EXPECT_EQ(layout->indexOf(frame), 0);
    EXPECT_EQ(menu->currentText(), "chi_sim");
    menu->setCurrentIndex(2);
    EXPECT_EQ(var->get(), "chi_tra");
    var->set("eng");
    EXPECT_EQ(menu->currentText(), "eng");
}

}  // namespace
