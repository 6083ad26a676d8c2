#pragma once
// The release check's two windows ("发现新版本" and "检查更新") and the browser links, over the
// main window. Both windows are modal and kept above the main window; neither blocks the caller.

#include <QPointer>
#include <QWidget>

#include "update/version_checker.h"

namespace zerivo::ui {

class QtUpdateWindows final : public update::UpdateWindows {
public:
    explicit QtUpdateWindows(QWidget* main_window) : main_window_(main_window) {}

    void show_update(const update::UpdateNotice& notice) override;
    void show_up_to_date() override;
    bool open_url(const std::string& url, std::string& error) override;

    // The window shown last (for tests); null once closed.
    QWidget* last_window() const { return last_; }

private:
    void _present(QWidget* window);

    QPointer<QWidget> main_window_;
    QPointer<QWidget> last_;
};

}  // namespace zerivo::ui
