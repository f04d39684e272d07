// Kernels with a copy for each instruction set give the same bits in each:
// with the set lowered to the portable copies, the reduced workers of the
// colour family and of "Licht und Schatten", the pre-coding of packed buffers
// and the median-threshold bitmaps give the bits of the AVX2 copies, on rows
// whose width leaves pixels that do not fill a group of eight and on a
// picture through every 16-bit value.

#include "colourlightfixture.h"
#include "engine/core/precoding.h"
#include "engine/series/mtb.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace {

class InstructionSetCopiesTest : public ColourTest {
protected:
    // What run() gives with the kernels held to `set`.
    template <typename Run> static auto at(MP_InstructionSet set, Run&& run)
    {
        MP_SetInstructionSetLimit(set);
        auto out = run();
        MP_SetInstructionSetLimit(MP_InstructionSet::Avx512);
        return out;
    }

    // Rows of 61 and 259 pixels, the second through every 16-bit value in
    // red (green and blue scrambled).
    struct SPicture {
        int w, h;
        std::vector<uint16_t> pixels;
    };
    static std::vector<SPicture> pictures()
    {
        const int w = 259, h = 65536 / w;
        std::vector<uint16_t> every(size_t(w) * h * 3);
        for (size_t v = 0; v < size_t(w) * h; ++v) {
            every[3 * v] = uint16_t(v);
            every[3 * v + 1] = uint16_t(v * 7919u);
            every[3 * v + 2] = uint16_t(65535u - v * 3u);
        }
        return {{61, 13, picture(61, 13)}, {w, h, every}};
    }
};

TEST_F(InstructionSetCopiesTest, ReducedWorkersGiveTheBitsOfTheirAvx2Copies)
{
    if (MP_processorInstructionSet() < MP_InstructionSet::Avx2)
        GTEST_SKIP() << "the processor has no AVX2 copy to compare with";
    const float mask[6] = {0.2f, 0.5f, 0.7f, 0.9f, 1.0f, 1.0f};
    const float bumpy[6] = {1.4f, 0.0f, 1.0f, -0.2f, 0.5f, 2.0f};
    struct SCase {
        const char* kernel;
        std::function<void(MP_Params&)> set;
    };
    const SCase cases[] = {
        {"MP_calcPixelColorPalette",
         [](MP_Params& p) {
             const float weights[8] = {0.1f, 0.9f, 0.5f, 0.3f, 1.0f, 0.0f, 0.7f, 0.45f};
             for (int k = 0; k < 8; ++k)
                 p.p[k][0] = weights[k];
             setCombo(p, 8);
         }},
        {"MP_calcPixelHSL",
         [&](MP_Params& p) {
             p.p[0][0] = 0.7f;
             p.p[1][0] = 0.8f;
             p.p[2][0] = 0.4f;
             setCurve(p, 3, mask);
             setCombo(p, 4);
         }},
        {"MP_calcPixelPosterize",
         [](MP_Params& p) {
             p.p[0][0] = 0.6f;
             setCombo(p, 1);
         }},
        {"MP_calcPixelColorTemperature",
         [&](MP_Params& p) {
             p.p[0][0] = 0.2f;
             setCurve(p, 1, bumpy);
             setCombo(p, 2);
         }},
        // The colour temperature with its gamma curve.
        {"MP_calcPixelDaytime",
         [&](MP_Params& p) {
             p.p[0][0] = 0.3f;
             setCurve(p, 1, mask);
             setCombo(p, 2);
         }},
        {"MP_calcPixelSepia",
         [&](MP_Params& p) {
             setCurve(p, 0, mask);
             p.p[1][2] = 0.9f;
             p.p[1][3] = 0.6f;
             p.p[1][4] = 0.3f;
             setCombo(p, 2);
         }},
        {"MP_calcPixelLightShadow",
         [](MP_Params& p) {
             const float sliders[4] = {0.4f, 0.3f, 0.9f, 0.1f};
             for (int k = 0; k < 4; ++k)
                 p.p[k][0] = sliders[k];
             setCombo(p, 4);
         }},
    };
    for (const SPicture& pic : pictures())
        for (const SCase& c : cases) {
            SCOPED_TRACE(testing::Message() << c.kernel << " on rows of " << pic.w);
            MP_Params p = block();
            c.set(p);
            auto run = [&] {
                std::vector<uint16_t> img = pic.pixels;
                MP_Params q = p;
                EXPECT_EQ(runByName(c.kernel, img, pic.w, pic.h, q), 0);
                return img;
            };
            const std::vector<uint16_t> avx2 = at(MP_InstructionSet::Avx2, run);
            EXPECT_NE(avx2, pic.pixels); // the kernel did something
            EXPECT_EQ(at(MP_InstructionSet::Portable, run), avx2);
        }
}

TEST_F(InstructionSetCopiesTest, PrecodedPlanesAndBitmapsGiveTheBitsOfTheirAvx2Copies)
{
    if (MP_processorInstructionSet() < MP_InstructionSet::Avx2)
        GTEST_SKIP() << "the processor has no AVX2 copy to compare with";
    for (const SPicture& pic : pictures()) {
        SCOPED_TRACE(testing::Message() << "rows of " << pic.w);
        const size_t n = size_t(pic.w) * size_t(pic.h);
        // The whole pre-coded form and a part that starts and ends inside a plane.
        for (const size_t offset : {size_t(0), n / 2 + 3})
            for (const size_t bytes : {6 * n - offset, n + 5}) {
                auto planes = [&] {
                    std::vector<uint8_t> out(bytes);
                    MP_PrecodePlanesPart(pic.pixels.data(), n, offset, bytes, out.data());
                    return out;
                };
                EXPECT_EQ(at(MP_InstructionSet::Portable, planes), at(MP_InstructionSet::Avx2, planes))
                    << "bytes " << offset << " + " << bytes;
            }
        struct SBitmap {
            std::vector<uint8_t> levels;
            float p17, p50, p83;
            bool operator==(const SBitmap&) const = default;
        };
        auto bitmap = [&] {
            SBitmap b{std::vector<uint8_t>(n), 0, 0, 0};
            MP_convertToMTB4(pic.pixels.data(), b.levels.data(), pic.w, pic.h, &b.p17, &b.p50, &b.p83);
            return b;
        };
        const SBitmap avx2 = at(MP_InstructionSet::Avx2, bitmap);
        EXPECT_TRUE(at(MP_InstructionSet::Portable, bitmap) == avx2);
    }
}

} // namespace
