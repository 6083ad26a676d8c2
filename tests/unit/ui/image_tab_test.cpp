/*
 * Drives the image tab against a real settings model, with the outside world replaced by recording
 * callbacks. Messages, questions, file dialogs, captures and save requests end up in fixture
 * members, and a test reads them together with the model and the cards to see that the three
 * agree. Groups are added and deleted both through the tab and directly in the model. Small
 * helpers write PNG files that announce a size without holding the pixels, so the size limit can
 * be tested cheaply.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>
#include <fstream>
#include <string>
#include <vector>

#include "config/settings_model.h"
#include "core/clock.h"
#include "core/dispatcher.h"
#include "ui/pages/image/image_tab.h"
#include "ui/shell/theme.h"
#include "ui/shell/widgets.h"

namespace {

using zerivo::Region;
using zerivo::ui::ImageTab;

// Serves message boxes as well as file dialogs, where text holds the filter; the defaulted
// comparison lets whole lists be checked at once.
struct Box {
    std::string title;
    std::string text;
    bool operator==(const Box&) const = default;
};

quint32 crc32(const QByteArray& data) {
    quint32 crc = 0xFFFFFFFFU;
    for (const char byte : data) {
        // The unsigned cast avoids sign extension: where char is signed, a byte such as 0x9C would
        // otherwise disturb the upper 24 bits too.
        crc ^= static_cast<quint8>(byte);
        for (int k = 0; k < 8; ++k) {
            // 0 - 1 wraps to all ones and 0 - 0 stays zero, so the constant is mixed in only when
            // the bit shifted out was set.
            crc = (crc >> 1) ^ (0xEDB88320U & (0U - (crc & 1U)));
        }
    }
    return ~crc;
}

// Builds length, type, data and checksum. The length covers the data alone while the checksum
// covers type and data, as the PNG format demands; an empty IEND thus takes 4 + 4 + 0 + 4 = 12
// bytes. type must point to at least four characters.
QByteArray png_chunk(const char* type, const QByteArray& data) {
    char word[4];
    QByteArray chunk;
    qToBigEndian(quint32(data.size()), word);
    chunk.append(word, 4);
    const QByteArray body = QByteArray(type, 4) + data;
    chunk.append(body);
    qToBigEndian(crc32(body), word);
    chunk.append(word, 4);
    return chunk;
}

// A PNG whose header announces width x height but whose data is a few bytes: enough for a reader
// to learn the size, far too little to decode.
void write_png_header(const QString& path, quint32 width, quint32 height) {
    char size[8];
    qToBigEndian(width, size);
    qToBigEndian(height, size + 4);
    QByteArray ihdr(size, 8);
    // The explicit count is needed because the bytes contain zeros, where a plain C string would
    // end; 8 + 5 gives the 13 bytes of an IHDR.
    ihdr.append("\x08\x02\x00\x00\x00", 5);  // 8-bit RGB
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    png.append(png_chunk("IHDR", ihdr));
    png.append(png_chunk("IDAT", QByteArray("\x78\x9c\x03\x00", 4)));
    png.append(png_chunk("IEND", QByteArray()));
    QFile f(path);
    // A failure here leaves only this helper, which has to return void for ASSERT to compile; the
    // calling test goes on.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(png);
}

class ImageTabTest : public ::testing::Test {
protected:
    // Members are built in declaration order, so clock, dispatcher and model must stay in that
    // sequence, each being passed to the next. tab is declared last and is destroyed before the
    // objects it was built on.
    ImageTabTest() : clock(true), dispatcher(clock), model(dispatcher) {}

    // The callbacks read answer_yes and chosen when they are called, not when they are set, so a
    // test may change both after the tab exists.
    void SetUp() override {
        env.model = &model;
        env.dispatcher = &dispatcher;
        env.log = [this](const std::string& line) { log.push_back(line); };
        env.message = [this](const std::string& t, const std::string& m) {
            boxes.push_back({t, m});
        };
        env.ask = [this](const std::string& t, const std::string& m) {
            boxes.push_back({t, m});
            return answer_yes;
        };
        env.defer_save = [this] { ++saves; };
        env.capture_region = [this](const Region& r) -> std::optional<cv::Mat> {
            captured.push_back(r);
            return cv::Mat(r.y2 - r.y1, r.x2 - r.x1, CV_8UC3, cv::Scalar(255, 0, 0));
        };
        env.app_dir = dir.path().toStdString();
        env.clock = &clock;
        env.open_file = [this](const std::string& t, const std::string& f) {
            dialogs.push_back({t, f});
            return chosen;
        };
        model.create_default_groups();
        tab = std::make_unique<ImageTab>(env);
        tab->resize(900, 400);
        tab->show();
    }

    // i counts cards from zero, whereas the title shown counts from one.
    std::string title(std::size_t i) const {
        return tab->image_card(i)->card.title->text().toStdString();
    }

    QTemporaryDir dir;
    zerivo::VirtualClock clock;
    zerivo::ManualDispatcher dispatcher;
    zerivo::SettingsModel model;
    zerivo::ui::PageEnv env;
    std::vector<std::string> log;
    std::vector<Box> boxes;
    std::vector<Region> captured;
    bool answer_yes = true;
    int saves = 0;
    std::string chosen;  // what the file dialog gives back
    std::vector<Box> dialogs;
    std::unique_ptr<ImageTab> tab;
};

TEST_F(ImageTabTest, StartsWithTwoCardsWithTheNewGroupValues) {
    ASSERT_EQ(tab->cards().size(), 2U);
    EXPECT_EQ(title(0), "检测组 1");
    EXPECT_EQ(title(1), "检测组 2");
    const auto g = model.image_groups.at(1);
    EXPECT_EQ(g->threshold->get(), "5");
    EXPECT_EQ(g->key->get(), "equal");
    EXPECT_EQ(tab->image_card(1)->region_field->text(), QStringLiteral("未选择区域"));
    EXPECT_EQ(tab->image_card(1)->image_field->text(), QStringLiteral("未选择图像"));
    EXPECT_EQ(tab->image_card(1)->image_preview->text(), QStringLiteral("预览"));
}

TEST_F(ImageTabTest, AddsUpToFifteenAndRefusesTheSixteenth) {
    while (model.image_groups.size() < 15) {
        // ASSERT rather than EXPECT: a refused addition below 15 would leave the size as it is and
        // the loop would never end.
        ASSERT_TRUE(tab->add_image_group());
    }
    EXPECT_EQ(title(14), "检测组 15");
    EXPECT_TRUE(boxes.empty());
    EXPECT_FALSE(tab->add_image_group());
    EXPECT_EQ(boxes, (std::vector<Box>{{"警告", "最多只能创建15个组！"}}));
    EXPECT_EQ(model.image_groups.size(), 15U);
    EXPECT_EQ(tab->cards().size(), 15U);
}

TEST_F(ImageTabTest, DeletingRenumbersAndButtonsFollowTheirRecord) {
    tab->add_image_group();  // three groups
    const auto second = model.image_groups.at(1);
    answer_yes = false;
    EXPECT_FALSE(tab->delete_image_group(0));
    EXPECT_EQ(boxes.back(), (Box{"确认删除", "确定要删除该检测组吗？"}));
    EXPECT_EQ(model.image_groups.size(), 3U);

    answer_yes = true;
    ASSERT_TRUE(tab->delete_image_group(0));
    ASSERT_EQ(model.image_groups.size(), 2U);
    // The remaining record itself has moved up to index 0, and the titles are numbered from the
    // new positions.
    EXPECT_EQ(model.image_groups.at(0), second);
    EXPECT_EQ(title(0), "检测组 1");
    EXPECT_EQ(title(1), "检测组 2");
    QApplication::processEvents();
    EXPECT_EQ(tab->cards().size(), 2U);

    // The former second card's crop button now acts on group 1.
    QTest::mouseClick(tab->image_card(0)->crop_button, Qt::LeftButton);
    // A button that had kept the index of its creation would report 1 here.
    EXPECT_EQ(tab->crop_group_index(), 0U);
    EXPECT_EQ(log.back(), "[图像截图] 请在屏幕上选择要截取的区域...");
}

TEST_F(ImageTabTest, RegionOfAGroupIsShownWithADash) {
    tab->store_region(1, {10, 20, 300, 400});
    const auto g = model.image_groups.at(1);
    EXPECT_EQ(g->region.get(), (Region{10, 20, 300, 400}));
    EXPECT_EQ(tab->image_card(1)->region_field->text(), QStringLiteral("10,20 - 300,400"));
    EXPECT_EQ(log.back(), "已为检测组2选择区域: (10, 20, 300, 400)");
    log.clear();
    // Index 7 lies beyond the two groups, so the call has to return without writing a log line.
    tab->store_region(7, {1, 1, 50, 50});  // no such group
    EXPECT_TRUE(log.empty());
}

TEST_F(ImageTabTest, TemplateLoadsWithPreview) {
    const QString path = dir.filePath("模板.png");
    QImage image(40, 20, QImage::Format_RGB888);
    image.fill(QColor(10, 20, 30));
    ASSERT_TRUE(image.save(path));

    chosen = path.toStdString();
    ASSERT_TRUE(tab->select_reference_image(1).has_value());
    EXPECT_EQ(dialogs,
              (std::vector<Box>{
                  {"选择模板图像", "图像文件 (*.png *.jpg *.jpeg *.bmp *.gif);;所有文件 (*)"}}));
    EXPECT_EQ(log,
              (std::vector<std::string>{"检测组2已加载模板: " + chosen, "检测组2模板尺寸: 40x20"}));
    const auto g = model.image_groups.at(1);
    const cv::Mat t = g->template_image.get();
    ASSERT_EQ(t.type(), CV_8UC3);
    EXPECT_EQ(t.cols, 40);
    EXPECT_EQ(t.rows, 20);
    // The image was filled with RGB (10, 20, 30) and PNG is lossless, so the reversed channel
    // order can be compared exactly.
    EXPECT_EQ(t.at<cv::Vec3b>(0, 0), cv::Vec3b(30, 20, 10));  // BGR
    EXPECT_EQ(g->reference_image.get(), path.toStdString());
    EXPECT_EQ(tab->image_card(1)->image_field->text(), QStringLiteral("模板.png"));
    const QLabel* preview = tab->image_card(1)->image_preview;
    EXPECT_FALSE(preview->pixmap().isNull());
    EXPECT_TRUE(preview->text().isEmpty());
    EXPECT_GT(saves, 0);
    EXPECT_TRUE(boxes.empty());
}

TEST_F(ImageTabTest, NonImageAndHugeImageAreRefusedAndChangeNothing) {
    const QString text = dir.filePath("notes.txt");
    {
        // Leaving the block closes the file, so its text is on disk before the tab tries to read
        // it.
        QFile f(text);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not an image");
    }
    const QString huge = dir.filePath("huge.png");
    // Decoded as RGB this would take 20000 * 20000 * 3 = 1.2 billion bytes; the refusal has to
    // come from the announced size.
    write_png_header(huge, 20000, 20000);

    chosen = text.toStdString();
    EXPECT_FALSE(tab->select_reference_image(0).has_value());
    EXPECT_EQ(boxes, (std::vector<Box>{{"错误", "无法读取图像文件: " + text.toStdString()}}));

    boxes.clear();
    chosen = huge.toStdString();
    EXPECT_FALSE(tab->select_reference_image(0).has_value());
    ASSERT_EQ(boxes.size(), 1U);
    EXPECT_EQ(boxes[0].title, "错误");
    EXPECT_NE(boxes[0].text.find("20000x20000"), std::string::npos) << boxes[0].text;
    EXPECT_NE(boxes[0].text.find("8192"), std::string::npos) << boxes[0].text;

    const auto g = model.image_groups.at(0);
    EXPECT_TRUE(g->template_image.get().empty());
    EXPECT_FALSE(g->reference_image.get().has_value());
    EXPECT_EQ(g->image_path_var->get(), "未选择图像");
    EXPECT_EQ(tab->image_card(0)->image_preview->text(), QStringLiteral("预览"));
}

TEST(TemplateFileProblem, AcceptsUpToTheLimitFromTheHeaderAlone) {
    QTemporaryDir dir;
    const QString edge = dir.filePath("edge.png");
    write_png_header(edge, 8192, 8192);
    EXPECT_EQ(zerivo::ui::template_file_problem(edge.toStdString()), std::nullopt);
    const QString wide = dir.filePath("wide.png");
    // One pixel over on a single side is enough, though 8193 x 10 is a far smaller area than the
    // accepted 8192 x 8192.
    write_png_header(wide, 8193, 10);
    EXPECT_TRUE(zerivo::ui::template_file_problem(wide.toStdString()).has_value());
    EXPECT_TRUE(
        zerivo::ui::template_file_problem(dir.filePath("missing.png").toStdString()).has_value());
}

TEST_F(ImageTabTest, CropOnlyForAnExistingGroupAndDroppedWhenItIsGone) {
    tab->start_crop(2);  // two groups: nothing happens
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(tab->crop_group_index(), std::nullopt);

    tab->start_crop(1);
    EXPECT_EQ(tab->crop_group_index(), 1U);
    ASSERT_TRUE(tab->delete_image_group(1, false));
    // The group chosen for the crop is gone, so the late region is dropped before a capture is
    // made and the pending index is cleared.
    tab->save_cropped_image({0, 0, 20, 20});
    EXPECT_TRUE(captured.empty());
    EXPECT_EQ(tab->crop_group_index(), std::nullopt);
}

TEST_F(ImageTabTest, CropBecomesTheTemplate) {
    tab->start_crop(0);
    // Width is 140 - 100 = 40 and height 120 - 100 = 20. The cut also uses up the pending index,
    // so a later region would need a new start_crop.
    tab->save_cropped_image({100, 100, 140, 120});
    EXPECT_EQ(captured, (std::vector<Region>{{100, 100, 140, 120}}));
    EXPECT_EQ(tab->crop_group_index(), std::nullopt);
    const auto g = model.image_groups.at(0);
    const cv::Mat t = g->template_image.get();
    EXPECT_EQ(t.cols, 40);
    EXPECT_EQ(t.rows, 20);
    ASSERT_TRUE(g->reference_image.get().has_value());
    EXPECT_EQ(std::filesystem::path(*g->reference_image.get()).parent_path().filename(), "image");
    EXPECT_EQ(log.back(), "检测组1截图已保存: " + *g->reference_image.get());
    EXPECT_FALSE(tab->image_card(0)->image_preview->pixmap().isNull());
}

TEST_F(ImageTabTest, CardsFollowTheListWhenTheConfigurationIsLoaded) {
    model.image_groups.clear();
    EXPECT_EQ(tab->cards().size(), 0U);
    // The groups are added through the model, not the tab, and the cards appear without the manual
    // dispatcher being run.
    for (int i = 0; i < 3; ++i) {
        model.add_image_group();
    }
    ASSERT_EQ(tab->cards().size(), 3U);
    EXPECT_EQ(title(2), "检测组 3");
    model.image_groups.at(2)->enabled->set(true);
    EXPECT_EQ(tab->image_card(2)->card.frame->fill(), zerivo::ui::Theme::color("info_light"));
}

}  // namespace
