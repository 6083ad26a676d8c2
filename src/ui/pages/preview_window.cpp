#include "ui/pages/preview_window.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPen>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>
#include <utility>

#include "ui/shell/theme.h"

namespace zerivo::ui {

namespace {

QString q(const std::string& s) {
    return QString::fromStdString(s);
}

// Small regions are enlarged (by a whole factor, pixels kept sharp) and large ones shrunk, so
// the picture fits a window beside the game.
constexpr int kMaxSide = 560;
constexpr int kSmallSide = 160;

double display_factor(int width, int height) {
    const int side = std::max(width, height);
    if (side <= 0) {
        return 1.0;
    }
    if (side > kMaxSide) {
        return static_cast<double>(kMaxSide) / side;
    }
    if (side < kSmallSide) {
        return std::max(1, kSmallSide / side);
    }
    return 1.0;
}

QImage to_qimage(const cv::Mat& m) {
    if (m.empty()) {
        return {};
    }
    if (m.type() == CV_8UC3) {
        return QImage(m.data, m.cols, m.rows, static_cast<qsizetype>(m.step), QImage::Format_RGB888)
            .copy();
    }
    if (m.type() == CV_8UC1) {
        return QImage(m.data, m.cols, m.rows, static_cast<qsizetype>(m.step),
                      QImage::Format_Grayscale8)
            .copy();
    }
    return {};
}

QImage scaled(const QImage& image) {
    const double f = display_factor(image.width(), image.height());
    if (f == 1.0) {
        return image;
    }
    return image.scaled(std::max(1, static_cast<int>(image.width() * f)),
                        std::max(1, static_cast<int>(image.height() * f)), Qt::IgnoreAspectRatio,
                        f > 1.0 ? Qt::FastTransformation : Qt::SmoothTransformation);
}

QLabel* caption(QWidget* parent, const QString& text) {
    auto* label = new QLabel(text, parent);
    label->setFont(Theme::qfont("xs"));
    label->setStyleSheet(QStringLiteral("color: %1;").arg(q(Theme::color("text_muted"))));
    return label;
}

QLabel* picture(QWidget* parent, const QImage& image, const char* name) {
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setPixmap(QPixmap::fromImage(image));
    label->setStyleSheet(QStringLiteral("border: 1px solid %1;").arg(q(Theme::color("border"))));
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return label;
}

std::string seconds(double s) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2f", s);
    return buf;
}

}  // namespace

PreviewRunner::PreviewRunner(GroupPreview::Services services, Dispatcher& dispatcher)
    : preview_(services), dispatcher_(dispatcher) {}

PreviewRunner::~PreviewRunner() {
    alive_->store(false);
    // The worker (the last member) goes first: it stops the look under way and joins.
}

void PreviewRunner::run(PreviewLook look, std::function<void(GroupPreviewResult)> show) {
    worker_.post([this, alive = alive_, look = std::move(look), show = std::move(show)]() mutable {
        GroupPreviewResult result;
        try {
            result = look(preview_);
        } catch (const std::exception& e) {
            result = GroupPreviewResult{};
            result.error = std::string("测试失败: ") + e.what();
        }
        if (alive->load()) {
            dispatcher_.post([alive, show = std::move(show), result = std::move(result)]() mutable {
                if (alive->load()) {
                    show(std::move(result));
                }
            });
        }
    });
}

QImage preview_picture(const GroupPreviewResult& result) {
    const QImage capture = to_qimage(result.capture);
    if (capture.isNull()) {
        return {};
    }
    QImage shown = scaled(capture).convertToFormat(QImage::Format_RGB32);
    const double fx = static_cast<double>(shown.width()) / capture.width();
    const double fy = static_cast<double>(shown.height()) / capture.height();
    QPainter painter(&shown);
    painter.setRenderHint(QPainter::Antialiasing, false);
    if (result.box) {
        painter.setPen(QPen(QColor(239, 68, 68), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(QRectF(result.box->x * fx, result.box->y * fy, result.box->width * fx,
                                result.box->height * fy));
    }
    if (result.point) {
        const QPointF c((result.point->x + 0.5) * fx, (result.point->y + 0.5) * fy);
        painter.setPen(QPen(QColor(34, 197, 94), 2));
        painter.drawLine(c - QPointF(8, 0), c + QPointF(8, 0));
        painter.drawLine(c - QPointF(0, 8), c + QPointF(0, 8));
        painter.drawEllipse(c, 4, 4);
    }
    return shown;
}

QDialog* show_preview_window(QWidget* parent, const QString& name,
                             const GroupPreviewResult& result) {
    auto* dialog = new QDialog(parent);
    dialog->setObjectName("previewWindow");
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(QStringLiteral("测试 - %1").arg(name));
    auto* column = new QVBoxLayout(dialog);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(4);

    if (!result.capture.empty()) {
        column->addWidget(caption(dialog, QStringLiteral("截取的区域（%1×%2）")
                                              .arg(result.capture.cols)
                                              .arg(result.capture.rows)));
        column->addWidget(picture(dialog, preview_picture(result), "captureImage"));
    }
    if (!result.prepared.empty()) {
        column->addSpacing(6);
        column->addWidget(caption(dialog, QStringLiteral("交给识别引擎的图像（%1×%2）")
                                              .arg(result.prepared.cols)
                                              .arg(result.prepared.rows)));
        column->addWidget(picture(dialog, scaled(to_qimage(result.prepared)), "preparedImage"));
    }
    column->addSpacing(6);
    QStringList lines;
    if (!result.error.empty()) {
        lines << q("无法测试: " + result.error);
    }
    for (const auto& l : result.lines) {
        lines << q(l);
    }
    if (result.error.empty()) {
        lines << q("耗时: 截图 " + seconds(result.capture_seconds) + " 秒，识别 " +
                   seconds(result.recognition_seconds) + " 秒");
    }
    auto* text = new QLabel(lines.join(QLatin1Char('\n')), dialog);
    text->setObjectName("previewText");
    text->setFont(Theme::qfont("sm"));
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    text->setStyleSheet(QStringLiteral("color: %1;")
                            .arg(q(Theme::color(!result.error.empty() ? "error"
                                                : result.matched      ? "success"
                                                                      : "text_primary"))));
    column->addWidget(text);
    column->addWidget(
        caption(dialog, QStringLiteral("测试只识别一次：不按键、不点击、不报警，也不改动设置。")));

    auto* buttons = new QDialogButtonBox(dialog);
    auto* close = buttons->addButton(QStringLiteral("关闭"), QDialogButtonBox::RejectRole);
    close->setObjectName("previewClose");
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::close);
    column->addWidget(buttons);
    dialog->show();
    return dialog;
}

}  // namespace zerivo::ui
