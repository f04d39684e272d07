// Texture slots are checked and given their memory at start-up, but their
// pixels are read only when an operator first asks for them.

#include "document/files/textureloader.h"
#include "engine/core/textures.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <iostream>
#include <sstream>
#include <thread>
#include <vector>

namespace {

constexpr int kW = 6, kH = 4;
constexpr qint64 kBytes = qint64(kW) * kH * 6;

QByteArray texture(char seed)
{
    QByteArray bytes(kBytes, '\0');
    for (qint64 i = 0; i < kBytes; ++i)
        bytes[i] = char(seed + i * 3);
    return bytes;
}

class TextureLoaderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        MP_ResetTexturesAndBuffer();
        old = std::cout.rdbuf(log.rdbuf());
    }
    void TearDown() override
    {
        std::cout.rdbuf(old);
        MP_ResetTexturesAndBuffer();
    }
    void write(const QString& name, const QByteArray& bytes)
    {
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(f.write(bytes), bytes.size());
    }
    void load(const QString& name, int slot)
    {
        MP_UI_SetTextureNeeded(slot, 1);
        TextureLoader::LoadTexture(dir.path(), name, slot, kW, kH, 6, 0);
    }
    static QByteArray pixels(int slot)
    {
        const uint16_t* p = MP_UI_GetTexturePointer(slot);
        return p ? QByteArray(reinterpret_cast<const char*>(p), kBytes) : QByteArray();
    }

    QTemporaryDir dir;
    std::ostringstream log;
    std::streambuf* old = nullptr;
};

// The slot has its size and memory at once; the file is read at the first
// use (a file rewritten in between gives the new pixels), and only once.
TEST_F(TextureLoaderTest, PixelsAreReadAtTheFirstUse)
{
    write("a.dat", texture(1));
    load("a.dat", 7);
    EXPECT_EQ(MP_UI_GetTextureSizeX(7), kW);
    EXPECT_EQ(MP_UI_GetTextureSizeY(7), kH);
    EXPECT_EQ(MP_UI_GetTextureMemory(), double(kBytes));
    EXPECT_TRUE(MP_UI_TextureFillPending(7));

    write("a.dat", texture(50));
    EXPECT_EQ(pixels(7), texture(50));
    EXPECT_FALSE(MP_UI_TextureFillPending(7));
    write("a.dat", texture(90));
    EXPECT_EQ(pixels(7), texture(50));
}

// What start-up reports stays: a missing or short file leaves the slot empty
// and says so at once; a slot nobody needs takes nothing.
TEST_F(TextureLoaderTest, MissingShortAndUnneededSlotsAreSettledAtTheStart)
{
    write("short.dat", texture(1).left(kBytes - 1));
    load("short.dat", 8);
    load("gone.dat", 9);
    TextureLoader::LoadTexture(dir.path(), QStringLiteral("short.dat"), 10, kW, kH, 6, 0); // not needed
    for (int slot : {8, 9, 10}) {
        SCOPED_TRACE(slot);
        EXPECT_EQ(MP_UI_GetTexturePointer(slot), nullptr);
        EXPECT_EQ(MP_UI_GetTextureSizeX(slot), -1);
        EXPECT_FALSE(MP_UI_TextureFillPending(slot));
    }
    EXPECT_NE(log.str().find("Texture missing or short: short.dat"), std::string::npos) << log.str();
    EXPECT_NE(log.str().find("Texture missing or short: gone.dat"), std::string::npos) << log.str();
}

// A file that goes away or shrinks between the start and the first use gives
// a black texture of the recorded size, never undefined memory.
TEST_F(TextureLoaderTest, AFileLostBeforeTheFirstUseGivesBlack)
{
    write("a.dat", texture(1));
    write("b.dat", texture(2));
    load("a.dat", 11);
    load("b.dat", 12);
    QFile::remove(dir.filePath("a.dat"));
    write("b.dat", texture(2).left(10));
    EXPECT_EQ(pixels(11), QByteArray(kBytes, '\0'));
    EXPECT_EQ(pixels(12), QByteArray(kBytes, '\0'));
    EXPECT_EQ(MP_UI_GetTextureSizeX(11), kW);
    EXPECT_NE(log.str().find("Texture missing or short: a.dat"), std::string::npos) << log.str();
}

// Bands of an operator that ask at the same moment all see the whole
// picture; a slot reloaded or freed before its first use drops the pending
// read.
TEST_F(TextureLoaderTest, ConcurrentFirstUsesSeeTheWholePictureAndReleasesDropTheRead)
{
    write("a.dat", texture(3));
    load("a.dat", 13);
    std::atomic<int> wrong{0};
    std::vector<std::thread> bands;
    for (int i = 0; i < 8; ++i)
        bands.emplace_back([&] { wrong += pixels(13) != texture(3); });
    for (auto& b : bands)
        b.join();
    EXPECT_EQ(wrong.load(), 0);

    load("a.dat", 14);
    MP_UI_FreeTexturesData();
    EXPECT_FALSE(MP_UI_TextureFillPending(14));
    EXPECT_EQ(MP_UI_GetTexturePointer(14), nullptr);
    load("a.dat", 15);
    MP_UI_AllocTextureData(15, 2, 2, 6, 0);
    EXPECT_FALSE(MP_UI_TextureFillPending(15));
}

} // namespace
