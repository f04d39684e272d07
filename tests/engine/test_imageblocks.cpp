#include "enginefixture.h"

#include "engine/core/imageblocks.h"
#include "engine/core/textures.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

constexpr size_t kMiB = size_t(1) << 20;

class ImageBlocks : public EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        MP_ClearBuffer();
        MP_ReleaseImageBlocks();
    }
    void TearDown() override
    {
        MP_ClearBuffer();
        MP_ReleaseImageBlocks();
        EngineTest::TearDown();
    }
};

bool filledWith(const void* block, size_t bytes, uint8_t value)
{
    const auto* p = static_cast<const uint8_t*>(block);
    for (size_t i = 0; i < bytes; i += 4096)
        if (p[i] != value)
            return false;
    return p[bytes - 1] == value;
}

// A block given back is handed out again, its pages and contents as they
// were (nothing cleared); the smallest kept block that holds a request is
// the one taken, and a request no kept block holds gets a new one.
TEST_F(ImageBlocks, GivenBackBlocksAreTakenAgainUncleared)
{
    const size_t large = 24 * kMiB, small = 8 * kMiB;
    const size_t taken = MP_TakenImageBlockBytes();
    void* a = MP_TakeImageBlock(large);
    void* b = MP_TakeImageBlock(small);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % (2 * kMiB), 0u); // huge-page boundaries
    std::memset(a, 0xA5, large);
    std::memset(b, 0x5A, small);
    EXPECT_EQ(MP_TakenImageBlockBytes(), taken + large + small);
    MP_GiveImageBlock(a);
    MP_GiveImageBlock(b);
    EXPECT_EQ(MP_KeptImageBlockBytes(), large + small);
    EXPECT_EQ(MP_TakenImageBlockBytes(), taken);

    struct SCase {
        size_t bytes;
        void* expected;
        uint8_t contents;
    };
    for (const SCase& c : {SCase{small - 1000, b, 0x5A}, SCase{small + 1, a, 0xA5}}) {
        void* p = MP_TakeImageBlock(c.bytes);
        EXPECT_EQ(p, c.expected) << c.bytes;
        EXPECT_TRUE(filledWith(p, c.bytes, c.contents)) << c.bytes;
    }
    EXPECT_EQ(MP_KeptImageBlockBytes(), 0u);
    void* fresh = MP_TakeImageBlock(small);
    ASSERT_NE(fresh, nullptr);
    EXPECT_NE(fresh, a);
    EXPECT_NE(fresh, b);
    for (void* p : {a, b, fresh})
        MP_GiveImageBlock(p);
    MP_ReleaseImageBlocks();
    EXPECT_EQ(MP_KeptImageBlockBytes(), 0u);
}

// Small requests and blocks of other origin are plain heap blocks: freed on
// give-back, never kept; a kept block released with std::free by mistake
// does not make a later block of another size count as its size.
TEST_F(ImageBlocks, SmallAndForeignBlocksAreFreedNotKept)
{
    void* gone = MP_TakeImageBlock(16 * kMiB);
    ASSERT_NE(gone, nullptr);
    MP_FreeImageBlock(gone); // for good
    EXPECT_EQ(MP_KeptImageBlockBytes(), 0u);
    void* tiny = MP_TakeImageBlock(1000);
    ASSERT_NE(tiny, nullptr);
    MP_GiveImageBlock(tiny);
    void* foreign = std::malloc(16 * kMiB);
    ASSERT_NE(foreign, nullptr);
    MP_GiveImageBlock(foreign);
    MP_GiveImageBlock(nullptr);
    EXPECT_EQ(MP_KeptImageBlockBytes(), 0u);

    void* lost = MP_TakeImageBlock(64 * kMiB);
    ASSERT_NE(lost, nullptr);
    std::free(lost);
    void* other = std::malloc(5 * kMiB); // may come back at the same address
    ASSERT_NE(other, nullptr);
    MP_GiveImageBlock(other);
    EXPECT_EQ(MP_KeptImageBlockBytes(), 0u);
    void* next = MP_TakeImageBlock(40 * kMiB);
    ASSERT_NE(next, nullptr);
    std::memset(next, 1, 40 * kMiB); // a block too small would be written past here
    MP_GiveImageBlock(next);
}

// The engine's scratch buffer is such a block: what MP_ClearBuffer gives
// back, the next operation's MP_UpdateBuffer finds with its pages in place.
TEST_F(ImageBlocks, ScratchBufferKeepsItsBlockAcrossOperations)
{
    const size_t bytes = 48 * kMiB;
    void* first = MP_UpdateBuffer(bytes);
    ASSERT_NE(first, nullptr);
    std::memset(first, 0x3C, bytes);
    MP_ClearBuffer();
    EXPECT_EQ(MP_buffer, nullptr);
    void* again = MP_UpdateBuffer(bytes);
    EXPECT_EQ(again, first);
    EXPECT_TRUE(filledWith(again, bytes, 0x3C));
}

// A request no kept block holds frees the kept ones before it takes new
// memory: the memory kept never adds to the most held at once.
TEST_F(ImageBlocks, KeptBlocksTooSmallGoBeforeNewMemoryIsTaken)
{
    const size_t taken = MP_TakenImageBlockBytes();
    void* a = MP_TakeImageBlock(8 * kMiB);
    void* b = MP_TakeImageBlock(16 * kMiB);
    MP_GiveImageBlock(a);
    MP_GiveImageBlock(b);
    EXPECT_EQ(MP_KeptImageBlockBytes(), 24 * kMiB);
    void* large = MP_TakeImageBlock(32 * kMiB);
    ASSERT_NE(large, nullptr);
    EXPECT_EQ(MP_KeptImageBlockBytes(), 0u);
    EXPECT_EQ(MP_TakenImageBlockBytes(), taken + 32 * kMiB);
    MP_GiveImageBlock(large);
}

} // namespace
