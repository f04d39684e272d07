#pragma once
// The crop and caption choices a result image leaves the program with, and
// the one routine that lays the caption out and draws it. The crop dialog
// uses it for its preview, the result writer on an off-screen mask: neither
// needs a widget, so preview and file agree in position and proportion.

#include <QRect>
#include <QString>

#include <algorithm>

class QPainter;

// A rectangle of pixels given by two corners, (left, top) and (right,
// bottom). Width and height are the corners' distances and never negative;
// the QRect through both corners is one wider and higher.
struct SCropRect {
    SCropRect() = default;
    SCropRect(int left, int top, int right, int bottom) { Set(left, top, right, bottom); }
    void Set(int left, int top, int right, int bottom)
    {
        m_iLeft = left;
        m_iTop = top;
        m_iRight = right;
        m_iBottom = bottom;
    }
    int Left() const { return m_iLeft; }
    int Top() const { return m_iTop; }
    int Right() const { return m_iRight; }
    int Bottom() const { return m_iBottom; }
    int Width() const { return std::max(m_iRight - m_iLeft, 0); }
    int Height() const { return std::max(m_iBottom - m_iTop, 0); }

private:
    int m_iLeft = 0;
    int m_iTop = 0;
    int m_iRight = 0;
    int m_iBottom = 0;
};

// A rectangle in fractions 0..1 of the image. Every edge is held in 0..1 as
// it is set: below 0 gives 0, above 1 gives 1, a NaN stays as it is.
struct SCropRectRel {
    SCropRectRel() = default;
    void Set(float left, float top, float right, float bottom)
    {
        SetLeft(left);
        SetTop(top);
        SetRight(right);
        SetBottom(bottom);
    }
    void SetLeft(float v) { m_fLeft = Fraction(v); }
    void SetTop(float v) { m_fTop = Fraction(v); }
    void SetRight(float v) { m_fRight = Fraction(v); }
    void SetBottom(float v) { m_fBottom = Fraction(v); }
    float Left() const { return m_fLeft; }
    float Top() const { return m_fTop; }
    float Right() const { return m_fRight; }
    float Bottom() const { return m_fBottom; }
    float Width() const { return std::max(m_fRight - m_fLeft, 0.0f); }
    float Height() const { return std::max(m_fBottom - m_fTop, 0.0f); }
    bool operator==(const SCropRectRel& o) const
    {
        return m_fLeft == o.m_fLeft && m_fTop == o.m_fTop && m_fRight == o.m_fRight && m_fBottom == o.m_fBottom;
    }
    bool operator!=(const SCropRectRel& o) const { return !(*this == o); }

private:
    static float Fraction(float v)
    {
        if (v < 0.0f)
            return 0.0f;
        if (v > 1.0f)
            return 1.0f;
        return v;
    }
    float m_fLeft = 0.0f;
    float m_fTop = 0.0f;
    float m_fRight = 0.0f;
    float m_fBottom = 0.0f;
};

struct SCropData {
    SCropData();
    ~SCropData() = default;
    SCropData(const SCropData&) = default;
    SCropData& operator=(const SCropData&) = default;
    // Restores the defaults below.
    void Reset();

    bool bHasSelection;       // a crop rectangle other than the whole image
    bool bTextBottom;         // caption at the bottom edge (else the top)
    bool bTextBackground;     // darkened box behind the caption
    float fAspect;            // width / height of the crop; <= 0: free
    int iTextSize;            // 0 small, 1 normal, 2 large; other: no caption
    QString strText;          // one line of caption
    QString strFont;          // caption font family
    SCropRectRel rcCrop;      // crop rectangle, fractions of the image
};

struct SCropResult {
    SCropResult();
    ~SCropResult() = default;
    void Reset();

    bool bCancelled;
    SCropData cropData;
};

// The caption's layout in a target rectangle of a device.
struct SCropCaptionLayout {
    bool bValid = false;   // false: nothing is drawn
    float fPointSize = 0;  // min(w, h) / (40, 30, 20 by size class), >= 0.01
    int iMargin = 0;       // max(h / 20, 1)
    QRect rcText;          // the rectangle the text is aligned in
    int iAlignment = 0;    // Qt::AlignmentFlag bits
};

SCropCaptionLayout CropCaptionLayout(const SCropRect& target, int deviceWidth, int deviceHeight,
                                     const SCropData& data);

// Draws the caption of data into target on the painter's device: white text
// replacing what lies under it; with drawBox (the preview) and a background
// wanted, a translucent grey box behind it. Pen and brush are restored on exit.
void DrawCropCaption(QPainter& painter, const SCropRect& target, const SCropData& data, bool drawBox);

// Draws the caption over the painter's whole device without a box (the
// result writer's mask). Nothing for a device without area.
void DrawCropCaptionOnDevice(QPainter& painter, const SCropData& data);

// Paints a caption over the painter's whole device without a box (the crop
// window's DrawText); the result writer uses it on its caption mask.
class ICropCaptionPainter {
public:
    virtual ~ICropCaptionPainter() = default;
    virtual void DrawText(QPainter& painter, const SCropData& data) const = 0;
};
