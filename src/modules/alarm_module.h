#pragma once
// The alarm, start and stop sounds, played through SDL2_mixer's one music stream: loading a new
// file stops the one playing, so the latest call is the one heard. Any thread may play; nobody
// waits for a sound to end.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "config/setting_var.h"
#include "core/log.h"

namespace zerivo {

// The application's alarm settings and log, as the module reads them.
struct AlarmContext {
    std::string resource_root;    // holds voice/alarm.mp3 and voice/temp_reversed.mp3
    TextVarPtr alarm_sound_path;  // the user's alarm file
    IntVarPtr alarm_volume;       // 0..100
    LogFn log;
};

// The sound library under the module: one output device with one music stream. The module calls
// it from one thread at a time; the destructor closes the device.
class AudioBackend {
public:
    virtual ~AudioBackend() = default;
    // Opens the output device; false with the library's reason when it cannot be opened. Called
    // again after a failure.
    virtual bool open(std::string& reason) = 0;
    // Loads `path` into the stream, replacing whatever plays, and starts it at `volume` (0..1);
    // false with the library's reason. Only called once open.
    virtual bool play(const std::string& path, double volume, std::string& error) = 0;
};

// SDL2_mixer's backend, the program's own.
std::unique_ptr<AudioBackend> make_sdl_audio_backend();

class AlarmModule {
public:
    // Named in the log lines when the playback library is missing.
    static constexpr const char* LIBRARY_NAME = "SDL2_mixer";
    static constexpr double FIXED_VOLUME = 0.7;  // start and stop sounds

    // Plays through SDL2_mixer.
    explicit AlarmModule(AlarmContext context);
    // Plays through `backend`; without one the playback library counts as missing. The device is
    // opened here (silently); when that fails, every sound tries again.
    AlarmModule(AlarmContext context, std::unique_ptr<AudioBackend> backend);
    ~AlarmModule();
    AlarmModule(const AlarmModule&) = delete;
    AlarmModule& operator=(const AlarmModule&) = delete;

    // Whether the output device is open.
    bool sound_available() const { return sound_available_.load(); }

    // resource root / voice / alarm.mp3, normalised; the file need not exist.
    std::string get_default_alarm_sound_path() const;

    // `enabled` is the group's alarm switch (callers that tested it pass true).
    void play_alarm_sound(bool enabled);
    void play_alarm_sound(const BoolVar& enabled) { play_alarm_sound(enabled.get()); }
    void play_start_sound();
    void play_stop_sound();

private:
    void log(const std::string& line) const;
    // Opens the device unless it is open. A failure is logged (when `report`) once per streak of
    // failures: a missing sound card would otherwise add a line to every alarm.
    bool open_output(bool report);
    // Loads `path` into the stream and starts it; false with the library's reason on failure.
    bool play_file(const std::string& path, double volume, std::string* error);
    std::string voice_path(const std::string& name) const;

    AlarmContext ctx_;
    std::unique_ptr<AudioBackend> backend_;  // null: the playback library is missing
    std::mutex backend_mutex_;               // one call into the backend at a time
    std::atomic<bool> sound_available_{false};
    bool device_failure_logged_ = false;  // guarded by backend_mutex_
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
