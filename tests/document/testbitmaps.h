#pragma once
// Test pictures filled pixel by pixel with FreeImage, for the tests that
// make their photographs themselves: the caller says what each sample is.

#include <FreeImage.h>

// An 8-bit grey w x h bitmap (palette black to white) whose pixel at (x, y),
// y counted from the top, is value(x, y).
template <typename F> FIBITMAP* GreyBitmap(int w, int h, F value)
{
    FIBITMAP* b = FreeImage_Allocate(w, h, 8);
    RGBQUAD* pal = FreeImage_GetPalette(b);
    for (int i = 0; i < 256; ++i)
        pal[i].rgbRed = pal[i].rgbGreen = pal[i].rgbBlue = BYTE(i);
    for (int y = 0; y < h; ++y) {
        BYTE* line = FreeImage_GetScanLine(b, h - 1 - y);
        for (int x = 0; x < w; ++x)
            line[x] = value(x, y);
    }
    return b;
}

// A one-sample w x h bitmap of `type` (FIT_UINT16, FIT_FLOAT, ...) with
// samples of T, whose pixel at (x, y), y counted from the top, is value(x, y).
template <typename T, typename F> FIBITMAP* TypedBitmap(FREE_IMAGE_TYPE type, int w, int h, F value)
{
    FIBITMAP* b = FreeImage_AllocateT(type, w, h);
    for (int y = 0; y < h; ++y) {
        T* line = reinterpret_cast<T*>(FreeImage_GetScanLine(b, h - 1 - y));
        for (int x = 0; x < w; ++x)
            line[x] = value(x, y);
    }
    return b;
}

// A 16-bit grey w x h bitmap whose pixel at (x, y), y counted from the
// top, is value(x, y).
template <typename F> FIBITMAP* Grey16Bitmap(int w, int h, F value)
{
    return TypedBitmap<WORD>(FIT_UINT16, w, h, value);
}

// A 16-bit RGB (with alpha: RGBA) w x h bitmap whose sample c of the pixel
// at (x, y), y counted from the top, is sample(x, y, c); c 3 is the alpha.
template <typename F> FIBITMAP* Rgb16Bitmap(int w, int h, bool alpha, F sample)
{
    FIBITMAP* b = FreeImage_AllocateT(alpha ? FIT_RGBA16 : FIT_RGB16, w, h);
    const int n = alpha ? 4 : 3;
    for (int y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<WORD*>(FreeImage_GetScanLine(b, h - 1 - y));
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < n; ++c)
                line[x * n + c] = sample(x, y, c);
    }
    return b;
}
