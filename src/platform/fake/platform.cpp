// The fake platform: its facilities and the settings tests script.
#include "platform/fake/state.h"

namespace zerivo::platform {

// Builds the fake platform around one State that it shares with its four facilities, so what a
// test sets here is what they see on their next call, and what they record can be read back here.
// Setters and getters take the State's mutex, and getters return copies that stay valid after it
// is released.
FakePlatform::FakePlatform() : FakePlatform(std::make_shared<State>()) {}
FakePlatform::FakePlatform(std::shared_ptr<State> state)
    : FacilityBundle(make_fake_screen(state), make_fake_input(state), make_fake_windows(state),
                     make_fake_permissions(state)),
      state_(std::move(state)) {}
FakePlatform::~FakePlatform() = default;
std::string FakePlatform::os_name() const {
    std::lock_guard lock(state_->mutex);
    return state_->os_name;
}

Capabilities FakePlatform::capabilities() const {
    std::lock_guard lock(state_->mutex);
    return state_->caps;
}

void FakePlatform::set_os_name(std::string name) {
    std::lock_guard lock(state_->mutex);
    state_->os_name = std::move(name);
}

void FakePlatform::set_capabilities(Capabilities caps) {
    std::lock_guard lock(state_->mutex);
    state_->caps = std::move(caps);
}

void FakePlatform::set_permission(Permission permission, PermissionState state) {
    std::lock_guard lock(state_->mutex);
    state_->permissions[permission] = state;
}

std::vector<Permission> FakePlatform::permission_requests() const {
    std::lock_guard lock(state_->mutex);
    return state_->requests;
}

std::vector<Permission> FakePlatform::settings_opened() const {
    std::lock_guard lock(state_->mutex);
    return state_->settings_opened;
}

void FakePlatform::set_echo_synthetic(bool on) {
    std::lock_guard lock(state_->mutex);
    state_->echo = on;
}

// The function must not be empty, as State::record calls it to stamp each event.
void FakePlatform::set_time_source(std::function<double()> now) {
    std::lock_guard lock(state_->mutex);
    state_->now = std::move(now);
}

std::vector<SynthEvent> FakePlatform::events() const {
    std::lock_guard lock(state_->mutex);
    return state_->events;
}

void FakePlatform::clear_events() {
    std::lock_guard lock(state_->mutex);
    state_->events.clear();
}

}  // namespace zerivo::platform
