/*
 * Holds the engine's settings and small host services. The X entries of settings_list.h each
 * expand here into a global with its initial value, a setter that skips NaN and stores the entry's
 * rule result, and a getter, both through relaxed atomic access. Beside them sit plain globals for
 * the calculation mode, the per-method memory limits, interface colours, test-mode bits and nine
 * debug counters, with accessors that range-check their index or mode. Host queries read statvfs,
 * gettimeofday and /proc/meminfo. MP_ResetSettingsToInitial and MP_ApplySettingStartValues rewrite
 * the globals from the same list.
 */
#include "engine/core/settings.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <type_traits>
#include <sys/statvfs.h>
#include <sys/time.h>

namespace {

// A NaN argument (a settings file can hold one) is no value: the setter keeps
// the previous one. The CLAMP and FLOOR rules would let it through.
template <typename T> bool isNaN(T v)
{
    // if constexpr keeps std::isnan from being instantiated for integer settings, which never
    // count as NaN.
    if constexpr (std::is_floating_point_v<T>)
        return std::isnan(v);
    else
        return false;
}

template <typename T> T ruleSTORE(T v) { return v; }
// Anything below 1 becomes 1, e.g. 0 for an int setting or 0.5 for a float one.
template <typename T> T ruleMIN1(T v) { return v < 1 ? T(1) : v; }
template <typename T> T ruleNONNEG(T v) { return v < 0 ? T(0) : v; }

// Each rule macro reads `value`, the parameter of the setter that the X macro defines, so a rule
// column of settings_list.h only has meaning inside that expansion.
#define STORE ruleSTORE(value)
#define MIN1 ruleMIN1(value)
#define NONNEG ruleNONNEG(value)
#define CLAMP(lo, hi) (value < (lo) ? (lo) : (value > (hi) ? (hi) : value))
#define FLOOR(lo) (value < (lo) ? (lo) : value)

} // namespace

// A setting may be read on the engine's worker threads while another thread
// sets it (the stop button raises the cancel request while the bands of a
// pass look at it): the accessors load and store atomically. Relaxed: a
// plain load or store on this processor, no order to other memory.
template <typename T> T loadSetting(T& global) { return std::atomic_ref<T>(global).load(std::memory_order_relaxed); }
template <typename T> void storeSetting(T& global, T value)
{
    std::atomic_ref<T>(global).store(value, std::memory_order_relaxed);
}

// The type is given explicitly to storeSetting because a rule such as CLAMP can mix literal and
// setting types; the result is converted to the setting's type before the atomic store. The start
// column is unused here.
#define X(Name, global, type, initial, start, rule) \
    type global = initial;                          \
    void MP_UI_Set##Name(type value)                \
    {                                               \
        if (!isNaN(value))                          \
            storeSetting<type>(global, rule);       \
    }                                               \
    type MP_UI_Get##Name() { return loadSetting(global); }
#include "engine/core/settings_list.h"
#undef X

#undef STORE
#undef MIN1
#undef NONNEG
#undef CLAMP
#undef FLOOR

// Stays 0 until MP_UI_SetCalcMode is called; that function never stores 0 itself.
int MP_calcmode = 0;
double MP_maxmemallocsize[4] = {0, 0, 0, 0};
int MP_backgroundcolor = 0x2E2E2E;
int MP_highlightcolor = 0xFFFFFF;
int MP_linecolor = 0x8F8F8F;
int MP_fillcolor = 0x9F9F9F;
int MP_bordercolor = 0x3F3F3F;
int64_t c1, c2, c3, c4, c5, c6, c7, c8, c9;
int MP_testmode = 0;

static struct timeval g_time;

// A mode whose memory limit is not positive falls back to a lower one, e.g. mode 3 with [3] = 0
// and [2] = 1e9 gives 2. Any other mode keeps the previous value.
void MP_UI_SetCalcMode(int mode)
{
    switch (mode) {
    case 1:
        MP_calcmode = 1;
        break;
    case 2:
        MP_calcmode = MP_maxmemallocsize[2] > 0 ? 2 : 1;
        break;
    case 3:
        if (MP_maxmemallocsize[3] > 0)
            MP_calcmode = 3;
        else
            MP_calcmode = MP_maxmemallocsize[2] > 0 ? 2 : 1;
        break;
    default:
        break;
    }
}
int MP_UI_GetCalcMode() { return MP_calcmode; }

// A method outside 0..3 or a NaN size is ignored and the old limit is kept.
void MP_UI_SetMaxMemAllocSize(int method, double bytes)
{
    if (method < 0 || method > 3 || std::isnan(bytes))
        return;
    MP_maxmemallocsize[method] = bytes;
}
double MP_UI_GetMaxMemAllocSize(int method)
{
    if (method < 0 || method > 3)
        return 0.0;
    return MP_maxmemallocsize[method];
}
double MP_UI_GetMegapixelMaxMemAllocSize(int method)
{
    // The limit is divided by 12 and by a million, e.g. 1.2e9 gives 100.
    return MP_UI_GetMaxMemAllocSize(method) / 12.0 / 1000000.0;
}

void MP_UI_SetBackgroundColor(int rgb) { MP_backgroundcolor = rgb; }
// The setter stores all bits, and the getter masks to 24.
int MP_UI_GetBackgroundColor() { return MP_backgroundcolor & 0xFFFFFF; }
void MP_UI_SetHighlightColor(int rgb) { MP_highlightcolor = rgb; }
int MP_UI_GetHighlightColor() { return MP_highlightcolor & 0xFFFFFF; }
void MP_UI_SetLineColor(int rgb) { MP_linecolor = rgb; }
void MP_UI_SetFillColor(int rgb) { MP_fillcolor = rgb; }
void MP_UI_SetBorderColor(int rgb) { MP_bordercolor = rgb; }

// Variant 0 halves each channel, variant 2 raises it by half capped at 255, and any other variant
// returns the colour masked to 24 bits. Example with 0x8F (143): variant 0 gives 71, and variant 2
// gives 214.
static int colourVariant(int colour, int variant)
{
    int r = (colour >> 16) & 0xFF;
    int g = (colour >> 8) & 0xFF;
    int b = colour & 0xFF;
    if (variant == 0) {
        r >>= 1;
        g >>= 1;
        b >>= 1;
    } else if (variant == 2) {
        r = std::min(255, r * 150 / 100);
        g = std::min(255, g * 150 / 100);
        b = std::min(255, b * 150 / 100);
    }
    return (r << 16) + (g << 8) + b;
}
int MP_UI_GetLineColor(int variant) { return colourVariant(MP_linecolor, variant); }
int MP_UI_GetFillColor(int variant) { return colourVariant(MP_fillcolor, variant); }
int MP_UI_GetBorderColor(int variant) { return colourVariant(MP_bordercolor, variant); }

// When either side is at least 500, MP_imagesizemode restarts at 1 and doubles at each halving;
// for smaller pictures it keeps its value. Example: 20000x10000 halves once to 10000x5000 (area
// 5e7), so the mode is 2.
void MP_UI_CalcImageSizeSigned(int width, int height, int* outWidth, int* outHeight)
{
    bool tracked = false;
    if (width >= 500 || height >= 500) {
        MP_imagesizemode = 1;
        tracked = true;
    }
    while (width > 16383 || height > 16383 || double(width) * double(height) > 536870911.0) {
        if (tracked)
            MP_imagesizemode *= 2;
        width /= 2;
        height /= 2;
    }
    if (outWidth)
        *outWidth = width;
    if (outHeight)
        *outHeight = height;
}

void MP_UI_CalcImageSize(int width, int height, unsigned int* outWidth, unsigned int* outHeight)
{
    int w = 0, h = 0;
    MP_UI_CalcImageSizeSigned(width, height, &w, &h);
    if (outWidth)
        *outWidth = static_cast<unsigned int>(w);
    if (outHeight)
        *outHeight = static_cast<unsigned int>(h);
}

// Milliseconds since the epoch, with the microseconds as a fraction.
double MP_UI_GetActualTime()
{
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    return double(tv.tv_sec) * 1000.0 + double(tv.tv_usec) / 1000.0;
}
double MP_UI_CalcTimeDifference(double start) { return MP_UI_GetActualTime() - start; }
void MP_UI_SetTime() { gettimeofday(&g_time, nullptr); }
// Measures from the last MP_UI_SetTime. The microsecond difference may be negative, but the sum is
// still correct.
double MP_UI_GetTimeDifference()
{
    struct timeval now;
    gettimeofday(&now, nullptr);
    return double(now.tv_sec - g_time.tv_sec) * 1000.0 + double(now.tv_usec - g_time.tv_usec) / 1000.0;
}

void MP_UI_GetDiskSpaceInformationInGB(const char* path, double* total, double* free)
{
    struct statvfs st;
    // A null path or a failing statvfs reports -1 for both values.
    if (!path || statvfs(path, &st) != 0) {
        if (total)
            *total = -1.0;
        if (free)
            *free = -1.0;
        return;
    }
    const double gib = 1073741824.0;
    if (total)
        *total = double(st.f_frsize) * double(st.f_blocks) / gib;
    if (free)
        *free = double(st.f_frsize) * double(st.f_bfree) / gib;
}

// Reads one "<key>: <n> kB" line of /proc/meminfo; -1 when absent.
static long long meminfoBytes(const char* key)
{
    // /proc files report size 0, so read them as a stream.
    std::FILE* f = std::fopen("/proc/meminfo", "r");
    if (!f)
        return -1;
    const size_t keyLen = std::strlen(key);
    char line[256];
    long long result = -1;
    while (std::fgets(line, sizeof line, f)) {
        // The key must be followed directly by ':', so a longer key with the same prefix does not
        // match.
        if (std::strncmp(line, key, keyLen) != 0 || line[keyLen] != ':')
            continue;
        long long kb = -1;
        if (std::sscanf(line + keyLen + 1, "%lld", &kb) == 1 && kb >= 0)
            result = kb * 1024;
        // The first matching line ends the search, even when its number cannot be parsed, in which
        // case the result stays -1.
        break;
    }
    std::fclose(f);
    return result;
}

int MP_UI_getPossibleThreadsFromMemorySize(unsigned int width, unsigned int height, unsigned int bytesPerPixel)
{
    // Allocation probing means nothing under overcommit: compare the block sizes
    // (2n + 64 KiB, 3n + 64 KiB, ... 32n + 64 KiB) with the memory that is
    // actually available, in 64-bit arithmetic.
    const unsigned long long n = 1ULL * width * height * bytesPerPixel;
    long long avail = meminfoBytes("MemAvailable");
    if (avail < 0)
        avail = meminfoBytes("MemFree");
    if (avail < 0)
        return 1;
    int result = 1;
    // The result is 1 plus the count of block sizes that fit. Example: 4000x3000x6 = 72e6 bytes
    // with 1 GiB available fits k = 2..14 (15 x 72e6 exceeds it), so the result is 14.
    for (unsigned long long k = 2; k <= 32; ++k) {
        const unsigned long long block = k * n + 65536ULL;
        if (block > static_cast<unsigned long long>(avail))
            break;
        ++result;
    }
    return std::clamp(result, 1, 32);
}

int MP_UI_GetMemoryInformation(float* totalMB, float* usableMB)
{
    // These defaults are written first, so a failed meminfo read leaves them and returns -1.
    if (totalMB)
        *totalMB = 4095.0f;
    if (usableMB)
        *usableMB = 2047.0f;
    const long long bytes = meminfoBytes("MemTotal");
    if (bytes < 0)
        return -1;
    const float total = float(double(bytes) / 1048576.0);
    float factor = 0.5f;
    // Example: 16000 MB total falls in the 0.65 tier, giving 10400 usable. A 1500 MB machine would
    // get 750, raised to the floor of 1024.
    if (total >= 65536.0f)
        factor = 0.92f;
    else if (total >= 32768.0f)
        factor = 0.85f;
    else if (total >= 16384.0f)
        factor = 0.75f;
    else if (total >= 8192.0f)
        factor = 0.65f;
    float usable = total * factor;
    if (usable < 1024.0f)
        usable = 1024.0f;
    if (totalMB)
        *totalMB = total;
    if (usableMB)
        *usableMB = usable;
    return 0;
}

void MP_C1C9_CLEAR() { c1 = c2 = c3 = c4 = c5 = c6 = c7 = c8 = c9 = 0; }
void MP_C1C9_PRINT()
{
    const int64_t values[9] = {c1, c2, c3, c4, c5, c6, c7, c8, c9};
    for (int i = 0; i < 9; ++i)
        std::printf("c%d:%lld\r\n", i + 1, static_cast<long long>(values[i]));
}

void MP_UI_SetTestMode(int bit)
{
    // Bits are only ever added here. The unsigned shift keeps bit 31 defined.
    if (bit >= 0 && bit <= 31)
        MP_testmode |= int(1u << bit);
}
void MP_UI_SetTestModeAbsolut(int mask) { MP_testmode = mask; }
int MP_UI_GetTestMode(int bit)
{
    if (bit < 0 || bit > 31)
        return 0;
    // Returns the bit's value, not 0/1: 8 for bit 3, and a negative int for bit 31, so test for
    // non-zero.
    return MP_testmode & int(1u << bit);
}

// MP_imagesizemode and the MP_UI_SetTime reference are not reset here.
void MP_ResetSettingsToInitial()
{
#define X(Name, global, type, initial, start, rule) global = initial;
#include "engine/core/settings_list.h"
#undef X
    MP_calcmode = 0;
    for (double& m : MP_maxmemallocsize)
        m = 0.0;
    MP_backgroundcolor = 0x2E2E2E;
    MP_highlightcolor = 0xFFFFFF;
    MP_linecolor = 0x8F8F8F;
    MP_fillcolor = 0x9F9F9F;
    MP_bordercolor = 0x3F3F3F;
    MP_C1C9_CLEAR();
    MP_testmode = 0;
}

namespace {
template <typename T> void applyStart(T& global, T value) { global = value; }
struct Keep {};
// An entry whose start column is `keep` selects this overload and leaves its global unchanged.
template <typename T> void applyStart(T&, Keep) {}
constexpr Keep keep{};
} // namespace

void MP_ApplySettingStartValues(int threadCount)
{
#define X(Name, global, type, initial, start, rule) applyStart<type>(global, start);
#include "engine/core/settings_list.h"
#undef X
    // The thread count goes through its setter after the list, so that setter's rule applies. Only
    // background and highlight colours are restored; line, fill and border colours, calc mode and
    // limits keep their values.
    MP_UI_SetIdealThreadCount(threadCount);
    MP_backgroundcolor = 0x2E2E2E;
    MP_highlightcolor = 0xFFFFFF;
}
