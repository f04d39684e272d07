/*
 * Host-side glue for the plug-in. AllocateGlobals keeps the globals in a handle stored in the
 * host's data slot and rebinds the current call's result word and record into it on every call.
 * The Host*Handle wrappers use the host's handle procedures when a complete, known version is
 * offered, and otherwise fall back to the Memory Manager. The rest are Pascal-string helpers
 * (appending, ^0..^2 substitution and number formatting) used for the version alert.
 */
#include "plugin/PIUtilities.h"

#include "plugin/DataGlobal.h"
#include "plugin/DialogUtilities.h"
#include "plugin/host/CarbonShim.h"

#include <cmath>
#include <cstring>

namespace {

// Pascal strings keep a NUL behind the last character inside their 256 bytes,
// so they hold at most 254 characters once something was appended.
constexpr int kMaxPascalLength = 255;

// The first two pointer-sized slots of the block receive the result pointer and the record, in the
// order SGlobals declares result and record. The host's result word is reset to noErr for the new
// call.
void bindGlobals(Ptr block, int16* result, void* record)
{
    int16** resultField = reinterpret_cast<int16**>(block);
    *resultField = result;
    if (result != nullptr)
        *result = noErr;
    void** recordField = reinterpret_cast<void**>(block + sizeof(int16*));
    *recordField = record;
}

// Whether the handle's block holds size bytes, by the host's size procedure
// (or the Memory Manager's).
bool holdsAtLeast(const HandleProcs* procs, Handle h, size_t size)
{
    // A negative size from the host counts as too small.
    const int32 held = HostHandleProcsAvailable(procs, nullptr) ? procs->getSizeProc(h) : GetHandleSize(h);
    return held >= 0 && static_cast<size_t>(held) >= size;
}

} // namespace

extern "C" {

// size must hold at least the two bound pointers and fit the int32 the allocator takes. An
// existing handle is locked, checked and rebound, and init is not run again. A new one is
// allocated, locked, bound, initialised and stored in *data only after all of that succeeds, so a
// failure leaves *data at 0.
Ptr AllocateGlobals(int16* result, void* record, HandleProcs* procs, size_t size, intptr_t* data, InitGlobalsProc init)
{
    if (data == nullptr || size < sizeof(int16*) + sizeof(void*) || size > 0x7FFFFFFF)
        return nullptr;
    if (*data != 0) {
        Handle h = reinterpret_cast<Handle>(*data);
        Ptr block = HostLockHandle(procs, h, true);
        // A handle too small for the globals (not ours) is left as it is.
        if (block != nullptr && !holdsAtLeast(procs, h, size)) {
            HostUnlockHandle(procs, h);
            return nullptr;
        }
        if (block != nullptr)
            bindGlobals(block, result, record);
        return block;
    }
    Handle h = HostNewHandle(procs, static_cast<int32>(size));
    if (h == nullptr)
        return nullptr;
    Ptr block = HostLockHandle(procs, h, true);
    if (block != nullptr && !holdsAtLeast(procs, h, size)) {
        HostUnlockHandle(procs, h);
        block = nullptr;
    }
    if (block == nullptr) {
        HostDisposeHandle(procs, h);
        return nullptr;
    }
    bindGlobals(block, result, record);
    if (init != nullptr)
        init(block);
    *data = reinterpret_cast<intptr_t>(h);
    return block;
}

Boolean HostHandleProcsAvailable(const HandleProcs* procs, Boolean* newerVersion)
{
    if (procs == nullptr)
        return false;
    // A newer handle-procedure version than this code knows is reported through newerVersion, and
    // the calls then fall back to the Memory Manager.
    if (procs->handleProcsVersion > kCurrentHandleProcsVersion) {
        if (newerVersion != nullptr)
            *newerVersion = true;
        return false;
    }
    // Lock and unlock are required as well: they are called on every call.
    return procs->handleProcsVersion > 0 && procs->numHandleProcs >= kCurrentHandleProcsCount &&
           procs->newProc != nullptr && procs->disposeProc != nullptr && procs->getSizeProc != nullptr &&
           procs->setSizeProc != nullptr && procs->lockProc != nullptr && procs->unlockProc != nullptr;
}

Handle HostNewHandle(const HandleProcs* procs, int32 size)
{
    if (HostHandleProcsAvailable(procs, nullptr))
        return procs->newProc(size);
    return NewHandle(size);
}

Ptr HostLockHandle(const HandleProcs* procs, Handle h, Boolean moveHigh)
{
    if (h == nullptr)
        return nullptr;
    if (HostHandleProcsAvailable(procs, nullptr))
        return procs->lockProc(h, moveHigh);
    // With the Memory Manager the handle is locked in place, and its master pointer is the block.
    HLock(h);
    return *h;
}

void HostUnlockHandle(const HandleProcs* procs, Handle h)
{
    if (h == nullptr)
        return;
    if (HostHandleProcsAvailable(procs, nullptr))
        procs->unlockProc(h);
    else
        HUnlock(h);
}

void HostDisposeHandle(const HandleProcs* procs, Handle h)
{
    if (h == nullptr)
        return;
    if (HostHandleProcsAvailable(procs, nullptr))
        procs->disposeProc(h);
    else
        DisposeHandle(h);
}

Boolean HostAdvanceStateAvailable(AdvanceStateProc advanceState)
{
    return advanceState != nullptr;
}

Boolean WarnHostAdvanceStateAvailable(AdvanceStateProc advanceState)
{
    const Boolean available = HostAdvanceStateAvailable(advanceState);
    if (!available) {
        Str255 version;
        // Formats 3.0 with one decimal, which gives "3.0" for the alert text.
        DoubleToString(version, 3.0, 1);
        ShowVersionAlert(nullptr, kVersionAlertId, kVersionStringId, version, nullptr);
    }
    return available;
}

void PIResetString(unsigned char* text)
{
    if (text == nullptr)
        return;
    // Keeps the trailing NUL that AppendString maintains.
    text[0] = 0;
    text[1] = 0;
}

// start is 1-based. A destination of length 253 that gets 5 characters has room for only 2, which
// makes length 255. The length is then lowered to 254, and the NUL goes into byte 255 over the
// last of them. An invalid start or count appends nothing but still rewrites the NUL.
void AppendString(unsigned char* destination, const unsigned char* source, int16 start, int16 count)
{
    if (destination == nullptr)
        return;
    int length = destination[0];
    // Only characters that the source has are taken.
    if (source != nullptr && count > 0 && start >= 1 && start <= source[0]) {
        const int available = source[0] - start + 1;
        const int take = count < available ? count : available;
        const int room = kMaxPascalLength - length;
        const int n = take < room ? take : room;
        if (n > 0) {
            std::memmove(destination + 1 + length, source + start, static_cast<size_t>(n));
            length += n;
        }
    }
    if (length == kMaxPascalLength)
        --length;
    destination[0] = static_cast<unsigned char>(length);
    destination[1 + length] = 0;
}

void PIParamText(unsigned char* text, const unsigned char* s0, const unsigned char* s1, const unsigned char* s2)
{
    if (text == nullptr)
        return;
    const unsigned char* replacements[3] = {s0, s1, s2};
    int position = 1;  // 1-based index of the character looked at
    // The scan stops before the last character, because a marker needs the digit after the '^'.
    while (position < text[0]) {
        if (text[position] == '^' && text[position + 1] >= '0' && text[position + 1] <= '2') {
            const unsigned char* replacement = replacements[text[position + 1] - '0'];
            Str255 rebuilt;
            PIResetString(rebuilt);
            // With "Need ^0 or later" and s0 "3.0", the marker sits at position 6. "Need " and
            // "3.0" are copied (next = 9), then " or later" is appended, and scanning resumes at
            // the space after "3.0".
            AppendString(rebuilt, text, 1, static_cast<int16>(position - 1));
            if (replacement != nullptr)
                AppendString(rebuilt, replacement, 1, replacement[0]);
            const int next = rebuilt[0] + 1;
            AppendString(rebuilt, text, static_cast<int16>(position + 2), static_cast<int16>(text[0] - position - 1));
            std::memcpy(text, rebuilt, sizeof(Str255));
            // Go on behind the replacement: a replacement is never scanned again.
            position = next;
        } else {
            ++position;
        }
    }
}

// Repeated multiplication; exponent 0 gives 1.0.
double power(uint32 base, uint16 exponent)
{
    double result = 1.0;
    for (uint16 i = 0; i < exponent; ++i)
        result *= base;
    return result;
}

void DoubleToString(unsigned char* output, double value, int16 decimals)
{
    if (output == nullptr)
        return;
    PIResetString(output);
    // The glue formats non-negative values with at least one decimal; anything
    // else is brought into that range rather than formatted wrongly.
    if (!(value >= 0.0))
        value = 0.0;  // negative values and NaN
    if (std::isinf(value))
        value = 4294967295.0;
    if (decimals < 1)
        decimals = 1;
    // Rounding at the last decimal.
    const double t = value * power(10, static_cast<uint16>(decimals));
    // 1.25 with one decimal gives t = 12.5, whose fraction times 10 is 5, so 0.05 is added and 1.3
    // is printed.
    if ((t - std::trunc(t)) * 10.0 >= 5.0)
        value += 5.0 / power(10, static_cast<uint16>(decimals + 1));
    // One decimal fewer when the last one is 0.
    if (decimals > 1) {
        const double u = value * power(10, static_cast<uint16>(decimals - 1));
        // With two decimals, 1.5 gives u = 15, which has no fraction, so only "1.5" is printed.
        if ((u - std::trunc(u)) * 10.0 < 1.0)
            --decimals;
    }
    const double integral = std::trunc(value);
    // The integral part is clamped to 4294967295, the value an infinity was set to.
    const unsigned long whole = integral >= 4294967295.0 ? 4294967295UL : static_cast<unsigned long>(integral);
    Str255 number;
    NumToString(static_cast<long>(whole), number);
    AppendString(output, number, 1, number[0]);
    const unsigned char point[2] = {1, static_cast<unsigned char>(cPOINT)};
    AppendString(output, point, 1, 1);
    double rest = value - integral;
    int written = 0;
    // At least one digit always follows the point. Digits stop when the remainder reaches zero,
    // the decimals are used up, or the string is about to reach its limit.
    do {
        rest *= 10.0;
        const double digitValue = std::trunc(rest);
        const int d = !(digitValue >= 0.0) ? 0 : (digitValue > 9.0 ? 9 : static_cast<int>(digitValue));
        rest -= digitValue;
        const unsigned char digit[2] = {1, static_cast<unsigned char>('0' + d)};
        AppendString(output, digit, 1, 1);
        ++written;
    } while (rest != 0.0 && written < decimals && output[0] < kMaxPascalLength - 1);
}

} // extern "C"
