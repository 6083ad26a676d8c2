/*
 * Gives the backend one set of names for run loops, displays, images, windows, events and
 * accessibility, with the __APPLE__ test choosing where they come from. The second branch holds
 * declarations with C linkage and no bodies, so their definitions are bound at link time. For the
 * listeners, control runs from CGEventTapCreate through a run loop source into CFRunLoopRunInMode,
 * which calls back with events that the field getters read. Ownership shows in the function names
 * alone: a Create or Copy result must be released by the caller, while a Get result is borrowed
 * from the object it came from.
 */
#pragma once
// The Quartz, accessibility, Launch Services and Core Foundation calls the macOS backend makes,
// and nothing more. On a Mac they come from the system's frameworks. Elsewhere this header
// declares them itself, written from the documented signatures and constants, so the backend
// builds on any system and runs against a simulated system in the tests
// (tests/macos_sim/); the constants' values are the documented ones.
//
// Names the frameworks define as macros over CFSTR (kAXWindowsAttribute and the like) are not
// used: the backend makes those strings itself with CFStringCreateWithCString.

#if defined(__APPLE__)

#include <ApplicationServices/ApplicationServices.h>
#include <CoreServices/CoreServices.h>

#else

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

extern "C" {

// ---- Core Foundation ----
typedef unsigned char Boolean;
typedef std::uint8_t UInt8;
typedef std::uint16_t UInt16;
typedef std::uint32_t UInt32;
typedef std::int32_t SInt32;
typedef std::int32_t OSStatus;
// One UTF-16 unit, not one character: a character beyond U+FFFF takes two. typed_text relies on
// the 16-bit width when it reads these as char16_t.
typedef std::uint16_t UniChar;
typedef unsigned long UniCharCount;
// Signed, unlike std::size_t, which is why open_settings casts address.size() before passing it.
typedef long CFIndex;
typedef unsigned long CFTypeID;
typedef double CFTimeInterval;
typedef UInt32 CFStringEncoding;
typedef CFIndex CFNumberType;
typedef SInt32 CFRunLoopRunResult;

// Any Core Foundation reference converts to this untyped pointer, so the type system no longer
// tells a string from a number; compare CFGetTypeID before casting back.
typedef const void* CFTypeRef;
// The structs behind these references are left incomplete. Code can pass the pointers around but
// not look inside, and mixing up two kinds, such as an array and a dictionary, does not compile.
typedef const struct __CFAllocator* CFAllocatorRef;
typedef const struct __CFString* CFStringRef;
typedef const struct __CFArray* CFArrayRef;
typedef const struct __CFDictionary* CFDictionaryRef;
typedef const struct __CFNumber* CFNumberRef;
typedef const struct __CFBoolean* CFBooleanRef;
typedef const struct __CFData* CFDataRef;
typedef const struct __CFURL* CFURLRef;
typedef struct __CFRunLoop* CFRunLoopRef;
typedef struct __CFRunLoopSource* CFRunLoopSourceRef;
typedef struct __CFMachPort* CFMachPortRef;

// Only their addresses are used here.
typedef struct CFDictionaryKeyCallBacks CFDictionaryKeyCallBacks;
typedef struct CFDictionaryValueCallBacks CFDictionaryValueCallBacks;

// Constants sit in unnamed enums with a fixed underlying type, while the type name itself stays a
// plain integer. That lets flags be combined with | and passed on without a cast.
enum : CFStringEncoding { kCFStringEncodingUTF8 = 0x08000100 };
// The chosen type must match the variable behind CFNumberGetValue's pointer: kCFNumberSInt64Type
// writes eight bytes, which would overrun a 32-bit variable.
enum : CFNumberType {
    kCFNumberSInt32Type = 3,
    kCFNumberSInt64Type = 4,
    kCFNumberDoubleType = 13,
};
// TapSource::run ignores these results and tests its own stop conditions after each turn instead.
enum : CFRunLoopRunResult {
    kCFRunLoopRunFinished = 1,
    kCFRunLoopRunStopped = 2,
    kCFRunLoopRunTimedOut = 3,
    kCFRunLoopRunHandledSource = 4,
};

extern const CFAllocatorRef kCFAllocatorDefault;
extern const CFBooleanRef kCFBooleanTrue;
extern const CFBooleanRef kCFBooleanFalse;
// The default mode is one of the common modes, so a source added under kCFRunLoopCommonModes is
// served while the loop runs in kCFRunLoopDefaultMode, as TapSource does.
extern const CFStringRef kCFRunLoopDefaultMode;
extern const CFStringRef kCFRunLoopCommonModes;
extern const CFDictionaryKeyCallBacks kCFTypeDictionaryKeyCallBacks;
extern const CFDictionaryValueCallBacks kCFTypeDictionaryValueCallBacks;

CFTypeRef CFRetain(CFTypeRef cf);
// Must not be given null, hence the null tests in CfRef::reset and TapSource::close.
void CFRelease(CFTypeRef cf);
CFTypeID CFGetTypeID(CFTypeRef cf);
CFTypeID CFStringGetTypeID(void);
CFTypeID CFNumberGetTypeID(void);
CFTypeID CFBooleanGetTypeID(void);
CFTypeID CFArrayGetTypeID(void);
CFTypeID CFDictionaryGetTypeID(void);

CFStringRef CFStringCreateWithCString(CFAllocatorRef alloc, const char* cStr,
                                      CFStringEncoding encoding);
// Counts UTF-16 units, not bytes: "é" as one unit has length 1 but needs two bytes in UTF-8. Size
// a buffer with CFStringGetMaximumSizeForEncoding and add one for the terminator.
CFIndex CFStringGetLength(CFStringRef theString);
CFIndex CFStringGetMaximumSizeForEncoding(CFIndex length, CFStringEncoding encoding);
// Returns false when the buffer is too small; bufferSize includes the terminating zero.
Boolean CFStringGetCString(CFStringRef theString, char* buffer, CFIndex bufferSize,
                           CFStringEncoding encoding);

CFIndex CFArrayGetCount(CFArrayRef theArray);
// The element is borrowed and idx must lie between 0 and the count less one; retain the element if
// it has to outlive the array.
const void* CFArrayGetValueAtIndex(CFArrayRef theArray, CFIndex idx);

CFDictionaryRef CFDictionaryCreate(CFAllocatorRef allocator, const void** keys, const void** values,
                                   CFIndex numValues, const CFDictionaryKeyCallBacks* keyCallBacks,
                                   const CFDictionaryValueCallBacks* valueCallBacks);
// Null when the key is absent. The value is borrowed and stays valid while the dictionary holds
// it.
const void* CFDictionaryGetValue(CFDictionaryRef theDict, const void* key);

Boolean CFNumberGetValue(CFNumberRef number, CFNumberType theType, void* valuePtr);
Boolean CFBooleanGetValue(CFBooleanRef boolean);

// Points into the data object itself, so the bytes must not be used after that object is released.
const UInt8* CFDataGetBytePtr(CFDataRef theData);
CFIndex CFDataGetLength(CFDataRef theData);

CFURLRef CFURLCreateWithBytes(CFAllocatorRef allocator, const UInt8* URLBytes, CFIndex length,
                              CFStringEncoding encoding, CFURLRef baseURL);

// Each thread has its own loop, so TapSource::open has to run on the thread that will later call
// run; otherwise the source would sit on a loop nobody serves.
CFRunLoopRef CFRunLoopGetCurrent(void);
// With returnAfterSourceHandled false, the call goes on serving events until the seconds pass or
// the loop is stopped, rather than returning after the first event.
CFRunLoopRunResult CFRunLoopRunInMode(CFStringRef mode, CFTimeInterval seconds,
                                      Boolean returnAfterSourceHandled);
void CFRunLoopStop(CFRunLoopRef rl);
void CFRunLoopWakeUp(CFRunLoopRef rl);
void CFRunLoopAddSource(CFRunLoopRef rl, CFRunLoopSourceRef source, CFStringRef mode);
CFRunLoopSourceRef CFMachPortCreateRunLoopSource(CFAllocatorRef allocator, CFMachPortRef port,
                                                 CFIndex order);
// Invalidating ends the port's callbacks but does not give up the caller's reference;
// TapSource::close does this first and releases afterwards.
void CFMachPortInvalidate(CFMachPortRef port);

// ---- Core Graphics: geometry, displays, images, windows ----
typedef double CGFloat;
struct CGPoint {
    CGFloat x;
    CGFloat y;
};
struct CGSize {
    CGFloat width;
    CGFloat height;
};
// For displays and windows the origin is the top-left corner in points and y grows downwards. The
// far edges are origin plus size: x 100 with width 50 ends at 150.
struct CGRect {
    CGPoint origin;
    CGSize size;
};
typedef struct CGPoint CGPoint;
typedef struct CGSize CGSize;
typedef struct CGRect CGRect;

typedef std::int32_t CGError;
typedef std::uint32_t CGDirectDisplayID;
typedef std::uint32_t CGWindowID;
typedef std::uint32_t CGWindowListOption;
typedef std::uint32_t CGWindowImageOption;
typedef std::uint32_t CGBitmapInfo;
typedef struct CGImage* CGImageRef;
typedef struct CGDataProvider* CGDataProviderRef;
typedef struct CGDisplayMode* CGDisplayModeRef;

enum : CGError { kCGErrorSuccess = 0 };
enum : CGWindowID { kCGNullWindowID = 0 };
// Bits to be joined with |: on-screen windows without desktop elements is 1 | 16 = 17.
// kCGWindowListOptionAll is 0, so it cannot be tested for with &.
enum : CGWindowListOption {
    kCGWindowListOptionAll = 0,
    kCGWindowListOptionOnScreenOnly = 1 << 0,
    kCGWindowListOptionOnScreenAboveWindow = 1 << 1,
    kCGWindowListOptionOnScreenBelowWindow = 1 << 2,
    kCGWindowListOptionIncludingWindow = 1 << 3,
    kCGWindowListExcludeDesktopElements = 1 << 4,
};
enum : CGWindowImageOption {
    kCGWindowImageDefault = 0,
    kCGWindowImageBoundsIgnoreFraming = 1 << 0,
    kCGWindowImageShouldBeOpaque = 1 << 1,
    kCGWindowImageOnlyShadows = 1 << 2,
    kCGWindowImageBestResolution = 1 << 3,
    kCGWindowImageNominalResolution = 1 << 4,
};
// One value packs two fields, each read through its mask. For 0x2002, & 0x1F gives 2
// (premultiplied alpha first) and & 0x7000 gives 0x2000 (32-bit little endian), which puts the
// bytes in memory as B, G, R, A.
enum : CGBitmapInfo {
    kCGBitmapAlphaInfoMask = 0x1F,
    kCGBitmapByteOrderMask = 0x7000,
    kCGBitmapByteOrderDefault = 0 << 12,
    kCGBitmapByteOrder32Little = 2 << 12,
    kCGBitmapByteOrder32Big = 4 << 12,
};
// First and last refer to the pixel as a whole, before byte order: alpha first in a little-endian
// 32-bit pixel is the last byte in memory. The skip values mean the byte is there but holds no
// alpha.
enum : std::uint32_t {  // CGImageAlphaInfo
    kCGImageAlphaNone = 0,
    kCGImageAlphaPremultipliedLast = 1,
    kCGImageAlphaPremultipliedFirst = 2,
    kCGImageAlphaLast = 3,
    kCGImageAlphaFirst = 4,
    kCGImageAlphaNoneSkipLast = 5,
    kCGImageAlphaNoneSkipFirst = 6,
};

// Passed as screenBounds, it asks CGWindowListCreateImage for the smallest rectangle that encloses
// the chosen windows.
extern const CGRect CGRectNull;

CGError CGGetActiveDisplayList(std::uint32_t maxDisplays, CGDirectDisplayID* activeDisplays,
                               std::uint32_t* displayCount);
CGDirectDisplayID CGMainDisplayID(void);
CGRect CGDisplayBounds(CGDirectDisplayID display);
// The mode is owned by the caller and goes back through CGDisplayModeRelease.
CGDisplayModeRef CGDisplayCopyDisplayMode(CGDirectDisplayID display);
std::size_t CGDisplayModeGetWidth(CGDisplayModeRef mode);
std::size_t CGDisplayModeGetHeight(CGDisplayModeRef mode);
// Pixel width over CGDisplayModeGetWidth gives the scale: 2880 pixels over 1440 points is 2.0.
std::size_t CGDisplayModeGetPixelWidth(CGDisplayModeRef mode);
std::size_t CGDisplayModeGetPixelHeight(CGDisplayModeRef mode);
void CGDisplayModeRelease(CGDisplayModeRef mode);

CGImageRef CGDisplayCreateImage(CGDirectDisplayID displayID);
CGImageRef CGWindowListCreateImage(CGRect screenBounds, CGWindowListOption listOption,
                                   CGWindowID windowID, CGWindowImageOption imageOption);
std::size_t CGImageGetWidth(CGImageRef image);
std::size_t CGImageGetHeight(CGImageRef image);
std::size_t CGImageGetBitsPerPixel(CGImageRef image);
// May be more than width times bytes per pixel because rows can be padded: 1366 pixels of 4 bytes
// need 5464, yet a row may take 5504. Step from row to row by this value.
std::size_t CGImageGetBytesPerRow(CGImageRef image);
CGBitmapInfo CGImageGetBitmapInfo(CGImageRef image);
// The provider is borrowed from the image, whereas the data from CGDataProviderCopyData belongs to
// the caller.
CGDataProviderRef CGImageGetDataProvider(CGImageRef image);
CFDataRef CGDataProviderCopyData(CGDataProviderRef provider);
void CGImageRelease(CGImageRef image);

CFArrayRef CGWindowListCopyWindowInfo(CGWindowListOption option, CGWindowID relativeToWindow);
bool CGRectMakeWithDictionaryRepresentation(CFDictionaryRef dict, CGRect* rect);
// Keys into each dictionary of the window list. The bounds are a nested dictionary for
// CGRectMakeWithDictionaryRepresentation, and a window's name may be absent.
extern const CFStringRef kCGWindowNumber;
extern const CFStringRef kCGWindowLayer;
extern const CFStringRef kCGWindowBounds;
extern const CFStringRef kCGWindowOwnerPID;
extern const CFStringRef kCGWindowOwnerName;
extern const CFStringRef kCGWindowName;
extern const CFStringRef kCGWindowIsOnscreen;

// The preflight calls look without prompting; the request calls may show the system's prompt.
bool CGPreflightScreenCaptureAccess(void);
bool CGRequestScreenCaptureAccess(void);
bool CGPreflightListenEventAccess(void);
bool CGRequestListenEventAccess(void);

// ---- Core Graphics: events ----
typedef struct __CGEvent* CGEventRef;
typedef struct __CGEventSource* CGEventSourceRef;
typedef struct __CGEventTapProxy* CGEventTapProxy;
typedef std::uint16_t CGKeyCode;
typedef std::uint32_t CGEventType;
typedef std::uint64_t CGEventFlags;
typedef std::uint32_t CGEventField;
typedef std::uint32_t CGMouseButton;
typedef std::uint32_t CGEventTapLocation;
typedef std::uint32_t CGEventTapPlacement;
typedef std::uint32_t CGEventTapOptions;
typedef std::uint64_t CGEventMask;
typedef std::int32_t CGEventSourceStateID;

// A type number is also its bit position in CGEventMask: key down, 10, is the bit 1 << 10 = 0x400.
// The two tap-disabled values are far too large for a bit; they reach the callback without being
// in the mask.
enum : CGEventType {
    kCGEventNull = 0,
    kCGEventLeftMouseDown = 1,
    kCGEventLeftMouseUp = 2,
    kCGEventRightMouseDown = 3,
    kCGEventRightMouseUp = 4,
    kCGEventMouseMoved = 5,
    kCGEventLeftMouseDragged = 6,
    kCGEventRightMouseDragged = 7,
    kCGEventKeyDown = 10,
    kCGEventKeyUp = 11,
    kCGEventFlagsChanged = 12,
    kCGEventScrollWheel = 22,
    kCGEventOtherMouseDown = 25,
    kCGEventOtherMouseUp = 26,
    kCGEventOtherMouseDragged = 27,
    kCGEventTapDisabledByTimeout = 0xFFFFFFFE,
    kCGEventTapDisabledByUserInput = 0xFFFFFFFF,
};
enum : CGEventField {
    kCGMouseEventClickState = 1,
    kCGMouseEventButtonNumber = 3,
    kCGKeyboardEventKeycode = 9,
    kCGScrollWheelEventDeltaAxis1 = 11,
    kCGScrollWheelEventDeltaAxis2 = 12,
    kCGEventSourceUserData = 42,
};
// Left and right keys of a kind share one of these flags, so the flag alone cannot say which key
// moved; TapSource::modifier also needs the key code and its set of held keys.
enum : CGEventFlags {
    kCGEventFlagMaskAlphaShift = 0x00010000,
    kCGEventFlagMaskShift = 0x00020000,
    kCGEventFlagMaskControl = 0x00040000,
    kCGEventFlagMaskAlternate = 0x00080000,
    kCGEventFlagMaskCommand = 0x00100000,
    kCGEventFlagMaskNumericPad = 0x00200000,
    kCGEventFlagMaskSecondaryFn = 0x00800000,
};
// Further buttons have numbers but no names here; TapSource::mouse reports 3 as x1 and 4 as x2.
enum : CGMouseButton {
    kCGMouseButtonLeft = 0,
    kCGMouseButtonRight = 1,
    kCGMouseButtonCenter = 2,
};
enum : CGEventTapLocation {
    kCGHIDEventTap = 0,
    kCGSessionEventTap = 1,
    kCGAnnotatedSessionEventTap = 2,
};
enum : CGEventTapPlacement { kCGHeadInsertEventTap = 0, kCGTailAppendEventTap = 1 };
// With the listen-only option the callback's return value does not change what other programs
// receive.
enum : CGEventTapOptions { kCGEventTapOptionDefault = 0, kCGEventTapOptionListenOnly = 1 };
enum : CGEventSourceStateID {
    kCGEventSourceStatePrivate = -1,
    kCGEventSourceStateCombinedSessionState = 0,
    kCGEventSourceStateHIDSystemState = 1,
};

// userInfo comes back exactly as given to CGEventTapCreate. TapSource passes its own address, so
// it must stay alive until the tap is invalidated.
typedef CGEventRef (*CGEventTapCallBack)(CGEventTapProxy proxy, CGEventType type, CGEventRef event,
                                         void* userInfo);

CGEventSourceRef CGEventSourceCreate(CGEventSourceStateID stateID);
CGEventRef CGEventCreate(CGEventSourceRef source);
CGEventRef CGEventCreateKeyboardEvent(CGEventSourceRef source, CGKeyCode virtualKey, bool keyDown);
CGEventRef CGEventCreateMouseEvent(CGEventSourceRef source, CGEventType mouseType,
                                   CGPoint mouseCursorPosition, CGMouseButton mouseButton);
CGEventType CGEventGetType(CGEventRef event);
CGPoint CGEventGetLocation(CGEventRef event);
CGEventFlags CGEventGetFlags(CGEventRef event);
void CGEventSetFlags(CGEventRef event, CGEventFlags flags);
std::int64_t CGEventGetIntegerValueField(CGEventRef event, CGEventField field);
void CGEventSetIntegerValueField(CGEventRef event, CGEventField field, std::int64_t value);
// Takes the buffer's capacity in units, not bytes, and reports the length through
// actualStringLength.
void CGEventKeyboardGetUnicodeString(CGEventRef event, UniCharCount maxStringLength,
                                     UniCharCount* actualStringLength, UniChar unicodeString[]);
// Returns nothing, so a caller gets no sign of whether the event arrived; the event still has to
// be released.
void CGEventPost(CGEventTapLocation tap, CGEventRef event);
// Null when the tap cannot be made; TapSource::open reports that as a missing permission.
CFMachPortRef CGEventTapCreate(CGEventTapLocation tap, CGEventTapPlacement place,
                               CGEventTapOptions options, CGEventMask eventsOfInterest,
                               CGEventTapCallBack callback, void* userInfo);
void CGEventTapEnable(CFMachPortRef tap, bool enable);
// CGEventTapEnable gives no result, so this is how TapSource::handle learns whether turning the
// tap on again worked.
bool CGEventTapIsEnabled(CFMachPortRef tap);

// ---- Accessibility (HIServices) ----
typedef const struct __AXUIElement* AXUIElementRef;
typedef const struct __AXValue* AXValueRef;
typedef std::int32_t AXError;
typedef std::uint32_t AXValueType;

// Success is zero and the failures are negative, so compare with kAXErrorSuccess rather than
// treating the result as a boolean.
enum : AXError {
    kAXErrorSuccess = 0,
    kAXErrorFailure = -25200,
    kAXErrorIllegalArgument = -25201,
    kAXErrorInvalidUIElement = -25202,
    kAXErrorCannotComplete = -25204,
    kAXErrorAttributeUnsupported = -25205,
    kAXErrorActionUnsupported = -25206,
    kAXErrorAPIDisabled = -25211,
    kAXErrorNoValue = -25212,
};
enum : AXValueType { kAXValueCGPointType = 1, kAXValueCGSizeType = 2 };

extern const CFStringRef kAXTrustedCheckOptionPrompt;

Boolean AXIsProcessTrusted(void);
Boolean AXIsProcessTrustedWithOptions(CFDictionaryRef options);
AXUIElementRef AXUIElementCreateApplication(pid_t pid);
AXUIElementRef AXUIElementCreateSystemWide(void);
AXError AXUIElementSetMessagingTimeout(AXUIElementRef element, float timeoutInSeconds);
// On success the caller owns the reference stored in value and must release it.
AXError AXUIElementCopyAttributeValue(AXUIElementRef element, CFStringRef attribute,
                                      CFTypeRef* value);
AXError AXUIElementSetAttributeValue(AXUIElementRef element, CFStringRef attribute,
                                     CFTypeRef value);
AXError AXUIElementPerformAction(AXUIElementRef element, CFStringRef action);
// Returns false when the value is of another type; valuePtr must point to a CGPoint or CGSize to
// match theType.
Boolean AXValueGetValue(AXValueRef value, AXValueType theType, void* valuePtr);

// ---- Launch Services ----
OSStatus LSOpenCFURLRef(CFURLRef inURL, CFURLRef* outLaunchedURL);

}  // extern "C"

#endif
