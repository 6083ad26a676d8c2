/*
 * Turns an image file or a fresh screen capture into the template of a group record and shows it
 * scaled in a label. Both routes ask whether the target still exists, get their image from
 * read_template_file, pass it to the target's store callback, refresh the preview and request a
 * save. The capture route first writes the shot as a PNG and reads that file back, so the record
 * holds what the file holds. A std::exception raised on either route ends as a log line, an error
 * box and an empty result.
 */
#include "ui/overlays/template_crop.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QEvent>
#include <QPixmap>
#include <chrono>
#include <exception>
#include <fstream>
#include <stdexcept>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "config/template_file.h"
#include "platform/utf8_path.h"

namespace zerivo::ui {

namespace {

// Takes RGB pixels; OpenCV encodes from BGR order, so the channels are swapped first. The PNG is
// encoded in memory and written through a stream opened with the filesystem path, which keeps
// non-ASCII folder names out of OpenCV's narrow file names.
void write_png(const cv::Mat& rgb, const std::filesystem::path& path) {
    cv::Mat bgr;
    cv::cvtColor(rgb, bgr, cv::COLOR_RGB2BGR);
    std::vector<uchar> bytes;
    if (!cv::imencode(".png", bgr, bytes)) {
        throw std::runtime_error("PNG encoding failed");
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    // Buffered bytes may leave the stream only at close, so its state is checked afterwards; a
    // write that fails there would otherwise go unnoticed.
    out.close();
    if (!out) {
        throw std::runtime_error("cannot write " + platform::path_to_utf8(path));
    }
}

void log_to(const LogFn& log, const std::string& text) {
    if (log) {
        log(text);
    }
}

// Groups are shown counted from 1: prefix "监控组" with index 0 gives "监控组1".
std::string label_of(const std::string& prefix, std::size_t index) {
    return prefix + std::to_string(index + 1);
}

std::string local_stamp(const PageEnv& env) {
    const auto now = env.clock ? env.clock->wall_now() : std::chrono::system_clock::now();
    // Qt's local-time conversion is thread-safe on every system.
    const QDateTime stamp = QDateTime::fromSecsSinceEpoch(
        std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count());
    std::tm local{};
    // tm counts years from 1900 and months from 0, while Qt gives the full year and 1 to 12: March
    // 2024 becomes 124 and 2.
    local.tm_year = stamp.date().year() - 1900;
    local.tm_mon = stamp.date().month() - 1;
    local.tm_mday = stamp.date().day();
    local.tm_hour = stamp.time().hour();
    local.tm_min = stamp.time().minute();
    local.tm_sec = stamp.time().second();
    return screenshot_file_name(local);
}

// Whether a file can be written into `folder` (made when missing). Only a written file tells:
// permission bits say nothing about root, access lists or a read-only file system.
bool folder_takes_files(const std::filesystem::path& folder) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec || !std::filesystem::is_directory(folder, ec)) {
        return false;
    }
    const auto probe = folder / ".write_probe";
    {
        // The inner scope closes the probe before it is removed, because Windows normally refuses
        // to delete a file that is still open.
        std::ofstream out(probe, std::ios::binary | std::ios::trunc);
        if (!out) {
            return false;
        }
    }
    std::filesystem::remove(probe, ec);
    return true;
}

}  // namespace

std::filesystem::path get_app_dir(const PageEnv& env) {
    return env.app_dir;
}

std::filesystem::path template_folder(const std::filesystem::path& app_dir,
                                      const std::filesystem::path& data_dir) {
    const auto beside = std::filesystem::absolute(app_dir / "image");
    // With an empty data_dir the test stops before the probe, so no probe file is written. The
    // create_directories calls below use the throwing form, and save_cropped_file turns that
    // exception into an error box.
    if (!data_dir.empty() && !folder_takes_files(beside)) {
        const auto own = std::filesystem::absolute(data_dir / "image");
        std::filesystem::create_directories(own);
        return own;
    }
    std::filesystem::create_directories(beside);
    return beside;
}

std::string screenshot_file_name(const std::tm& local) {
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y%m%d_%H%M%S", &local);
    return std::string("screenshot_") + buf + ".png";
}

QSize preview_size(int w, int h, int max_w, int max_h) {
    if (w <= 0 || h <= 0) {
        return {};
    }
    // The smaller ratio fits both sides: 280 x 70 in 140 x 70 scales by 0.5 to 140 x 35.
    // Truncation can bring a thin image to zero, as 1000 x 2 becomes 140 x 0, which
    // update_image_preview rejects as empty.
    const double scale = std::min(static_cast<double>(max_w) / w, static_cast<double>(max_h) / h);
    return {static_cast<int>(w * scale), static_cast<int>(h * scale)};
}

bool update_image_preview(QLabel* label, QWidget* container, const std::string& path) {
    if (label == nullptr || path.empty()) {
        return false;
    }
    std::error_code ec;
    if (!std::filesystem::exists(platform::path_from_utf8(path), ec)) {
        return false;
    }
    const QPixmap image(QString::fromStdString(path));
    if (image.isNull()) {
        return false;
    }
    int max_w = 140;
    int max_h = 70;
    if (container != nullptr) {
        // Delivers a pending layout request now, so the width and height read next reflect the
        // layout that was still waiting.
        QCoreApplication::sendPostedEvents(container, QEvent::LayoutRequest);
        max_w = container->width() - 4;
        max_h = container->height() - 4;
        // Each side falls back on its own: a container 40 wide and 100 high gives 36, which is
        // replaced by 140, and 96, which is kept.
        if (max_w < 50) {
            max_w = 140;
        }
        if (max_h < 30) {
            max_h = 70;
        }
    }
    const QSize size = preview_size(image.width(), image.height(), max_w, max_h);
    if (size.isEmpty()) {
        return false;
    }
    // The label holds the scaled pixmap for as long as it shows it.
    label->setText(QString());
    label->setPixmap(image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    return true;
}

void store_template(ImageGroup& g, const cv::Mat& image, const std::string& path) {
    g.template_image.set(image);
    g.reference_image.set(path);
    if (g.image_path_var) {
        g.image_path_var->set(platform::path_to_utf8(platform::path_from_utf8(path).filename()));
    }
}

// A background card's preview follows image_path_var and reads reference_image, so the file name
// is set last; set earlier, it would announce a change while the old path was still in place.
void store_template(BackgroundGroup& g, const cv::Mat& image, const std::string& path) {
    g.template_image.set(image);
    g.reference_image.set(path);
    if (g.image_path_var) {
        g.image_path_var->set(platform::path_to_utf8(platform::path_from_utf8(path).filename()));
    }
}

std::optional<TemplateChoice> select_template_file(const PageEnv& env, const TemplateTarget& target,
                                                   const std::string& prefix, const LogFn& log) {
    const std::string who = label_of(prefix, target.index);
    try {
        const std::string path =
            env.open_file ? env.open_file("选择模板图像",
                                          "图像文件 (*.png *.jpg *.jpeg *.bmp *.gif);;所有文件 (*)")
                          : std::string();
        // An empty path means no dialog hook or a cancelled dialog. The target is tested after the
        // dialog, since its group may have been deleted while it was open.
        if (path.empty() || !target.valid || !target.valid()) {
            return std::nullopt;
        }
        const TemplateFile file = read_template_file(platform::path_from_utf8(path));
        if (file.too_large) {
            env.show("错误", template_too_large_text(*file.too_large, path));
            return std::nullopt;
        }
        const cv::Mat& image = file.image;
        if (image.empty()) {
            env.show("错误", "无法读取图像文件: " + path);
            return std::nullopt;
        }
        if (target.store) {
            target.store(image, path);
        }
        log_to(log, who + "已加载模板: " + path);
        log_to(log,
               who + "模板尺寸: " + std::to_string(image.cols) + "x" + std::to_string(image.rows));
        update_image_preview(target.preview.label, target.preview.container, path);
        env.request_save();
        return TemplateChoice{image, path};
    } catch (const std::exception& e) {
        log_to(log, who + "加载图像失败: " + e.what());
        env.show("错误", std::string("加载图像失败: ") + e.what());
        return std::nullopt;
    }
}

std::optional<TemplateChoice> save_cropped_file(const PageEnv& env, const Region& region,
                                                const TemplateTarget& target,
                                                const std::string& prefix, const LogFn& log) {
    const std::string who = label_of(prefix, target.index);
    try {
        if (!target.valid || !target.valid()) {
            return std::nullopt;
        }
        const auto folder = template_folder(get_app_dir(env), env.data_dir);

        // The overlay that chose the region must be off the screen before the capture.
        QCoreApplication::processEvents();
        if (env.settle) {
            env.settle();
        }

        std::optional<cv::Mat> shot;
        if (env.capture_region) {
            shot = env.capture_region(region);
        }
        // A missing hook, a failed capture and an empty picture all end here, before a screenshot
        // file is written.
        if (!shot || shot->empty()) {
            env.show("错误", "无法获取截图区域");
            return std::nullopt;
        }
        const auto file = folder / platform::path_from_utf8(local_stamp(env));
        const std::string path = platform::path_to_utf8(file);
        write_png(*shot, file);

        // The record gets the decoded file and not the shot itself: write_png takes RGB, whereas
        // templates are kept as BGR.
        const cv::Mat image = read_template_file(file).image;
        if (image.empty()) {
            env.show("错误", "无法读取截图: " + path);
            return std::nullopt;
        }
        if (target.store) {
            target.store(image, path);
        }
        update_image_preview(target.preview.label, target.preview.container, path);
        env.request_save();
        log_to(log, who + "截图已保存: " + path);
        env.show("成功", "截图已保存到:\n" + path);
        return TemplateChoice{image, path};
    } catch (const std::exception& e) {
        log_to(log, who + "截图失败: " + e.what());
        env.show("错误", std::string("截图失败: ") + e.what());
        return std::nullopt;
    }
}

}  // namespace zerivo::ui
