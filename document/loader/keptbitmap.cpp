/*
 * Allocates FreeImage bitmaps whose pixels sit in a block from MP_TakeImageBlock, and records each
 * header with its block in one process-wide map under a mutex. AllocateOverKeptBlock takes the
 * block, wraps it in a header and registers the pair; ReleaseKeptBlock removes the pair and
 * returns the block, which the caller gives back after unloading the header.
 */
#include "document/loader/keptbitmap.h"

#include "engine/core/imageblocks.h"

#include <climits>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_map>

namespace {

// The bitmaps over kept blocks and their blocks.
struct SKeptBitmaps {
    std::mutex mutex;
    std::unordered_map<FIBITMAP*, void*> blocks;
};

SKeptBitmaps& keptBitmaps()
{
    static SKeptBitmaps* k = new SKeptBitmaps; // outlives every static that may unload a bitmap
    return *k;
}

} // namespace

FIBITMAP* AllocateOverKeptBlock(FREE_IMAGE_TYPE type, unsigned width, unsigned height, unsigned bpp, bool clearPadding)
{
    // Width 3 at 24 bpp: line is 9 bytes, pitch rounds up to 12, so 3 padding bytes per row.
    const size_t line = (size_t(width) * bpp + 7) / 8;
    const size_t pitch = (size_t(width) * bpp + 31) / 32 * 4;
    // Pitch must fit FreeImage's int argument, and pitch times height must not overflow size_t.
    if (width == 0 || height == 0 || pitch > size_t(INT_MAX) || pitch > SIZE_MAX / height)
        return nullptr;
    BYTE* bits = static_cast<BYTE*>(MP_TakeImageBlock(pitch * height));
    if (!bits)
        return nullptr;
    const bool colour = type == FIT_BITMAP;
    FIBITMAP* b = FreeImage_ConvertFromRawBitsEx(FALSE, bits, type, int(width), int(height), int(pitch), bpp,
                                                 colour ? FI_RGBA_RED_MASK : 0, colour ? FI_RGBA_GREEN_MASK : 0,
                                                 colour ? FI_RGBA_BLUE_MASK : 0, FALSE);
    void* orphan = nullptr;
    if (b) {
        SKeptBitmaps& k = keptBitmaps();
        try {
            std::lock_guard<std::mutex> lock(k.mutex);
            // A header address met again replaces the earlier entry.
            auto [it, inserted] = k.blocks.try_emplace(b, bits);
            if (!inserted) {
                // The header of a bitmap unloaded with FreeImage_Unload alone
                // was here: its block is no one's any more.
                orphan = it->second;
                it->second = bits;
            }
        } catch (const std::bad_alloc&) {
            FreeImage_Unload(b);
            b = nullptr;
        }
    }
    // The displaced block is given back only after the lock is released.
    MP_GiveImageBlock(orphan);
    if (!b) {
        MP_GiveImageBlock(bits);
        return nullptr;
    }
    if (clearPadding && pitch > line)
        for (size_t y = 0; y < height; ++y)
            std::memset(bits + y * pitch + line, 0, pitch - line);
    return b;
}

void* ReleaseKeptBlock(FIBITMAP* bitmap)
{
    if (!bitmap)
        return nullptr;
    SKeptBitmaps& k = keptBitmaps();
    std::lock_guard<std::mutex> lock(k.mutex);
    // A bitmap never registered here yields null.
    auto it = k.blocks.find(bitmap);
    if (it == k.blocks.end())
        return nullptr;
    void* block = it->second;
    k.blocks.erase(it);
    return block;
}
