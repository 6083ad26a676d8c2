/*
 * Plays the alarm, start and stop sounds through an AudioBackend, by default one built on
 * SDL2_mixer. A sound passes the same stages: check that there is a backend, open the device if it
 * is still closed, check that the file exists, then load and start it. The module's constructor
 * tries the device once, and later sounds retry it until it opens. After construction, calls into
 * the backend are made under backend_mutex_, while log lines are written outside it.
 */
#include "modules/alarm_module.h"

#define SDL_MAIN_HANDLED
#include <SDL.h>
#include <SDL_mixer.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <filesystem>

#include "platform/utf8_path.h"

namespace zerivo {

namespace fs = std::filesystem;

namespace {

// The error-code overload turns a missing or unreadable file into false instead of an exception.
bool is_file(const std::string& path) {
    std::error_code ec;
    return !path.empty() && fs::is_regular_file(platform::path_from_utf8(path), ec);
}

// SDL2_mixer's one music stream on the default output device.
class SdlAudioBackend final : public AudioBackend {
public:
    SdlAudioBackend() = default;
    SdlAudioBackend(const SdlAudioBackend&) = delete;
    SdlAudioBackend& operator=(const SdlAudioBackend&) = delete;

    ~SdlAudioBackend() override {
        // A failed open has already undone its own steps, so only an open device is torn down. The
        // music is stopped and freed before the audio closes, while the mixer it belongs to still
        // exists.
        if (open_) {
            Mix_HaltMusic();
            if (current_) {
                Mix_FreeMusic(current_);
                current_ = nullptr;
            }
            Mix_CloseAudio();
            Mix_Quit();
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
        }
        // The library's own state (the hint set in open, its D-Bus connections) is released
        // only by a full quit; nobody else in the process uses SDL, so the last alarm closes it.
        if (SDL_WasInit(SDL_INIT_EVERYTHING) == 0) {
            SDL_Quit();
        }
    }

    // The hint has to be set before SDL is initialised to take effect. A failure gives back what
    // was initialised so far, so the module can call this again for a later sound.
    bool open(std::string& reason) override {
        SDL_SetMainReady();
        // The sound library would otherwise take SIGINT and SIGTERM for its own event queue,
        // which nobody reads here: the program could then no longer be ended from outside.
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            reason = library_error();
            return false;
        }
        // Decoders that are missing only narrow the formats; MP3 is the one we ship.
        Mix_Init(MIX_INIT_MP3 | MIX_INIT_OGG | MIX_INIT_FLAC);
        // 44.1 kHz stereo with buffers of 2048 sample frames, about 46 ms each: 2048 / 44100.
        if (Mix_OpenAudio(44100, MIX_DEFAULT_FORMAT, 2, 2048) != 0) {
            // The reason is copied before the clean-up calls, which could replace the library's
            // last error. SDL counts subsystem initialisations, so without the matching quit
            // repeated attempts would pile up.
            reason = library_error();
            Mix_Quit();
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
            return false;
        }
        open_ = true;
        return true;
    }

    bool play(const std::string& path, double volume, std::string& error) override {
        // Loading comes before anything is stopped, so a file that cannot be read leaves the
        // current sound playing.
        Mix_Music* music = Mix_LoadMUS(path.c_str());
        if (!music) {
            error = library_error();
            return false;
        }
        // Only one stream: the new sound replaces whatever is playing.
        Mix_HaltMusic();
        if (current_) {
            Mix_FreeMusic(current_);
        }
        // Owned from here on, even if starting it fails below: the next play or the destructor
        // frees it.
        current_ = music;
        // The mixer's scale is 0 to 128, so 0.7 gives 89.6 and rounds to 90. Values outside 0..1
        // are clamped first: 1.5 plays at 128.
        const int level =
            static_cast<int>(std::lround(std::clamp(volume, 0.0, 1.0) * MIX_MAX_VOLUME));
        Mix_VolumeMusic(level);
        // The 1 means one play through, without repeats.
        if (Mix_PlayMusic(music, 1) != 0) {
            error = library_error();
            return false;
        }
        Mix_VolumeMusic(level);
        return true;
    }

private:
    static std::string library_error() {
        const char* text = SDL_GetError();
        // Never empty, so the log lines built from it always name something.
        return text && *text ? text : "未知错误";
    }

    bool open_ = false;
    Mix_Music* current_ = nullptr;
};

}  // namespace

std::unique_ptr<AudioBackend> make_sdl_audio_backend() {
    return std::make_unique<SdlAudioBackend>();
}

AlarmModule::AlarmModule(AlarmContext context)
    : AlarmModule(std::move(context), make_sdl_audio_backend()) {}

AlarmModule::AlarmModule(AlarmContext context, std::unique_ptr<AudioBackend> backend)
    : ctx_(std::move(context)), backend_(std::move(backend)) {
    std::string reason;  // reported by the first sound that finds the device still closed
    // A null backend leaves this false, and the play methods test backend_ before they go any
    // further.
    sound_available_ = backend_ && backend_->open(reason);
}

AlarmModule::~AlarmModule() = default;

void AlarmModule::log(const std::string& line) const {
    if (ctx_.log) {
        ctx_.log(line);
    }
}

// Built from the text of the path alone, without touching the disk; callers test the file
// themselves.
std::string AlarmModule::voice_path(const std::string& name) const {
    return platform::path_to_utf8((platform::path_from_utf8(ctx_.resource_root) / "voice" / name)
                                      .lexically_normal()
                                      .make_preferred());
}

std::string AlarmModule::get_default_alarm_sound_path() const {
    return voice_path("alarm.mp3");
}

// Needs a non-null backend_, which the callers check first. Once the device has opened, later
// calls return at the first test. The flag is read and changed under the lock, so threads failing
// at the same moment still produce one line.
bool AlarmModule::open_output(bool report) {
    std::string reason;
    {
        std::lock_guard lock(backend_mutex_);
        if (sound_available_) {
            return true;
        }
        if (backend_->open(reason)) {
            sound_available_ = true;
            device_failure_logged_ = false;
            return true;
        }
        // A silent attempt leaves the flag alone, so the next sound that does report can still log
        // the failure.
        if (!report || device_failure_logged_) {
            return false;
        }
        device_failure_logged_ = true;
    }
    // Logged after the lock is released, so a slow log does not hold up other sounds.
    log("无法打开声音输出设备: " + reason);
    return false;
}

// The device must already be open. `error` may be null when the caller does not want the reason.
bool AlarmModule::play_file(const std::string& path, double volume, std::string* error) {
    std::string reason;
    bool played = false;
    {
        std::lock_guard lock(backend_mutex_);
        played = backend_->play(path, volume, reason);
    }
    if (!played && error) {
        *error = reason;
    }
    return played;
}

void AlarmModule::play_alarm_sound(bool enabled) {
    if (!backend_) {
        log(std::string(LIBRARY_NAME) + "库未安装，无法播放报警声音");
        return;
    }
    // A switched-off alarm returns before the device is tried, but after the missing library has
    // been logged.
    if (!enabled) {
        return;
    }
    if (!open_output(true)) {
        return;
    }
    try {
        const std::string file = ctx_.alarm_sound_path ? ctx_.alarm_sound_path->get() : "";
        if (!is_file(file)) {
            log("未设置有效的全局报警声音文件");
            return;
        }
        // The setting is a percentage: 35 becomes 0.35, and 70 stands in when there is no setting.
        const int volume = ctx_.alarm_volume ? ctx_.alarm_volume->get() : 70;
        std::string error;
        if (!play_file(file, volume / 100.0, &error)) {
            log("播放报警声音失败: " + error);
            return;
        }
        log("报警声音已播放");
    } catch (const std::exception& e) {
        log(std::string("播放报警声音失败: ") + e.what());
    }
}

void AlarmModule::play_start_sound() {
    if (!backend_) {
        log(std::string(LIBRARY_NAME) + "库未安装，无法播放开始运行音效");
        return;
    }
    if (!open_output(true)) {
        return;
    }
    try {
        const std::string file = get_default_alarm_sound_path();
        if (!is_file(file)) {
            log("未找到默认音频文件，无法播放开始运行音效");
            return;
        }
        std::string error;
        if (!play_file(file, FIXED_VOLUME, &error)) {
            log("播放开始运行音效失败: " + error);
        }
    } catch (const std::exception& e) {
        log(std::string("播放开始运行音效失败: ") + e.what());
    }
}

// Prefers temp_reversed.mp3 and falls back to the alarm file when that one is missing or does not
// play. Failures stay silent, including that of opening the device.
void AlarmModule::play_stop_sound() {
    if (!backend_ || !open_output(false)) {
        return;
    }
    try {
        const std::string reversed = voice_path("temp_reversed.mp3");
        if (is_file(reversed) && play_file(reversed, FIXED_VOLUME, nullptr)) {
            return;
        }
        const std::string fallback = get_default_alarm_sound_path();
        if (is_file(fallback)) {
            play_file(fallback, FIXED_VOLUME, nullptr);
        }
    } catch (const std::exception&) {
        // The stop sound never reports.
    }
}

void select_alarm_sound(const std::string& chosen_path, const TextVarPtr& alarm_sound_path,
                        const LogFn& log, const std::function<void()>& save_config_now) {
    if (chosen_path.empty()) {
        return;
    }
    if (alarm_sound_path) {
        // Set before the save below, so that the configuration written already holds the new path.
        alarm_sound_path->set(chosen_path);
    }
    if (log) {
        log("已选择全局报警声音: " +
            platform::path_to_utf8(platform::path_from_utf8(chosen_path).filename()));
    }
    if (save_config_now) {
        try {
            save_config_now();
        } catch (const std::exception&) {
            // A failed save is reported by the configuration itself, not here.
        }
    }
}

}  // namespace zerivo
