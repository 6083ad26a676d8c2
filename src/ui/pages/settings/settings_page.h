#pragma once
// The basic-settings page: OCR engine path, alarm sound and volume, the three global hot keys.

#include <QWidget>
#include <map>
#include <string>

#include "ui/shell/ui_context.h"

class QLineEdit;
class QLabel;
class QSlider;

namespace zerivo::ui {

class AnimatedButton;

class SettingsPage : public QWidget {
    Q_OBJECT
public:
    // Null variables in `ctx` are created with their defaults; `key_capture` starts the capture
    // rules of the "修改" buttons (may be empty).
    SettingsPage(SettingsPageContext& ctx, Dispatcher& dispatcher, KeyCaptureStarter key_capture,
                 QWidget* parent = nullptr);

    QLineEdit* tesseract_path_field() const { return path_field_; }
    AnimatedButton* set_path_btn() const { return set_path_btn_; }
    QLineEdit* alarm_sound_field() const { return sound_field_; }
    QSlider* volume_slider() const { return volume_slider_; }
    QLabel* volume_label() const { return volume_label_; }
    // Keyed "start", "stop", "record".
    const std::map<std::string, QLineEdit*>& shortcut_fields() const { return shortcut_fields_; }
    const std::map<std::string, AnimatedButton*>& shortcut_buttons() const {
        return shortcut_buttons_;
    }

private:
    QLineEdit* path_field_ = nullptr;
    AnimatedButton* set_path_btn_ = nullptr;
    QLineEdit* sound_field_ = nullptr;
    QSlider* volume_slider_ = nullptr;
    QLabel* volume_label_ = nullptr;
    std::map<std::string, QLineEdit*> shortcut_fields_;
    std::map<std::string, AnimatedButton*> shortcut_buttons_;
};

}  // namespace zerivo::ui
