// Core Foundation: reference counting, strings, numbers, booleans, arrays, dictionaries, data
// and URLs.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "macos_sim/sim_internal.h"

namespace zerivo::macsim::detail {
namespace {

// Models Core Foundation with plain C++ objects behind the C API. The objects derive from CFObj,
// which holds a kind tag, a reference count and an immortal flag; entry points turn an opaque
// pointer back into its object through obj or as, then read its fields. Callers own what the
// Create functions return and borrow what the Get functions return. A NULL object or one release
// too many ends in fail, which aborts the process, while text that is not UTF-8 gives a null
// result. The counter below tracks mortal objects, so a count that does not return to its earlier
// value shows a leak.
std::atomic<int> g_live{0};

// Number of UTF-16 code units, or -1 when the bytes are not UTF-8.
long utf16_length(const std::string& s) {
    long units = 0;
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        // Number of continuation bytes that follow the lead byte. For C3 A9, the lead gives extra
        // = 1 and cp = 3, and the loop then makes (3 << 6) | 0x29 = 0xE9, which is one unit.
        int extra = 0;
        std::uint32_t cp = 0;
        if (c < 0x80) {
            cp = c;
        } else if ((c & 0xE0) == 0xC0) {
            extra = 1;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3;
            cp = c & 0x07;
        } else {
            return -1;
        }
        // The last continuation byte must lie inside the string, or the loop below would read past
        // its end. A lone C3 has 0 + 1 >= 1 and is refused.
        if (i + static_cast<std::size_t>(extra) >= s.size() && extra > 0) {
            return -1;
        }
        for (int k = 1; k <= extra; ++k) {
            const auto cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80) {
                return -1;
            }
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Overlong forms, surrogates and values past Unicode's end are not UTF-8.
        static constexpr std::uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
        // kMin is indexed by the number of continuation bytes and holds the smallest value that
        // needs that many. C0 80 decodes to 0, below the 0x80 that two bytes require, so it is
        // refused.
        if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            return -1;
        }
        // Values from U+10000 up take a surrogate pair in UTF-16, so the four bytes F0 9F 98 80
        // (U+1F600) count as 2 units.
        units += cp >= 0x10000 ? 2 : 1;
        i += static_cast<std::size_t>(extra) + 1;
    }
    return units;
}

// Key equality for the dictionary functions. Identity is tried first, so two nulls match; after
// that, strings and URLs compare by bytes, numbers by value, and other kinds match by identity
// alone. Failures are reported under CFDictionaryGetValue even when CFDictionaryCreate is the
// caller.
bool same_value(CFTypeRef a, CFTypeRef b) {
    if (a == b) {
        return true;
    }
    if (a == nullptr || b == nullptr) {
        return false;
    }
    const CFObj* oa = obj(a, "CFDictionaryGetValue");
    const CFObj* ob = obj(b, "CFDictionaryGetValue");
    if (oa->kind != ob->kind) {
        return false;
    }
    switch (oa->kind) {
        case Kind::String:
            return static_cast<const __CFString*>(oa)->utf8 ==
                   static_cast<const __CFString*>(ob)->utf8;
        // Both sides are compared as doubles, so an integer 1 and a floating 1.0 are the same key.
        case Kind::Number: {
            double x = 0, y = 0;
            number_as_double(static_cast<const __CFNumber*>(oa), &x);
            number_as_double(static_cast<const __CFNumber*>(ob), &y);
            return x == y;
        }
        case Kind::Url:
            return static_cast<const __CFURL*>(oa)->text == static_cast<const __CFURL*>(ob)->text;
        default:
            return false;
    }
}

}  // namespace

// Does not return, so callers go on without a check of their own after it.
void fail(const char* call, const char* what) {
    std::fprintf(stderr, "macOS simulation: %s: %s\n", call, what);
    std::fflush(stderr);
    std::abort();
}

// Immortal objects stay out of the count; otherwise the static constants would keep it above zero
// for the whole run.
CFObj::CFObj(Kind k, bool imm) : kind(k), immortal(imm) {
    if (!immortal) {
        g_live.fetch_add(1, std::memory_order_relaxed);
    }
}

CFObj::~CFObj() {
    if (!immortal) {
        g_live.fetch_sub(1, std::memory_order_relaxed);
    }
}

// Only null is detected here. The cast checks nothing else, so the pointer must be one that this
// simulation handed out.
const CFObj* obj(CFTypeRef cf, const char* call) {
    if (cf == nullptr) {
        fail(call, "NULL object");
    }
    return static_cast<const CFObj*>(cf);
}

void retain(const CFObj* o) {
    if (!o->immortal) {
        // Relaxed order is enough because the caller already holds a reference, so the object
        // cannot vanish during the increment.
        o->refs.fetch_add(1, std::memory_order_relaxed);
    }
}

void release(const CFObj* o) {
    if (o->immortal) {
        return;
    }
    // The result is the count before the subtraction: 1 means this was the last reference, 0 or
    // less means there was none left to give up. Acquire-release order makes writes by other
    // threads that dropped their references visible before the delete.
    const long before = o->refs.fetch_sub(1, std::memory_order_acq_rel);
    if (before <= 0) {
        fail("CFRelease", "object released more often than retained");
    }
    if (before == 1) {
        delete o;
    }
}

// Takes the bytes as they are, without the UTF-8 check that CFStringCreateWithCString makes. The
// caller owns the result and must release it.
CFStringRef make_string(const std::string& utf8) {
    return new __CFString(utf8);
}
CFNumberRef make_number(std::int64_t v) {
    return new __CFNumber(false, v, 0);
}
CFNumberRef make_number(double v) {
    return new __CFNumber(true, 0, v);
}

// The reference points into the object and is valid only while the string object lives.
const std::string& string_of(CFStringRef s, const char* call) {
    return as<__CFString>(s, Kind::String, call)->utf8;
}

// Checks neither null nor kind, so the caller must have done so. The result is always true.
bool number_as_double(CFNumberRef n, double* out) {
    *out = n->is_double ? n->d : static_cast<double>(n->i);
    return true;
}

int live_objects() {
    return g_live.load();
}

}  // namespace zerivo::macsim::detail

using namespace zerivo::macsim::detail;

__CFString::__CFString(std::string s, bool imm) : CFObj(Kind::String, imm), utf8(std::move(s)) {}
__CFNumber::__CFNumber(bool dbl, std::int64_t iv, double dv)
    : CFObj(Kind::Number), is_double(dbl), i(iv), d(dv) {}
// Booleans are made immortal whatever the caller does, so unbalanced retains and releases on them
// have no effect.
__CFBoolean::__CFBoolean(bool v) : CFObj(Kind::Boolean, true), value(v) {}
__CFArray::__CFArray(std::vector<CFTypeRef> v) : CFObj(Kind::Array), items(std::move(v)) {}
// The array does not retain its items on construction; it takes over references its maker already
// holds and gives them up here.
__CFArray::~__CFArray() {
    for (CFTypeRef item : items) {
        release(obj(item, "CFRelease"));
    }
}
__CFDictionary::__CFDictionary(std::vector<std::pair<CFTypeRef, CFTypeRef>> e, bool o)
    : CFObj(Kind::Dictionary), entries(std::move(e)), owns(o) {}
// With owns false the keys and values are borrowed, and releasing them here would take away
// references that belong to someone else.
__CFDictionary::~__CFDictionary() {
    if (!owns) {
        return;
    }
    for (const auto& [k, v] : entries) {
        release(obj(k, "CFRelease"));
        release(obj(v, "CFRelease"));
    }
}
__CFData::__CFData(std::vector<std::uint8_t> b) : CFObj(Kind::Data), bytes(std::move(b)) {}
__CFURL::__CFURL(std::string t) : CFObj(Kind::Url), text(std::move(t)) {}

// Only their addresses matter.
struct CFDictionaryKeyCallBacks {
    int unused;
};
struct CFDictionaryValueCallBacks {
    int unused;
};

namespace {
__CFBoolean g_true(true);
__CFBoolean g_false(false);
__CFString g_default_mode("kCFRunLoopDefaultMode", true);
__CFString g_common_modes("kCFRunLoopCommonModes", true);
}  // namespace

extern "C" {

const CFAllocatorRef kCFAllocatorDefault = nullptr;
const CFBooleanRef kCFBooleanTrue = &g_true;
const CFBooleanRef kCFBooleanFalse = &g_false;
const CFStringRef kCFRunLoopDefaultMode = &g_default_mode;
const CFStringRef kCFRunLoopCommonModes = &g_common_modes;
const CFDictionaryKeyCallBacks kCFTypeDictionaryKeyCallBacks = {0};
const CFDictionaryValueCallBacks kCFTypeDictionaryValueCallBacks = {0};

CFTypeRef CFRetain(CFTypeRef cf) {
    retain(obj(cf, "CFRetain"));
    return cf;
}

void CFRelease(CFTypeRef cf) {
    release(obj(cf, "CFRelease"));
}

// The type id is simply the number of the Kind, the same value that the GetTypeID functions below
// return, so the two can be compared directly.
CFTypeID CFGetTypeID(CFTypeRef cf) {
    return static_cast<CFTypeID>(obj(cf, "CFGetTypeID")->kind);
}
CFTypeID CFStringGetTypeID(void) {
    return static_cast<CFTypeID>(Kind::String);
}
CFTypeID CFNumberGetTypeID(void) {
    return static_cast<CFTypeID>(Kind::Number);
}
CFTypeID CFBooleanGetTypeID(void) {
    return static_cast<CFTypeID>(Kind::Boolean);
}
CFTypeID CFArrayGetTypeID(void) {
    return static_cast<CFTypeID>(Kind::Array);
}
CFTypeID CFDictionaryGetTypeID(void) {
    return static_cast<CFTypeID>(Kind::Dictionary);
}

CFStringRef CFStringCreateWithCString(CFAllocatorRef, const char* cStr, CFStringEncoding encoding) {
    if (cStr == nullptr) {
        fail("CFStringCreateWithCString", "NULL text");
    }
    if (encoding != kCFStringEncodingUTF8) {
        return nullptr;
    }
    std::string text(cStr);
    if (utf16_length(text) < 0) {
        return nullptr;  // as the system does with bytes that are not in the encoding
    }
    return make_string(text);
}

// Counts UTF-16 units, not bytes: the two bytes C3 A9 give 1. A string built by make_string from
// bytes that are not UTF-8 gives -1.
CFIndex CFStringGetLength(CFStringRef theString) {
    return utf16_length(string_of(theString, "CFStringGetLength"));
}

CFIndex CFStringGetMaximumSizeForEncoding(CFIndex length, CFStringEncoding encoding) {
    if (encoding != kCFStringEncodingUTF8 || length < 0) {
        return -1;  // kCFNotFound
    }
    // One UTF-16 unit needs at most three UTF-8 bytes, as a surrogate pair is two units but only
    // four bytes. The extra byte leaves room for the terminator, so length 2 gives 7.
    return length * 3 + 1;
}

Boolean CFStringGetCString(CFStringRef theString, char* buffer, CFIndex bufferSize,
                           CFStringEncoding encoding) {
    const std::string& s = string_of(theString, "CFStringGetCString");
    // The terminator must fit too: five bytes of text need a bufferSize of 6. On false the buffer
    // is left untouched.
    if (encoding != kCFStringEncodingUTF8 || buffer == nullptr || bufferSize < 0 ||
        static_cast<std::size_t>(bufferSize) < s.size() + 1) {
        return false;
    }
    std::memcpy(buffer, s.c_str(), s.size() + 1);
    return true;
}

CFIndex CFArrayGetCount(CFArrayRef theArray) {
    return static_cast<CFIndex>(
        as<__CFArray>(theArray, Kind::Array, "CFArrayGetCount")->items.size());
}

// The item is borrowed from the array; a caller that keeps it longer than the array must retain
// it.
const void* CFArrayGetValueAtIndex(CFArrayRef theArray, CFIndex idx) {
    const auto* a = as<__CFArray>(theArray, Kind::Array, "CFArrayGetValueAtIndex");
    if (idx < 0 || static_cast<std::size_t>(idx) >= a->items.size()) {
        fail("CFArrayGetValueAtIndex", "index out of range");
    }
    return a->items[static_cast<std::size_t>(idx)];
}

CFDictionaryRef CFDictionaryCreate(CFAllocatorRef, const void** keys, const void** values,
                                   CFIndex numValues, const CFDictionaryKeyCallBacks* keyCallBacks,
                                   const CFDictionaryValueCallBacks* valueCallBacks) {
    if (numValues < 0 || (numValues > 0 && (keys == nullptr || values == nullptr))) {
        fail("CFDictionaryCreate", "bad key or value list");
    }
    // Ownership is all or nothing: both CFType tables make the dictionary retain its contents, two
    // nulls make it borrow them, and a mix is refused below.
    const bool owns = keyCallBacks == &kCFTypeDictionaryKeyCallBacks &&
                      valueCallBacks == &kCFTypeDictionaryValueCallBacks;
    if (!owns && (keyCallBacks != nullptr || valueCallBacks != nullptr)) {
        fail("CFDictionaryCreate", "only the CFType callbacks or none are simulated");
    }
    std::vector<std::pair<CFTypeRef, CFTypeRef>> entries;
    for (CFIndex i = 0; i < numValues; ++i) {
        CFTypeRef k = keys[i];
        CFTypeRef v = values[i];
        if (owns) {
            // The new pair is retained before an equal old one is released. If both are the same
            // object, releasing first could destroy it while it is still needed.
            retain(obj(k, "CFDictionaryCreate"));
            retain(obj(v, "CFDictionaryCreate"));
        }
        // A later equal key replaces the earlier one.
        bool replaced = false;
        for (auto& e : entries) {
            if (same_value(e.first, k)) {
                if (owns) {
                    release(obj(e.first, "CFDictionaryCreate"));
                    release(obj(e.second, "CFDictionaryCreate"));
                }
                // The key is replaced along with the value, and the entry keeps its place. Keys a,
                // b, a with values 1, 2, 3 leave (a, 3), (b, 2).
                e = {k, v};
                replaced = true;
                break;
            }
        }
        if (!replaced) {
            entries.emplace_back(k, v);
        }
    }
    return new __CFDictionary(std::move(entries), owns);
}

// Searches by value, so a freshly made key string finds an entry stored under another object with
// the same bytes. The value is borrowed, and a missing key gives null.
const void* CFDictionaryGetValue(CFDictionaryRef theDict, const void* key) {
    const auto* d = as<__CFDictionary>(theDict, Kind::Dictionary, "CFDictionaryGetValue");
    for (const auto& [k, v] : d->entries) {
        if (same_value(k, key)) {
            return v;
        }
    }
    return nullptr;
}

Boolean CFNumberGetValue(CFNumberRef number, CFNumberType theType, void* valuePtr) {
    const auto* n = as<__CFNumber>(number, Kind::Number, "CFNumberGetValue");
    if (valuePtr == nullptr) {
        fail("CFNumberGetValue", "NULL destination");
    }
    // As the system does: the nearest value, and false when it is not exact.
    switch (theType) {
        case kCFNumberSInt32Type: {
            std::int32_t v = 0;
            bool exact = true;
            if (n->is_double) {
                const double d = std::isnan(n->d) ? 0.0 : n->d;
                // The clamp comes before the cast because converting an out-of-range double to an
                // integer is undefined. 2.7 stores 2 and 3e9 stores 2147483647, both with a false
                // result; NaN stores 0, which also compares unequal to the original.
                const double c = std::fmax(-2147483648.0, std::fmin(2147483647.0, std::trunc(d)));
                v = static_cast<std::int32_t>(c);
                exact = c == n->d;
            } else {
                const std::int64_t c = std::max<std::int64_t>(
                    std::numeric_limits<std::int32_t>::min(),
                    std::min<std::int64_t>(std::numeric_limits<std::int32_t>::max(), n->i));
                v = static_cast<std::int32_t>(c);
                exact = c == n->i;
            }
            std::memcpy(valuePtr, &v, sizeof v);
            return exact;
        }
        case kCFNumberSInt64Type: {
            std::int64_t v = 0;
            bool exact = true;
            if (n->is_double) {
                const double d = std::isnan(n->d) ? 0.0 : std::trunc(n->d);
                // As a double this literal is 2^63, one past the largest int64, hence >=. The
                // negative literal is exactly -2^63, which does fit, so that bound uses < and
                // leaves the value itself to the cast.
                if (d >= 9223372036854775807.0) {
                    v = std::numeric_limits<std::int64_t>::max();
                } else if (d < -9223372036854775807.0) {
                    v = std::numeric_limits<std::int64_t>::min();
                } else {
                    v = static_cast<std::int64_t>(d);
                }
                exact = static_cast<double>(v) == n->d;
            } else {
                v = n->i;
            }
            std::memcpy(valuePtr, &v, sizeof v);
            return exact;
        }
        case kCFNumberDoubleType: {
            const double v = n->is_double ? n->d : static_cast<double>(n->i);
            std::memcpy(valuePtr, &v, sizeof v);
            // The value is stored even when the result is false. Integer 9007199254740993 (2^53 +
            // 1) becomes 9007199254740992.0, which does not convert back to the same integer.
            return n->is_double || static_cast<std::int64_t>(v) == n->i;
        }
        default:
            return false;
    }
}

Boolean CFBooleanGetValue(CFBooleanRef boolean) {
    return as<__CFBoolean>(boolean, Kind::Boolean, "CFBooleanGetValue")->value;
}

// Points into the object's own storage, so the caller must keep the data object alive while
// reading.
const UInt8* CFDataGetBytePtr(CFDataRef theData) {
    return as<__CFData>(theData, Kind::Data, "CFDataGetBytePtr")->bytes.data();
}

CFIndex CFDataGetLength(CFDataRef theData) {
    return static_cast<CFIndex>(as<__CFData>(theData, Kind::Data, "CFDataGetLength")->bytes.size());
}

// Copies the bytes without parsing them and ignores the encoding and base URL. A length of zero
// with a non-null pointer gives a URL with empty text.
CFURLRef CFURLCreateWithBytes(CFAllocatorRef, const UInt8* URLBytes, CFIndex length,
                              CFStringEncoding, CFURLRef) {
    if (URLBytes == nullptr || length < 0) {
        return nullptr;
    }
    return new __CFURL(
        std::string(reinterpret_cast<const char*>(URLBytes), static_cast<std::size_t>(length)));
}

}  // extern "C"
