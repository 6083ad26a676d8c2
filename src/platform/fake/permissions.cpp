// Scripted permission states.
#include "platform/fake/state.h"

namespace zerivo::platform {

namespace {

// Answers permission queries from the shared State and logs the requests made, under its mutex. A
// permission that no test has set counts as Granted.
class FakePermissions final : public Permissions {
public:
    explicit FakePermissions(std::shared_ptr<FakePlatform::State> s) : s_(std::move(s)) {}
    PermissionState state(Permission p) override {
        std::lock_guard lock(s_->mutex);
        return s_->permission(p);
    }
    // Only logs the request and succeeds; the state changes through FakePlatform::set_permission
    // alone, so asking never grants anything by itself.
    Status request(Permission p) override {
        std::lock_guard lock(s_->mutex);
        s_->requests.push_back(p);
        return Status::success();
    }
    Status open_settings(Permission p) override {
        std::lock_guard lock(s_->mutex);
        s_->settings_opened.push_back(p);
        return Status::success();
    }

private:
    std::shared_ptr<FakePlatform::State> s_;
};

}  // namespace

std::unique_ptr<Permissions> make_fake_permissions(std::shared_ptr<FakePlatform::State> state) {
    return std::make_unique<FakePermissions>(std::move(state));
}

}  // namespace zerivo::platform
