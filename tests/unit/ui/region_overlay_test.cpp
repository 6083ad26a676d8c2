/*
 * Checks how a mouse drag on the overlay becomes a stored screen region. The free functions sort
 * and measure the corners and work out the area that the overlay must cover. The selector then
 * takes one selection from start through press, drag and release to its handlers. The order of
 * storing, closing and saving depends on the kind, so the fixture gathers log lines and message
 * boxes in one list, where their sequence can be compared.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include "ui/overlays/region_overlay.h"

using zerivo::platform::Monitor;
using namespace zerivo::ui;
using zerivo::Region;

namespace {

TEST(NormalizeSelection, SizeCheckAndCornerOrder) {
    struct Case {
        int sx, sy, ex, ey;
        std::optional<Region> expected;
    };
    // Each side is measured without its sign and must reach 10, so a height of -9 counts as 9 and
    // is refused although the width is 50.
    const Case cases[] = {
        {100, 200, 300, 400, Region{100, 200, 300, 400}},
        {300, 400, 100, 200, Region{100, 200, 300, 400}},  // dragged up and left
        {0, 0, 10, 10, Region{0, 0, 10, 10}},              // exactly 10: accepted
        {0, 0, 9, 50, std::nullopt},                             // 9 wide: refused
        {0, 0, 50, -9, std::nullopt},
        {5, 5, 5, 5, std::nullopt},                                    // a click
        {-1900, 10, -1500, 300, Region{-1900, 10, -1500, 300}},  // left monitor
    };
    for (const auto& c : cases) {
        EXPECT_EQ(normalize_selection(c.sx, c.sy, c.ex, c.ey), c.expected)
            << c.sx << "," << c.sy << " -> " << c.ex << "," << c.ey;
    }
    EXPECT_EQ(region_log_text({100, 200, 300, 400}), "(100, 200, 300, 400)");
}

TEST(VirtualScreen, SpansEveryMonitorIncludingNegativeOrigins) {
    // The left edge is -1280 and the right 1920, so the width is 3200. The bottom comes from the
    // primary monitor at 1080, as the other ends at -200 + 1024 = 824, which gives 1080 + 200 =
    // 1280 in height.
    EXPECT_EQ(virtual_screen_rect({{0, 0, 1920, 1080, true}, {-1280, -200, 1280, 1024, false}}),
              QRect(-1280, -200, 3200, 1280));
    // With no monitors reported, the result falls back to one 1920 x 1080 screen at the origin.
    EXPECT_EQ(virtual_screen_rect({}), QRect(0, 0, 1920, 1080));
}

class RegionSelectorTest : public ::testing::Test {
protected:
    RegionSelectorTest()
        : selector_({[this](const std::string& s) { log_.push_back(s); },
                     [this](const std::string& t, const std::string& m) {
                         log_.push_back("box " + t + "/" + m);
                     },
                     [] {
                         return std::vector<Monitor>{{0, 0, 1920, 1080, true},
                                                     {-1920, 0, 1920, 1080, false}};
                     }}) {}

    void drag(QPoint from, QPoint to) {
        selector_.on_mouse_down(from);
        selector_.on_mouse_drag(to);
        selector_.on_mouse_up(to);
    }

    // Declared before selector_, so it is built first and destroyed last: the selector's callbacks
    // write into it.
    std::vector<std::string> log_;
    RegionSelector selector_;
};

TEST_F(RegionSelectorTest, StoredSelectionLogsThenClosesThenSaves) {
    std::optional<Region> got;
    int got_index = -1;
    // The first callback stores the region, and the second runs after the overlay has closed,
    // which is where saving belongs.
    selector_.set_handler(SelectionKind::ocr, {[&](const Region& r, int index) {
                                                   got = r;
                                                   got_index = index;
                                                   // For this kind the selection is still open while
                                                   // the region is being stored; the crop kinds further
                                                   // down close first.
                                                   EXPECT_TRUE(selector_.is_selecting());
                                                   log_.push_back("stored");
                                               },
                                               [&] { log_.push_back("saved"); }});
    selector_.start_selection(SelectionKind::ocr, 1);
    ASSERT_NE(selector_.overlay(), nullptr);
    EXPECT_EQ(selector_.overlay()->geometry(), QRect(-1920, 0, 3840, 1080));
    EXPECT_TRUE(selector_.overlay()->isWindow());
    EXPECT_TRUE(selector_.overlay()->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(selector_.overlay()->cursor().shape(), Qt::CrossCursor);

    selector_.on_mouse_down({-1500, 300});
    selector_.on_mouse_drag({-1700, 100});
    // The drawn rectangle is relative to the overlay, whose left edge is at -1920: -1700 + 1920 =
    // 220. The pointer moved up and left, so its present position is the top left corner.
    EXPECT_EQ(selector_.overlay()->drawn_rect(), QRect(220, 100, 200, 200));
    selector_.on_mouse_up({-1700, 100});

    EXPECT_EQ(got, (Region{-1700, 100, -1500, 300}));
    EXPECT_EQ(got_index, 1);
    EXPECT_FALSE(selector_.is_selecting());
    EXPECT_EQ(selector_.overlay(), nullptr);
    // Every closing logs the same line, so it appears after a successful selection too, between
    // storing and saving.
    EXPECT_EQ(log_, (std::vector<std::string>{"开始文字识别区域区域选择...", "stored",
                                              "已取消区域选择", "saved"}));
    selector_.cancel_selection();  // a second close finds nothing open and logs nothing
    EXPECT_EQ(log_.size(), 4u);
}

TEST_F(RegionSelectorTest, TooSmallIsRefusedWithTheWarningAndStoresNothing) {
    bool stored = false;
    selector_.set_handler(SelectionKind::image, {[&](const Region&, int) { stored = true; },
                                                 [&] { stored = true; }});
    selector_.start_selection(SelectionKind::image, 0);
    drag({100, 100}, {109, 300});
    EXPECT_FALSE(stored);
    EXPECT_FALSE(selector_.is_selecting());
    // The warning comes while the selection is still open and the closing line follows it. Neither
    // callback runs, since both would set stored.
    EXPECT_EQ(log_,
              (std::vector<std::string>{"开始图像检测区域区域选择...",
                                        "box 警告/选择的区域太小，请重新选择", "已取消区域选择"}));
}

TEST_F(RegionSelectorTest, EscapeAndCloseRequestCancel) {
    bool stored = false;
    selector_.set_handler(SelectionKind::color,
                          {[&](const Region&, int) { stored = true; }, {}});
    selector_.start_selection(SelectionKind::color, 0);
    // This kind has an empty name, so its start line has nothing between the opening word and the
    // fixed ending.
    EXPECT_EQ(log_.front(), "开始区域选择...");
    QTest::keyClick(selector_.overlay(), Qt::Key_Escape);
    EXPECT_FALSE(selector_.is_selecting());
    EXPECT_EQ(selector_.overlay(), nullptr);

    selector_.start_selection(SelectionKind::number, 0);
    // Closing the window directly must end the selection just as Escape does, with one closing
    // line for each of the two.
    selector_.overlay()->close();
    EXPECT_FALSE(selector_.is_selecting());
    EXPECT_FALSE(stored);
    EXPECT_EQ(std::count(log_.begin(), log_.end(), "已取消区域选择"), 2);
}

TEST_F(RegionSelectorTest, CropKindsCloseBeforeTheirHandler) {
    for (auto kind : {SelectionKind::crop, SelectionKind::bg_region, SelectionKind::bg_crop}) {
        // Starts as true, so the check after the drag also fails if the handler is never called.
        bool was_open = true;
        // The second callback is left empty, which must be accepted even though this selection
        // completes.
        selector_.set_handler(
            kind, {[&](const Region&, int) { was_open = selector_.is_selecting(); }, {}});
        selector_.start_selection(kind, 2);
        drag({0, 0}, {50, 50});
        EXPECT_FALSE(was_open);
    }
    // The image page's crop shares the image region index.
    EXPECT_EQ(selector_.target_index(SelectionKind::image), 2);
}

TEST_F(RegionSelectorTest, PointPickerHandsOverTheClickAndSharesTheClosing) {
    std::vector<std::pair<int, int>> points;
    selector_.start_point_pick([&](int x, int y) { points.emplace_back(x, y); });
    EXPECT_TRUE(selector_.is_selecting());
    // The press alone finishes a point pick, with no drag or release, and the negative x arrives
    // unchanged.
    selector_.on_mouse_down({-20, 30});
    EXPECT_EQ(points, (std::vector<std::pair<int, int>>{{-20, 30}}));
    EXPECT_FALSE(selector_.is_selecting());
    EXPECT_EQ(log_.back(), "已取消区域选择");
}

}  // namespace

TEST(SelectionKinds, EachKindHasItsStartMessageName) {
    // The start line adds its own word for region after these names, which is why that word stands
    // twice in the lines expected above.
    const std::pair<SelectionKind, std::string> names[] = {
        {SelectionKind::ocr, "文字识别区域"},
        {SelectionKind::number, "数字识别区域"},
        {SelectionKind::image, "图像检测区域"},
        {SelectionKind::crop, "图像裁剪区域"},
        {SelectionKind::bg_region, "后台监控区域"},
        {SelectionKind::bg_crop, "后台监控模板截图"},
        {SelectionKind::color, ""},
    };
    for (const auto& [kind, name] : names) {
        EXPECT_EQ(selection_name(kind), name) << static_cast<int>(kind);
    }
}
