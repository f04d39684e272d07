/*
 * Keeps the engine's texture slots (a pixel block per slot with its width, height, type and needed
 * flag) and one shared scratch buffer taken from the image-block pool. A slot gets memory through
 * MP_UI_AllocTextureData, which first frees what the slot held. A fill set afterwards with
 * MP_UI_SetTextureFill runs once, lazily, on the first MP_UI_GetTexturePointer call. One mutex
 * orders fills with allocation and release, while pending fills sit in atomics so the getter locks
 * only when a fill waits.
 */
#include "engine/core/textures.h"

#include "engine/core/imageblocks.h"

#include <atomic>
#include <cstdlib>
#include <mutex>

// A slot has memory exactly when its pointer is non-null; the size getters report -1 for a slot
// without one.
uint16_t* MP_texturePointer[MP_TEXTURE_SLOTS];
int MP_textureNeeded[MP_TEXTURE_SLOTS];
int MP_textureSizeX[MP_TEXTURE_SLOTS];
int MP_textureSizeY[MP_TEXTURE_SLOTS];
int MP_textureTyp[MP_TEXTURE_SLOTS];

void* MP_buffer = nullptr;
uint64_t MP_buffer_size = 0;

namespace {

// Slot numbers are tested as unsigned values: negative ones are outside too.
bool validSlot(int slot) { return static_cast<unsigned>(slot) < static_cast<unsigned>(MP_TEXTURE_SLOTS); }

// width * height * bytesPerPixel in size_t; false for a non-positive factor or
// an overflowing product.
bool textureBytes(int width, int height, int bytesPerPixel, size_t* bytes)
{
    if (width <= 0 || height <= 0 || bytesPerPixel <= 0)
        return false;
    size_t n = 0;
    // Each product is checked on its own, so an overflow in width * height is caught before the
    // byte factor is applied.
    if (__builtin_mul_overflow(static_cast<size_t>(width), static_cast<size_t>(height), &n))
        return false;
    if (__builtin_mul_overflow(n, static_cast<size_t>(bytesPerPixel), &n))
        return false;
    *bytes = n;
    return true;
}

// Fills put off until first use; the lock orders a fill with other askers
// and with the slot's next allocation or release.
std::atomic<MP_TextureFillFn> s_pendingFill[MP_TEXTURE_SLOTS];
std::mutex s_fillMutex;
// Handed to the fill as the block's length; it is meaningful only while the slot's pointer is
// non-null.
size_t s_slotBytes[MP_TEXTURE_SLOTS]; // what the slot's block holds

void dropFill(int slot) { s_pendingFill[slot].store(nullptr, std::memory_order_release); }

void emptySlot(int slot)
{
    MP_texturePointer[slot] = nullptr;
    MP_textureSizeX[slot] = -1;
    MP_textureSizeY[slot] = -1;
}

} // namespace

void MP_UI_InitTexturesData()
{
    std::lock_guard<std::mutex> lock(s_fillMutex);
    // Marks every slot empty without freeing it, so any earlier pointer is forgotten rather than
    // released.
    for (int i = 0; i < MP_TEXTURE_SLOTS; ++i) {
        dropFill(i);
        emptySlot(i);
        MP_textureNeeded[i] = 0;
    }
}

void MP_UI_SetTextureNeeded(int slot, int needed)
{
    if (validSlot(slot))
        MP_textureNeeded[slot] = needed;
}

int MP_UI_GetTextureNeeded(int slot) { return validSlot(slot) ? MP_textureNeeded[slot] : 0; }

void MP_UI_AllocTextureData(int slot, int width, int height, int bytesPerPixel, int type)
{
    if (!validSlot(slot))
        return;
    std::lock_guard<std::mutex> lock(s_fillMutex);
    // Dropped before the old block is freed, so a deferred fill never writes into a block that was
    // replaced.
    dropFill(slot);
    if (MP_texturePointer[slot]) {
        std::free(MP_texturePointer[slot]);
        emptySlot(slot);
        // The type becomes -1 only when an old block was freed; a first allocation that fails
        // leaves the type as it was.
        MP_textureTyp[slot] = -1;
    }
    // A refused size leaves the slot empty, as a failed allocation does: the
    // loader copies its pixels only into a slot that has memory.
    size_t bytes = 0;
    if (!textureBytes(width, height, bytesPerPixel, &bytes))
        return;
    auto* p = static_cast<uint16_t*>(std::malloc(bytes));
    if (!p)
        return;
    MP_texturePointer[slot] = p;
    s_slotBytes[slot] = bytes;
    MP_textureSizeX[slot] = width;
    MP_textureSizeY[slot] = height;
    MP_textureTyp[slot] = type;
}

uint16_t* MP_UI_GetTexturePointer(int slot)
{
    if (!validSlot(slot))
        return nullptr;
    // The lock is taken only when a fill is waiting.
    if (s_pendingFill[slot].load(std::memory_order_acquire)) {
        std::lock_guard<std::mutex> lock(s_fillMutex);
        // Read again under the lock because another caller may have run and dropped the fill
        // meanwhile, so each fill runs at most once.
        if (const MP_TextureFillFn fill = s_pendingFill[slot].load(std::memory_order_relaxed)) {
            if (MP_texturePointer[slot])
                fill(slot, MP_texturePointer[slot], s_slotBytes[slot]);
            // The fill is dropped even when the slot had no memory to fill.
            dropFill(slot);
        }
    }
    return MP_texturePointer[slot];
}

void MP_UI_SetTextureFill(int slot, MP_TextureFillFn fill)
{
    if (!validSlot(slot))
        return;
    std::lock_guard<std::mutex> lock(s_fillMutex);
    // A fill for a slot without memory is ignored.
    if (MP_texturePointer[slot])
        s_pendingFill[slot].store(fill, std::memory_order_release);
}

bool MP_UI_TextureFillPending(int slot)
{
    return validSlot(slot) && s_pendingFill[slot].load(std::memory_order_acquire) != nullptr;
}

int MP_UI_GetTextureSizeX(int slot) { return validSlot(slot) && MP_texturePointer[slot] ? MP_textureSizeX[slot] : -1; }

int MP_UI_GetTextureSizeY(int slot) { return validSlot(slot) && MP_texturePointer[slot] ? MP_textureSizeY[slot] : -1; }

int MP_UI_GetTextureTyp(int slot) { return validSlot(slot) ? MP_textureTyp[slot] : -1; }

double MP_UI_GetTextureMemory()
{
    double total = 0.0;
    for (int i = 0; i < MP_TEXTURE_SLOTS; ++i) {
        if (!MP_texturePointer[i])
            continue;
        // The size comes from the stored width and height, not from the bytes recorded at
        // allocation.
        const size_t pixels = static_cast<size_t>(MP_textureSizeX[i]) * static_cast<size_t>(MP_textureSizeY[i]);
        total += static_cast<double>(pixels) * 6.0;
    }
    return total;
}

void MP_UI_FreeTexturesData()
{
    std::lock_guard<std::mutex> lock(s_fillMutex);
    for (int i = 0; i < MP_TEXTURE_SLOTS; ++i) {
        dropFill(i);
        std::free(MP_texturePointer[i]);
        emptySlot(i);
    }
}

void* MP_UpdateBuffer(size_t bytes)
{
    // The buffer only grows: with 1000 bytes held, a request for 500 returns the same block, while
    // a request for 2000 gives the old block back and takes a new one.
    if (MP_buffer_size < bytes) {
        MP_GiveImageBlock(MP_buffer);
        MP_buffer = MP_TakeImageBlock(bytes);
        MP_buffer_size = bytes;
    }
    return MP_buffer;
}

void MP_ClearBuffer()
{
    // Kept for the next operation that needs a block of its size.
    MP_GiveImageBlock(MP_buffer);
    MP_buffer = nullptr;
    MP_buffer_size = 0;
}

void MP_ResetTexturesAndBuffer()
{
    // Unlike MP_UI_FreeTexturesData alone, this also clears every needed flag and sets every type
    // to 0.
    MP_UI_FreeTexturesData();
    for (int i = 0; i < MP_TEXTURE_SLOTS; ++i) {
        MP_textureNeeded[i] = 0;
        MP_textureTyp[i] = 0;
    }
    MP_ClearBuffer();
}
