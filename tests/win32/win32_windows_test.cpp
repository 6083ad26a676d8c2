// The Windows backend's windows beyond the contract: broken titles, handles that never were
// or no longer are, minimised windows.
#include <gtest/gtest.h>

#include "platform/win32/win32_platform.h"
#include "support/test_window.h"

namespace zerivo::win32test {
namespace {

TEST(Win32Windows, ABrokenUtf16TitleComesAsReplacementCharactersAndChineseAsUtf8) {
    auto p = platform::create_win32_platform();
    TestWindow broken(TestWindowOptions{
        .raw_title = std::u16string{u'z', char16_t{0xD800}, u'!'}, .x = 120, .y = 120});
    TestWindow chinese(TestWindowOptions{.title = "记事本 窗口", .x = 300, .y = 300});
    ASSERT_TRUE(broken.ok() && chinese.ok());
    auto a = p->windows().info(broken.id());
    auto b = p->windows().info(chinese.id());
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->title, "z\xEF\xBF\xBD!");
    EXPECT_EQ(b->title, "记事本 窗口");
}

TEST(Win32Windows, HandlesOfNoWindowAreGoneNeverAnotherWindow) {
    auto p = platform::create_win32_platform();
    for (platform::WindowId id : {platform::WindowId{0}, platform::WindowId{0xDEAD0},
                                  platform::WindowId{0xFFFFFFFFFFFF}}) {
        EXPECT_FALSE(p->windows().exists(id)) << id;
        EXPECT_FALSE(p->windows().info(id)) << id;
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
    image.width = 5;
    EXPECT_FALSE(p->windows().capture(w.id(), image));
    EXPECT_EQ(image.width, 5);  // untouched
    ASSERT_TRUE(p->windows().restore(w.id()));
    EXPECT_FALSE(p->windows().info(w.id())->minimized);
    EXPECT_TRUE(p->windows().capture(w.id(), image));
    EXPECT_TRUE(image.consistent());
}

}  // namespace
}  // namespace zerivo::win32test
