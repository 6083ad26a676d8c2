/*
 * Checks how a cut screen region or a chosen picture becomes the template of an image group. Plain
 * tests pin down the size and name arithmetic; the fixture then supplies a temporary folder, two
 * groups and a fake capture that paints the requested region red. A cut runs from settle through
 * capture and the written PNG to the group's variables, the preview label, the log and a message
 * box, and the tests read those ends. Failing calls are checked for what must stay untouched.
 */
#include <gtest/gtest.h>

#include "platform/utf8_path.h"

#include <QFrame>
#include <QLabel>
#include <filesystem>
#include <fstream>

#ifndef _WIN32
#include <unistd.h>
#endif
#ifdef __linux__
#include <sys/fsuid.h>
#endif

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "cards_fixture.h"
#include "ui/overlays/template_crop.h"

using namespace zerivo;
using namespace zerivo::ui;
namespace fs = std::filesystem;

namespace {

// One factor serves both sides, the smaller of the two ratios: 40x20 grows by min(3.5, 3.5),
// 1000x100 shrinks by min(0.14, 0.7), and 100x1000 by min(1.4, 0.07) to 7x70.
TEST(PreviewSize, ScalesIntoTheBoundsBothWays) {
    EXPECT_EQ(preview_size(40, 20, 140, 70), QSize(140, 70));     // enlarged
    EXPECT_EQ(preview_size(1000, 100, 140, 70), QSize(140, 14));  // width bound
    EXPECT_EQ(preview_size(100, 1000, 140, 70), QSize(7, 70));    // height bound
}

TEST(ScreenshotName, DateAndTimeOfTheCut) {
    std::tm t{};
    // std::tm counts years from 1900 and months from zero, so month 2 is March and has to appear
    // as 03 in the name.
    t.tm_year = 2025 - 1900;
    t.tm_mon = 2;
    t.tm_mday = 14;
    t.tm_hour = 9;
    t.tm_min = 30;
    t.tm_sec = 5;
    EXPECT_EQ(screenshot_file_name(t), "screenshot_20250314_093005.png");
}

class CropTest : public page_test::PageFixture {
protected:
    CropTest() {
        // A rerun with the same seed gives the same folder name, so leftovers are deleted before
        // the folder is created again.
        dir_ = fs::temp_directory_path() /
               ("zerivo_crop_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        env_.app_dir = dir_;
        model_.add_image_group();
        model_.add_image_group();
        // Counts before it may fail, so refused captures are counted as well. The matrix takes
        // rows first: Region{10, 20, 50, 40} gives 20 rows and 40 columns.
        env_.capture_region = [this](const Region& r) -> std::optional<cv::Mat> {
            ++captures_;
            if (fail_capture_) {
                return std::nullopt;
            }
            // RGB: pure red
            return cv::Mat(r.y2 - r.y1, r.x2 - r.x1, CV_8UC3, cv::Scalar(255, 0, 0));
        };
        // The previews below are expected within 140x70, four pixels less than this in both
        // directions.
        container_.resize(144, 74);
    }
    ~CropTest() override { fs::remove_all(dir_); }

    fs::path dir_;
    int captures_ = 0;
    int settled_ = 0;
    bool fail_capture_ = false;
    QFrame container_;
    // Declared after its parent container_ and therefore destroyed first; in the other order the
    // container would try to delete a child that is a plain member.
    QLabel preview_{&container_};
};

TEST_F(CropTest, CutIsSavedAsTemplateOfTheGroup) {
    const auto g = model_.image_groups.at(1);
    // The capture waits until the closed overlay has left the screen.
    env_.settle = [this] {
        // Both counters still agree when settle runs, 0 and 0 on the first cut; a capture taken
        // too early would make it 1 against 0.
        EXPECT_EQ(captures_, settled_);
        ++settled_;
    };
    // A writable program folder keeps the cut beside the program.
    env_.data_dir = dir_ / "data";
    const auto got = save_cropped_template(env_, Region{10, 20, 50, 40}, model_.image_groups, 1,
                                           "检测组", env_.log, {&preview_, &container_});
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(settled_, 1);
    const fs::path path = got->path;
    EXPECT_EQ(path.parent_path(), fs::absolute(dir_ / "image"));
    EXPECT_FALSE(fs::exists(dir_ / "data"));
    EXPECT_EQ(path.filename().string().rfind("screenshot_", 0), 0u);
    EXPECT_TRUE(fs::exists(path));
    // Stored in BGR order as decoded from the file: red is (0, 0, 255).
    const cv::Mat t = g->template_image.get();
    ASSERT_EQ(t.size(), cv::Size(40, 20));
    EXPECT_EQ(t.at<cv::Vec3b>(0, 0), cv::Vec3b(0, 0, 255));
    EXPECT_EQ(g->reference_image.get(), got->path);
    EXPECT_EQ(g->image_path_var->get(), path.filename().string());
    EXPECT_EQ(preview_.pixmap().size(), QSize(140, 70));
    EXPECT_EQ(log_.back(), "检测组2截图已保存: " + got->path);
    EXPECT_EQ(boxes_.back(), "成功/截图已保存到:\n" + got->path);
    // Several variables of the group change in one cut, yet a single save is requested.
    EXPECT_EQ(deferred_saves_, 1);
    EXPECT_TRUE(model_.image_groups.at(0)->template_image.get().empty());

    // A second cut within the same second replaces the file.
    const auto again = save_cropped_template(env_, Region{0, 0, 10, 10}, model_.image_groups, 1);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->path, got->path);
    // The size read from disk tells the new 10x10 cut from the first one of 40x20.
    EXPECT_EQ(cv::imread(again->path).size(), cv::Size(10, 10));
}

#ifndef _WIN32
// An installed program's folder cannot be written: the cut goes to the user's data folder.
// Root writes into read-only folders, so as root the files are reached as an ordinary user
// (the file-system identity of this thread only, given back at the end).
TEST_F(CropTest, ReadOnlyProgramFolderSendsTheCutToTheDataFolder) {
    const fs::path program = dir_ / "program";
    const fs::path data = dir_ / "data";
    fs::create_directories(program);
    fs::create_directories(data);
    // Execute permission for others lets the substituted user pass through dir_ to the two folders
    // below it.
    fs::permissions(dir_, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    fs::permissions(program, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_exec |
                                 fs::perms::others_exec);
    fs::permissions(data, fs::perms::all);
    env_.app_dir = program;
    env_.data_dir = data;

    std::optional<TemplateChoice> got;
    {
        // The destructor gives the identity back on leaving the block. On Linux a file-system user
        // other than 0 loses root's right to override permission bits, which is what makes the
        // read-only folder count.
        struct OrdinaryUser {
            bool root = ::geteuid() == 0;
            OrdinaryUser() {
#ifdef __linux__
                if (root) {
                    ::setfsgid(65534);
                    ::setfsuid(65534);
                }
#endif
            }
            ~OrdinaryUser() {
#ifdef __linux__
                if (root) {
                    ::setfsuid(0);
                    ::setfsgid(0);
                }
#endif
            }
        } user;
#ifndef __linux__
        if (user.root) {
            GTEST_SKIP() << "needs an ordinary user";
        }
#endif
        got = save_cropped_template(env_, Region{0, 0, 8, 6}, model_.image_groups, 0, "检测组",
                                    env_.log, {&preview_, &container_});
    }
    // Only the owner or root may change the mode, so this waits until the block has given the
    // identity back; the fixture can then delete the tree.
    fs::permissions(program, fs::perms::owner_all);

    ASSERT_TRUE(got.has_value()) << (boxes_.empty() ? "" : boxes_.back());
    EXPECT_EQ(fs::path(got->path).parent_path(), data / "image");
    EXPECT_EQ(cv::imread(got->path).size(), cv::Size(8, 6));
    EXPECT_EQ(model_.image_groups.at(0)->reference_image.get(), got->path);
    EXPECT_EQ(boxes_.back(), "成功/截图已保存到:\n" + got->path);
    EXPECT_FALSE(fs::exists(program / "image"));
}
#endif

TEST_F(CropTest, FailuresKeepThePreviousTemplate) {
    const auto g = model_.image_groups.at(0);
    fail_capture_ = true;
    EXPECT_FALSE(save_cropped_template(env_, Region{0, 0, 10, 10}, model_.image_groups, 0));
    EXPECT_EQ(boxes_.back(), "错误/无法获取截图区域");
    EXPECT_EQ(g->image_path_var->get(), NO_IMAGE_TEXT);
    // No index or one past the list: nothing happens at all.
    EXPECT_FALSE(
        save_cropped_template(env_, Region{0, 0, 10, 10}, model_.image_groups, std::nullopt));
    EXPECT_FALSE(save_cropped_template(env_, Region{0, 0, 10, 10}, model_.image_groups, 2));
    // Only the failed capture was counted; the two calls without a valid index stop before asking
    // for one.
    EXPECT_EQ(captures_, 1);
}

TEST_F(CropTest, ChosenFileBecomesTheTemplateUnlessItIsNoImage) {
    const auto g = model_.image_groups.at(0);
    const fs::path text = dir_ / "notes.txt";
    std::ofstream(text) << "not an image";
    env_.open_file = [&](const std::string& title, const std::string&) {
        // Goes into the same list as the message boxes, so the error being last shows that it came
        // after the dialog.
        boxes_.push_back("dialog " + title);
        return text.string();
    };
    EXPECT_FALSE(select_template_image(env_, model_.image_groups, 0, "检测组", env_.log));
    EXPECT_EQ(boxes_.back(), "错误/无法读取图像文件: " + text.string());
    EXPECT_TRUE(g->template_image.get().empty());
    EXPECT_EQ(g->reference_image.get(), std::nullopt);

    // The dialog gives UTF-8 (a narrow literal or string() would be read in another
    // encoding on Windows).
    const fs::path png = dir_ / platform::path_from_utf8("模板.png");
    // 20 rows by 40 columns, reported below as 40x20 because the log puts the width first.
    cv::imwrite(platform::path_to_utf8(png), cv::Mat(20, 40, CV_8UC3, cv::Scalar(1, 2, 3)));
    env_.open_file = [&](const std::string&, const std::string&) {
        return platform::path_to_utf8(png);
    };
    const auto got = select_template_image(env_, model_.image_groups, 0, "检测组", env_.log);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(g->image_path_var->get(), "模板.png");
    EXPECT_EQ(g->template_image.get().size(), cv::Size(40, 20));
    // The whole log is compared, so the refused notes.txt must have left no line in it.
    EXPECT_EQ(log_, (std::vector<std::string>{"检测组1已加载模板: " + png.string(),
                                              "检测组1模板尺寸: 40x20"}));

    // Cancelling the dialog changes nothing.
    env_.open_file = [](const std::string&, const std::string&) { return std::string(); };
    EXPECT_FALSE(select_template_image(env_, model_.image_groups, 0));
    EXPECT_EQ(g->reference_image.get(), png.string());
}

TEST_F(CropTest, PreviewRefusesMissingFilesAndKeepsTheLabel) {
    preview_.setText(QStringLiteral("无预览"));
    // A missing file is refused with or without a label, and the placeholder text has to survive
    // the attempt.
    EXPECT_FALSE(update_image_preview(&preview_, nullptr, (dir_ / "missing.png").string()));
    EXPECT_FALSE(update_image_preview(nullptr, nullptr, (dir_ / "missing.png").string()));
    EXPECT_EQ(preview_.text(), QStringLiteral("无预览"));
    const fs::path png = dir_ / "wide.png";
    cv::imwrite(png.string(), cv::Mat(100, 1000, CV_8UC3, cv::Scalar(9, 9, 9)));
    EXPECT_TRUE(update_image_preview(&preview_, &container_, png.string()));
    EXPECT_EQ(preview_.pixmap().size(), QSize(140, 14));
    EXPECT_TRUE(preview_.text().isEmpty());
}

}  // namespace
