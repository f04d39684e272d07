/*
 * Tests MP_calcPrepareGeometry, which reads up to 32 sets of eight floats from one parameter slot.
 * It rewrites each active set in place into pixel units and falloff settings, and sorts the sets
 * into additive and subtractive index lists. It also fills global per-set tables and per-row set
 * lists. MP_calcGeometryMethodOpacity and MP_calcGeometryOpacityRow read that prepared state, so
 * preparation must come before any opacity query. The MP_geo_* buffers outlive each call: they
 * only grow, keep a falloff table until its shape changes, and are emptied by
 * MP_geometryFreeBuffers. Panorama mode, thread count and instruction set limit are global
 * settings, and the tests set these and put them back.
 */
#include "enginefixture.h"

#include "engine/filters/filterframe.h"

#include <array>
#include <cmath>
#include <cstring>
#include <memory>

namespace {

// The parameter slot the tests put their sets into. Set i takes floats i * 8 to i * 8 + 7.
constexpr int kSlot = 3;

// Offsets of the eight fields within one set.
enum { DIR, SIZEH, SIZEV, SHARP, EXPO, INTENS, CX, CY };

// A set's slider values before preparation. Direction 0 is off and 1 is additive. 2 is
// subtractive, and any other non-zero value is active but in neither list.
struct GeoSet {
    float direction, sizeh, sizev, sharpness, exponent, intensity, centerx, centery;
};

class GeometryTest : public EngineTest {
protected:
    // A zeroed block has every direction at 0, so no set is active until put writes one.
    static std::unique_ptr<MP_Params> block()
    {
        auto p = std::make_unique<MP_Params>();
        std::memset(p.get(), 0, sizeof(MP_Params));
        return p;
    }
    static void put(MP_Params& p, int i, const GeoSet& s, int slot = kSlot)
    {
        float* v = &p.p[slot][i * 8];
        v[DIR] = s.direction;
        v[SIZEH] = s.sizeh;
        v[SIZEV] = s.sizev;
        v[SHARP] = s.sharpness;
        v[EXPO] = s.exponent;
        v[INTENS] = s.intensity;
        v[CX] = s.centerx;
        v[CY] = s.centery;
    }
    static float opacity(const MP_Params& p, int x, int y, int w, int h)
    {
        return MP_calcGeometryMethodOpacity(x, y, w, h, kSlot, &p);
    }
    // Sets of every shape and direction from a fixed random sequence: additive,
    // subtractive and active-in-no-list ones, every exponent and sharpness from
    // diamond to rectangle, soft to hard, intensities 0 .. 1.5, sizes from a
    // sliver to the whole image, centres inside, on the edges and beyond them.
    static void putRandomSets(MP_Params& p, int count, unsigned seed, float directions)
    {
        // A linear congruential sequence. The state's top 24 bits divided by 2^24 give a float in
        // [0, 1), the same for a given seed.
        auto next = [&seed]() {
            seed = seed * 1664525u + 1013904223u;
            return static_cast<float>(seed >> 8) / 16777216.0f;
        };
        for (int i = 0; i < count; ++i) {
            // With directions below 1 every set is additive. A value of 2 also gives subtractive
            // sets, and 3 adds sets in neither list.
            const float d = next() * directions;
            GeoSet s{};
            s.direction = d < 1.0f ? 1.0f : (d < 2.0f ? 2.0f : 3.0f);
            // A product of two uniform draws favours small sizes while still reaching the whole
            // image.
            s.sizeh = next() * next();
            s.sizev = next() * next();
            // Every fifth set gets an exact 0 and the next an exact 1, so both ends of the range
            // are always hit.
            s.sharpness = i % 5 == 0 ? 0.0f : (i % 5 == 1 ? 1.0f : next());
            s.exponent = i % 4 == 0 ? 0.0f : (i % 4 == 1 ? 1.0f : next());
            s.intensity = i % 7 == 0 ? 0.0f : next() * 1.5f;
            // Centres range from 0.2 before the image to 0.2 past it.
            s.centerx = next() * 1.4f - 0.2f;
            s.centery = next() * 1.4f - 0.2f;
            put(p, i, s);
        }
    }
    // Opacity of every pixel in row-major order, from the per-pixel query.
    static std::vector<float> opacityMap(const MP_Params& p, int w, int h)
    {
        std::vector<float> m;
        m.reserve(static_cast<size_t>(w) * h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                m.push_back(opacity(p, x, y, w, h));
        return m;
    }
};

// Preparation keeps each intensity as it is. It stores sizes as reciprocal pixel lengths and
// centres as pixel positions, and maps sharpness and exponent to a power and an exponent.
TEST_F(GeometryTest, NormalisesActiveSetsInPlace)
{
    auto p = block();
    put(*p, 0, {1, 0.0f, 0.5f, 0.0f, 0.0f, 0.6f, 0.25f, 0.5f});
    put(*p, 1, {0, 0.3f, 0.3f, 0.3f, 0.3f, 0.3f, 0.3f, 0.3f}); // off: untouched
    put(*p, 2, {2, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f});
    put(*p, 3, {1, 0.2f, 0.2f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f});
    ASSERT_EQ(MP_calcPrepareGeometry(200, 100, kSlot, p.get()), 0);

    const float* s0 = &p->p[kSlot][0];
    EXPECT_FLOAT_EQ(s0[SIZEH], 1.0f / (0.001f * 200.0f)); // a size of 0 is 0.1 % of the side
    // A size of 0.5 becomes (0.999 · 0.5 + 0.001) · 100 = 50.05 rows, stored as its reciprocal.
    EXPECT_FLOAT_EQ(s0[SIZEV], 1.0f / ((0.999f * 0.5f + 0.001f) * 100.0f));
    // Power is (1 - sharpness) · 1.999 + 0.001, so sharpness 0 gives 2.0.
    EXPECT_FLOAT_EQ(s0[SHARP], 2.0f);   // soft
    // The exponent slider g = 0.999 · e + 0.001 below 0.5 gives 2g + 1. For e 0 that is 1.002.
    EXPECT_FLOAT_EQ(s0[EXPO], 1.002f);  // diamond
    EXPECT_EQ(s0[INTENS], 0.6f);
    // Centres are scaled by the side: 0.25 · 200 is 50, and 0.5 · 100 is also 50.
    EXPECT_FLOAT_EQ(s0[CX], 50.0f);
    EXPECT_FLOAT_EQ(s0[CY], 50.0f);

    const float* s1 = &p->p[kSlot][8];
    for (int k = 1; k < 8; ++k)
        EXPECT_EQ(s1[k], 0.3f);

    const float* s2 = &p->p[kSlot][16];
    EXPECT_FLOAT_EQ(s2[SIZEH], 1.0f / 200.0f);
    EXPECT_FLOAT_EQ(s2[SHARP], 0.001f); // hard
    // At e 1, g is 1 and (8 · 0.5)² + 2 gives 18.
    EXPECT_FLOAT_EQ(s2[EXPO], 18.0f);   // nearly a rectangle
    EXPECT_FLOAT_EQ(s2[CX], 200.0f);

    const float* s3 = &p->p[kSlot][24];
    EXPECT_NEAR(s3[EXPO], 2.000016f, 1e-6f); // ellipse: ((0.5005 - 0.5) * 8)^2 + 2
    EXPECT_NEAR(s3[SHARP], 1.0005f, 1e-6f);
}

TEST_F(GeometryTest, SortsSetsIntoAdditiveAndSubtractiveLists)
{
    auto p = block();
    const float dirs[] = {1, 0, 2, 1, 3, 2, 0, 0.5f};
    for (int i = 0; i < 8; ++i)
        put(*p, i, {dirs[i], 0.2f, 0.2f, 0.5f, 0.5f, 1.0f, 0.5f, 0.5f});
    // The last index, 31, is also listed.
    put(*p, 31, {1, 0.2f, 0.2f, 0.5f, 0.5f, 1.0f, 0.5f, 0.5f});
    ASSERT_EQ(MP_calcPrepareGeometry(16, 16, kSlot, p.get()), 0);
    // Directions 3 and 0.5 are counted as active but go into neither list, so 7 are active while
    // only 5 are listed.
    EXPECT_EQ(p->geometry_needed, 7); // every non-zero direction is active
    ASSERT_EQ(p->geometry_addam, 3);
    EXPECT_EQ(p->geometry_addidx[0], 0);
    EXPECT_EQ(p->geometry_addidx[1], 3);
    EXPECT_EQ(p->geometry_addidx[2], 31);
    ASSERT_EQ(p->geometry_subam, 2);
    EXPECT_EQ(p->geometry_subidx[0], 2);
    EXPECT_EQ(p->geometry_subidx[1], 5);
}

TEST_F(GeometryTest, NoActiveSetNeedsNoMask)
{
    auto p = block();
    p->geometry_addam = 5; // stale values of an earlier run are replaced
    p->geometry_subam = 4;
    p->geometry_needed = 9;
    ASSERT_EQ(MP_calcPrepareGeometry(10, 10, kSlot, p.get()), 0);
    EXPECT_EQ(p->geometry_needed, 0);
    EXPECT_EQ(p->geometry_addam, 0);
    EXPECT_EQ(p->geometry_subam, 0);
}

TEST_F(GeometryTest, AdditiveSetRevealsItsInsideOnly)
{
    auto p = block();
    put(*p, 0, {1, 0.25f, 0.25f, 0.5f, 0.5f, 0.7f, 0.5f, 0.5f});
    ASSERT_EQ(MP_calcPrepareGeometry(64, 48, kSlot, p.get()), 0);
    EXPECT_EQ(opacity(*p, 32, 24, 64, 48), 0.7f); // centre: the intensity (falloff entry 0)
    // Entry 0 of set 0's falloff table holds the intensity itself.
    EXPECT_EQ(MP_geo_exponent2[0][0], 0.7f);
    EXPECT_EQ(opacity(*p, 0, 0, 64, 48), 0.0f);
    // Column 63 is 31 columns from the centre, past the half width of (0.999 · 0.25 + 0.001) · 64
    // = 16.05.
    EXPECT_EQ(opacity(*p, 63, 24, 64, 48), 0.0f);
    const float mid = opacity(*p, 40, 24, 64, 48);
    EXPECT_GT(mid, 0.0f);
    EXPECT_LT(mid, 0.7f);
}

// A subtractive set alone starts from full opacity and takes its own value off. That leaves 1
// outside and 1 - 0.7 at its centre.
TEST_F(GeometryTest, SubtractiveSetAloneHidesItsInside)
{
    auto p = block();
    put(*p, 4, {2, 0.25f, 0.25f, 0.5f, 0.5f, 0.7f, 0.5f, 0.5f});
    ASSERT_EQ(MP_calcPrepareGeometry(64, 48, kSlot, p.get()), 0);
    EXPECT_EQ(opacity(*p, 0, 0, 64, 48), 1.0f);
    EXPECT_EQ(opacity(*p, 32, 24, 64, 48), 1.0f - 0.7f);
    const float mid = opacity(*p, 40, 24, 64, 48);
    EXPECT_GT(mid, 0.3f);
    EXPECT_LT(mid, 1.0f);
}

// A set in neither list still makes geometry needed but lowers no pixel.
TEST_F(GeometryTest, SetInNeitherListRevealsEverything)
{
    auto p = block();
    put(*p, 0, {3, 0.25f, 0.25f, 0.5f, 0.5f, 0.7f, 0.5f, 0.5f});
    ASSERT_EQ(MP_calcPrepareGeometry(20, 10, kSlot, p.get()), 0);
    EXPECT_EQ(p->geometry_needed, 1);
    for (float o : opacityMap(*p, 20, 10))
        ASSERT_EQ(o, 1.0f);
}

// Opacity is the largest additive value minus the largest subtractive value, clamped to 0..1.
// Values are not summed.
TEST_F(GeometryTest, LargestAdditiveWinsAndLargestSubtractiveIsTakenOff)
{
    auto p = block();
    put(*p, 0, {1, 0.3f, 0.3f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f});
    put(*p, 1, {1, 0.3f, 0.3f, 0.5f, 0.5f, 0.8f, 0.5f, 0.5f});
    ASSERT_EQ(MP_calcPrepareGeometry(40, 40, kSlot, p.get()), 0);
    EXPECT_EQ(opacity(*p, 20, 20, 40, 40), 0.8f);

    auto q = block();
    put(*q, 0, {1, 0.3f, 0.3f, 0.5f, 0.5f, 0.8f, 0.5f, 0.5f});
    put(*q, 1, {2, 0.3f, 0.3f, 0.5f, 0.5f, 0.3f, 0.5f, 0.5f});
    put(*q, 2, {2, 0.3f, 0.3f, 0.5f, 0.5f, 0.1f, 0.5f, 0.5f});
    ASSERT_EQ(MP_calcPrepareGeometry(40, 40, kSlot, q.get()), 0);
    // Only the larger subtractive value, 0.3, is taken off. The two are not added to 0.4.
    EXPECT_EQ(opacity(*q, 20, 20, 40, 40), 0.8f - 0.3f);

    // more taken off than revealed gives 0; an intensity above 1 gives 1
    auto r = block();
    put(*r, 0, {1, 0.3f, 0.3f, 0.5f, 0.5f, 1.5f, 0.25f, 0.5f});
    put(*r, 1, {1, 0.3f, 0.3f, 0.5f, 0.5f, 0.2f, 0.75f, 0.5f});
    put(*r, 2, {2, 0.1f, 0.1f, 0.5f, 0.5f, 0.9f, 0.75f, 0.5f});
    ASSERT_EQ(MP_calcPrepareGeometry(40, 40, kSlot, r.get()), 0);
    // At column 10 only set 0 reaches, and its 1.5 clamps to 1.
    EXPECT_EQ(opacity(*r, 10, 20, 40, 40), 1.0f);
    // At column 30, the additive 0.2 minus the subtractive 0.9 clamps to 0.
    EXPECT_EQ(opacity(*r, 30, 20, 40, 40), 0.0f);
}

// The mask follows its description: inside where r = (|dx|/Rx)^n + (|dy|/Ry)^n
// is below 1, with opacity intensity * (1 - r^(1/(0.08 n + 0.92)))^P.
TEST_F(GeometryTest, MaskIsTheDescribedSuperellipse)
{
    const int w = 80, h = 60;
    struct Shape {
        float sharpness, exponent;
    };
    for (Shape shape : {Shape{0.5f, 0.5f}, Shape{0.0f, 0.0f}, Shape{0.3f, 0.8f}}) {
        auto p = block();
        put(*p, 0, {1, 0.25f, 0.3f, shape.sharpness, shape.exponent, 0.9f, 0.4f, 0.55f});
        ASSERT_EQ(MP_calcPrepareGeometry(w, h, kSlot, p.get()), 0);

        const double rx = (0.999 * 0.25 + 0.001) * w, ry = (0.999 * 0.3 + 0.001) * h;
        const double g = 0.999 * shape.exponent + 0.001;
        // Below 0.5 the exponent rises linearly from 1 to 2. Above it rises quadratically from 2
        // to 18, the same mapping checked in NormalisesActiveSetsInPlace.
        const double n = g < 0.5 ? 2 * g + 1 : std::pow(8 * (g - 0.5), 2) + 2;
        const double power = (1.0 - shape.sharpness) * 1.999 + 0.001;
        const double d = 0.08 * n + 0.92;
        int inside = 0;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const double r = std::pow(std::fabs(x - 0.4 * w) / rx, n) + std::pow(std::fabs(y - 0.55 * h) / ry, n);
                const float o = opacity(*p, x, y, w, h);
                // Pixels with r between 0.97 and 1.01, or below 0.02, are not checked. All others
                // must be 0 outside or follow the formula within 3e-3.
                if (r > 1.01) {
                    ASSERT_EQ(o, 0.0f) << x << "," << y;
                } else if (r > 0.02 && r < 0.97) {
                    ASSERT_NEAR(o, 0.9 * std::pow(1.0 - std::pow(r, 1.0 / d), power), 3e-3) << x << "," << y;
                    ++inside;
                }
            }
        }
        // Each shape must have compared more than 100 pixels inside.
        EXPECT_GT(inside, 100);
    }
}

TEST_F(GeometryTest, TermOfExactlyOneIsOutside)
{
    auto p = block();
    // 0.999 + 0.001 rounds to 1: the half width is the whole width, 64 px,
    // and the centre sits on the right edge, so column 0 lies at u = 1.
    put(*p, 0, {1, 1.0f, 1.0f, 0.0f, 1.0f, 1.0f, 1.0f, 0.5f});
    ASSERT_EQ(MP_calcPrepareGeometry(64, 16, kSlot, p.get()), 0);
    // Set 0's first table entry holds MP_GEO_ONE.
    EXPECT_EQ(MP_geo_table[0][0], MP_GEO_ONE);
    EXPECT_EQ(MP_geo_table[0][2 * 8 + 1], 0); // row 8 is the centre row
    // A term of exactly one counts as outside, so column 0 is 0. Column 1, one pixel closer, is
    // inside.
    EXPECT_EQ(opacity(*p, 0, 8, 64, 16), 0.0f);
    EXPECT_GT(opacity(*p, 1, 8, 64, 16), 0.0f);
}

TEST_F(GeometryTest, RowListsHoldOnlySetsReachingTheRow)
{
    auto p = block();
    // vertical half size (0.999 * 0.1 + 0.001) * 40 = 4.036 rows
    put(*p, 0, {1, 0.5f, 0.1f, 0.5f, 0.5f, 1.0f, 0.5f, 0.25f});
    put(*p, 1, {2, 0.5f, 0.1f, 0.5f, 0.5f, 1.0f, 0.5f, 0.75f});
    ASSERT_EQ(MP_calcPrepareGeometry(40, 40, kSlot, p.get()), 0);
    for (int y = 0; y < 40; ++y) {
        // The additive centre is row 10 and the half height 4.036, so rows 6 to 14 list it. The
        // subtractive set at row 30 covers rows 26 to 34.
        EXPECT_EQ(MP_geo_lineaddam[y], (y >= 6 && y <= 14) ? 1 : 0) << y;
        EXPECT_EQ(MP_geo_linesubam[y], (y >= 26 && y <= 34) ? 1 : 0) << y;
    }
    // Each row's list has 32 entries, so row 10's first additive index is at 10 · 32.
    EXPECT_EQ(MP_geo_lineaddidx[10 * 32], 0);
    EXPECT_EQ(MP_geo_linesubidx[30 * 32], 1);
}

TEST_F(GeometryTest, PanoramaWrapsSetsAcrossTheSeam)
{
    // centred at 2 % of 100 columns, half width 5.095 columns
    auto prepare = [&](int panorama) {
        MP_UI_SetPanoramaMode(panorama);
        auto p = block();
        put(*p, 0, {1, 0.05f, 0.2f, 0.5f, 0.5f, 1.0f, 0.02f, 0.5f});
        EXPECT_EQ(MP_calcPrepareGeometry(100, 20, kSlot, p.get()), 0);
        return p;
    };
    auto wrapped = prepare(1);
    // The set spans columns -3.1 to 7.1. With wrapping, columns 97 to 99 lie inside and 96 does
    // not.
    EXPECT_GT(opacity(*wrapped, 99, 10, 100, 20), 0.0f);
    EXPECT_GT(opacity(*wrapped, 97, 10, 100, 20), 0.0f);
    EXPECT_EQ(opacity(*wrapped, 96, 10, 100, 20), 0.0f);
    EXPECT_GT(opacity(*wrapped, 7, 10, 100, 20), 0.0f);
    EXPECT_EQ(opacity(*wrapped, 8, 10, 100, 20), 0.0f);
    // Column 97 is 5 columns from the centre across the seam, the same as column 7, so the two get
    // equal opacity.
    EXPECT_EQ(opacity(*wrapped, 97, 10, 100, 20), opacity(*wrapped, 7, 10, 100, 20));

    auto flat = prepare(0);
    // Without panorama mode, column 99 is far from the centre and stays at 0.
    EXPECT_EQ(opacity(*flat, 99, 10, 100, 20), 0.0f);
    EXPECT_GT(opacity(*flat, 7, 10, 100, 20), 0.0f);
}

TEST_F(GeometryTest, FalloffTableIsRebuiltOnlyWhenItsShapeChanges)
{
    const GeoSet set{1, 0.25f, 0.25f, 0.5f, 0.5f, 0.7f, 0.5f, 0.5f};
    auto p = block();
    put(*p, 0, set);
    ASSERT_EQ(MP_calcPrepareGeometry(32, 32, kSlot, p.get()), 0);
    EXPECT_EQ(MP_geo_exponent2[0][0], 0.7f);

    MP_geo_exponent2[0][0] = 42.0f; // marks the table: a rebuild would overwrite it
    auto again = block();
    put(*again, 0, set);
    // The same set on a different image size keeps the falloff table. The table depends on the
    // set's shape, not on the image size.
    ASSERT_EQ(MP_calcPrepareGeometry(48, 16, kSlot, again.get()), 0);
    EXPECT_EQ(MP_geo_exponent2[0][0], 42.0f);

    auto changed = block();
    put(*changed, 0, {1, 0.25f, 0.25f, 0.5f, 0.5f, 0.6f, 0.5f, 0.5f});
    // A different intensity changes the shape and rebuilds the table.
    ASSERT_EQ(MP_calcPrepareGeometry(32, 32, kSlot, changed.get()), 0);
    EXPECT_EQ(MP_geo_exponent2[0][0], 0.6f);

    // engine release forgets the tables
    MP_geo_exponent2[0][0] = 42.0f;
    // Releasing the buffers resets every size to 0 and table pointer to null. The next preparation
    // then rebuilds even though the set matches the last one.
    MP_geometryFreeBuffers();
    EXPECT_EQ(MP_geo_size[0], 0);
    EXPECT_EQ(MP_geo_lineaddsize, 0);
    EXPECT_EQ(MP_geo_table[0], nullptr);
    auto fresh = block();
    put(*fresh, 0, {1, 0.25f, 0.25f, 0.5f, 0.5f, 0.6f, 0.5f, 0.5f});
    ASSERT_EQ(MP_calcPrepareGeometry(32, 32, kSlot, fresh.get()), 0);
    EXPECT_EQ(MP_geo_exponent2[0][0], 0.6f);
}

// A cancel request drops the tasks of the falloff pass; the half-built table
// must not be reused once the request is gone.
TEST_F(GeometryTest, FalloffTableCutShortByCancelIsRebuiltLater)
{
    const GeoSet set{1, 0.25f, 0.25f, 0.5f, 0.5f, 0.7f, 0.5f, 0.5f};
    MP_geo_exponent2[0][0] = 42.0f;
    MP_UI_SetIsCalculatingCancelRequest(1);
    auto cancelled = block();
    put(*cancelled, 0, set);
    // A cancelled preparation still returns 0 but leaves the falloff table unbuilt.
    EXPECT_EQ(MP_calcPrepareGeometry(32, 32, kSlot, cancelled.get()), 0);
    MP_UI_SetIsCalculatingCancelRequest(0);
    EXPECT_EQ(MP_geo_exponent2[0][0], 42.0f);

    auto p = block();
    put(*p, 0, set);
    ASSERT_EQ(MP_calcPrepareGeometry(32, 32, kSlot, p.get()), 0);
    // The next uncancelled preparation of the same set must rebuild the table, not trust the
    // interrupted one.
    EXPECT_EQ(MP_geo_exponent2[0][0], 0.7f);
    EXPECT_EQ(opacity(*p, 16, 16, 32, 32), 0.7f);
}

TEST_F(GeometryTest, BuffersGrowAndNeverShrink)
{
    const GeoSet set{1, 0.2f, 0.2f, 0.5f, 0.5f, 0.9f, 0.5f, 0.5f};
    auto small = block();
    put(*small, 0, set);
    ASSERT_EQ(MP_calcPrepareGeometry(16, 8, kSlot, small.get()), 0);
    // Every set's buffer is sized to the longer side, 16 of 16 by 8.
    EXPECT_EQ(MP_geo_size[0], 16);
    EXPECT_EQ(MP_geo_size[31], 16);
    // The per-row buffers are sized to the height.
    EXPECT_EQ(MP_geo_lineaddsize, 8);

    auto tall = block();
    put(*tall, 0, set);
    ASSERT_EQ(MP_calcPrepareGeometry(40, 60, kSlot, tall.get()), 0);
    // The taller image grows the buffers to 60.
    EXPECT_EQ(MP_geo_size[0], 60);
    EXPECT_EQ(MP_geo_lineaddsize, 60);
    EXPECT_EQ(opacity(*tall, 20, 30, 40, 60), 0.9f);
    EXPECT_EQ(opacity(*tall, 20, 59, 40, 60), 0.0f);

    auto again = block();
    put(*again, 0, set);
    ASSERT_EQ(MP_calcPrepareGeometry(16, 8, kSlot, again.get()), 0);
    // A smaller image keeps the larger buffers. Its opacities must still equal those prepared when
    // the buffers were small.
    EXPECT_EQ(MP_geo_size[0], 60);
    EXPECT_EQ(MP_geo_lineaddsize, 60);
    EXPECT_EQ(opacityMap(*again, 16, 8), opacityMap(*small, 16, 8));
}

TEST_F(GeometryTest, ResultDoesNotDependOnTheThreadCount)
{
    const int w = 37, h = 23;
    auto run = [&](int threads) {
        MP_UI_SetIdealThreadCount(threads);
        // Freeing before each run makes every thread count build all tables from scratch.
        MP_geometryFreeBuffers();
        auto p = block();
        put(*p, 0, {1, 0.3f, 0.4f, 0.2f, 0.7f, 0.9f, 0.3f, 0.4f});
        put(*p, 5, {1, 0.2f, 0.2f, 0.8f, 0.1f, 0.6f, 0.7f, 0.6f});
        put(*p, 9, {2, 0.1f, 0.3f, 0.5f, 0.5f, 0.5f, 0.35f, 0.5f});
        EXPECT_EQ(MP_calcPrepareGeometry(w, h, kSlot, p.get()), 0);
        // Set 5's falloff table is compared as well as the map. Set 9 is the only subtractive set.
        std::vector<float> falloff(MP_geo_exponent2[5], MP_geo_exponent2[5] + MP_GEO_FALLOFF_SIZE);
        return std::make_pair(opacityMap(*p, w, h), falloff);
    };
    const auto one = run(1);
    // 64 threads is more than the image's 23 rows.
    for (int threads : {3, 8, 64}) {
        const auto many = run(threads);
        EXPECT_EQ(many.first, one.first) << threads;
        EXPECT_EQ(many.second, one.second) << threads;
    }
}

TEST_F(GeometryTest, RejectsAMissingBlockOrSlotWithoutWriting)
{
    // A null block is rejected with -2.
    EXPECT_EQ(MP_calcPrepareGeometry(10, 10, 0, nullptr), -2);
    auto p = block();
    // A set in slot 0 shows that out-of-range slots leave even the written floats as they were.
    put(*p, 0, {1, 0.2f, 0.2f, 0.5f, 0.5f, 1.0f, 0.5f, 0.5f}, 0);
    const MP_Params before = *p;
    EXPECT_EQ(MP_calcPrepareGeometry(10, 10, -1, p.get()), -2);
    // Valid slots run from 0 below MP_MAX_PARAMETER, and both ends outside that range return -2.
    EXPECT_EQ(MP_calcPrepareGeometry(10, 10, MP_MAX_PARAMETER, p.get()), -2);
    EXPECT_EQ(std::memcmp(&before, p.get(), sizeof(MP_Params)), 0);
}

TEST_F(GeometryTest, EmptyImageIsPreparedWithoutTables)
{
    auto p = block();
    put(*p, 0, {1, 0.2f, 0.2f, 0.5f, 0.5f, 1.0f, 0.5f, 0.5f});
    // An empty image prepares without error and counts its active set. It allocates no per-set
    // table.
    EXPECT_EQ(MP_calcPrepareGeometry(0, 0, kSlot, p.get()), 0);
    EXPECT_EQ(p->geometry_needed, 1);
    EXPECT_EQ(MP_geo_size[0], 0);
}

// Every allocation of a growing preparation may fail; the preparation then
// reports it before writing the block or any table.
class GeometryAllocFailure : public GeometryTest, public ::testing::WithParamInterface<int> {};

TEST_P(GeometryAllocFailure, ReportsNoMemoryAndLeavesEverythingAsItWas)
{
    auto first = block();
    put(*first, 0, {1, 0.3f, 0.3f, 0.5f, 0.5f, 0.8f, 0.5f, 0.5f});
    put(*first, 1, {2, 0.1f, 0.1f, 0.5f, 0.5f, 0.4f, 0.5f, 0.5f});
    // A first, smaller preparation succeeds and leaves buffers that a failed, larger one must keep
    // intact.
    ASSERT_EQ(MP_calcPrepareGeometry(32, 24, kSlot, first.get()), 0);
    const std::vector<float> before = opacityMap(*first, 32, 24);
    const std::vector<float> falloff(MP_geo_exponent2[0], MP_geo_exponent2[0] + MP_GEO_FALLOFF_SIZE);

    auto bigger = block();
    put(*bigger, 0, {1, 0.2f, 0.2f, 0.1f, 0.9f, 0.5f, 0.125f, 0.125f});
    const MP_Params untouched = *bigger;
    // Makes the allocation with the parameter's number fail during the next preparation.
    MP_geometryTestFailAllocation(GetParam());
    EXPECT_EQ(MP_calcPrepareGeometry(64, 48, kSlot, bigger.get()), -1);
    // On failure, the block keeps its slider values and its counts.
    EXPECT_EQ(std::memcmp(&untouched, bigger.get(), sizeof(MP_Params)), 0);
    for (int s = 0; s < MP_MAX_GEOMETRYSETS; ++s)
        EXPECT_EQ(MP_geo_size[s], 32);
    EXPECT_EQ(MP_geo_lineaddsize, 24);
    EXPECT_EQ(opacityMap(*first, 32, 24), before);
    EXPECT_EQ(std::vector<float>(MP_geo_exponent2[0], MP_geo_exponent2[0] + MP_GEO_FALLOFF_SIZE), falloff);

    // Passing -1 lets allocations succeed again. The same block then prepares normally.
    MP_geometryTestFailAllocation(-1);
    ASSERT_EQ(MP_calcPrepareGeometry(64, 48, kSlot, bigger.get()), 0);
    EXPECT_EQ(MP_geo_size[0], 64);
    // The centre at 0.125 · 64 = 8 and 0.125 · 48 = 6 shows the intensity 0.5.
    EXPECT_EQ(opacity(*bigger, 8, 6, 64, 48), 0.5f);
}

// 32 per-set arrays, then the four per-row arrays
INSTANTIATE_TEST_SUITE_P(EachAllocation, GeometryAllocFailure, ::testing::Values(0, 1, 17, 31, 32, 33, 34, 35));

TEST_F(GeometryTest, FirstPreparationWithoutMemoryLeavesNoBuffers)
{
    auto p = block();
    put(*p, 0, {1, 0.2f, 0.2f, 0.5f, 0.5f, 1.0f, 0.5f, 0.5f});
    // Allocation 33 fails on a first preparation, after the 32 per-set arrays.
    MP_geometryTestFailAllocation(33);
    EXPECT_EQ(MP_calcPrepareGeometry(20, 20, kSlot, p.get()), -1);
    EXPECT_EQ(p->geometry_needed, 0);
    // The centre is still the slider value 0.5, not a pixel position, so the set was not
    // rewritten.
    EXPECT_EQ(p->p[kSlot][CX], 0.5f);
    for (int s = 0; s < MP_MAX_GEOMETRYSETS; ++s) {
        EXPECT_EQ(MP_geo_size[s], 0);
        EXPECT_EQ(MP_geo_table[s], nullptr);
    }
    EXPECT_EQ(MP_geo_lineaddsize, 0);
    EXPECT_EQ(MP_geo_lineaddam, nullptr);
}

TEST_F(GeometryTest, RowRunsEqualTheOpacityOfEachPixel)
{
    struct Case {
        int w, h, sets;
        float directions; // < 1 additive only, 1..2 both, 3 also sets in no list
        int panorama;
    };
    const Case cases[] = {
        {97, 61, 32, 2.0f, 0}, {333, 120, 32, 3.0f, 0}, {333, 120, 32, 3.0f, 1}, {64, 300, 5, 0.99f, 0},
        {40, 40, 12, 2.0f, 1}, {520, 33, 1, 2.0f, 0},   {7, 9, 32, 2.0f, 0},
    };
    // Each pair is a column run [x0, x1). A negative end counts from the right, as w + 1 + end, so
    // -1 is w and -5 is w - 4.
    const int runs[][2] = {{0, -1}, {3, -5}, {0, 1}, {5, 12}, {1, -1}, {2, 11}};
    const bool portableModes[] = {false, true};
    for (const Case& c : cases) {
        MP_UI_SetPanoramaMode(c.panorama);
        for (unsigned seed = 1; seed <= 3; ++seed) {
            auto p = block();
            putRandomSets(*p, c.sets, seed * 7919u + static_cast<unsigned>(c.w), c.directions);
            ASSERT_EQ(MP_calcPrepareGeometry(c.w, c.h, kSlot, p.get()), 0);
            const std::vector<float> plain = opacityMap(*p, c.w, c.h);
            for (bool portable : portableModes) {
                MP_SetInstructionSetLimit(portable ? MP_InstructionSet::Portable : MP_InstructionSet::Avx512);
                for (const auto& run : runs) {
                    // Both ends are clamped to the image. On the 7-wide case, {5, 12} becomes 5..7
                    // and {2, 11} becomes 2..7.
                    const int x0 = MP_imin(run[0], c.w - 1);
                    const int x1 = run[1] < 0 ? c.w + 1 + run[1] : MP_imin(run[1], c.w);
                    // Runs left empty by clamping are skipped.
                    if (x1 <= x0)
                        continue;
                    std::vector<float> out(static_cast<size_t>(x1 - x0)), scratch(out.size());
                    for (int y = 0; y < c.h; ++y) {
                        MP_calcGeometryOpacityRow(y, x0, x1, p.get(), out.data(), scratch.data());
                        // The row function must equal the per-pixel query byte for byte, on the
                        // widest code and on the portable code.
                        ASSERT_EQ(std::memcmp(out.data(), &plain[static_cast<size_t>(y) * c.w + x0],
                                              out.size() * sizeof(float)),
                                  0)
                            << c.w << "x" << c.h << " seed " << seed << " portable " << portable << " row " << y
                            << " run " << x0 << ".." << x1;
                    }
                }
            }
            // Restores the widest instruction set before the next seed.
            MP_SetInstructionSetLimit(MP_InstructionSet::Avx512);
        }
    }
    // Later tests start without panorama mode.
    MP_UI_SetPanoramaMode(0);
}

TEST(GeometryBlend, MixesEffectIntoSourceByOpacity)
{
    // The result moves from source toward effect by the opacity: 0.2 + (0.6 - 0.2) · 0.25 gives
    // 0.3, and 1 - 0.25 gives 0.75.
    const MP_float3 r = MP_calcGeometryMethodBlend({0.2f, 0.0f, 1.0f}, {0.6f, 1.0f, 0.0f}, 0.25f);
    EXPECT_FLOAT_EQ(r.x, 0.3f);
    EXPECT_FLOAT_EQ(r.y, 0.25f);
    EXPECT_FLOAT_EQ(r.z, 0.75f);
    // At opacity 1 the result is exactly the effect.
    const MP_float3 full = MP_calcGeometryMethodBlend({0.2f, 0.0f, 1.0f}, {0.6f, 1.0f, 0.0f}, 1.0f);
    EXPECT_EQ(full.x, 0.6f);
    EXPECT_EQ(full.z, 0.0f);
}

} // namespace
