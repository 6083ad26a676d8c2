// What the Windows backend asks of Windows, checked without Windows: the parts that wine does
// not reproduce faithfully (scan-code delivery, DPI, the foreground lock) rest on these.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <tuple>

#include "platform/keys.h"
#include "platform/win32/requests.h"

namespace zerivo::platform::win32 {
namespace {

constexpr std::uint32_t SC = SEND_KEY_SCANCODE;
constexpr std::uint32_t EXT = SEND_KEY_EXTENDED;
constexpr std::uint32_t UP = SEND_KEY_UP;

TEST(Win32KeyRecords, EveryKeyTheSynthesiserNamesGoesDownAndUpAsOneRecord) {
    for (const KeyRow& row : key_table()) {
        if (row.synth.empty()) {
            continue;
        }
        const std::string name(row.synth.front());
        auto down = key_record(row.win, true);
        auto up = key_record(row.win, false);
        ASSERT_TRUE(down && up) << name;
        EXPECT_EQ(down->vk, row.win.vk) << name;
        EXPECT_EQ(down->scan, row.win.scan) << name;
        EXPECT_EQ(down->flags & UP, 0u) << name;
        EXPECT_EQ(up->flags, down->flags | UP) << name;
        EXPECT_EQ(up->vk, down->vk) << name;
        EXPECT_EQ(up->scan, down->scan) << name;
        if (row.win.scan != 0 && name != "pause") {
            EXPECT_TRUE(down->flags & SC) << name << ": goes by scan code";
        }
    }
}

// Windows reads a scan-code record as (scan code, E0 prefix) and a virtual-key record as
// (virtual key, extended): two keys sharing one would press the same key.
TEST(Win32KeyRecords, NoTwoKeysSendTheSameCode) {
    std::map<std::tuple<bool, unsigned, bool>, std::string> seen;
    for (const KeyRow& row : key_table()) {
        if (row.synth.empty()) {
            continue;
        }
        auto r = key_record(row.win, true);
        ASSERT_TRUE(r);
        const bool by_scan = (r->flags & SC) != 0;
        const auto key = std::make_tuple(by_scan, by_scan ? unsigned{r->scan} : unsigned{r->vk},
                                         (r->flags & EXT) != 0);
        const auto [it, fresh] = seen.emplace(key, std::string(row.synth.front()));
        EXPECT_TRUE(fresh) << row.synth.front() << " sends what " << it->second << " sends";
    }
}

TEST(Win32KeyRecords, RecordsOfKeysThatDifferOnlyByPrefixOrNeedCare) {
    struct Case {
        const char* name;
        KeyRecord down;
    };
    const Case cases[] = {
        {"a", {0x41, 0x1E, SC}},
        {"f7", {0x76, 0x41, SC}},
        {"enter", {0x0D, 0x1C, SC}},
        {"up", {0x26, 0x48, SC | EXT}},
        {"delete", {0x2E, 0x53, SC | EXT}},
        {"ctrlleft", {0xA2, 0x1D, SC}},
        {"ctrlright", {0xA3, 0x1D, SC | EXT}},
        {"altright", {0xA5, 0x38, SC | EXT}},
        {"winleft", {0x5B, 0x5B, SC | EXT}},
        {"asterisk", {0x6A, 0x37, SC}},           // the keypad's *
        {"printscreen", {0x2C, 0x37, SC | EXT}},  // E0 37
        // Num Lock sends 45 without a prefix, although Windows reports it as extended.
        {"numlock", {0x90, 0x45, SC}},
        // Pause needs E1 1D 45, which SendInput cannot send: its virtual key goes instead.
        {"pause", {0x13, 0x45, 0}},
    };
    for (const Case& c : cases) {
        const KeyRow* row = key_by_synth(c.name);
        ASSERT_TRUE(row) << c.name;
        EXPECT_EQ(key_record(row->win, true), c.down) << c.name;
    }
}

TEST(Win32KeyRecords, KeysWithoutScanCodeGoByVirtualKeyAndKeysWithoutCodesNotAtAll) {
    // A media key (volume mute) known only by its virtual key.
    EXPECT_EQ(key_record({0xAD, 0, false}, true), (KeyRecord{0xAD, 0, 0}));
    EXPECT_EQ(key_record({0xAD, 0, false}, false), (KeyRecord{0xAD, 0, UP}));
    EXPECT_EQ(key_record({0xB0, 0, true}, true), (KeyRecord{0xB0, 0, EXT}));
    // A scan code without a virtual key: Windows finds the key from the scan code.
    EXPECT_EQ(key_record({0, 0x1E, false}, true), (KeyRecord{0, 0x1E, SC}));
    // No code at all, as the table's AltGr row (heard, never synthesised).
    EXPECT_FALSE(key_record({0, 0, false}, true));
    EXPECT_FALSE(key_record({0, 0, true}, false));
    const KeyRow* alt_gr = key_by_listener("alt_gr");
    ASSERT_TRUE(alt_gr);
    EXPECT_FALSE(key_record(alt_gr->win, true));
}

// Windows turns a normalised coordinate into a pixel by truncating (or, by some accounts,
// rounding) n * extent / 65536; every pixel must come out where it was aimed either way.
TEST(Win32MouseRecords, EveryPixelOfTheVirtualScreenIsHitExactly) {
    const Rect screens[] = {{0, 0, 1920, 1080},  {-1280, -400, 3200, 1480}, {0, 0, 1, 1},
                            {-5, -7, 3, 2},      {0, 0, 7680, 4320},        {-2560, 0, 5120, 1440},
                            {100, 50, 1366, 768}};
    for (const Rect& vs : screens) {
        for (int x = vs.x; x < vs.x + vs.width; x += (vs.width > 2000 ? 7 : 1)) {
            const int y = vs.y + (x - vs.x) % vs.height;
            auto r = move_record(x, y, vs);
            ASSERT_TRUE(r);
            ASSERT_GE(r->dx, 0);
            ASSERT_LE(r->dx, 65535);
            ASSERT_EQ(pixel_of_normalised(r->dx, vs.x, vs.width), x) << vs.width;
            ASSERT_EQ(pixel_of_normalised(r->dy, vs.y, vs.height), y) << vs.height;
            const auto rounded = [](std::int32_t n, int origin, int extent) {
                return origin + static_cast<int>((std::int64_t{n} * extent + 32768) / 65536);
            };
            ASSERT_EQ(rounded(r->dx, vs.x, vs.width), x) << vs.width;
            ASSERT_EQ(rounded(r->dy, vs.y, vs.height), y) << vs.height;
        }
    }
}

TEST(Win32MouseRecords, MovesCoverTheWholeVirtualDesktopAndStopAtItsEdges) {
    const Rect vs{-1280, -400, 3200, 1480};
    auto r = move_record(0, 0, vs);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->flags, SEND_MOUSE_MOVE | SEND_MOUSE_ABSOLUTE | SEND_MOUSE_VIRTUALDESK);
    auto far = move_record(100000, -100000, vs);
    ASSERT_TRUE(far);
    EXPECT_EQ(pixel_of_normalised(far->dx, vs.x, vs.width), vs.x + vs.width - 1);
    EXPECT_EQ(pixel_of_normalised(far->dy, vs.y, vs.height), vs.y);
    EXPECT_FALSE(move_record(0, 0, Rect{0, 0, 0, 1080}));
    EXPECT_FALSE(move_record(0, 0, Rect{0, 0, 1920, -1}));
}

TEST(Win32MouseRecords, ButtonsByName) {
    EXPECT_EQ(button_record("left", true)->flags, SEND_MOUSE_LEFT_DOWN);
    EXPECT_EQ(button_record("left", false)->flags, SEND_MOUSE_LEFT_UP);
    EXPECT_EQ(button_record("right", true)->flags, SEND_MOUSE_RIGHT_DOWN);
    EXPECT_EQ(button_record("right", false)->flags, SEND_MOUSE_RIGHT_UP);
    EXPECT_EQ(button_record("middle", true)->flags, SEND_MOUSE_MIDDLE_DOWN);
    EXPECT_EQ(button_record("middle", false)->flags, SEND_MOUSE_MIDDLE_UP);
    for (const char* bad : {"", "Left", "x1", "wheel"}) {
        EXPECT_FALSE(button_record(bad, true)) << bad;
    }
}

TEST(Win32Dpi, ScaleFromTheMonitorsDpiElseTheSystemsElseOne) {
    struct Case {
        unsigned monitor, system;
        double scale;
    };
    const Case cases[] = {{96, 96, 1.0},  {120, 96, 1.25}, {144, 96, 1.5}, {192, 144, 2.0},
                          {288, 96, 3.0}, {0, 144, 1.5},   {0, 0, 1.0}};
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(scale_for_dpi(c.monitor, c.system), c.scale)
            << c.monitor << "/" << c.system;
    }
}

TEST(Win32Dpi, MonitorsKeepNegativeOriginsAndLeaveOutOnesThatCouldNotBeRead) {
    std::vector<MonitorReading> readings = {
        {true, 0, 0, 2560, 1440, true, 144},
        {true, -1920, -300, 0, 780, false, 96},
        {false, 2560, 0, 4480, 1080, false, 0},  // unplugged between the two calls
        {true, 5000, 0, 5000, 1080, false, 96},  // empty
    };
    const auto monitors = monitors_from_readings(readings, 96);
    ASSERT_EQ(monitors.size(), 2u);
    EXPECT_EQ(monitors[0], (Monitor{0, 0, 2560, 1440, true, 1.5}));
    EXPECT_EQ(monitors[1], (Monitor{-1920, -300, 1920, 1080, false, 1.0}));
    EXPECT_TRUE(monitors_from_readings({}, 96).empty());
}

TEST(Win32WindowCapture, TheVisibleFrameIsCutFromTheWholeWindowsBitmap) {
    // Windows 10: 7 invisible pixels of resize border left, right and below, none on top.
    const Rect window{93, 100, 814, 607};
    const Rect frame{100, 100, 800, 600};
    EXPECT_EQ(frame_in_bitmap(window, frame, 814, 607), (Rect{7, 0, 800, 600}));
    // Without DWM the frame is the window rectangle.
    EXPECT_EQ(frame_in_bitmap(window, window, 814, 607), (Rect{0, 0, 814, 607}));
    // A bitmap smaller than the rectangle (the window shrank in between) bounds the cut.
    EXPECT_EQ(frame_in_bitmap(window, frame, 500, 300), (Rect{7, 0, 493, 300}));
    // Negative screen positions (a monitor left of the primary one).
    EXPECT_EQ(frame_in_bitmap({-1607, -8, 1614, 1000}, {-1600, 0, 1600, 992}, 1614, 1000),
              (Rect{7, 8, 1600, 992}));
    EXPECT_FALSE(frame_in_bitmap(window, {2000, 2000, 10, 10}, 814, 607));
    EXPECT_FALSE(frame_in_bitmap(window, frame, 0, 0));
}

TEST(Win32Foreground, ActivationAttachesToTheForegroundThreadAroundTheSwitchAndAlwaysDetaches) {
    using S = ActivationStep;
    struct Case {
        const char* what;
        ForegroundState state;
        std::vector<S> steps;
    };
    const Case cases[] = {
        {"another thread has the foreground",
         {false, false, 10, 20},
         {S::AttachInput, S::BringToTop, S::SetForeground, S::DetachInput}},
        {"minimised: restored first",
         {true, false, 10, 20},
         {S::Restore, S::AttachInput, S::BringToTop, S::SetForeground, S::DetachInput}},
        {"this thread has the foreground: nothing to attach",
         {false, false, 10, 10},
         {S::BringToTop, S::SetForeground}},
        {"no foreground window", {false, false, 10, 0}, {S::BringToTop, S::SetForeground}},
        // Our process may take the foreground from itself; attached, the activation would
        // wait on that thread (the GUI thread, maybe joining the caller).
        {"another thread of this process has the foreground",
         {false, false, 10, 20, true},
         {S::BringToTop, S::SetForeground}},
        {"minimised, another thread of this process in front",
         {true, false, 10, 20, true},
         {S::Restore, S::BringToTop, S::SetForeground}},
        {"already in front", {false, true, 10, 20}, {}},
        {"in front but minimised",
         {true, true, 10, 10},
         {S::Restore, S::BringToTop, S::SetForeground}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(activation_steps(c.state), c.steps) << c.what;
    }
}

TEST(Win32Hooks, AHookThatAnsweredNearTheLimitIsRenewed) {
    EXPECT_EQ(hook_limit_ms(std::nullopt), 300u);
    EXPECT_EQ(hook_limit_ms(0u), 300u);
    EXPECT_EQ(hook_limit_ms(200u), 200u);
    EXPECT_EQ(hook_limit_ms(5000u), 1000u);  // Windows enforces at most a second
    EXPECT_FALSE(hook_may_be_dropped(1000, 1000, 300));
    EXPECT_FALSE(hook_may_be_dropped(1000, 1149, 300));
    EXPECT_TRUE(hook_may_be_dropped(1000, 1150, 300));
    EXPECT_TRUE(hook_may_be_dropped(1000, 9000, 300));
    // The tick count wraps after 49.7 days.
    EXPECT_TRUE(hook_may_be_dropped(0xFFFFFFF0u, 0x00000100u, 300));
    EXPECT_FALSE(hook_may_be_dropped(0xFFFFFFF0u, 0x00000020u, 300));
}

// A held key's auto-repeat sends downs without ups; the state follows presses, never repeats.
TEST(Win32Hooks, CapsLockTogglesOncePerPressHoweverLongItIsHeld) {
    struct Case {
        const char* what;
        bool on;            // when listening starts
        bool held;          // the key held down when listening starts
        const char* keys;   // d: down, u: up
        const char* after;  // the state after each key: 0 off, 1 on
    };
    const Case cases[] = {
        {"a tap", false, false, "du", "11"},
        {"two taps", false, false, "dudu", "1100"},
        {"held: the repeats change nothing", false, false, "dddu", "1111"},
        {"held twice", false, false, "ddduddu", "1111000"},
        {"an even number of repeats", true, false, "ddu", "000"},
        {"held when listening starts: its repeats and up", false, true, "ddudu", "00011"},
        {"an up never heard down", true, false, "udu", "100"},
    };
    for (const Case& c : cases) {
        LockKeyState state(c.on, c.held);
        std::string seen;
        for (const char* k = c.keys; *k; ++k) {
            state.key(*k == 'd');
            seen += state.on() ? '1' : '0';
        }
        EXPECT_EQ(seen, c.after) << c.what;
    }
}

TEST(Win32Input, OnlyAKnownHigherIntegrityLevelBlocksInput) {
    constexpr std::uint32_t MEDIUM = 0x2000, HIGH = 0x3000, SYSTEM = 0x4000;
    EXPECT_TRUE(blocked_by_uipi(MEDIUM, HIGH));
    EXPECT_TRUE(blocked_by_uipi(HIGH, SYSTEM));
    EXPECT_FALSE(blocked_by_uipi(MEDIUM, MEDIUM));
    EXPECT_FALSE(blocked_by_uipi(HIGH, MEDIUM));
    EXPECT_FALSE(blocked_by_uipi(MEDIUM, std::nullopt));
}

TEST(Win32Input, TheLevelThatCountsIsTheReceivingWindowsNotTheFocusedOnes) {
    // An elevated window with the focus does not stop a click on an ordinary window, and a
    // click that lands on an elevated window is refused even while an ordinary one has it.
    const InputWindows focus_elevated{.foreground = 1, .capture = 0, .under_pointer = 2};
    EXPECT_EQ(input_receiver(InputKind::Key, focus_elevated), 1u);
    EXPECT_EQ(input_receiver(InputKind::Button, focus_elevated), 2u);
    const InputWindows dragging{.foreground = 1, .capture = 3, .under_pointer = 2};
    EXPECT_EQ(input_receiver(InputKind::Button, dragging), 3u);
    EXPECT_EQ(input_receiver(InputKind::Button, {.foreground = 1}), 0u);  // off every window
}

TEST(Win32Text, BrokenUtf16TitlesBecomeReplacementCharactersNeverLostText) {
    struct Case {
        std::u16string in;
        std::string out;
    };
    const Case cases[] = {
        {u"记事本 - a.txt", "记事本 - a.txt"},
        {u"\U0001F600", "\xF0\x9F\x98\x80"},
        {std::u16string{u'a', char16_t{0xD800}, u'b'},
         "a\xEF\xBF\xBD"
         "b"},                                                      // lone high half
        {std::u16string{char16_t{0xDC00}, u'x'}, "\xEF\xBF\xBDx"},  // lone low half
        {std::u16string{u'x', char16_t{0xD83D}}, "x\xEF\xBF\xBD"},  // cut off at the end
        {std::u16string{char16_t{0xDE00}, char16_t{0xD83D}}, "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {u"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(utf8_from_utf16(c.in), c.out);
    }
    EXPECT_EQ(utf16_from_utf8("记事本 \xF0\x9F\x98\x80"), u"记事本 \U0001F600");
    EXPECT_EQ(utf16_from_utf8("a\xFF"
                              "b"),
              u"a\uFFFDb");
    EXPECT_EQ(utf16_from_utf8("\xC0\xAF"), u"\uFFFD\uFFFD");            // overlong '/'
    EXPECT_EQ(utf16_from_utf8("\xED\xA0\x80"), u"\uFFFD\uFFFD\uFFFD");  // an encoded surrogate
    EXPECT_EQ(utf16_from_utf8("\xE8\xAE"), u"\uFFFD\uFFFD");            // cut off
}

}  // namespace
}  // namespace zerivo::platform::win32
