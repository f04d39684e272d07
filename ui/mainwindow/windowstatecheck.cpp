#include "ui/mainwindow/windowstatecheck.h"

#include <cstdint>

namespace {

// The markers of Qt's main-window state (QDataStream, big-endian).
constexpr uint32_t kVersionMarker = 0xFF;
constexpr uint8_t kDockAreasMarker = 0xFD;
constexpr uint8_t kFloatingTabsMarker = 0xF9;
constexpr uint8_t kToolBarsMarker = 0xFE;   // tool bars without their floating geometry
constexpr uint8_t kToolBarsMarkerEx = 0xFC; // with it (what Qt 6 writes)
// Inside a dock area.
constexpr uint8_t kSequenceMarker = 0xFC;
constexpr uint8_t kTabMarker = 0xFA;
constexpr uint8_t kWidgetMarker = 0xFB;
constexpr int kAreas = 4; // left, right, top, bottom

class CStateWalk {
public:
    CStateWalk(const QByteArray& state, int docks, int toolBars)
        : m_data(reinterpret_cast<const uint8_t*>(state.constData())), m_size(uint64_t(state.size())),
          m_docksLeft(docks), m_toolBarsLeft(toolBars), m_maxDepth(docks)
    {
    }

    bool Whole(int version)
    {
        uint32_t marker = 0, stored = 0;
        if (!U32(marker) || !U32(stored) || marker != kVersionMarker || int32_t(stored) != version)
            return false;
        bool docks = false, toolBars = false;
        int floatingTabs = 0;
        while (m_at < m_size) {
            uint8_t section = 0;
            if (!U8(section))
                return false;
            if (section == kDockAreasMarker && !docks) {
                docks = true;
                if (!DockAreas())
                    return false;
            } else if (section == kFloatingTabsMarker && ++floatingTabs <= m_maxDepth) {
                // Its place on the screen, then its docks.
                if (!Skip(16) || !AreaInfo(1))
                    return false;
            } else if ((section == kToolBarsMarker || section == kToolBarsMarkerEx) && !toolBars) {
                toolBars = true;
                if (!ToolBarLines(section == kToolBarsMarkerEx))
                    return false;
            } else {
                return false;
            }
        }
        return docks && toolBars; // Qt writes both, the tool bars last
    }

private:
    bool U8(uint8_t& v)
    {
        if (m_size - m_at < 1)
            return false;
        v = m_data[m_at++];
        return true;
    }
    bool U32(uint32_t& v)
    {
        if (m_size - m_at < 4)
            return false;
        v = uint32_t(m_data[m_at]) << 24 | uint32_t(m_data[m_at + 1]) << 16 | uint32_t(m_data[m_at + 2]) << 8 |
            m_data[m_at + 3];
        m_at += 4;
        return true;
    }
    bool Skip(uint64_t n)
    {
        if (m_size - m_at < n)
            return false;
        m_at += n;
        return true;
    }
    // A QString: its length in bytes (0xFFFFFFFF: a null string), UTF-16.
    bool Name()
    {
        uint32_t bytes = 0;
        if (!U32(bytes))
            return false;
        return bytes == 0xFFFFFFFFu || (bytes % 2 == 0 && Skip(bytes));
    }
    // A count that must lie within 0 and `most`.
    bool Count(uint32_t& n, int most)
    {
        return U32(n) && int32_t(n) >= 0 && int64_t(n) <= int64_t(most);
    }

    // The docked areas: their count, each area's number, size and layout;
    // the central widget's size and the four corners' areas.
    bool DockAreas()
    {
        uint32_t count = 0;
        if (!Count(count, kAreas))
            return false;
        unsigned seen = 0;
        for (uint32_t i = 0; i < count; ++i) {
            uint32_t area = 0;
            if (!U32(area) || area >= uint32_t(kAreas) || (seen & (1u << area)))
                return false;
            seen |= 1u << area;
            if (!Skip(8) || !AreaInfo(1))
                return false;
        }
        return Skip(8 + 16);
    }

    // A sequence or tab group of docks: its marker (a tab group's current
    // index after it), orientation and entries; an entry is a dock (its
    // name, flags and four numbers: position and size, or its floating
    // geometry) or a nested sequence (four numbers, then its layout).
    bool AreaInfo(int depth)
    {
        if (depth > m_maxDepth)
            return false;
        uint8_t marker = 0;
        if (!U8(marker) || (marker != kSequenceMarker && marker != kTabMarker))
            return false;
        if (marker == kTabMarker && !Skip(4))
            return false;
        uint32_t count = 0;
        if (!Skip(1) || !Count(count, m_docksLeft))
            return false;
        for (uint32_t i = 0; i < count; ++i) {
            uint8_t entry = 0;
            if (!U8(entry))
                return false;
            if (entry == kWidgetMarker) {
                uint8_t flags = 0;
                if (--m_docksLeft < 0 || !Name() || !U8(flags) || !Skip(16))
                    return false;
            } else if (entry == kSequenceMarker) {
                if (!Skip(16) || !AreaInfo(depth + 1))
                    return false;
            } else {
                return false;
            }
        }
        return true;
    }

    // Tool-bar lines: their count; each line's area and tool bars (name,
    // shown and orientation, position, size, and with the floating geometry
    // two packed numbers, else one).
    bool ToolBarLines(bool floatingGeometry)
    {
        uint32_t lines = 0;
        if (!Count(lines, m_toolBarsLeft))
            return false;
        for (uint32_t j = 0; j < lines; ++j) {
            uint32_t area = 0, count = 0;
            if (!U32(area) || area >= uint32_t(kAreas) || !Count(count, m_toolBarsLeft))
                return false;
            m_toolBarsLeft -= int(count);
            for (uint32_t k = 0; k < count; ++k)
                if (!Name() || !Skip(1 + 4 + 4 + (floatingGeometry ? 8 : 4)))
                    return false;
        }
        return true;
    }

    const uint8_t* m_data;
    uint64_t m_size;
    uint64_t m_at = 0;
    int m_docksLeft;
    int m_toolBarsLeft;
    int m_maxDepth;
};

} // namespace

bool MainWindowStateHoldsTogether(const QByteArray& state, int version, int docks, int toolBars)
{
    if (state.isEmpty() || state.size() > kMaxSavedWindowStateBytes)
        return false;
    CStateWalk walk(state, docks, toolBars);
    return walk.Whole(version);
}
