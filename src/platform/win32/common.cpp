// What the Windows backend's facilities share: physical-pixel scopes, DPI readings, text
// conversions, error texts and integrity levels.
#include "platform/win32/win32_internal.h"

#include <cstdint>

namespace zerivo::platform::win32 {

namespace {

// Entry points that older Windows lacks, looked up once instead of linked, so that the program
// still starts there.
template <typename Fn>
Fn lookup(const wchar_t* module, const char* name) {
    HMODULE m = GetModuleHandleW(module);
    if (!m) {
        // This reference is not given back, so the module stays loaded and the function pointer
        // stays valid.
        m = LoadLibraryW(module);
    }
    if (!m) {
        return nullptr;
    }
    // A missing export gives null here as well, so callers test one result for both a missing
    // module and a missing function.
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(m, name)));
}

using SetThreadDpiAwarenessContextFn = void*(WINAPI*)(void*);
using GetDpiForMonitorFn = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);

// DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2
void* const PER_MONITOR_V2 = reinterpret_cast<void*>(static_cast<std::intptr_t>(-4));

SetThreadDpiAwarenessContextFn set_thread_context() {
    // Looked up on the first call; a null result is kept too, so an older Windows is not asked
    // again.
    static const auto fn =
        lookup<SetThreadDpiAwarenessContextFn>(L"user32.dll", "SetThreadDpiAwarenessContext");
    return fn;
}

// Reads the integrity level as the last sub-authority of the token's label SID: S-1-16-8192 gives
// 8192, the medium level. Empty when the token cannot be read.
std::optional<std::uint32_t> token_level(HANDLE token) {
    DWORD size = 0;
    // This call is expected to fail; it is made for the buffer size it leaves in size.
    GetTokenInformation(token, TokenIntegrityLevel, nullptr, 0, &size);
    if (size == 0) {
        return std::nullopt;
    }
    std::unique_ptr<std::uint8_t[]> buf(new std::uint8_t[size]);
    if (!GetTokenInformation(token, TokenIntegrityLevel, buf.get(), size, &size)) {
        return std::nullopt;
    }
    const auto* label = reinterpret_cast<const TOKEN_MANDATORY_LABEL*>(buf.get());
    PSID sid = label->Label.Sid;
    // With no sub-authorities, the count minus one below would be no valid index.
    if (!sid || !IsValidSid(sid) || *GetSidSubAuthorityCount(sid) == 0) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(*GetSidSubAuthority(sid, *GetSidSubAuthorityCount(sid) - 1));
}

}  // namespace

// The awareness context belongs to the calling thread, so a scope must end on the thread that
// opened it, and nested scopes must end in reverse order.
PhysicalPixels::PhysicalPixels() {
    if (auto fn = set_thread_context()) {
        previous_ = fn(PER_MONITOR_V2);
    }
}

PhysicalPixels::~PhysicalPixels() {
    // With no function, or no earlier context to return to, there is nothing to restore.
    if (auto fn = set_thread_context(); fn && previous_) {
        fn(previous_);
    }
}

// Returns 0 when the DPI is unknown, either because Windows lacks the function or because the call
// failed.
unsigned monitor_dpi(HMONITOR monitor) {
    static const auto fn = lookup<GetDpiForMonitorFn>(L"shcore.dll", "GetDpiForMonitor");
    UINT x = 0, y = 0;
    if (!fn || FAILED(fn(monitor, 0 /* MDT_EFFECTIVE_DPI */, &x, &y))) {
        return 0;
    }
    return x;
}

unsigned system_dpi() {
    HDC dc = GetDC(nullptr);
    if (!dc) {
        return 0;
    }
    const int dpi = GetDeviceCaps(dc, LOGPIXELSX);
    ReleaseDC(nullptr, dc);
    return dpi > 0 ? static_cast<unsigned>(dpi) : 0;
}

Rect virtual_screen() {
    // The scope has to outlive all four readings. The origin may be negative: a 1920-pixel-wide
    // monitor left of the primary one gives x = -1920.
    PhysicalPixels physical;
    return Rect{GetSystemMetrics(SM_XVIRTUALSCREEN), GetSystemMetrics(SM_YVIRTUALSCREEN),
                GetSystemMetrics(SM_CXVIRTUALSCREEN), GetSystemMetrics(SM_CYVIRTUALSCREEN)};
}

std::string error_text(DWORD code) {
    wchar_t* buf = nullptr;
    const DWORD n = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
    // Copied before the buffer, which Windows allocated, is freed below.
    std::wstring text = n && buf ? std::wstring(buf, n) : std::wstring();
    if (buf) {
        LocalFree(buf);
    }
    // System messages end in a line break, which would split the text from the code added below.
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) {
        text.pop_back();
    }
    std::string out = to_utf8(text);
    // Code 5 reads "Access is denied. (5)" on an English system; a code without a message still
    // shows its number.
    return (out.empty() ? "Windows error" : out) + " (" + std::to_string(code) + ")";
}

HWND to_hwnd(WindowId id) {
    return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(id));
}

WindowId to_id(HWND hwnd) {
    return static_cast<WindowId>(reinterpret_cast<std::uintptr_t>(hwnd));
}

std::string to_utf8(const std::wstring& text) {
    // wchar_t is 16 bits wide on Windows, so the units can be viewed as UTF-16 without a copy.
    return utf8_from_utf16(std::u16string_view(reinterpret_cast<const char16_t*>(text.data()),
                                               text.size()));
}

std::wstring to_wide(const std::string& text) {
    const std::u16string u = utf16_from_utf8(text);
    return std::wstring(u.begin(), u.end());
}

std::uint32_t own_integrity_level() {
    // Worked out once and kept for the process, including the medium level assumed when the token
    // cannot be read.
    static const std::uint32_t level = [] {
        HANDLE token = nullptr;
        if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
            return std::uint32_t{SECURITY_MANDATORY_MEDIUM_RID};
        }
        auto l = token_level(token);
        CloseHandle(token);
        return l.value_or(SECURITY_MANDATORY_MEDIUM_RID);
    }();
    return level;
}

// An empty result means the level could not be found out, not that it is low; callers have to
// handle that case themselves.
std::optional<std::uint32_t> window_integrity_level(HWND hwnd) {
    DWORD pid = 0;
    if (!hwnd || !GetWindowThreadProcessId(hwnd, &pid) || pid == 0) {
        return std::nullopt;
    }
    if (pid == GetCurrentProcessId()) {
        return own_integrity_level();
    }
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (!process) {
        return std::nullopt;
    }
    std::optional<std::uint32_t> level;
    HANDLE token = nullptr;
    if (OpenProcessToken(process, TOKEN_QUERY, &token)) {
        level = token_level(token);
        CloseHandle(token);
    }
    // Reached whether or not the token opened, so the process handle is closed on both routes.
    CloseHandle(process);
    return level;
}

}  // namespace zerivo::platform::win32
