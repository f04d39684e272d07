// The slider's press and key timing when the system clock is set back
// (by hand, or by a time server correcting it): the times of the last press
// and the last key then lie ahead of the clock.

#include "uifixture.h"

#include "engine/MP_calc.h"
#include "ui/toolkit/hdrslider.h"

#include <QCoreApplication>
#include <QKeyEvent>

#include <memory>

namespace {

class ClockSlider : public HDRSlider {
public:
    using HDRSlider::HDRSlider;
    using HDRSlider::m_dLastClickTime;
};

class ClockSetBackTest : public UiTest {};

constexpr double kHourMs = 3600.0 * 1000.0;

} // namespace

// A press an hour "after" now: the next press is a single one and keeps the
// value (every press reset the slider to its centre for the hour); a real
// double press still resets it.
TEST_F(ClockSetBackTest, SliderPressesAreNoDoublePresses)
{
    auto slider = std::make_unique<ClockSlider>(nullptr, "Radius", "klein", "gross", "px", 0, 100, 5, 1u, false,
                                                " ", false);
    slider->SetCenterValueInt(50);
    slider->SetValueInt(20);
    slider->m_dLastClickTime = MP_UI_GetActualTime() + kHourMs;
    slider->GetSlider()->setSliderDown(true);
    slider->GetSlider()->setSliderDown(false);
    EXPECT_EQ(slider->GetValueInt(), 20);
    slider->GetSlider()->setSliderDown(true); // the second press of a double press
    slider->GetSlider()->setSliderDown(false);
    EXPECT_EQ(slider->GetValueInt(), 50);
}

// A key press acted on an hour "after" now: the next key acts (every key
// was dropped for the hour); the limit between two keys still holds.
TEST_F(ClockSetBackTest, SliderKeysAreNotDropped)
{
    auto slider = std::make_unique<ClockSlider>(nullptr, "Radius", "klein", "gross", "px", 0, 100, 5, 1u, false,
                                                " ", false);
    _QSlider* s = slider->GetSlider();
    s->m_dMinKeyInterval = 1e9;
    s->m_dLastKeyTime = MP_UI_GetActualTime() + kHourMs;
    QKeyEvent right(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
    QCoreApplication::sendEvent(s, &right);
    EXPECT_EQ(slider->GetValueInt(), 5);
    QCoreApplication::sendEvent(s, &right);
    EXPECT_EQ(slider->GetValueInt(), 5); // within the limit: dropped
}
