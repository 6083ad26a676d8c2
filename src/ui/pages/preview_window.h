#pragma once
// The "测试" of a group card: its look runs once on a thread of its own (a read may take a
// second) and the outcome opens in a small window of its own: the capture with the found place
// drawn on it, the prepared image the engine was given, the result lines and the time taken.

#include <QImage>
#include <QString>
#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

#include "core/dispatcher.h"
#include "modules/group_preview.h"

class QDialog;
class QWidget;

namespace zerivo::ui {

// One look of a group, run on the runner's thread.
using PreviewLook = std::function<GroupPreviewResult(const GroupPreview&)>;

class PreviewRunner {
public:
    PreviewRunner(GroupPreview::Services services, Dispatcher& dispatcher);
    // Waits for the looks still running; their outcomes are not shown any more.
    ~PreviewRunner();
    PreviewRunner(const PreviewRunner&) = delete;
    PreviewRunner& operator=(const PreviewRunner&) = delete;

    // Runs `look` on a thread of its own and hands its outcome to `show` on the GUI thread.
    void run(PreviewLook look, std::function<void(GroupPreviewResult)> show);

private:
    struct Job {
        std::jthread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    // Joins the jobs that have finished.
    void reap();

    GroupPreview preview_;
    Dispatcher& dispatcher_;
    std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);
    std::mutex mutex_;
    std::list<Job> jobs_;  // guarded by mutex_
};

// Opens the outcome window (not modal; it deletes itself when closed) titled "测试 - {name}".
QDialog* show_preview_window(QWidget* parent, const QString& name,
                             const GroupPreviewResult& result);

// The capture at a readable size with the found box (red) and point (a cross) drawn on it.
QImage preview_picture(const GroupPreviewResult& result);

}  // namespace zerivo::ui
