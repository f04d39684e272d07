#pragma once
// The size limit of every image the loader decodes, for the loader and for
// the readers and checks it calls (CLoadThread has it as its own).

struct SLoadLimits {
    // The largest decoded image the program takes: the pixel count of the
    // display path's limit (MP_UI_CalcImageSize), 536,870,911 pixels.
    static constexpr unsigned long long kMaxPixels = 536870911ULL;
    // Whether a decoded image of width x height pixels is one the program can
    // hold: no side 0 and at most kMaxPixels pixels.
    static bool LoadableSize(unsigned width, unsigned height)
    {
        return width > 0 && height > 0 && (unsigned long long)width * height <= kMaxPixels;
    }
};
