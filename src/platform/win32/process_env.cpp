// Windows process start-up: a restart with a variable set, and the DPI-awareness declaration.
#include "platform/process_env.h"

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/win32/win32_internal.h"

namespace zerivo::platform {

namespace {

template <typename Fn>
Fn lookup(const wchar_t* module, const char* name) {
    HMODULE m = LoadLibraryW(module);
    return m ? reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(m, name))) : nullptr;
}

}  // namespace

bool restart_with_env_if_missing(int /*argc*/, char** /*argv*/, const char* name,
                                 const char* value) {
    const std::wstring wname = win32::to_wide(name);
    if (GetEnvironmentVariableW(wname.c_str(), nullptr, 0) != 0) {
        return true;
    }
    if (!SetEnvironmentVariableW(wname.c_str(), win32::to_wide(value).c_str())) {
        return false;
    }
    // Windows has no exec: a child with the same command line inherits the variable, and this
    // process ends with the child's exit code.
    std::wstring command = GetCommandLineW();
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                        &pi)) {
        return false;  // the variable is set for whatever this process loads later
    }
    CloseHandle(pi.hThread);
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD code = 1;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hProcess);
    ExitProcess(code);
}

void attach_parent_console() {
    const auto usable = [](DWORD which) {
        HANDLE h = GetStdHandle(which);
        return h != nullptr && h != INVALID_HANDLE_VALUE && GetFileType(h) != FILE_TYPE_UNKNOWN;
    };
    const bool out_ok = usable(STD_OUTPUT_HANDLE);
    const bool err_ok = usable(STD_ERROR_HANDLE);
    if (out_ok && err_ok) {
        return;  // redirected, or a console already
    }
    if (!AttachConsole(ATTACH_PARENT_PROCESS)) {
        return;  // started from Explorer: nobody to print to
    }
    SetConsoleOutputCP(CP_UTF8);
    if (!out_ok) {
        std::freopen("CONOUT$", "w", stdout);
    }
    if (!err_ok) {
        std::freopen("CONOUT$", "w", stderr);
    }
}

void limit_memory_pools() {
    // The Windows heap serves every thread from one heap already.
}

void declare_dpi_awareness() {
    // Windows 10 1703 and later: per-monitor v2. Windows 8.1: per monitor. Vista and 7: system.
    using ContextFn = BOOL(WINAPI*)(void*);
    using AwarenessFn = HRESULT(WINAPI*)(int);
    using AwareFn = BOOL(WINAPI*)();
    if (auto fn = lookup<ContextFn>(L"user32.dll", "SetProcessDpiAwarenessContext");
        fn && fn(reinterpret_cast<void*>(static_cast<std::intptr_t>(-4)))) {
        return;
    }
    if (auto fn = lookup<AwarenessFn>(L"shcore.dll", "SetProcessDpiAwareness");
        fn && SUCCEEDED(fn(2 /* PROCESS_PER_MONITOR_DPI_AWARE */))) {
        return;
    }
    if (auto fn = lookup<AwareFn>(L"user32.dll", "SetProcessDPIAware")) {
        fn();
    }
}

}  // namespace zerivo::platform
