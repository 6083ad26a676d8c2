#pragma once
// The "测试" of a group card: its look runs once off the GUI thread (a read may take a second)
// and the outcome opens in a small window of its own: the capture with the found place drawn on
// it, the prepared image the engine was given, the result lines and the time taken.

#include <QImage>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>

#include "core/dispatcher.h"
#include "core/job_thread.h"
#include "modules/group_preview.h"

class QDialog;
class QWidget;

namespace zerivo::ui {

// One look of a group, run on the runner's thread.
using PreviewLook = std::function<GroupPreviewResult(const GroupPreview&)>;

// Runs the looks on one thread of its own that lasts as long as the runner, so the OCR engines
// that thread loads at the first look are ready for every later one (loading one costs a few
// tenths of a second, more than a read). Looks asked for while one runs wait their turn.
class PreviewRunner {
public:
    PreviewRunner(GroupPreview::Services services, Dispatcher& dispatcher);
    // Stops the look under way and drops those waiting; no outcome is shown any more.
    ~PreviewRunner();
    PreviewRunner(const PreviewRunner&) = delete;
    PreviewRunner& operator=(const PreviewRunner&) = delete;

    // Runs `look` on the runner's thread and hands its outcome to `show` on the GUI thread.
    void run(PreviewLook look, std::function<void(GroupPreviewResult)> show);

private:
    GroupPreview preview_;
    Dispatcher& dispatcher_;
    std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);
    JobThread worker_;  // last: destroyed first, while the members its looks use still exist
};

// Opens the outcome window (not modal; it deletes itself when closed) titled "测试 - {name}".
QDialog* show_preview_window(QWidget* parent, const QString& name,
                             const GroupPreviewResult& result);

// The capture at a readable size with the found box (red) and point (a cross) drawn on it.
QImage preview_picture(const GroupPreviewResult& result);

}  // namespace zerivo::ui
