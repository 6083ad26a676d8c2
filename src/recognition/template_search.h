#pragma once
// Finding the best placement of a template in an image by the normalised correlation
// coefficient. Both images are 8-bit in the same channel order and the template fits.

#include <optional>

#include <opencv2/core.hpp>

namespace zerivo::template_search {

struct Placement {
    cv::Point top_left;  // first maximum in row order
    double score = 0.0;
};

// Scores every placement and takes the first maximum in row order.
Placement full_search(const cv::Mat& image, const cv::Mat& templ);

// The same answer as full_search (the same place, the score to float noise), found by scoring
// reduced images first and only the neighbourhoods of the promising places at full size. Falls
// back to full_search wherever the reduced scores cannot be trusted to point at the best place.
Placement coarse_to_fine_search(const cv::Mat& image, const cv::Mat& templ);

// The best placement when it scores at least `threshold`, else nothing: the same answer as
// full_search held against the threshold. A search that only needs a find is cheaper where
// there is none: only the neighbourhoods of reduced places that could reach the threshold are
// scored at full size, and a picture without such places needs no full search at all.
std::optional<Placement> search_at_least(const cv::Mat& image, const cv::Mat& templ,
                                         double threshold);

}  // namespace zerivo::template_search
