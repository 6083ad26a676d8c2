#pragma once
// The alarm, start and stop sounds, played through SDL2_mixer's one music stream: loading a new
// file stops the one playing, so the latest call is the one heard. Any thread may play; nobody
// waits for a sound to end.

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "config/setting_var.h"
#include "core/log.h"

struct _Mix_Music;

namespace zerivo {

// The application's alarm settings and log, as the module reads them.
struct AlarmContext {
    std::string resource_root;    // holds voice/alarm.mp3 and voice/temp_reversed.mp3
    TextVarPtr alarm_sound_path;  // the user's alarm file
    IntVarPtr alarm_volume;       // 0..100
    LogFn log;
};

class AlarmModule {
public:
    // Named in the log lines when playback is unavailable.
    static constexpr const char* LIBRARY_NAME = "SDL2_mixer";
    static constexpr double FIXED_VOLUME = 0.7;  // start and stop sounds

    // Opens the mixer; without an audio device the module stays silent (sound_available false).
    explicit AlarmModule(AlarmContext context);
    ~AlarmModule();
    AlarmModule(const AlarmModule&) = delete;
    AlarmModule& operator=(const AlarmModule&) = delete;

    bool sound_available() const { return sound_available_; }

    // resource root / voice / alarm.mp3, normalised; the file need not exist.
    std::string get_default_alarm_sound_path() const;

    // `enabled` is the group's alarm switch (callers that tested it pass true).
    void play_alarm_sound(bool enabled);
    void play_alarm_sound(const BoolVar& enabled) { play_alarm_sound(enabled.get()); }
    void play_start_sound();
    void play_stop_sound();

private:
    void log(const std::string& line) const;
    // Loads `path` into the stream and starts it; false with the library's reason on failure.
    bool play_file(const std::string& path, double volume, std::string* error);
    std::string voice_path(const std::string& name) const;

    AlarmContext ctx_;
    bool sound_available_ = false;
    std::mutex stream_mutex_;  // guards the loaded music against concurrent load and free
    _Mix_Music* current_ = nullptr;
};

// The alarm-file dialog's title and filters (Qt filter syntax).
inline constexpr const char* ALARM_SOUND_DIALOG_TITLE = "选择全局报警声音";
inline constexpr const char* ALARM_SOUND_DIALOG_FILTER =
    "音频文件 (*.mp3 *.wav *.ogg *.flac);;所有文件 (*.*)";

// Applies the file picked in that dialog (empty: cancelled, nothing changes): stores its full
// path, logs its name and saves the configuration at once.
void select_alarm_sound(const std::string& chosen_path, const TextVarPtr& alarm_sound_path,
                        const LogFn& log, const std::function<void()>& save_config_now);

}  // namespace zerivo
