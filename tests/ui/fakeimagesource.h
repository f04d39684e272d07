#pragma once
// The image the position pickers take their shape and backdrop from, without
// a series: a given image size and a flat grey 64 x 48 preview.

#include "ui/postprocessing/postprocessingseams.h"

#include <QSize>

#include <cstdint>
#include <vector>

class FakeImageSource : public IPickerImageSource {
public:
    FakeImageSource(int w, int h) : m_Size(w, h), m_Preview(size_t(64) * 48 * 3, 0x8000) {}
    QSize ImageSize() const override { return m_Size; }
    const uint16_t* PreviewImage(QSize* size) const override
    {
        *size = QSize(64, 48);
        return m_Preview.data();
    }
    QSize m_Size;
    std::vector<uint16_t> m_Preview;
};
