#pragma once
// The HUD lines the busy-screen benchmarks draw, with new numbers and words from each generator:
// "gold 60/3118", "HP 412/980", a changing word with a number, "MP 40/380  XP 5120"; never a
// text group's keyword. Light grey on whatever is behind, 0.7 of OpenCV's simplex font.

#include <array>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <string>

namespace zerivo::busy {

inline std::array<std::string, 4> hud_lines(cv::RNG& rng) {
    static const char* const kWords[] = {"north gate", "forest camp",  "ally joined",
                                         "enemy near", "quest: herbs", "storm ahead",
                                         "shop open",  "zone clear"};
    const auto pair = [&](const char* name, int most) {
        const int whole = rng.uniform(most / 4, most);
        return std::string(name) + " " + std::to_string(rng.uniform(0, whole + 1)) + "/" +
               std::to_string(whole);
    };
    return {pair("gold", 9999), pair("HP", 999),
            std::string(kWords[rng.uniform(0, 8)]) + " " + std::to_string(rng.uniform(1, 60)),
            pair("MP", 400) + "  XP " + std::to_string(rng.uniform(0, 99999))};
}

// Line `n` of a HUD whose first line's baseline starts at `first` (lines 34 px apart).
inline void draw_hud_line(cv::Mat& bgr, const std::string& line, cv::Point first, int n) {
    cv::putText(bgr, line, {first.x, first.y + n * 34}, cv::FONT_HERSHEY_SIMPLEX, 0.7,
                cv::Scalar(230, 230, 230), 2, cv::LINE_AA);
}

}  // namespace zerivo::busy
