// The alarm, start and stop sounds. SDL's disk audio driver stands in for a sound card: it
// writes the mixed samples to a file, so a test can tell a sound that really played from
// silence.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QtGlobal>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>

#define SDL_MAIN_HANDLED
#include <SDL.h>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "core/clock.h"
#include "core/dispatcher.h"
#include "modules/alarm_module.h"

namespace zerivo {
namespace {

namespace fs = std::filesystem;

// Points into the source tree through a build-time macro, so the tests play the shipped files
// themselves and don't depend on the working directory.
const fs::path kRepoResources = fs::path(ZERIVO_SOURCE_DIR) / "resources";

// A file that is missing or can't be opened gives an empty vector, because the stream iterator is
// then at its end from the start. That lets heard() poll before the device has created its output.
std::vector<char> read_all(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Any non-zero byte counts as sound. An empty file gives false as well, so a caller that wants
// proof of silence must also check that something was written.
bool has_sound(const std::vector<char>& bytes) {
    return std::any_of(bytes.begin(), bytes.end(), [](char c) { return c != 0; });
}

// Each test builds its alarm in its own body with make(), after SetUp has chosen the audio driver.
// The alarm's log callback points back into the fixture, so the alarm must be gone before the
// fixture is.
class AlarmModuleTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() /
              ("zerivo_alarm_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
               "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // The same seed and test name give the same directory on a later run, so samples left from
        // before are removed; otherwise an old mixed.raw could pass for sound heard now.
        fs::remove_all(dir);
        fs::create_directories(dir);
        samples = dir / "mixed.raw";
        // Both variables must be in place before the device is opened. A test that wants another
        // driver overrides the first one before its call to make().
        qputenv("SDL_AUDIODRIVER", QByteArray("disk"));
        qputenv("SDL_DISKAUDIOFILE", QByteArray::fromStdString(samples.string()));
    }
    void TearDown() override {
        qunsetenv("SDL_AUDIODRIVER");
        qunsetenv("SDL_DISKAUDIOFILE");
        std::error_code ec;
        // The error_code overload keeps a file that can't be deleted from throwing out of the
        // teardown.
        fs::remove_all(dir, ec);
    }

    std::unique_ptr<AlarmModule> make(fs::path resource_root = kRepoResources) {
        return make(std::move(resource_root), make_sdl_audio_backend());
    }
    // Takes any backend, including null, which stands for a missing playback library. The alarm
    // shares the sound_path variable with the test, so a path set after construction counts at the
    // next alarm.
    std::unique_ptr<AlarmModule> make(fs::path resource_root,
                                      std::unique_ptr<AudioBackend> backend) {
        AlarmContext ctx;
        ctx.resource_root = resource_root.string();
        ctx.alarm_sound_path = sound_path;
        ctx.alarm_volume = volume;
        ctx.log = [this](const std::string& l) {
            std::lock_guard lock(log_mutex);  // playing threads log at once
            log.push_back(l);
        };
        return std::make_unique<AlarmModule>(std::move(ctx), std::move(backend));
    }

    // Waits (a fraction of a second at most) for non-silent samples in the disk output. On
    // Windows the device holds its file shut to readers until it closes: the alarm is closed
    // at the end and the file read once more.
    bool heard(std::unique_ptr<AlarmModule>& alarm,
               std::chrono::milliseconds limit = std::chrono::milliseconds(700)) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            // The whole file is read again at each poll. An early return leaves the alarm open, so
            // the test can go on using it only in that case.
            if (has_sound(read_all(samples))) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // The pointer is the caller's own, taken by reference: after a wait that ran out it is
        // null, and the test must not call the alarm again.
        alarm.reset();
        return has_sound(read_all(samples));
    }

    // Lets the device run a few buffers, closes it and confirms it wrote only silence.
    bool silent_while_running(std::unique_ptr<AlarmModule>& alarm) {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        alarm.reset();
        const auto bytes = read_all(samples);
        // Empty output would mean that the device never ran, which proves nothing about silence,
        // so at least one byte must have been written.
        return !bytes.empty() && !has_sound(bytes);
    }

    // The name may hold subdirectories, which are created here. The temporary stream closes at the
    // end of its statement, so the content is written out before the path is returned.
    fs::path write_file(const std::string& name, const std::string& content) {
        const fs::path p = dir / name;
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << content;
        return p;
    }

    fs::path dir;
    fs::path samples;
    // Order matters from here on: the dispatcher refers to the clock, and the variables are
    // created on the dispatcher, so each must be declared after what it uses.
    VirtualClock clock;
    ManualDispatcher dispatcher{clock};
    TextVarPtr sound_path =
        TextVar::create(dispatcher, (kRepoResources / "voice" / "alarm.mp3").string());
    IntVarPtr volume = IntVar::create(dispatcher, 70);
    std::mutex log_mutex;
    std::vector<std::string> log;
};

TEST_F(AlarmModuleTest, ShippedSoundsExistAndDiffer) {
    const auto alarm = read_all(kRepoResources / "voice" / "alarm.mp3");
    const auto reversed = read_all(kRepoResources / "voice" / "temp_reversed.mp3");
    // A missing file reads as empty, so the size check covers existence too.
    EXPECT_GT(alarm.size(), 1000u);
    EXPECT_GT(reversed.size(), 1000u);
    EXPECT_NE(alarm, reversed);
}

TEST_F(AlarmModuleTest, DefaultPathIsNormalisedAndNeedNotExist) {
    // With a driver that doesn't exist no device opens; the path must be available all the same.
    // The expected value has "bin/.." folded away although none of these directories need exist.
    qputenv("SDL_AUDIODRIVER", QByteArray("no_such_driver"));
    auto alarm = make("/opt/zerivo/bin/../share");
    EXPECT_EQ(alarm->get_default_alarm_sound_path(),
              fs::path("/opt/zerivo/share/voice/alarm.mp3").make_preferred().string());
}

TEST_F(AlarmModuleTest, WithoutThePlaybackLibraryEverySoundIsSkipped) {
    auto alarm = make(kRepoResources, nullptr);
    EXPECT_FALSE(alarm->sound_available());
    alarm->play_alarm_sound(true);
    alarm->play_alarm_sound(false);
    alarm->play_start_sound();
    alarm->play_stop_sound();
    // Four calls leave three lines: the missing library is reported even for a switched-off alarm,
    // and the stop sound stays quiet.
    EXPECT_EQ(log, (std::vector<std::string>{"SDL2_mixer库未安装，无法播放报警声音",
                                             "SDL2_mixer库未安装，无法播放报警声音",
                                             "SDL2_mixer库未安装，无法播放开始运行音效"}));
}

// A sound card whose device fails to open until it is back.
struct FakeAudio final : AudioBackend {
    std::vector<std::string> open_failures;  // one reason per failing open, in order
    int opens = 0;
    std::vector<std::pair<std::string, double>> played;
    bool open(std::string& reason) override {
        // The counter goes up on every attempt, failed or not, so opens - 1 is the index of the
        // current one. With five reasons, attempts 1 to 5 fail with entries 0 to 4 and the sixth
        // succeeds.
        if (opens++ < static_cast<int>(open_failures.size())) {
            reason = open_failures[static_cast<std::size_t>(opens - 1)];
            return false;
        }
        return true;
    }
    bool play(const std::string& path, double volume, std::string&) override {
        // Only the file name is kept, so the expected values don't depend on where the sources
        // lie.
        played.emplace_back(fs::path(path).filename().string(), volume);
        return true;
    }
};

TEST_F(AlarmModuleTest, ClosedDeviceIsRetriedBySoundsAndLoggedOncePerStreak) {
    auto audio = std::make_unique<FakeAudio>();
    FakeAudio& fake = *audio;
    fake.open_failures = {"at start-up", "Connection refused", "busy", "busy", "busy"};
    volume->set(40);
    auto alarm = make(kRepoResources, std::move(audio));
    EXPECT_FALSE(alarm->sound_available());
    EXPECT_TRUE(log.empty());  // construction says nothing

    alarm->play_alarm_sound(true);
    alarm->play_alarm_sound(false);  // a switched-off alarm has nothing to open the device for
    alarm->play_alarm_sound(true);
    alarm->play_start_sound();
    alarm->play_stop_sound();
    // One attempt at construction, then one each for the two switched-on alarms, the start sound
    // and the stop sound. Asking sound_available() opens nothing.
    EXPECT_EQ(fake.opens, 5);
    // The streak's line carries the reason of the first failure met by a sound, the second entry
    // of the list. The later "busy" adds no line although the reason has changed.
    EXPECT_EQ(log, std::vector<std::string>{"无法打开声音输出设备: Connection refused"});
    EXPECT_TRUE(fake.played.empty());

    log.clear();
    alarm->play_alarm_sound(true);
    alarm->play_stop_sound();
    EXPECT_TRUE(alarm->sound_available());
    EXPECT_EQ(fake.opens, 6);  // the device, once open, is kept
    EXPECT_EQ(log, std::vector<std::string>{"报警声音已播放"});
    // The alarm takes the user's volume, 40 / 100 = 0.4, while the stop sound plays at a fixed
    // 0.7.
    EXPECT_EQ(fake.played, (std::vector<std::pair<std::string, double>>{
                               {"alarm.mp3", 0.4}, {"temp_reversed.mp3", 0.7}}));
}

// The library is there but the sound output is not: the log names the device and the
// library's reason, once, and the next alarm tries the device again.
TEST_F(AlarmModuleTest, DeviceThatCannotBeOpenedIsNamedOnceAndRetriedAtTheNextAlarm) {
    qputenv("SDL_AUDIODRIVER", QByteArray("no_such_driver"));
    auto alarm = make();
    EXPECT_FALSE(alarm->sound_available());
    alarm->play_alarm_sound(true);
    alarm->play_alarm_sound(true);
    alarm->play_start_sound();
    alarm->play_stop_sound();
    ASSERT_EQ(log.size(), 1u);
    const std::string prefix = "无法打开声音输出设备: ";
    // rfind with position 0 can match only at the very start, so this is a "starts with" check.
    EXPECT_EQ(log[0].rfind(prefix, 0), 0u) << log[0];
    EXPECT_GT(log[0].size(), prefix.size()) << "the library's reason is missing";

    // The same alarm object goes on: its next sound opens the device anew and picks up the changed
    // driver.
    qputenv("SDL_AUDIODRIVER", QByteArray("disk"));
    log.clear();
    alarm->play_alarm_sound(true);
    EXPECT_TRUE(alarm->sound_available());
    EXPECT_EQ(log, std::vector<std::string>{"报警声音已播放"});
    EXPECT_TRUE(heard(alarm));
}

TEST_F(AlarmModuleTest, AlarmReallyPlaysAndIsLogged) {
    auto alarm = make();
    ASSERT_TRUE(alarm->sound_available());
    auto on = BoolVar::create(dispatcher, true);
    // The switch may be a variable, as here, or a plain bool, as in other tests.
    alarm->play_alarm_sound(*on);
    EXPECT_EQ(log, std::vector<std::string>{"报警声音已播放"});
    EXPECT_TRUE(heard(alarm));
}

TEST_F(AlarmModuleTest, SwitchOffIsSilentAndUnlogged) {
    auto alarm = make();
    auto off = BoolVar::create(dispatcher, false);
    alarm->play_alarm_sound(*off);
    EXPECT_TRUE(log.empty());
    EXPECT_TRUE(silent_while_running(alarm));
}

TEST_F(AlarmModuleTest, VolumeZeroPlaysInaudiblyAndStillLogs) {
    volume->set(0);
    auto alarm = make();
    alarm->play_alarm_sound(true);
    EXPECT_EQ(log, std::vector<std::string>{"报警声音已播放"});
    EXPECT_TRUE(silent_while_running(alarm));
}

TEST_F(AlarmModuleTest, UnusableAlarmFilesAreLogged) {
    auto alarm = make();
    const fs::path not_audio = write_file("bell.mp3", "this is not audio at all\n");
    const fs::path empty = write_file("empty.wav", "");
    struct Case {
        std::string path;
        std::string log_start;
    };
    // An empty path, a deleted file and a directory are turned down before playing, with one fixed
    // message. The last two files exist but can't be played, so their line goes on with a reason
    // and only its start is compared.
    for (const Case& c : {Case{"", "未设置有效的全局报警声音文件"},
                          Case{(dir / "deleted.mp3").string(), "未设置有效的全局报警声音文件"},
                          Case{dir.string(), "未设置有效的全局报警声音文件"},
                          Case{not_audio.string(), "播放报警声音失败: "},
                          Case{empty.string(), "播放报警声音失败: "}}) {
        log.clear();
        sound_path->set(c.path);
        alarm->play_alarm_sound(true);
        ASSERT_EQ(log.size(), 1u) << c.path;
        EXPECT_EQ(log[0].rfind(c.log_start, 0), 0u) << log[0];
    }
    EXPECT_TRUE(silent_while_running(alarm));
}

TEST_F(AlarmModuleTest, StartSoundIgnoresTheUsersFileAndVolume) {
    // An unplayable file and volume 0 would each make the start sound inaudible if it used them,
    // so hearing it rules out both.
    sound_path->set(write_file("bell.mp3", "not audio").string());
    volume->set(0);
    auto alarm = make();
    alarm->play_start_sound();
    EXPECT_TRUE(log.empty());
    EXPECT_TRUE(heard(alarm));
}

TEST_F(AlarmModuleTest, StartSoundWithoutTheShippedFileIsLogged) {
    // This root is never created. The user's alarm file is still good, but the start sound doesn't
    // turn to it.
    auto alarm = make(dir / "empty_root");
    alarm->play_start_sound();
    EXPECT_EQ(log, std::vector<std::string>{"未找到默认音频文件，无法播放开始运行音效"});
}

TEST_F(AlarmModuleTest, StopSoundFallsBackToTheAlarmAndNeverLogs) {
    // A broken reversed sound beside a good alarm: the alarm is played instead.
    const fs::path root = dir / "root";
    // Must come before the copy: it creates root/voice, and copy_file doesn't make directories.
    write_file("root/voice/temp_reversed.mp3", "garbage");
    fs::copy_file(kRepoResources / "voice" / "alarm.mp3", root / "voice" / "alarm.mp3");
    auto alarm = make(root);
    alarm->play_stop_sound();
    EXPECT_TRUE(heard(alarm));
    EXPECT_TRUE(log.empty());
}

TEST_F(AlarmModuleTest, StopSoundWithNoFilesIsSilent) {
    auto alarm = make(dir / "nothing");
    alarm->play_stop_sound();
    EXPECT_TRUE(log.empty());
    EXPECT_TRUE(silent_while_running(alarm));
}

TEST_F(AlarmModuleTest, ShippedStopSoundPlays) {
    auto alarm = make();
    alarm->play_stop_sound();
    EXPECT_TRUE(heard(alarm));
}

TEST_F(AlarmModuleTest, ManyThreadsMayPlayAtOnce) {
    auto alarm = make();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 5; ++i) {
                alarm->play_alarm_sound(true);
            }
        });
    }
    for (auto& th : threads) {
        th.join();
    }
    // 4 threads with 5 alarms each give 20 lines, so no call is dropped or left unlogged. The log
    // is read without its mutex, which is fine only after the joins.
    EXPECT_EQ(log.size(), 20u);
    EXPECT_TRUE(heard(alarm));
}

// The last alarm to close takes the sound library's own state with it (its hints and D-Bus
// connections), with a device and without one; the address sanitizer's leak check sees the rest.
TEST_F(AlarmModuleTest, ClosingTheLastAlarmLeavesNothingOfTheSoundLibrary) {
    for (const char* driver : {"disk", "no_such_driver"}) {
        SCOPED_TRACE(driver);
        qputenv("SDL_AUDIODRIVER", QByteArray(driver));
        auto first = make();
        auto second = make();
        const bool device = std::string(driver) == "disk";
        EXPECT_EQ(first->sound_available(), device);
        // Both alarms share the library's state, so closing the first must leave audio running for
        // the second.
        first.reset();
        if (device) {
            EXPECT_TRUE(second->sound_available());
            EXPECT_NE(SDL_WasInit(SDL_INIT_AUDIO), 0u) << "closed under a playing alarm";
        }
        second.reset();
        EXPECT_EQ(SDL_WasInit(SDL_INIT_EVERYTHING), 0u);
        EXPECT_EQ(SDL_GetHint(SDL_HINT_NO_SIGNAL_HANDLERS), nullptr);
#if defined(__SANITIZE_ADDRESS__)
        // The recoverable check reports leaks without ending the process and can be repeated, so
        // it runs once per driver.
        EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
#endif
    }
}

TEST(SelectAlarmSound, StoresThePathLogsTheNameAndSavesAtOnce) {
    VirtualClock clock;
    ManualDispatcher dispatcher(clock);
    auto path = TextVar::create(dispatcher, "old.mp3");
    std::vector<std::string> log;
    int saves = 0;
    const LogFn log_fn = [&](const std::string& l) { log.push_back(l); };

    // An empty path means that no file was chosen: nothing is stored, logged or saved.
    select_alarm_sound("", path, log_fn, [&] { ++saves; });  // cancelled
    EXPECT_EQ(path->get(), "old.mp3");
    EXPECT_EQ(saves, 0);

    const std::string chosen = (fs::path("/home/user/sounds") / "bell.wav").string();
    select_alarm_sound(chosen, path, log_fn, [&] {
        ++saves;
        // The exception must not leave select_alarm_sound: the new path stays set, and the log
        // holds just the one line with the bare file name.
        throw std::runtime_error("disk full");  // a failed save changes nothing here
    });
    EXPECT_EQ(path->get(), chosen);
    EXPECT_EQ(log, std::vector<std::string>{"已选择全局报警声音: bell.wav"});
    EXPECT_EQ(saves, 1);
}

}  // namespace
}  // namespace zerivo
