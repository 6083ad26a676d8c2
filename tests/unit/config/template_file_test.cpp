#include "config/template_file.h"

#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>
#include <cstdlib>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "config_env.h"

using namespace zerivo;
using namespace zerivo::test;

namespace {

std::string encoded(const char* ext, int width, int height) {
    std::vector<uchar> bytes;
    EXPECT_TRUE(cv::imencode(ext, cv::Mat(height, width, CV_8UC3, cv::Scalar(1, 2, 3)), bytes));
    return std::string(bytes.begin(), bytes.end());
}

// A BMP information header declaring the sides as given (a negative height: rows top-down).
std::string bmp_header(std::int32_t width, std::int32_t height) {
    std::string b = "BM" + std::string(12, '\0');
    for (const std::int32_t v : {40, width, height}) {
        for (int shift = 0; shift < 32; shift += 8) {
            b.push_back(static_cast<char>((static_cast<std::uint32_t>(v) >> shift) & 0xFF));
        }
    }
    return b;
}

}  // namespace

TEST(TemplateFile, HeaderSizes) {
    struct Case {
        const char* name;
        std::string bytes;
        int width;  // 0: no size expected
        int height;
    };
    const std::string jpeg = encoded(".jpg", 7, 5);
    const std::vector<Case> cases = {
        {"png written by the encoder", encoded(".png", 7, 5), 7, 5},
        {"jpeg, frame after its application segment", jpeg, 7, 5},
        {"jpeg with fill bytes before a marker", jpeg.substr(0, 2) + "\xFF\xFF" + jpeg.substr(2), 7,
         5},
        {"bmp written by the encoder", encoded(".bmp", 7, 5), 7, 5},
        {"bmp stored top-down", bmp_header(20000, -20000), 20000, 20000},
        {"forged png header", png_header(20000, 30000), 20000, 30000},
        {"png cut inside its header", png_header(20000, 20000).substr(0, 20), 0, 0},
        {"jpeg cut before its frame", jpeg.substr(0, 10), 0, 0},
        {"another format", "GIF89a\x10\x00\x10\x00", 0, 0},
        {"text", "not an image", 0, 0},
        {"nothing", "", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto size = image_header_size(c.bytes);
        if (c.width == 0) {
            EXPECT_FALSE(size.has_value());
            continue;
        }
        ASSERT_TRUE(size.has_value());
        EXPECT_EQ(size->width, c.width);
        EXPECT_EQ(size->height, c.height);
    }
}

TEST(TemplateFile, ReadsColourAndRefusesOversizeBeforeDecoding) {
    const fs::path dir = make_temp_dir();
    const fs::path grey = dir / "灰.png";
    write_text(grey, [] {
        std::vector<uchar> b;
        cv::imencode(".png", cv::Mat(3, 4, CV_8UC1, cv::Scalar(99)), b);
        return std::string(b.begin(), b.end());
    }());
    const TemplateFile ok = read_template_file(grey);
    EXPECT_FALSE(ok.too_large.has_value());
    ASSERT_EQ(ok.image.type(), CV_8UC3);
    EXPECT_EQ(ok.image.size(), cv::Size(4, 3));

    struct Case {
        const char* name;
        std::uint32_t width;
        std::uint32_t height;
    };
    for (const Case& c :
         {Case{"both sides", 20000, 20000}, Case{"one side past the limit", 8193, 1},
          Case{"the other side", 1, 8193}}) {
        SCOPED_TRACE(c.name);
        const fs::path huge = dir / "huge.png";
        write_text(huge, png_header(c.width, c.height));
        const TemplateFile refused = read_template_file(huge);
        EXPECT_TRUE(refused.image.empty());
        ASSERT_TRUE(refused.too_large.has_value());
        EXPECT_EQ(refused.too_large->width, static_cast<int>(c.width));
    }

    // At the limit the header passes; this one holds no pixels, so nothing decodes.
    write_text(dir / "edge.png", png_header(8192, 8192));
    const TemplateFile edge = read_template_file(dir / "edge.png");
    EXPECT_FALSE(edge.too_large.has_value());
    EXPECT_TRUE(edge.image.empty());
    EXPECT_TRUE(read_template_file(dir / "missing.png").image.empty());
    fs::remove_all(dir);
}

// Only formats whose declared size is checked before decoding are decoded: other decoders would
// take any size from a forged header (the fuzzer's 128 bytes give 3663x10242 pixels, 300 MB).
TEST(TemplateFile, FormatsWithoutACheckedHeaderAreNotDecoded) {
    struct Case {
        const char* name;
        std::string bytes;
    };
    const std::vector<Case> cases = {
        {"portable grey map wider than the limit",
         "P5\n9000 1\n255\n" + std::string(9000, '\0')},
        {"a small portable grey map", "P5\n2 2\n255\n" + std::string(4, '\x7f')},
        {"the fuzzer's forged header", std::string("/NN\0\n", 5) + std::string(123, '\xc8')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TemplateFile file = decode_template(c.bytes);
        EXPECT_TRUE(file.image.empty());
        EXPECT_FALSE(file.too_large.has_value());
    }
    for (const char* ext : {".png", ".jpg", ".bmp"}) {
        SCOPED_TRACE(ext);
        EXPECT_EQ(decode_template(encoded(ext, 7, 5)).image.size(), cv::Size(7, 5));
    }
}

TEST(TemplateFile, FileLargerThanAnyTemplateIsNotRead) {
    const fs::path dir = make_temp_dir();
    // A small valid picture followed by zeros up to one byte past the bound (a sparse file):
    // the decoder would stop at the picture's end, so only the size check refuses it.
    const fs::path padded = dir / "padded.png";
    write_text(padded, encoded(".png", 4, 3));
    ASSERT_FALSE(read_template_file(padded).image.empty());
    fs::resize_file(padded, MAX_TEMPLATE_FILE_BYTES + 1);
    const TemplateFile refused = read_template_file(padded);
    EXPECT_TRUE(refused.image.empty());
    EXPECT_FALSE(refused.too_large.has_value());
    fs::remove_all(dir);
}

#ifndef _WIN32
// A device or a pipe never ends (or never starts): it is refused without being read. Each read
// runs in a child process with five seconds to finish.
TEST(TemplateFileDeathTest, DevicesAndPipesAreRefusedAtOnce) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const fs::path dir = make_temp_dir();
    const fs::path pipe = dir / "pipe.png";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    for (const fs::path& p : {fs::path("/dev/zero"), fs::path("/dev/urandom"), pipe}) {
        SCOPED_TRACE(p.string());
        EXPECT_EXIT(
            {
                alarm(5);
                std::_Exit(read_template_file(p).image.empty() ? 0 : 1);
            },
            testing::ExitedWithCode(0), "");
    }
    fs::remove_all(dir);
}
#endif
