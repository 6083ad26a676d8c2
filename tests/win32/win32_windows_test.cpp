// The Windows backend's windows beyond the contract: broken titles, handles that never were
// or no longer are, minimised windows, windows whose program hangs.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "platform/win32/win32_platform.h"
#include "support/test_window.h"

namespace zerivo::win32test {
namespace {

// Checks how the platform's window calls report titles, dead handles, minimised windows and
// windows whose thread is stuck. Each test makes its own platform object and real test windows,
// confirms that they opened, and then passes their handles to the platform and judges the answers.
// The last test is a table of calls run one by one against a freshly hung window with a time
// limit, next to one live window that all its cases share.
TEST(Win32Windows, ABrokenUtf16TitleComesAsReplacementCharactersAndChineseAsUtf8) {
    auto p = platform::create_win32_platform();
    // 0xD800 is the first half of a surrogate pair, and '!' cannot be its second half, so the
    // title has no valid UTF-8 form.
    TestWindow broken(TestWindowOptions{
        .raw_title = std::u16string{u'z', char16_t{0xD800}, u'!'}, .x = 120, .y = 120});
    TestWindow chinese(TestWindowOptions{.title = "记事本 窗口", .x = 300, .y = 300});
    ASSERT_TRUE(broken.ok() && chinese.ok());
    auto a = p->windows().info(broken.id());
    auto b = p->windows().info(chinese.id());
    ASSERT_TRUE(a && b);
    // The lone surrogate becomes one U+FFFD, three bytes in UTF-8, between the untouched
    // neighbours: five bytes in all.
    EXPECT_EQ(a->title, "z\xEF\xBF\xBD!");
    EXPECT_EQ(b->title, "记事本 窗口");
}

TEST(Win32Windows, HandlesOfNoWindowAreGoneNeverAnotherWindow) {
    auto p = platform::create_win32_platform();
    // Zero is the null handle. The last value is 48 one-bits, wider than the 32 bits that window
    // handles use, so cutting it down must not turn it into a handle that is accepted.
    for (platform::WindowId id :
         {platform::WindowId{0}, platform::WindowId{0xDEAD0}, platform::WindowId{0xFFFFFFFFFFFF}}) {
        EXPECT_FALSE(p->windows().exists(id)) << id;
        EXPECT_FALSE(p->windows().info(id)) << id;
        // A new image for each handle, so the emptiness check below cannot be affected by an
        // earlier round.
        platform::RgbImage image;
        EXPECT_EQ(p->windows().capture(id, image).kind, platform::ErrorKind::Gone) << id;
        EXPECT_TRUE(image.empty());
        EXPECT_EQ(p->windows().activate(id).kind, platform::ErrorKind::Gone) << id;
        EXPECT_EQ(p->windows().set_topmost(id, true).kind, platform::ErrorKind::Gone) << id;
    }
}

TEST(Win32Windows, AMinimisedWindowIsNotCapturedUntilRestored) {
    auto p = platform::create_win32_platform();
    TestWindow w(TestWindowOptions{.title = "minimised", .x = 200, .y = 200});
    ASSERT_TRUE(w.ok());
    w.minimize();
    auto info = p->windows().info(w.id());
    ASSERT_TRUE(info);
    EXPECT_TRUE(info->minimized);
    platform::RgbImage image;
    // A marker: the failed capture must leave the caller's image alone, so the 5 has to survive.
    image.width = 5;
    EXPECT_FALSE(p->windows().capture(w.id(), image));
    EXPECT_EQ(image.width, 5);  // untouched
    ASSERT_TRUE(p->windows().restore(w.id()));
    EXPECT_FALSE(p->windows().info(w.id())->minimized);
    EXPECT_TRUE(p->windows().capture(w.id(), image));
    EXPECT_TRUE(image.consistent());
}

// A worker's stop joins it without a limit, so no call may wait until a window's thread
// answers. The hung window belongs to this process, as our own windows do when the GUI thread
// is busy joining: Windows then sends even a title request to its thread.
TEST(Win32Windows, NoCallWaitsOnAWindowWhoseThreadHangs) {
    using platform::WindowId;
    using platform::Windows;
    using std::chrono::milliseconds;
    // The flags describe the state to set up before the hang; call then gets both handles and
    // makes the timed calls with its own checks.
    struct Case {
        const char* what;
        bool minimised = false;      // the hung window is minimised before it hangs
        bool live_in_front = false;  // a live window has the foreground during the call
        milliseconds limit{1000};
        std::function<void(Windows&, WindowId hung, WindowId live)> call;
    };
    const Case cases[] = {
        {"list with its title", false, false, milliseconds(1000),
         [](Windows& w, WindowId hung, WindowId) {
             bool listed = false;
             for (const auto& info : w.list()) {
                 // One entry matching in both handle and title is enough; other windows on the
                 // desktop are passed over.
                 listed |= info.id == hung && info.title == "hung window";
             }
             EXPECT_TRUE(listed);
         }},
        {"info with its title", false, false, milliseconds(1000),
         [](Windows& w, WindowId hung, WindowId) {
             const auto info = w.info(hung);
             ASSERT_TRUE(info);
             EXPECT_EQ(info->title, "hung window");
         }},
        {"place, exists, foreground", false, false, milliseconds(1000),
         [](Windows& w, WindowId hung, WindowId) {
             EXPECT_TRUE(w.place(hung));
             EXPECT_TRUE(w.exists(hung));
             EXPECT_TRUE(w.foreground());
         }},
        {"capture", false, false, milliseconds(1000),
         [](Windows& w, WindowId hung, WindowId) {
             platform::RgbImage image;
             const platform::Status s = w.capture(hung, image);
             EXPECT_FALSE(s);
             // Failed rather than Gone, because the window still exists and only its thread is
             // silent.
             EXPECT_EQ(s.kind, platform::ErrorKind::Failed);
             EXPECT_NE(s.error.find("does not respond"), std::string::npos) << s.error;
             EXPECT_TRUE(image.empty());
         }},
        {"restore", true, false, milliseconds(1000),
         [](Windows& w, WindowId hung, WindowId) { (void)w.restore(hung); }},
        {"activate it", false, true, milliseconds(1000),
         [](Windows& w, WindowId hung, WindowId) { (void)w.activate(hung); }},
        {"activate it minimised", true, true, milliseconds(1000),
         [](Windows& w, WindowId hung, WindowId) { (void)w.activate(hung); }},
        {"activate another while it has the foreground", false, false, milliseconds(1000),
         [](Windows& w, WindowId hung, WindowId live) {
             // Without this the case would prove nothing: the foreground must really be taken from
             // the hung window.
             ASSERT_EQ(w.foreground(), hung);  // shown last
             EXPECT_TRUE(w.activate(live));
             EXPECT_EQ(w.foreground(), live);
         }},
        {"set and clear topmost", false, true, milliseconds(1000),
         [](Windows& w, WindowId hung, WindowId) {
             EXPECT_TRUE(w.set_topmost(hung, true));
             EXPECT_TRUE(w.set_topmost(hung, false));
         }},
        {"a whole switch and hand-back", false, true, milliseconds(2500),
         [](Windows& w, WindowId hung, WindowId live) {
             // Set inside the callback, so it shows that the action ran although the target hangs.
             // Afterwards the foreground must be back at the live window; two switches are why
             // this limit is longer.
             bool acted = false;
             (void)w.with_foreground(hung, [&] {
                 acted = true;
                 return platform::Status::success();
             });
             EXPECT_TRUE(acted);
             EXPECT_EQ(w.foreground(), live);
         }},
    };
    auto p = platform::create_win32_platform();
    TestWindow live(TestWindowOptions{.title = "live window", .x = 500, .y = 150});
    ASSERT_TRUE(live.ok());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Made anew for each case, after the live window, so it is the one shown last unless
        // live_in_front changes that.
        TestWindow hung(TestWindowOptions{.title = "hung window", .x = 150, .y = 200});
        ASSERT_TRUE(hung.ok());
        if (c.minimised) {
            hung.minimize();
        }
        if (c.live_in_front) {
            ASSERT_TRUE(p->windows().activate(live.id()));
        }
        // Minimising and activating come first, while the thread still answers. hang() returns
        // only once the thread is stuck, so the clock below starts against a hung window and
        // leaves the setup out.
        hung.hang();
        const auto start = std::chrono::steady_clock::now();
        c.call(p->windows(), hung.id(), live.id());
        const auto took = std::chrono::steady_clock::now() - start;
        // Nothing interrupts a slow call; it is measured after it returns. The hang ends by itself
        // after about 30 s, so a call that waited for the thread would show roughly 30000 ms
        // against a limit of 1000 and fail.
        EXPECT_LT(took, c.limit) << std::chrono::duration_cast<milliseconds>(took).count() << " ms";
    }
}

}  // namespace
}  // namespace zerivo::win32test
