#include "recognition/template_search.h"

#include <algorithm>
#include <optional>
#include <vector>

#include <opencv2/imgproc.hpp>

namespace zerivo::template_search {

namespace {

// Each pyramid level halves both sides. The reduced template keeps at least this many pixels
// a side: smaller ones score too loosely to point at the right place.
constexpr int kMinReducedSide = 16;
constexpr int kMaxLevels = 2;
// Below this summed channel variance a template is nearly flat and its scores are mostly
// rounding noise (a uniform one scores 1 everywhere): only the full search is certain there.
constexpr double kMinTemplateVariance = 4.0;
// A template whose detail lies mostly in its finest pixels loses it when reduced.
constexpr double kMinKeptVariance = 0.15;
// A best place scoring below this is not a clear find: the best of a scene without the
// template is anywhere, and the reduced scores do not show where.
constexpr double kMinTrustedScore = 0.7;
// How far below the best a reduced score may lie and still be looked at in full.
constexpr double kReducedMargin = 0.3;
// Two places this close in score are a tie within the noise of the correlation: the full
// search alone decides which comes first.
constexpr double kTieMargin = 1e-4;
// The share of all placements the refinement may score at full size.
constexpr double kMaxRefinedShare = 0.25;
constexpr int kMaxRegions = 64;
constexpr int kMaxGrowSteps = 4;

double summed_variance(const cv::Mat& m) {
    cv::Scalar mean;
    cv::Scalar sdv;
    cv::meanStdDev(m, mean, sdv);
    return sdv[0] * sdv[0] + sdv[1] * sdv[1] + sdv[2] * sdv[2];
}

bool before(const Placement& a, const Placement& b) {
    if (a.score != b.score) {
        return a.score > b.score;
    }
    return a.top_left.y != b.top_left.y ? a.top_left.y < b.top_left.y : a.top_left.x < b.top_left.x;
}

// The full-size scores of one rectangle of placements.
struct Window {
    cv::Rect placements;
    cv::Mat scores;
    Placement best;
};

class Refiner {
public:
    Refiner(const cv::Mat& image, const cv::Mat& templ, int pad)
        : image_(image),
          templ_(templ),
          pad_(pad),
          last_(image.cols - templ.cols, image.rows - templ.rows) {}

    // Scores the rectangle of placements at full size; when the best lies on an edge that
    // could move further, the rectangle grows that way so that the peak is inside it.
    bool refine(cv::Rect placements) {
        for (int step = 0; step < kMaxGrowSteps; ++step) {
            const int x0 = std::max(0, placements.x);
            const int y0 = std::max(0, placements.y);
            const int x1 = std::min(last_.x, placements.x + placements.width - 1);
            const int y1 = std::min(last_.y, placements.y + placements.height - 1);
            placements = cv::Rect(x0, y0, x1 - x0 + 1, y1 - y0 + 1);
            const cv::Rect area(x0, y0, placements.width + templ_.cols - 1,
                                placements.height + templ_.rows - 1);
            cv::Mat scores;
            cv::matchTemplate(image_(area), templ_, scores, cv::TM_CCOEFF_NORMED);
            double value = 0.0;
            cv::Point at;
            cv::minMaxLoc(scores, nullptr, &value, nullptr, &at);
            const bool left = at.x == 0 && x0 > 0;
            const bool right = at.x == placements.width - 1 && x1 < last_.x;
            const bool top = at.y == 0 && y0 > 0;
            const bool bottom = at.y == placements.height - 1 && y1 < last_.y;
            if (!left && !right && !top && !bottom) {
                windows_.push_back({placements, scores, {at + placements.tl(), value}});
                return true;
            }
            placements.x -= left ? pad_ : 0;
            placements.y -= top ? pad_ : 0;
            placements.width += (left ? pad_ : 0) + (right ? pad_ : 0);
            placements.height += (top ? pad_ : 0) + (bottom ? pad_ : 0);
        }
        return false;
    }

    const std::vector<Window>& windows() const { return windows_; }

private:
    const cv::Mat& image_;
    const cv::Mat& templ_;
    const int pad_;
    const cv::Point last_;  // the last placement's top-left corner
    std::vector<Window> windows_;
};

// The best of the refined places, or nothing when another place comes within the tie margin.
std::optional<Placement> clear_best(const std::vector<Window>& windows) {
    Placement best{{0, 0}, -2.0};
    for (const auto& w : windows) {
        if (before(w.best, best)) {
            best = w.best;
        }
    }
    for (const auto& w : windows) {
        cv::Mat others = w.scores.clone();
        if (w.placements.contains(best.top_left)) {
            others.at<float>(best.top_left - w.placements.tl()) = -2.0F;
        }
        double runner_up = 0.0;
        cv::minMaxLoc(others, nullptr, &runner_up);
        if (runner_up >= best.score - kTieMargin) {
            return std::nullopt;
        }
    }
    return best;
}

// The reduced images' scores, when the template can be reduced far enough to save work and
// keeps its detail when reduced.
struct Reduction {
    int scale = 1;  // full places per reduced place, each way
    cv::Mat scores;
    double best = 0.0;
    cv::Point best_at;
    // One reduced place stands for about `scale` full places each way; the pad also covers a
    // peak that the reduction moved by a place.
    int pad() const { return 2 * scale + 1; }
    cv::Rect around(const cv::Rect& r) const {
        return {r.x * scale - pad(), r.y * scale - pad(), r.width * scale + 2 * pad(),
                r.height * scale + 2 * pad()};
    }
};

std::optional<Reduction> reduce(const cv::Mat& image, const cv::Mat& templ) {
    if (templ.type() != CV_8UC3 || image.type() != CV_8UC3) {
        return std::nullopt;
    }
    int levels = 0;
    for (int w = templ.cols, h = templ.rows; levels < kMaxLevels; ++levels) {
        w = (w + 1) / 2;
        h = (h + 1) / 2;
        if (w < kMinReducedSide || h < kMinReducedSide) {
            break;
        }
    }
    Reduction r;
    r.scale = 1 << levels;
    // A capture barely larger than the template has few placements: nothing to save.
    if (levels == 0 || image.cols - templ.cols < 4 * r.scale ||
        image.rows - templ.rows < 4 * r.scale) {
        return std::nullopt;
    }
    const double templ_variance = summed_variance(templ);
    if (templ_variance < kMinTemplateVariance) {
        return std::nullopt;
    }
    cv::Mat small_image = image;
    cv::Mat small_templ = templ;
    for (int i = 0; i < levels; ++i) {
        cv::pyrDown(small_image, small_image);
        cv::pyrDown(small_templ, small_templ);
    }
    if (summed_variance(small_templ) < kMinKeptVariance * templ_variance) {
        return std::nullopt;
    }
    cv::matchTemplate(small_image, small_templ, r.scores, cv::TM_CCOEFF_NORMED);
    cv::minMaxLoc(r.scores, nullptr, &r.best, nullptr, &r.best_at);
    return r;
}

// Scores at full size the neighbourhood of every reduced place scoring at least `floor`.
// False when that is too much work to save anything, or a peak could not be enclosed.
bool refine_all_from(const Reduction& r, double floor, const cv::Mat& image, const cv::Mat& templ,
                     Refiner& refiner) {
    // The outer outlines of the places at or above the floor: their boxes hold every such place
    // (one inside another's hole lies in that one's box). Traced on this thread: OpenCV's
    // labelling of connected components would hand the small map to its thread pool.
    const cv::Mat near = r.scores >= floor;
    std::vector<std::vector<cv::Point>> outlines;
    cv::findContours(near, outlines, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_SIMPLE);
    if (outlines.size() > static_cast<std::size_t>(kMaxRegions)) {
        return false;
    }
    // Past this many placements the full search costs about the same: decide before scoring.
    const double all = static_cast<double>(image.cols - templ.cols + 1) *
                       static_cast<double>(image.rows - templ.rows + 1);
    std::vector<cv::Rect> boxes;
    double planned = 0.0;
    for (const auto& outline : outlines) {
        boxes.push_back(r.around(cv::boundingRect(outline)));
        planned += static_cast<double>(boxes.back().area());
    }
    if (planned > kMaxRefinedShare * all) {
        return false;
    }
    for (const auto& box : boxes) {
        if (!refiner.refine(box)) {
            return false;
        }
    }
    return true;
}

std::optional<Placement> reduced_search(const cv::Mat& image, const cv::Mat& templ) {
    const auto r = reduce(image, templ);
    if (!r) {
        return std::nullopt;
    }
    Refiner refiner(image, templ, r->pad());
    if (!refiner.refine(r->around(cv::Rect(r->best_at, cv::Size(1, 1))))) {
        return std::nullopt;
    }
    const double found = refiner.windows().front().best.score;
    if (found < kMinTrustedScore) {
        return std::nullopt;
    }
    // Every reduced place within the margin of the best, at full size: a better place than the
    // one found would not score far lower when reduced.
    if (!refine_all_from(*r, std::min(found, r->best) - kReducedMargin, image, templ, refiner)) {
        return std::nullopt;
    }
    return clear_best(refiner.windows());
}

}  // namespace

Placement full_search(const cv::Mat& image, const cv::Mat& templ) {
    cv::Mat scores;
    cv::matchTemplate(image, templ, scores, cv::TM_CCOEFF_NORMED);
    Placement best;
    // minMaxLoc keeps the first maximum in row order.
    cv::minMaxLoc(scores, nullptr, &best.score, nullptr, &best.top_left);
    return best;
}

Placement coarse_to_fine_search(const cv::Mat& image, const cv::Mat& templ) {
    if (const auto found = reduced_search(image, templ)) {
        return *found;
    }
    return full_search(image, templ);
}

std::optional<Placement> search_at_least(const cv::Mat& image, const cv::Mat& templ,
                                         double threshold) {
    const auto exact = [&]() -> std::optional<Placement> {
        const Placement best = coarse_to_fine_search(image, templ);
        return best.score >= threshold ? std::optional<Placement>(best) : std::nullopt;
    };
    // Below the trusted score the reduced scores say too little about where finds could be.
    if (threshold < kMinTrustedScore) {
        return exact();
    }
    const auto r = reduce(image, templ);
    if (!r) {
        return exact();
    }
    // A place that reaches the threshold at full size does not score far lower when reduced, so
    // it lies near a reduced place within the margin of the threshold; none there, no find.
    Refiner refiner(image, templ, r->pad());
    if (!refine_all_from(*r, threshold - kReducedMargin, image, templ, refiner)) {
        return exact();
    }
    if (refiner.windows().empty()) {
        return std::nullopt;
    }
    const auto best = clear_best(refiner.windows());
    if (!best) {
        return exact();  // a tie: the full search's order decides
    }
    return best->score >= threshold ? best : std::nullopt;
}

}  // namespace zerivo::template_search
