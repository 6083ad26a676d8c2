#pragma once
// Finding the best placement of a template in an image by the normalised correlation
// coefficient. Both images are 8-bit in the same channel order and the template fits.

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

}  // namespace zerivo::template_search
