/*
 * Checks a simulation of the macOS CoreFoundation, CoreGraphics and Accessibility calls, so that
 * programs tested against it can rely on its answers. A test arranges windows, displays,
 * permissions and hung programs through sim::, makes the Apple-named calls, then compares their
 * results with what sim:: reports. The simulated state is shared by the process, so the fixture
 * resets it before a test and afterwards compares the count of live CF objects. A test must
 * therefore release what it creates or copies, and join its threads, before it returns. The event
 * tap tests run a second thread with its own run loop and wait on atomic counters before they read
 * what its callback wrote.
 */
#include "macos_sim/macos_sim.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace sim = zerivo::macsim;

namespace {

class MacSim : public ::testing::Test {
protected:
    void SetUp() override {
        sim::reset();
        // Taken after the reset, so that the baseline belongs to the fresh state and not to what
        // an earlier test left.
        live_before_ = sim::live_cf_objects();
    }
    // Equality catches a release too many as well as one too few. A failed ASSERT leaves the test
    // before its releases, so a leak reported beside another failure may be just its consequence.
    void TearDown() override { EXPECT_EQ(sim::live_cf_objects(), live_before_) << "CF leak"; }

private:
    int live_before_ = 0;
};

// The caller owns the result and must release it. Malformed UTF-8 gives null, which leaves nothing
// to release.
CFStringRef str(const char* s) {
    return CFStringCreateWithCString(nullptr, s, kCFStringEncodingUTF8);
}

// Borrows the string and returns a copy of its text, so the result may outlive the CF object. The
// check is an EXPECT because a fatal assertion cannot be used in a function that returns a value.
std::string text(CFStringRef s) {
    std::vector<char> buf(static_cast<std::size_t>(
        CFStringGetMaximumSizeForEncoding(CFStringGetLength(s), kCFStringEncodingUTF8)));
    EXPECT_TRUE(
        CFStringGetCString(s, buf.data(), static_cast<CFIndex>(buf.size()), kCFStringEncodingUTF8));
    return buf.data();
}

// Blue, green, red of pixel (x, y).
sim::Colour pixel(CGImageRef img, std::size_t x, std::size_t y) {
    // The copy is owned here, and p points into it, so the colour has to be read out before the
    // release.
    CFDataRef data = CGDataProviderCopyData(CGImageGetDataProvider(img));
    // Rows can be padded, so the offset uses the image's own stride and not width times 4. In an
    // image 60 pixels wide with 256-byte rows, pixel (10, 1) starts at 256 + 40 = 296.
    const UInt8* p = CFDataGetBytePtr(data) + y * CGImageGetBytesPerRow(img) + x * 4;
    // Memory order is blue, green, red and an unused or alpha byte, so the indexes run backwards
    // to fill r, g, b.
    sim::Colour c{p[2], p[1], p[0]};
    CFRelease(data);
    return c;
}

bool same(sim::Colour a, sim::Colour b) {
    return a.r == b.r && a.g == b.g && a.b == b.b;
}

// Polls until `done` holds; the deadline only bounds a failing run.
template <class F>
bool eventually(F done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // The condition is tried before the clock is read, so one that comes true during the last
    // sleep still counts as met.
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

TEST_F(MacSim, ReferenceCountingFreesAtZeroAndConstantsAreImmortal) {
    // A baseline inside the test lets the count be followed step by step, where the fixture
    // compares just the two ends.
    const int before = sim::live_cf_objects();
    CFStringRef s = str("x");
    EXPECT_EQ(sim::live_cf_objects(), before + 1);
    // Retaining returns the same pointer and makes two references. The first release below must
    // leave the object alive and the second must free it.
    EXPECT_EQ(CFRetain(s), s);
    CFRelease(s);
    EXPECT_EQ(sim::live_cf_objects(), before + 1);
    CFRelease(s);
    EXPECT_EQ(sim::live_cf_objects(), before);

    CFRelease(CFRetain(kCFBooleanTrue));
    // This release has no matching retain. A constant must survive it and stay out of the live
    // count, because callers may treat constants like any other object.
    CFRelease(kCGWindowNumber);
    EXPECT_TRUE(CFBooleanGetValue(kCFBooleanTrue));
    EXPECT_EQ(CFGetTypeID(kCGWindowNumber), CFStringGetTypeID());
    EXPECT_EQ(sim::live_cf_objects(), before);
}

TEST_F(MacSim, StringsCountUtf16UnitsAndRefuseShortBuffersAndBadBytes) {
    struct Case {
        const char* utf8;
        CFIndex units;
    };
    // Lengths are UTF-16 units, neither bytes nor characters: the last string has 5 UTF-8 bytes
    // and 2 characters, but 3 units, since the emoji needs a surrogate pair.
    const Case cases[] = {{"", 0}, {"abc", 3}, {"é", 1}, {"文字", 2}, {"a😀", 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.utf8);
        CFStringRef s = str(c.utf8);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(CFStringGetLength(s), c.units);
        EXPECT_EQ(text(s), c.utf8);
        const std::size_t bytes = std::strlen(c.utf8);
        // The smallest buffer that may succeed: the bytes plus the terminator. For the last case 6
        // bytes work and 5 must be refused.
        std::vector<char> exact(bytes + 1);
        EXPECT_TRUE(CFStringGetCString(s, exact.data(), static_cast<CFIndex>(bytes + 1),
                                       kCFStringEncodingUTF8));
        EXPECT_FALSE(CFStringGetCString(s, exact.data(), static_cast<CFIndex>(bytes),
                                        kCFStringEncodingUTF8));  // no room for the NUL
        CFRelease(s);
    }
    // Null is required for each malformed sequence. A string returned here would also go
    // unreleased and show up as a leak at teardown.
    EXPECT_EQ(str("\xC3"), nullptr);          // cut short
    EXPECT_EQ(str("\xC0\xAF"), nullptr);      // overlong
    EXPECT_EQ(str("\xED\xA0\x80"), nullptr);  // a surrogate
}

TEST_F(MacSim, DictionariesFindKeysByContentAndHoldTheirMembers) {
    const int before = sim::live_cf_objects();
    CFStringRef value = str("v");
    const void* keys[] = {kCGWindowName};
    const void* values[] = {value};
    CFDictionaryRef d = CFDictionaryCreate(nullptr, keys, values, 1, &kCFTypeDictionaryKeyCallBacks,
                                           &kCFTypeDictionaryValueCallBacks);
    CFRelease(value);  // the dictionary keeps it
    // A different object with the same text as the constant used as the key, so the lookup can
    // succeed just by comparing content.
    CFStringRef key = str("kCGWindowName");
    // Compares pointers: the dictionary must hand back the very object it was given, kept alive by
    // its own reference after the release above.
    EXPECT_EQ(CFDictionaryGetValue(d, key), value);
    EXPECT_EQ(text(static_cast<CFStringRef>(CFDictionaryGetValue(d, key))), "v");
    // One letter short of the stored key, so a comparison that stops at the shorter length would
    // wrongly match.
    CFStringRef other = str("kCGWindowNam");
    EXPECT_EQ(CFDictionaryGetValue(d, other), nullptr);
    CFRelease(other);
    CFRelease(key);
    EXPECT_EQ(CFGetTypeID(d), CFDictionaryGetTypeID());
    // Frees the value along with the dictionary, which held its last reference; the count returns
    // to the baseline only if both go.
    CFRelease(d);
    EXPECT_EQ(sim::live_cf_objects(), before);
}

TEST_F(MacSim, WindowInfoNumbersConvertAndTitlesNeedScreenCapture) {
    const CGWindowID other =
        sim::add_window({.pid = 501, .title = "Theirs", .frame = {{10.5, 20}, {300, 200}}});
    // Layer 3 puts this window ahead of the other in the list, so entry(0) is ours and entry(1) is
    // the one of process 501.
    const CGWindowID own = sim::add_window(
        {.pid = getpid(), .title = "Mine", .frame = {{0, 0}, {50, 50}}, .layer = 3});
    sim::set_minimized(other, true);
    sim::set_access(sim::Access::ScreenCapture, false);

    // This option lists minimised windows too, hence two entries although one window is off the
    // screen.
    CFArrayRef all = CGWindowListCopyWindowInfo(kCGWindowListOptionAll, kCGNullWindowID);
    ASSERT_EQ(CFArrayGetCount(all), 2);
    auto entry = [&](CFIndex i) {
        return static_cast<CFDictionaryRef>(CFArrayGetValueAtIndex(all, i));
    };
    // Higher layers first.
    SInt32 id32 = 0;
    EXPECT_TRUE(
        CFNumberGetValue(static_cast<CFNumberRef>(CFDictionaryGetValue(entry(0), kCGWindowNumber)),
                         kCFNumberSInt32Type, &id32));
    EXPECT_EQ(static_cast<CGWindowID>(id32), own);
    std::int64_t id64 = 0;
    double idd = 0;
    // The same stored number is read as 64-bit integer and as double, and as 32-bit above for the
    // other entry: readers may choose the type as long as the value fits it.
    CFNumberRef n1 = static_cast<CFNumberRef>(CFDictionaryGetValue(entry(1), kCGWindowNumber));
    EXPECT_TRUE(CFNumberGetValue(n1, kCFNumberSInt64Type, &id64));
    EXPECT_TRUE(CFNumberGetValue(n1, kCFNumberDoubleType, &idd));
    EXPECT_EQ(id64, other);
    EXPECT_EQ(idd, other);

    CGRect r{};
    ASSERT_TRUE(CGRectMakeWithDictionaryRepresentation(
        static_cast<CFDictionaryRef>(CFDictionaryGetValue(entry(1), kCGWindowBounds)), &r));
    EXPECT_EQ(r.origin.x, 10.5);
    EXPECT_EQ(r.size.height, 200);
    SInt32 x32 = 0;  // 10.5 is not a whole number
    CFDictionaryRef bounds =
        static_cast<CFDictionaryRef>(CFDictionaryGetValue(entry(1), kCGWindowBounds));
    CFStringRef x_key = str("X");
    // A conversion that loses something returns false yet still stores the truncated value, so
    // 10.5 leaves 10 in x32. A caller must check the return value and not just the output.
    EXPECT_FALSE(CFNumberGetValue(static_cast<CFNumberRef>(CFDictionaryGetValue(bounds, x_key)),
                                  kCFNumberSInt32Type, &x32));
    EXPECT_EQ(x32, 10);
    CFRelease(x_key);

    // On screen: the key says so; minimised: the key is left out.
    EXPECT_TRUE(CFBooleanGetValue(
        static_cast<CFBooleanRef>(CFDictionaryGetValue(entry(0), kCGWindowIsOnscreen))));
    EXPECT_EQ(CFDictionaryGetValue(entry(1), kCGWindowIsOnscreen), nullptr);
    // Without screen capture access the title of another process's window is left out of the
    // dictionary, so readers get null here. The title of the caller's own window stays.
    EXPECT_EQ(CFDictionaryGetValue(entry(1), kCGWindowName), nullptr);  // another program's
    EXPECT_EQ(text(static_cast<CFStringRef>(CFDictionaryGetValue(entry(0), kCGWindowName))),
              "Mine");
    CFRelease(all);

    // The minimised window drops out here, leaving one of the two.
    CFArrayRef on_screen = CGWindowListCopyWindowInfo(
        kCGWindowListOptionOnScreenOnly | kCGWindowListExcludeDesktopElements, kCGNullWindowID);
    EXPECT_EQ(CFArrayGetCount(on_screen), 1);
    CFRelease(on_screen);
    sim::close_window(other);
    // Asking for a closed window gives an empty array, not null, and that array still has to be
    // released.
    CFArrayRef gone = CGWindowListCopyWindowInfo(kCGWindowListOptionIncludingWindow, other);
    EXPECT_EQ(CFArrayGetCount(gone), 0);
    CFRelease(gone);
}

TEST_F(MacSim, DisplayImageComposesWindowsInOrderAtTheDisplayScale) {
    // The second display starts at x = 100 and has scale 2, so its 30 by 20 points become 60 by 40
    // pixels. Window frames below are in the shared point space, not relative to a display.
    sim::set_displays({{1, {{0, 0}, {100, 50}}, 1.0, true}, {2, {{100, 0}, {30, 20}}, 2.0, false}});
    sim::set_desktop({1, 2, 3});
    const sim::Colour red{200, 0, 0}, green{0, 200, 0}, blue{0, 0, 200};
    sim::add_window({.frame = {{110, 5}, {10, 10}}, .fill = red});
    const CGWindowID covered = sim::add_window({.frame = {{105, 0}, {10, 10}}, .fill = green});
    sim::add_window({.frame = {{112, 2}, {4, 4}}, .fill = blue, .layer = -1});  // below both
    sim::add_window({.frame = {{108, 0}, {4, 4}}, .fill = red});                // top of layer 0
    // From the top, the order is now green, the small red window, the first red one, then blue on
    // its lower layer. Raising moves a window within its layer.
    sim::raise_window(covered);  // above the first red one, below nothing of its layer now

    CGImageRef img = CGDisplayCreateImage(2);
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(CGImageGetWidth(img), 60u);
    EXPECT_EQ(CGImageGetHeight(img), 40u);
    EXPECT_EQ(CGImageGetBytesPerRow(img), 256u);  // 240 rounded up to 64
    EXPECT_EQ(CGImageGetBitsPerPixel(img), 32u);
    // Read as a little-endian 32-bit value with the unused byte highest, a pixel lies in memory as
    // blue, green, red, unused. The pixel helper depends on this.
    EXPECT_EQ(CGImageGetBitmapInfo(img),
              CGBitmapInfo{kCGImageAlphaNoneSkipFirst} | kCGBitmapByteOrder32Little);
    struct Case {
        std::size_t x, y;  // pixels; the point is (100 + x/2, y/2)
        sim::Colour want;
    };
    // The points probe both sides of edges. A frame includes its left edge and excludes its right:
    // green spans x 105 to 115, so pixel 29 (114.5) is green and pixel 30 (115) is not.
    const Case cases[] = {
        {0, 0, {1, 2, 3}},    // desktop
        {9, 0, {1, 2, 3}},    // x 104.5: left of the green window
        {10, 0, green},       // x 105: its first column
        {29, 19, green},      // (114.5, 9.5): over the first red window
        {30, 19, red},        // (115, 9.5): past green, the first red one shows
        {40, 29, {1, 2, 3}},  // (120, 14.5): past the red one's right edge
        {16, 0, green},       // (108, 0): raised green covers the later red one
        {31, 6, blue},        // (115.5, 3): only the lower layer's window is there
        {31, 11, red},        // (115.5, 5.5): the lower layer stays below
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
        EXPECT_TRUE(same(pixel(img, c.x, c.y), c.want));
    }
    CGImageRelease(img);
    EXPECT_EQ(CGDisplayCreateImage(7), nullptr);

    // The covered window's own pixels, at its display's scale.
    CGImageRef own = CGWindowListCreateImage(CGRectNull, kCGWindowListOptionIncludingWindow,
                                             covered, kCGWindowImageBestResolution);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(CGImageGetWidth(own), 20u);
    EXPECT_TRUE(same(pixel(own, 19, 19), green));
    CGImageRelease(own);
    // A minimised window yields no image at all, so callers must be ready for null even when the
    // window exists.
    sim::set_minimized(covered, true);
    EXPECT_EQ(CGWindowListCreateImage(CGRectNull, kCGWindowListOptionIncludingWindow, covered,
                                      kCGWindowImageBestResolution),
              nullptr);
}

TEST_F(MacSim, WithoutScreenCaptureImagesAreBlackButOwnWindowsStillShow) {
    sim::set_access(sim::Access::ScreenCapture, false);
    const CGWindowID theirs =
        sim::add_window({.pid = 501, .frame = {{0, 0}, {3, 3}}, .fill = {9, 9, 9}});
    const CGWindowID mine =
        sim::add_window({.pid = getpid(), .frame = {{5, 5}, {3, 3}}, .fill = {7, 7, 7}});
    // Takes over the image and releases it, so a freshly created one can be passed straight in.
    // The four bytes are copied out before their data goes.
    auto first_bytes = [](CGImageRef img) {
        CFDataRef d = CGDataProviderCopyData(CGImageGetDataProvider(img));
        std::vector<UInt8> b(CFDataGetBytePtr(d), CFDataGetBytePtr(d) + 4);
        CFRelease(d);
        CGImageRelease(img);
        return b;
    };
    // Refused access still gives an image, not null, with all four bytes zero. A drawn window has
    // 255 in the fourth byte, as the last check shows.
    const std::vector<UInt8> black{0, 0, 0, 0};
    EXPECT_EQ(first_bytes(CGDisplayCreateImage(CGMainDisplayID())), black);
    EXPECT_EQ(first_bytes(CGWindowListCreateImage(CGRectNull, kCGWindowListOptionIncludingWindow,
                                                  theirs, kCGWindowImageDefault)),
              black);
    EXPECT_EQ(first_bytes(CGWindowListCreateImage(CGRectNull, kCGWindowListOptionIncludingWindow,
                                                  mine, kCGWindowImageDefault)),
              (std::vector<UInt8>{7, 7, 7, 255}));
}

TEST_F(MacSim, PostsReachTheirWindowsAndNeedAccessibility) {
    // Point (5, 5) lies in back and panel, (20, 20) in back alone, and (60, 60) in back and front.
    // Each click or move below therefore has one right target, the topmost window there.
    const CGWindowID back = sim::add_window({.frame = {{0, 0}, {100, 100}}});
    const CGWindowID front = sim::add_window({.frame = {{50, 50}, {100, 100}}});
    const CGWindowID panel = sim::add_window({.frame = {{0, 0}, {10, 10}}, .layer = 8});
    CGEventSourceRef src = CGEventSourceCreate(kCGEventSourceStateHIDSystemState);
    // Takes over the event: tags it, posts it and releases it. The tag 77 must come back in the
    // recorded event, which is how a program can recognise its own posts.
    auto post = [&](CGEventRef e) {
        CGEventSetIntegerValueField(e, kCGEventSourceUserData, 77);
        CGEventPost(kCGHIDEventTap, e);
        CFRelease(e);
    };
    post(CGEventCreateKeyboardEvent(src, 0, true));
    post(CGEventCreateKeyboardEvent(src, 56, true));  // shift: a flags change
    post(CGEventCreateMouseEvent(src, kCGEventLeftMouseDown, {20, 20}, kCGMouseButtonLeft));
    post(CGEventCreateMouseEvent(src, kCGEventRightMouseDown, {5, 5}, kCGMouseButtonRight));
    post(CGEventCreateMouseEvent(src, kCGEventMouseMoved, {60, 60}, kCGMouseButtonLeft));
    CGEventRef plain = CGEventCreate(src);
    EXPECT_EQ(CGEventGetLocation(plain).x, 60);  // made where the pointer is
    CFRelease(plain);
    // The location given, (0, 0), is inside the panel, while the pointer rests at (60, 60).
    // Delivery to front therefore proves that the pointer decides.
    CGEventRef wheel = CGEventCreateMouseEvent(src, kCGEventScrollWheel, {0, 0}, 0);
    CGEventSetIntegerValueField(wheel, kCGScrollWheelEventDeltaAxis1, -3);
    post(wheel);             // to the window under the pointer, wherever the event says
    sim::user_key(1, true);  // the user's own: not recorded

    const std::vector<sim::PostedEvent> p = sim::posted();
    ASSERT_EQ(p.size(), 6u);
    EXPECT_EQ(p[0].type, kCGEventKeyDown);
    // Keys go to the top window of layer 0, not to the panel, even though the panel is on a higher
    // layer.
    EXPECT_EQ(p[0].window, front);
    EXPECT_EQ(p[0].user_data, 77);
    EXPECT_EQ(p[1].type, kCGEventFlagsChanged);
    EXPECT_EQ(p[1].keycode, 56);
    EXPECT_EQ(p[2].window, back);
    EXPECT_EQ(p[3].window, panel);
    EXPECT_EQ(p[3].button_number, 1);
    EXPECT_EQ(p[4].window, front);
    // Still where the move put it: the wheel event carried (0, 0) but did not move the pointer.
    EXPECT_EQ(sim::pointer().x, 60);
    EXPECT_EQ(p[5].window, front);
    EXPECT_EQ(p[5].scroll1, -3);

    sim::set_access(sim::Access::Accessibility, false);
    // Posting returns nothing, so a refused event disappears without an error. The record stays at
    // six and the drop counter is the sign of it.
    post(CGEventCreateKeyboardEvent(src, 0, true));
    EXPECT_EQ(sim::posted().size(), 6u);
    EXPECT_EQ(sim::dropped_posts(), 1);
    CFRelease(src);
}

TEST_F(MacSim, KeyEventsGiveTheirUsLayoutCharacter) {
    struct Case {
        CGKeyCode code;
        CGEventFlags flags;
        std::u16string want;
    };
    const Case cases[] = {
        {0, 0, u"a"},  {0, kCGEventFlagMaskShift, u"A"}, {18, kCGEventFlagMaskShift, u"!"},
        {49, 0, u" "}, {122, 0, u""} /* F1 */,           {123, 0, u""} /* left arrow */,
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        CGEventRef e = CGEventCreateKeyboardEvent(nullptr, c.code, true);
        // Flags are set after the event is made, so the character has to follow the event's
        // current flags: key 0 gives a without shift and A with it.
        CGEventSetFlags(e, c.flags);
        UniChar buf[4] = {};
        // A starting value that four units of buffer cannot produce, so the keys without a
        // character pass only if the call really stores 0.
        UniCharCount n = 99;
        CGEventKeyboardGetUnicodeString(e, 4, &n, buf);
        EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(buf), n), c.want);
        CFRelease(e);
    }
}

// A tap on its own thread's run loop, as a listener runs one.
struct TapThread {
    // Runs on the worker's thread with the TapThread as info. Every plain field is written before
    // calls is raised, because that atomic increment is what makes them readable to a test that
    // has seen the new count.
    static CGEventRef callback(CGEventTapProxy, CGEventType type, CGEventRef event, void* info) {
        auto* self = static_cast<TapThread*>(info);
        self->on_tap_thread = std::this_thread::get_id() == self->id.load();
        self->types.push_back(type);
        // A notice that the tap was disabled also arrives here and is no key event, so the field
        // is read for key downs alone.
        if (type == kCGEventKeyDown) {
            self->last_user_data = CGEventGetIntegerValueField(event, kCGEventSourceUserData);
        }
        ++self->calls;
        return event;
    }

    // Starts the worker and returns once the tap is on its loop, so events sent afterwards are not
    // missed. The object must stay in place until the worker is joined, since the thread and the
    // callback both use its address.
    void run(CGEventMask mask) {
        worker = std::thread([this, mask] {
            // Stored before the tap exists, so the callback has something to compare its own
            // thread with from its first call.
            id = std::this_thread::get_id();
            tap = CGEventTapCreate(kCGSessionEventTap, kCGHeadInsertEventTap,
                                   kCGEventTapOptionListenOnly, mask, &TapThread::callback, this);
            CFRunLoopSourceRef source = CFMachPortCreateRunLoopSource(nullptr, tap, 0);
            loop = CFRunLoopGetCurrent();
            CFRunLoopAddSource(loop, source, kCFRunLoopCommonModes);
            // The run loop holds the source from here on, so this reference can go. The tap's
            // reference is kept until the loop has ended.
            CFRelease(source);
            // Set just before the loop starts, not once it runs. A stop sent in that gap would be
            // lost, so a test should first see an event arrive.
            ready = true;
            // Thirty seconds bound a failing run. The result tells a stop, a timeout and a loop
            // without sources apart.
            result = CFRunLoopRunInMode(kCFRunLoopDefaultMode, 30, false);
            CFMachPortInvalidate(tap);
            CFRelease(tap);
        });
        EXPECT_TRUE(eventually([&] { return ready.load(); }));
    }

    std::thread worker;
    std::atomic<std::thread::id> id;
    std::atomic<bool> ready{false};
    // Not atomic: it is written before ready is set, and tests read it after run has seen ready.
    CFMachPortRef tap = nullptr;
    std::atomic<CFRunLoopRef> loop{nullptr};
    std::atomic<CFRunLoopRunResult> result{0};
    // Written by the callback, read once it has run `calls` times.
    std::atomic<int> calls{0};
    std::vector<CGEventType> types;
    std::int64_t last_user_data = -1;
    bool on_tap_thread = false;
};

TEST_F(MacSim, TapsGetMatchingEventsOnTheirLoopsThreadUntilStopped) {
    TapThread t;
    // One bit per event type. The mouse move sent next has no bit here and must not raise the
    // count, which is why two calls are awaited and not three.
    t.run(CGEventMask{1} << kCGEventKeyDown | CGEventMask{1} << kCGEventLeftMouseDown);
    sim::user_mouse(kCGEventMouseMoved, {3, 3});  // not in the mask
    CGEventRef key = CGEventCreateKeyboardEvent(nullptr, 4, true);
    CGEventSetIntegerValueField(key, kCGEventSourceUserData, 5);
    CGEventPost(kCGHIDEventTap, key);
    CFRelease(key);
    sim::user_mouse(kCGEventLeftMouseDown, {3, 3});
    ASSERT_TRUE(eventually([&] { return t.calls.load() == 2; }));
    // The notice reaches the callback although its type is not in the mask, so a listener can
    // learn that it was cut off.
    sim::disable_taps_by_timeout();
    ASSERT_TRUE(eventually([&] { return t.calls.load() == 3; }));
    EXPECT_EQ(t.types, (std::vector<CGEventType>{kCGEventKeyDown, kCGEventLeftMouseDown,
                                                 kCGEventTapDisabledByTimeout}));
    EXPECT_EQ(t.last_user_data, 5);
    EXPECT_TRUE(t.on_tap_thread);

    EXPECT_FALSE(CGEventTapIsEnabled(t.tap));
    // Enabling returns nothing and can be refused in silence. A listener has to ask whether the
    // tap is enabled after trying.
    sim::refuse_tap_enable(true);
    CGEventTapEnable(t.tap, true);
    EXPECT_FALSE(CGEventTapIsEnabled(t.tap));
    sim::refuse_tap_enable(false);
    CGEventTapEnable(t.tap, true);
    EXPECT_TRUE(CGEventTapIsEnabled(t.tap));

    CFRunLoopStop(t.loop.load());
    // Joining comes before t is destroyed and before the leak check, as the worker releases the
    // tap on its way out.
    t.worker.join();
    EXPECT_EQ(t.result.load(), kCFRunLoopRunStopped);
}

TEST_F(MacSim, RunLoopReturnsAtOnceWithoutSourcesAndIgnoresAStopWhileIdle) {
    // With no source to wait for, the loop returns at once as finished and does not use its ten
    // seconds.
    EXPECT_EQ(CFRunLoopRunInMode(kCFRunLoopDefaultMode, 10, false), kCFRunLoopRunFinished);

    sim::set_access(sim::Access::ListenEvent, false);
    // Without listen access creation gives null, whatever the mask, so no tap is left to
    // invalidate or release.
    EXPECT_EQ(
        CGEventTapCreate(kCGSessionEventTap, kCGHeadInsertEventTap, kCGEventTapOptionListenOnly,
                         ~CGEventMask{0}, &TapThread::callback, nullptr),
        nullptr);
    sim::set_access(sim::Access::ListenEvent, true);

    TapThread t;
    t.run(CGEventMask{1} << kCGEventKeyUp);
    // Not running yet on this thread's own loop: a stop is lost.
    CFRunLoopStop(CFRunLoopGetCurrent());
    // An empty mask: the source keeps the loop from finishing, but no event matches, so the
    // callback is not entered with its null info.
    CFMachPortRef tap =
        CGEventTapCreate(kCGSessionEventTap, kCGHeadInsertEventTap, kCGEventTapOptionListenOnly, 0,
                         &TapThread::callback, nullptr);
    CFRunLoopSourceRef source = CFMachPortCreateRunLoopSource(nullptr, tap, 0);
    CFRunLoopAddSource(CFRunLoopGetCurrent(), source, kCFRunLoopDefaultMode);
    // Timing out, and not stopping, is the proof that the stop sent before the loop ran was not
    // remembered.
    EXPECT_EQ(CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0.02, false), kCFRunLoopRunTimedOut);
    CFMachPortInvalidate(tap);
    CFRelease(source);
    CFRelease(tap);

    // Invalidated, the other tap gets nothing more, and its thread's loop finishes.
    sim::user_key(1, false);
    // Waiting for the first key up shows that the worker's loop is running before its tap is taken
    // away.
    ASSERT_TRUE(eventually([&] { return t.calls.load() == 1; }));
    // This removes the worker's only source, so its loop finishes by itself. The key sent next
    // must leave the count at 1, which is read after the join so that it is final.
    CFMachPortInvalidate(t.tap);
    sim::user_key(1, false);
    t.worker.join();
    EXPECT_EQ(t.calls.load(), 1);
    EXPECT_EQ(t.result.load(), kCFRunLoopRunFinished);
}

TEST_F(MacSim, AccessibilityRaisesMinimizesAndActivatesApplications) {
    const CGWindowID a1 = sim::add_window({.pid = 600, .title = "A1", .frame = {{1, 2}, {3, 4}}});
    const CGWindowID a2 = sim::add_window({.pid = 600, .title = "A2"});
    const CGWindowID b = sim::add_window({.pid = 700, .title = "B"});
    sim::raise_window(a1);
    sim::raise_window(b);  // order now: b, a1, a2
    AXUIElementRef app = AXUIElementCreateApplication(600);
    CFStringRef windows = str("AXWindows"), frontmost = str("AXFrontmost"),
                minimized = str("AXMinimized"), raise = str("AXRaise"), title = str("AXTitle"),
                position = str("AXPosition");

    CFTypeRef list = nullptr;
    ASSERT_EQ(AXUIElementCopyAttributeValue(app, windows, &list), kAXErrorSuccess);
    ASSERT_EQ(CFArrayGetCount(static_cast<CFArrayRef>(list)), 2);
    // Borrowed from the array, like second below: neither is released, and list must stay alive
    // while they are used. Windows come front to back, so index 0 is A1.
    auto win =
        static_cast<AXUIElementRef>(CFArrayGetValueAtIndex(static_cast<CFArrayRef>(list), 0));
    CFTypeRef v = nullptr;
    ASSERT_EQ(AXUIElementCopyAttributeValue(win, title, &v), kAXErrorSuccess);
    EXPECT_EQ(text(static_cast<CFStringRef>(v)), "A1");
    CFRelease(v);
    ASSERT_EQ(AXUIElementCopyAttributeValue(win, position, &v), kAXErrorSuccess);
    CGPoint at{};
    EXPECT_TRUE(AXValueGetValue(static_cast<AXValueRef>(v), kAXValueCGPointType, &at));
    // Asking for the wrong type returns false and leaves the output alone, so the y checked next
    // is still 2.
    EXPECT_FALSE(AXValueGetValue(static_cast<AXValueRef>(v), kAXValueCGSizeType, &at));
    EXPECT_EQ(at.y, 2);
    CFRelease(v);

    // Brings all of the application's windows ahead of b and keeps their order. That is why
    // minimising a1 below uncovers a2 and not b.
    EXPECT_EQ(AXUIElementSetAttributeValue(app, frontmost, kCFBooleanTrue), kAXErrorSuccess);
    EXPECT_EQ(sim::front_window(), a1);
    EXPECT_EQ(AXUIElementSetAttributeValue(win, minimized, kCFBooleanTrue), kAXErrorSuccess);
    EXPECT_TRUE(sim::is_minimized(a1));
    EXPECT_EQ(sim::front_window(), a2);  // b stays behind the application's other window
    EXPECT_EQ(AXUIElementSetAttributeValue(win, minimized, kCFBooleanFalse), kAXErrorSuccess);
    EXPECT_EQ(sim::front_window(), a1);  // back in its place

    sim::raise_window(b);
    auto second =
        static_cast<AXUIElementRef>(CFArrayGetValueAtIndex(static_cast<CFArrayRef>(list), 1));
    EXPECT_EQ(AXUIElementPerformAction(second, raise), kAXErrorSuccess);
    EXPECT_EQ(sim::front_window(), a2);
    // The window list belongs to application elements; a window element reports the attribute as
    // unsupported.
    EXPECT_EQ(AXUIElementCopyAttributeValue(win, windows, &v), kAXErrorAttributeUnsupported);

    sim::close_window(a1);
    // An element may outlive its window. Requests then fail with this error, and the element
    // itself stays valid to hold and release.
    EXPECT_EQ(AXUIElementPerformAction(win, raise), kAXErrorInvalidUIElement);
    sim::set_access(sim::Access::Accessibility, false);
    EXPECT_EQ(AXUIElementCopyAttributeValue(app, windows, &v), kAXErrorAPIDisabled);

    // The casts give the different reference types one common type so that a single loop can
    // release them.
    for (CFTypeRef o :
         {CFTypeRef(list), CFTypeRef(app), CFTypeRef(windows), CFTypeRef(frontmost),
          CFTypeRef(minimized), CFTypeRef(raise), CFTypeRef(title), CFTypeRef(position)}) {
        CFRelease(o);
    }
}

// Seconds a call takes.
template <class F>
double seconds_of(F call) {
    const auto start = std::chrono::steady_clock::now();
    call();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Requests to a program that does not answer wait the messaging timeout that applies (the
// element's own over the system-wide element's over the default) and fail; the system-wide
// element's 0 brings the default back; other programs answer at once meanwhile.
TEST_F(MacSim, RequestsToAProgramThatDoesNotAnswerWaitTheirTimeoutThenFail) {
    sim::set_default_messaging_timeout(0.3);
    sim::add_window({.pid = 600, .title = "Hung"});
    sim::add_window({.pid = 700, .title = "Fine"});
    sim::set_answers(600, false);
    AXUIElementRef system = AXUIElementCreateSystemWide();
    CFStringRef windows = str("AXWindows");
    struct Case {
        const char* what;
        float element, system;
        double waits;
    };
    // A 0 means no timeout set at that level. In the second row 0.2 beats the shorter 0.05, and in
    // the third 0.05 beats the longer 0.3, so neither the minimum nor the maximum is taken.
    const Case cases[] = {
        {"the system-wide element's, for every element", 0, 0.1f, 0.1},
        {"the element's own over a shorter system-wide one", 0.2f, 0.05f, 0.2},
        {"the element's own over a longer system-wide one", 0.05f, 0.3f, 0.05},
        {"the default again", 0, 0, 0.3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(AXUIElementSetMessagingTimeout(system, c.system), kAXErrorSuccess);
        // A new element for each row, so that no timeout set on an earlier one carries over. The
        // system-wide setting does persist and is set again each time.
        AXUIElementRef hung = AXUIElementCreateApplication(600);
        ASSERT_EQ(AXUIElementSetMessagingTimeout(hung, c.element), kAXErrorSuccess);
        CFTypeRef v = nullptr;
        const double took = seconds_of([&] {
            EXPECT_EQ(AXUIElementCopyAttributeValue(hung, windows, &v), kAXErrorCannotComplete);
        });
        EXPECT_EQ(v, nullptr);
        // The lower bound allows a little clock error, the upper one a slow machine. For the
        // second row the wait must lie between 0.19 and 0.45 seconds, which rules out the
        // system-wide 0.05.
        EXPECT_GE(took, c.waits * 0.95);
        EXPECT_LT(took, c.waits + 0.25);
        CFRelease(hung);
    }

    AXUIElementRef fine = AXUIElementCreateApplication(700);
    CFTypeRef list = nullptr;
    // Process 600 is still not answering here, so a quick reply shows that one hung program does
    // not hold up requests to another.
    EXPECT_LT(seconds_of([&] {
                  EXPECT_EQ(AXUIElementCopyAttributeValue(fine, windows, &list), kAXErrorSuccess);
              }),
              0.1);
    CFRelease(list);
    EXPECT_EQ(AXUIElementSetMessagingTimeout(fine, -1), kAXErrorIllegalArgument);
    for (CFTypeRef o : {CFTypeRef(fine), CFTypeRef(system), CFTypeRef(windows)}) {
        CFRelease(o);
    }
}

// Every kind of request waits, and one that fails changes nothing. A request still waiting is
// served when the program answers again, and one made on the program's main thread never waits.
TEST_F(MacSim, AProgramAnswersWaitingRequestsWhenItAnswersAgainAndItsOwnThreadAtOnce) {
    const CGWindowID other = sim::add_window({.pid = 700, .title = "Other"});
    const CGWindowID w = sim::add_window({.pid = 600, .title = "Busy"});
    // Puts the other window in front, so that a failed request that still raised or activated w
    // would show.
    sim::raise_window(other);
    AXUIElementRef app = AXUIElementCreateApplication(600);
    CFStringRef windows = str("AXWindows"), frontmost = str("AXFrontmost"),
                minimized = str("AXMinimized"), raise = str("AXRaise");
    CFTypeRef list = nullptr;
    ASSERT_EQ(AXUIElementCopyAttributeValue(app, windows, &list), kAXErrorSuccess);
    auto win =
        static_cast<AXUIElementRef>(CFArrayGetValueAtIndex(static_cast<CFArrayRef>(list), 0));

    sim::set_answers(600, false);
    AXUIElementRef system = AXUIElementCreateSystemWide();
    ASSERT_EQ(AXUIElementSetMessagingTimeout(system, 0.05f), kAXErrorSuccess);
    EXPECT_EQ(AXUIElementSetAttributeValue(app, frontmost, kCFBooleanTrue), kAXErrorCannotComplete);
    EXPECT_EQ(AXUIElementPerformAction(win, raise), kAXErrorCannotComplete);
    EXPECT_EQ(AXUIElementSetAttributeValue(win, minimized, kCFBooleanTrue), kAXErrorCannotComplete);
    EXPECT_EQ(sim::front_window(), other);
    EXPECT_FALSE(sim::is_minimized(w));

    // The default's 6 s: the answer ends the wait long before.
    ASSERT_EQ(AXUIElementSetMessagingTimeout(system, 0), kAXErrorSuccess);
    // Started before the timed request, which has to be waiting already when the program begins to
    // answer again.
    std::thread later([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        sim::set_answers(600, true);
    });
    const double took =
        seconds_of([&] { EXPECT_EQ(AXUIElementPerformAction(win, raise), kAXErrorSuccess); });
    later.join();
    // Slightly under the 100 ms sleep, because that sleep may begin before the clock does. The
    // upper bound of 1 second shows that the answer ended the wait, not the 6 second timeout.
    EXPECT_GE(took, 0.09);
    EXPECT_LT(took, 1.0);
    EXPECT_EQ(sim::front_window(), w);

    // Its main thread's own requests are served; another thread's wait for its loop.
    sim::set_answers(600, false);
    // Makes the calling thread count as process 600's main thread, so the raise below succeeds
    // although that process is set not to answer.
    sim::set_main_thread(600);
    ASSERT_EQ(AXUIElementSetMessagingTimeout(system, 0.05f), kAXErrorSuccess);
    sim::raise_window(other);
    EXPECT_EQ(AXUIElementPerformAction(win, raise), kAXErrorSuccess);
    EXPECT_EQ(sim::front_window(), w);
    AXError from_another = kAXErrorSuccess;
    // Joined within the same statement, so the result can be read without further synchronisation.
    // The request must time out because this thread is not the main one.
    std::thread([&] {
        from_another = AXUIElementSetAttributeValue(win, minimized, kCFBooleanTrue);
    }).join();
    EXPECT_EQ(from_another, kAXErrorCannotComplete);
    EXPECT_FALSE(sim::is_minimized(w));

    for (CFTypeRef o : {CFTypeRef(list), CFTypeRef(app), CFTypeRef(system), CFTypeRef(windows),
                        CFTypeRef(frontmost), CFTypeRef(minimized), CFTypeRef(raise)}) {
        CFRelease(o);
    }
}

TEST_F(MacSim, PermissionPromptsAreCountedAndUrlsRecorded) {
    const void* keys[] = {kAXTrustedCheckOptionPrompt};
    const void* values[] = {kCFBooleanTrue};
    CFDictionaryRef opts = CFDictionaryCreate(
        nullptr, keys, values, 1, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    sim::set_access(sim::Access::Accessibility, false);
    // Only the call that carries the prompt option counts as a request; the plain check after it
    // does not, so the count stays at 1.
    EXPECT_FALSE(AXIsProcessTrustedWithOptions(opts));
    EXPECT_FALSE(AXIsProcessTrusted());
    // Access is already granted here, so the answer is true, yet the request is still counted.
    EXPECT_TRUE(CGRequestScreenCaptureAccess());
    EXPECT_EQ(sim::requests(sim::Access::Accessibility), 1);
    EXPECT_EQ(sim::requests(sim::Access::ScreenCapture), 1);
    EXPECT_EQ(sim::requests(sim::Access::ListenEvent), 0);
    CFRelease(opts);

    const char url[] = "x-apple.systempreferences:com.example?Privacy";
    // The length leaves out the array's terminating NUL, which would otherwise become part of the
    // URL and break the comparison below.
    CFURLRef u =
        CFURLCreateWithBytes(nullptr, reinterpret_cast<const UInt8*>(url),
                             static_cast<CFIndex>(sizeof url - 1), kCFStringEncodingUTF8, nullptr);
    EXPECT_EQ(LSOpenCFURLRef(u, nullptr), 0);
    CFRelease(u);
    EXPECT_EQ(sim::opened_urls(), std::vector<std::string>{url});
}

}  // namespace
