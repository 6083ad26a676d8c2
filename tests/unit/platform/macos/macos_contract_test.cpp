// The platform contract against the macOS backend on the simulated system.
#include "sim_backend.h"

namespace zerivo::contract {
namespace {

std::unique_ptr<BackendUnderTest> make_macos_backend() {
    return std::make_unique<MacSimBackend>();
}

INSTANTIATE_TEST_SUITE_P(MacOS, PlatformContract, ::testing::Values(&make_macos_backend));

}  // namespace
}  // namespace zerivo::contract
