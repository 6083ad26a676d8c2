// The command-line engine's output as the library gives it, whatever the engine program's line
// ends (Windows builds write CR LF) and page end (a form feed in some versions).

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "recognition/ocr_engine.h"
#include "recognition_test_support.h"

namespace zerivo {
namespace {

TEST(ExecutableOcrEngine, LineEndsAndPageEndAreTheLibrarys) {
    test::TempDir dir;
    const struct {
        const char* printed;  // printf format of the stand-in engine
        const char* text;
    } cases[] = {
        {"open the doors\\r\\nnow\\r\\n", "open the doors\nnow\n"},
        {"open the doors\\nnow\\n\\f", "open the doors\nnow\n"},
        {"one line\\r\\n\\f", "one line\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.printed);
        const auto exe = dir.path() / "tesseract";
        std::filesystem::remove(exe);
        std::ofstream(exe) << "#!/bin/sh\nprintf '" << c.printed << "'\n";
        std::filesystem::permissions(exe, std::filesystem::perms::owner_all);
        auto config = std::make_shared<TesseractEngineConfig>();
        config->set(exe.string(), dir.path().string());
        ExecutableOcrEngine engine(config);
        std::string error;
        const auto text = engine.read_text(cv::Mat(20, 40, CV_8UC3, cv::Scalar(255, 255, 255)),
                                           "eng", OcrOptions{}, &error);
        ASSERT_TRUE(text) << error;
        EXPECT_EQ(*text, c.text);
    }
}

}  // namespace
}  // namespace zerivo
