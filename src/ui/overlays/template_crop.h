#pragma once
// Templates for the pages that match reference images: choosing a template file, cutting one
// from the screen (saved as "screenshot_{YYYYmmdd_HHMMSS}.png" in the "image" folder beside the
// program, or in the user's data folder when the program's folder is read-only), and the scaled
// preview. A template is decoded once, here, and kept in its record.

#include <QLabel>
#include <QWidget>
#include <cstddef>
#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include <opencv2/core/mat.hpp>

#include "config/settings_model.h"
#include "ui/pages/group_cards.h"

namespace zerivo::ui {

// What a chosen or cut template became.
struct TemplateChoice {
    cv::Mat template_image;  // BGR CV_8UC3
    std::string path;        // absolute
};

// Where the preview of a record's template is shown (both may be null).
struct PreviewTarget {
    QLabel* label = nullptr;
    QWidget* container = nullptr;
};

// The folder that holds the program's executable.
std::filesystem::path get_app_dir(const PageEnv& env);
// The "image" folder for cut templates, created when missing: beside the program, or in
// `data_dir` when the program's folder cannot be written (an installed program). With an empty
// `data_dir` it is always the one beside the program. Throws when it cannot be created.
std::filesystem::path template_folder(const std::filesystem::path& app_dir,
                                      const std::filesystem::path& data_dir);
// "screenshot_{YYYYmmdd_HHMMSS}.png" for a local date and time.
std::string screenshot_file_name(const std::tm& local);

// Shows the image file scaled into `label` (bounds: the container less 4 pixels, 140 x 70
// without one or when it is smaller than 50 x 30; small images are enlarged). False, with the
// label unchanged, without a label or path, when the file is missing or cannot be read.
bool update_image_preview(QLabel* label, QWidget* container, const std::string& path);
// The size an image of w x h gets in the bounds above.
QSize preview_size(int w, int h, int max_w, int max_h);

// Writes template, path and file name into a record.
void store_template(ImageGroup& g, const cv::Mat& image, const std::string& path);
void store_template(BackgroundGroup& g, const cv::Mat& image, const std::string& path);

// The record-independent steps; `store` writes into the record, `valid` says whether the index
// still designates one.
struct TemplateTarget {
    std::size_t index = 0;
    std::function<bool()> valid;
    std::function<void(const cv::Mat&, const std::string&)> store;
    PreviewTarget preview;
};
std::optional<TemplateChoice> select_template_file(const PageEnv& env, const TemplateTarget& target,
                                                   const std::string& prefix, const LogFn& log);
std::optional<TemplateChoice> save_cropped_file(const PageEnv& env, const Region& region,
                                                const TemplateTarget& target,
                                                const std::string& prefix, const LogFn& log);

template <class T>
TemplateTarget template_target(GroupList<T>& list, std::size_t index, PreviewTarget preview) {
    TemplateTarget t;
    t.index = index;
    t.valid = [&list, index] { return list.at(index) != nullptr; };
    t.store = [&list, index](const cv::Mat& image, const std::string& path) {
        if (auto g = list.at(index)) {
            store_template(*g, image, path);
        }
    };
    t.preview = preview;
    return t;
}

// Lets the user choose a template file ("选择模板图像") for the group at `index` of `list`;
// log lines begin with `prefix` and the group number when `log` is given.
template <class T>
std::optional<TemplateChoice> select_template_image(const PageEnv& env, GroupList<T>& list,
                                                    std::size_t index,
                                                    const std::string& prefix = "",
                                                    const LogFn& log = {},
                                                    PreviewTarget preview = {}) {
    return select_template_file(env, template_target(list, index, preview), prefix, log);
}

// Captures `region` (absolute screen coordinates) once the selection overlay has gone, saves it
// in the "image" folder and makes it the template of the group at `index`.
template <class T>
std::optional<TemplateChoice> save_cropped_template(
    const PageEnv& env, const Region& region, GroupList<T>& list, std::optional<std::size_t> index,
    const std::string& prefix = "", const LogFn& log = {}, PreviewTarget preview = {}) {
    if (!index || *index >= list.size()) {
        return std::nullopt;
    }
    return save_cropped_file(env, region, template_target(list, *index, preview), prefix, log);
}

}  // namespace zerivo::ui
