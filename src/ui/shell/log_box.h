#pragma once
// The home page's log box: read-only for the user, written by LoggingManager through LogView.

#include <QPlainTextEdit>

#include "config/setting_var.h"
#include "core/log_view.h"

namespace zerivo::ui {

class LogBox : public QPlainTextEdit, public LogView {
    Q_OBJECT
public:
    explicit LogBox(QWidget* parent = nullptr);

    void append_text(const std::string& text) override;
    int line_count() const override;
    void remove_first_lines(int n) override;
    void scroll_to_end() override;
    void clear() override;

    std::string text() const;
};

// The header's status text as the log manager writes it: into the status variable, which the
// header label is bound to.
class StatusVarView : public StatusView {
public:
    explicit StatusVarView(TextVarPtr status) : status_(std::move(status)) {}
    void set_status(const std::string& text) override {
        if (status_) {
            status_->set(text);
        }
    }

private:
    TextVarPtr status_;
};

}  // namespace zerivo::ui
