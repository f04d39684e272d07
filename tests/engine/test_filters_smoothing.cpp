// The vector pieces of the edge-preserving smoothing: the sixteen-lane runs
// (unmasked inside, masked at the left and right edges) must keep the bits
// recorded for them (each pixel's own walk).

#include "filterfixture.h"

#include "engine/filters/filterframe.h"
#include "engine/filters/smoothing.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// A window of R 60 with step 5 on a noisy picture 331 pixels wide: runs with
// groups inside and groups at both edges, a last run of 11 pixels, rows
// whose windows are cut at the top and bottom. The widest code and the
// portable code give the same bits, those recorded, for ImageSmooth,
// ChannelSmooth and ColorSmooth.
TEST_F(FilterTest, SmoothingRunsKeepTheRecordedBitsInEveryCopy)
{
    const int w = 331, h = 23;
    Image src = noisy(w, h, 30000, 22000, 15000, 12000);
    for (int x = 150; x < w; ++x) // a hard edge inside the window
        for (int y = 0; y < h; ++y)
            src[(static_cast<size_t>(y) * w + x) * 3] = 60000;
    struct Case {
        const char* name;
        int comboSlot;
    };
    PinnedHash hash;
    for (const Case c : {Case{"MP_calcPixelImageSmooth", 3}, Case{"MP_calcPixelChannelSmooth", 4},
                         Case{"MP_calcPixelColorSmooth", 3}}) {
        MP_Params p = blankParams();
        p.kernel_exponent = 4.0f;
        p.p[0][0] = 0.12f; // R 60, step 5
        p.p[1][0] = 0.4f;
        if (c.comboSlot == 4)
            p.p[2][0] = p.p[3][0] = 0.6f;
        else
            setMask(p.p[2], 1.0f);
        p.p[2][2] = p.p[2][3] = p.p[2][4] = 1.0f;
        p.p[c.comboSlot][1] = 100.0f;
        OpenCLManager::getInstance()->setKernelSuperquadricTable(60, &p);
        const Image walk = runCopy(c.name, w, h, src, p);
        EXPECT_NE(walk, roundTripped(src)) << c.name; // the operator did something
        hash.add(walk);
        MP_SetInstructionSetLimit(MP_InstructionSet::Portable);
        EXPECT_EQ(runCopy(c.name, w, h, src, p), walk) << c.name << " portable";
        MP_SetInstructionSetLimit(MP_InstructionSet::Avx512);
    }
    hash.expectRecorded(0x2a60efd6da996fdcull);
}

} // namespace
