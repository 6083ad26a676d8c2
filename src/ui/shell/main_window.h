#pragma once

#include <QMainWindow>
#include <functional>

class QCloseEvent;

namespace zerivo::ui {

// The program's one main window. Closing it does not close it directly: the application's
// shutdown sequence runs and ends the event loop.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(std::function<void()> on_close_request, QWidget* parent = nullptr);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    std::function<void()> on_close_request_;
};

}  // namespace zerivo::ui
