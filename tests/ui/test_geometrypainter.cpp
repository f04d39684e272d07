// The mask geometry painter: one geometry's values, flat form and picker
// exchange (NaN from a file included), its pointer rules and resize handles,
// the dialog's slot operations with their write-back, the enable table, the
// shortcuts, the overlay display and menu, the reset question, the flash
// timer and rendering while the engine is busy.

#include "editorfixture.h"
#include "uifixture.h"

#include "document/kernelrunner.h"
#include "engine/views/cropview.h"
#include "ui/editors/HDRGeometryPainter.h"
#include "ui/options/ShortcutHelper.h"
#include "ui/postprocessing/hdrpositionpicker.h"
#include "ui/toolkit/hdrdialogs.h"
#include "ui/toolkit/hdrslider.h"

#include <QApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QShortcut>
#include <QTemporaryDir>
#include <QTimer>
#include <QLineEdit>
#include <QTest>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

namespace {

// Builds a w by h interleaved RGB16 gradient: red rises with x from 10000, green rises with y, and
// blue stays at 30000. For example, x = 200 of w = 400 gives 10000 + 50000 * 200 / 400 = 35000.
std::vector<unsigned short> Picture(int w, int h)
{
    // The count is computed in size_t, so w * h * 3 cannot overflow int before the allocation.
    std::vector<unsigned short> img(size_t(w) * h * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const size_t i = (size_t(y) * w + x) * 3;
            // Because x < w, 50000 * x / w stays below 50000, so each channel stays below 60000
            // and fits in unsigned short. The largest product, 50000 * 399, still fits in int.
            img[i] = static_cast<unsigned short>(10000 + 50000 * x / w);
            img[i + 1] = static_cast<unsigned short>(10000 + 50000 * y / h);
            img[i + 2] = static_cast<unsigned short>(30000);
        }
    return img;
}

// Reads all of the picker's geometry values into a 256-float buffer, the same size the tests use
// for flat data. In that buffer each geometry takes a run of 8 floats.
std::vector<float> PickerValues(const HDRPositionPicker& picker)
{
    std::vector<float> v(256);
    picker.GetValues(v.data());
    return v;
}

} // namespace

// Each test gets a fresh painter and a fresh geometry-mode picker. The painter pulls its image
// through a callback that counts reads. The picker's valueUpdated signals are counted as writes.
// Comparing the counters before and after an action tells a render apart from a plain repaint, and
// a write-back apart from none.
class GeometryPainterTest : public UiTest {
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        image = Picture(imageWidth, imageHeight);
        painter = new CGeometryPainter(nullptr);
        // The callback hands out the fixture's own buffer and its size. Each call counts as one
        // read, so a render can be told apart from a repaint that reuses the last image.
        painter->SetResultSource([this](int* w, int* h) -> const unsigned short* {
            ++reads;
            *w = imageWidth;
            *h = imageHeight;
            return image.data();
        });
        picker = new HDRPositionPicker(HDRPositionPicker::eModeGeometry, QStringLiteral("Maske"));
        // Every write-back to the picker raises writes by one. Tests check for exactly one write,
        // or none, per action.
        QObject::connect(picker, &HDRPositionPicker::valueUpdated, [this] { ++writes; });
    }
    void TearDown() override
    {
        // Both objects were created without a parent, so they are deleted here. The painter goes
        // first because it may still refer to the picker.
        delete painter;
        delete picker;
        UiTest::TearDown();
    }
    // Runs body while the painter is open, shown with the fixture's picker and the title
    // "Tonwert". The enable-table test later reads that title back from the title label.
    void WhileShown(const std::function<void()>& body)
    {
        RunWhileOpen(
            painter, [&] { painter->Show(picker, QStringLiteral("Tonwert")); }, body);
    }
    CGeometryLabel* label() const { return painter->GetLabel(); }
    // With two geometries added and the pointer over the painter, shortcut 2
    // selects the first.
    void ExpectShortcutTwoSelectsTheFirstOfTwoGeometries()
    {
        WhileShown([&] {
            painter->GetAddPosButton()->click();
            painter->GetAddPosButton()->click();
            // An enter event at (5,5) marks the pointer as over the painter. Window shortcuts act
            // only in that state.
            QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
            QApplication::sendEvent(painter, &enter);
            // The shortcut's activated signal is fired through the meta-object, so the outcome
            // does not depend on key delivery or focus.
            QMetaObject::invokeMethod(painter->GetShortcut(2), "activated");
            // Two adds leave the second geometry selected, as AddingTwice shows. Selection 0
            // therefore proves that shortcut 2 changed it.
            EXPECT_EQ(label()->GetSelectedGeometry(), 0u);
        });
    }
    CGeometry* geo(unsigned i) const { return label()->Geometry(i); }

    // The 400 by 300 image gives the 400 px frame width that the 0.5125 check in the shortcut test
    // assumes.
    int imageWidth = 400, imageHeight = 300;
    std::vector<unsigned short> image;
    CGeometryPainter* painter = nullptr;
    HDRPositionPicker* picker = nullptr;
    int reads = 0;
    int writes = 0;
};

TEST_F(GeometryPainterTest, ValuesFlatFormAndReadingFromThePicker)
{
    SGeometryData empty;
    EXPECT_EQ(empty.iType, 0);
    EXPECT_EQ(float(empty.fIntensity), 0.0f);

    // SetDefaults(true) must give the 8-float flat record in expected, starting with type 1.
    // SetDefaults(false) differs in the type, which becomes 2.
    geo(0)->SetDefaults(true);
    float flat[256] = {};
    geo(0)->GetFlatData(flat);
    const float expected[8] = {1.0f, 0.25f, 0.25f, 0.5f, 0.5f, 1.0f, 0.5f, 0.5f};
    for (int i = 0; i < 8; ++i)
        EXPECT_FLOAT_EQ(flat[i], expected[i]) << i;
    geo(1)->SetDefaults(false);
    geo(1)->GetFlatData(flat);
    EXPECT_FLOAT_EQ(flat[0], 2.0f);

    // The type float rounds; a NaN value from a file reads as 0.
    struct {
        float type;
        int expected;
    } types[] = {{0.5f, 1}, {1.4f, 1}, {1.5f, 2}, {2.4f, 2}, {2.5f, 0}, {std::nanf(""), 0}};
    for (auto c : types) {
        // The picker is filled at geometry slot 3, and geo(3) reads that same slot. The NaN, 1.7
        // and -0.5 entries check how out-of-range file values are taken in.
        picker->SetGeometry(3, c.type, 0.3f, std::nanf(""), 1.7f, -0.5f, 0.8f, std::nanf(""), 0.4f);
        geo(3)->SetData(picker);
        const SGeometryData& d = geo(3)->GetData();
        EXPECT_EQ(d.iType, c.expected) << c.type;
        EXPECT_FLOAT_EQ(d.fRadiusX, 0.3f);
        EXPECT_EQ(float(d.fRadiusY), 0.0f);
        EXPECT_FLOAT_EQ(d.fSharpness, 1.0f);
        EXPECT_FLOAT_EQ(d.fExponent, 0.0f);
        EXPECT_EQ(float(d.fCenterX), 0.0f);
        // Loading from the picker leaves the geometry idle: it is neither selected nor hovered.
        EXPECT_EQ(geo(3)->State(), CGeometry::eIdle);
    }

    // Written and read back: the same geometry.
    geo(0)->GetData(picker);
    // Round trip: geo(0)'s defaults go to picker slot 0. They are read back as 8 floats and stored
    // in a second picker at slot 5. geo(5) then loads them and must flatten to the same defaults.
    geo(5)->Reset();
    HDRPositionPicker other(HDRPositionPicker::eModeGeometry, QString());
    float v[8];
    picker->GetGeometry(&v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], 0);
    other.SetGeometry(5, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]);
    geo(5)->SetData(&other);
    geo(5)->GetFlatData(flat);
    for (int i = 0; i < 8; ++i)
        EXPECT_FLOAT_EQ(flat[i], expected[i]) << i;
    // The cast selects the picker overload of SetData. A null picker must leave the geometry
    // unused.
    geo(5)->SetData(static_cast<HDRPositionPicker const*>(nullptr));
    EXPECT_FALSE(geo(5)->IsInUse());
}

TEST_F(GeometryPainterTest, PressOnAHoveredCentreSelectsAndMovesInOnePress)
{
    WhileShown([&] {
        painter->GetAddPosButton()->click();
        // Adding selects the new geometry, so it is deselected here. The press below then has to
        // select and start the move in one step.
        label()->DeselectGeometries();
        painter->Update();
        // Label coordinates such as GetCenter only match the drawn image after Update has laid out
        // a non-empty image frame.
        ASSERT_FALSE(label()->GetImageFrame().IsEmpty());
        const QPoint c = geo(0)->GetCenter();
        // A pointer 3,2 px off the centre still counts as over the centre, so the geometry turns
        // hovered.
        SendMouse(label(), QEvent::MouseMove, c + QPoint(3, 2), Qt::NoButton, Qt::NoButton);
        EXPECT_EQ(geo(0)->State(), CGeometry::eHovered);
        SignalCounter finished(geo(0), &CGeometry::SigUpdateGeometry);
        const int before = writes;
        SendMouse(label(), QEvent::MouseButtonPress, c + QPoint(3, 2), Qt::LeftButton, Qt::LeftButton);
        EXPECT_EQ(geo(0)->State(), CGeometry::eMoving);
        EXPECT_TRUE(geo(0)->IsSelected());
        SendMouse(label(), QEvent::MouseButtonRelease, c + QPoint(3, 2), Qt::LeftButton, Qt::NoButton);
        EXPECT_EQ(geo(0)->State(), CGeometry::eSelected);
        // Release ends the move. It emits SigUpdateGeometry once and writes the geometry back to
        // the picker once, even though the pointer never moved.
        EXPECT_EQ(finished.count(), 1);
        EXPECT_EQ(writes, before + 1);

        // A drag moves the centre with the pointer.
        SendMouse(label(), QEvent::MouseButtonPress, c, Qt::LeftButton, Qt::LeftButton);
        // Dragging by (-30,12) moves the centre by exactly that offset. picker->X(3) must then
        // hold the same centre x as geometry 0's data.
        SendMouse(label(), QEvent::MouseMove, c + QPoint(-30, 12), Qt::NoButton, Qt::LeftButton);
        SendMouse(label(), QEvent::MouseButtonRelease, c + QPoint(-30, 12), Qt::LeftButton, Qt::NoButton);
        EXPECT_EQ(geo(0)->GetCenter(), c + QPoint(-30, 12));
        EXPECT_FLOAT_EQ(picker->X(3), geo(0)->GetData().fCenterX);

        // Selected: a press 9 px outside its dimension rectangle deselects all.
        const _hlp::SRangedRect<int> d = geo(0)->GetDimension();
        SendMouse(label(), QEvent::MouseButtonPress, QPoint(d.Right() + 9, geo(0)->GetCenter().y()), Qt::LeftButton,
                  Qt::LeftButton);
        EXPECT_FALSE(label()->IsGeometrySelected());
        EXPECT_EQ(geo(0)->State(), CGeometry::eIdle);
    });
}

TEST_F(GeometryPainterTest, HandlesKeepARadiusOfAtLeast22Pixels)
{
    WhileShown([&] {
        painter->GetAddPosButton()->click();
        painter->Update();
        CGeometry* g = geo(0);
        const QPoint c = g->GetCenter();
        // Handle 6 is the one with flag 4. It is dragged as the right-hand edge handle.
        CSizeHandle* right = g->SizeControl()->Handle(6);
        ASSERT_EQ(right->Flags(), 4u);
        ASSERT_TRUE(right->IsVisible());
        SendMouse(label(), QEvent::MouseMove, right->Pos(), Qt::NoButton, Qt::NoButton);
        EXPECT_TRUE(right->IsHovered());
        // Pressing on a hovered handle enters resizing rather than moving.
        SendMouse(label(), QEvent::MouseButtonPress, right->Pos(), Qt::LeftButton, Qt::LeftButton);
        EXPECT_EQ(g->State(), CGeometry::eResizing);
        // Dragging the right handle 40 px left of the centre would give a negative x radius. The
        // radius is held at 22 px and the centre stays put.
        SendMouse(label(), QEvent::MouseMove, c - QPoint(40, 0), Qt::NoButton, Qt::LeftButton);
        SendMouse(label(), QEvent::MouseButtonRelease, c - QPoint(40, 0), Qt::LeftButton, Qt::NoButton);
        EXPECT_EQ(g->State(), CGeometry::eSelected);
        EXPECT_EQ(g->GetRadius().x(), 22);
        EXPECT_EQ(g->GetCenter(), c);

        // A corner changes both radii, each at least 22 px.
        painter->Update();
        CSizeHandle* corner = g->SizeControl()->Handle(2); // bottom right
        // The radius is set to 60 by 60 and laid out again, so the corner handle sits away from
        // the 22 px floor before the drag.
        g->SetRadius(QPoint(60, 60));
        painter->Update();
        SendMouse(label(), QEvent::MouseMove, corner->Pos(), Qt::NoButton, Qt::NoButton);
        SendMouse(label(), QEvent::MouseButtonPress, corner->Pos(), Qt::LeftButton, Qt::LeftButton);
        // The corner drag ends at c + (5,30). The x radius of 5 is raised to 22, while the y
        // radius of 30 is at least 22 and is kept, giving (22,30).
        SendMouse(label(), QEvent::MouseMove, c + QPoint(5, 30), Qt::NoButton, Qt::LeftButton);
        SendMouse(label(), QEvent::MouseButtonRelease, c + QPoint(5, 30), Qt::LeftButton, Qt::NoButton);
        EXPECT_EQ(g->GetRadius(), QPoint(22, 30));

        // An x radius of 20 px hides the corners and the left and right handles.
        g->SetRadius(QPoint(20, 40));
        // Handles are checked by their flags rather than their index, so this holds whatever order
        // SizeControl keeps them in.
        painter->Update();
        for (unsigned i = 0; i < 8; ++i) {
            const unsigned f = g->SizeControl()->Handle(i)->Flags();
            EXPECT_EQ(g->SizeControl()->Handle(i)->IsVisible(), f == 2 || f == 8) << f;
        }
    });
}

TEST_F(GeometryPainterTest, WithoutGeometriesOnlyAddingFinishingAndDisplayAreOffered)
{
    WhileShown([&] {
        // With no geometry in use, the three sliders have nothing to edit and stay disabled. So do
        // reset, invert, duplicate and delete.
        for (int i = 0; i < 3; ++i)
            EXPECT_FALSE(painter->GetSlider(i)->isEnabled());
        EXPECT_FALSE(painter->GetResetButton()->isEnabled());
        EXPECT_FALSE(painter->GetInvertButton()->isEnabled());
        EXPECT_FALSE(painter->GetDuplicateButton()->isEnabled());
        EXPECT_FALSE(painter->GetDeleteButton()->isEnabled());
        EXPECT_TRUE(painter->GetAddPosButton()->isEnabled());
        EXPECT_TRUE(painter->GetAddNegButton()->isEnabled());
        EXPECT_TRUE(painter->GetFinishButton()->isEnabled());
        for (int i = 0; i < 3; ++i)
            EXPECT_TRUE(painter->GetDisplayButton(i)->isEnabled());
        // Display mode 0 is the default, so its button starts checked.
        EXPECT_TRUE(painter->GetDisplayButton(0)->isChecked());
        EXPECT_EQ(painter->GetTitleLabel()->text(), QStringLiteral("Tonwert"));
        EXPECT_EQ(painter->windowTitle(), QStringLiteral("Geometry Painter"));
    });
}

TEST_F(GeometryPainterTest, AddingTwiceSelectsTheSecondAndWritesBoth)
{
    WhileShown([&] {
        // Each add writes once and selects the new geometry, so two adds leave slot 1 selected and
        // writes at 2.
        painter->GetAddPosButton()->click();
        painter->GetAddPosButton()->click();
        EXPECT_TRUE(geo(0)->IsInUse());
        EXPECT_TRUE(geo(1)->IsInUse());
        EXPECT_EQ(label()->GetSelectedGeometry(), 1u);
        // The sliders show the selected geometry's defaults scaled by 100: 0.5 gives 50, 0.5 gives
        // 50, and an intensity of 1.0 gives 100.
        EXPECT_EQ(painter->GetSlider(0)->GetValueInt(), 50);
        EXPECT_EQ(painter->GetSlider(1)->GetValueInt(), 50);
        EXPECT_EQ(painter->GetSlider(2)->GetValueInt(), 100);
        EXPECT_TRUE(painter->GetSlider(0)->isEnabled());
        // The picker holds 8 floats per geometry. v[0..7] and v[8..15] both hold the defaults, and
        // v[16], the third geometry's type, is still 0.
        const std::vector<float> v = PickerValues(*picker);
        const float expected[8] = {1.0f, 0.25f, 0.25f, 0.5f, 0.5f, 1.0f, 0.5f, 0.5f};
        for (int i = 0; i < 16; ++i)
            EXPECT_FLOAT_EQ(v[i], expected[i % 8]) << i;
        EXPECT_FLOAT_EQ(v[16], 0.0f);
        EXPECT_EQ(writes, 2);

        // A finished slider change reaches the geometry and the picker.
        painter->GetSlider(2)->SetValueF(0.3f);
        // Setting the slider alone writes nothing. OnSliderControlFinished applies 0.3 to the
        // selected geo(1) and writes once. The new intensity is then read from picker->Y(6).
        const int before = writes;
        painter->OnSliderControlFinished();
        EXPECT_NEAR(geo(1)->GetData().fIntensity, 0.3f, 1e-6f);
        EXPECT_NEAR(picker->Y(6), 0.3f, 1e-6f);
        EXPECT_EQ(writes, before + 1);
        // A move in progress is not written back.
        painter->GetSlider(0)->SetValueF(0.8f);
        // OnSliderControlUpdated, fired while the slider is still moving, changes the selected
        // geometry's exponent but does not write it to the picker.
        painter->OnSliderControlUpdated();
        EXPECT_NEAR(geo(1)->GetData().fExponent, 0.8f, 1e-6f);
        EXPECT_EQ(writes, before + 1);
    });
}

TEST_F(GeometryPainterTest, DeleteDuplicateInvert)
{
    WhileShown([&] {
        // Three geometries are added: one positive, one negative, one positive. Each gets a
        // distinct radius, so the shift after deleting slot 0 can be traced.
        painter->GetAddPosButton()->click();
        painter->GetAddNegButton()->click();
        painter->GetAddPosButton()->click();
        geo(1)->SetRadius(QPoint(50, 30));
        geo(2)->SetRadius(QPoint(70, 20));
        const SGeometryData second = geo(1)->GetData();
        const SGeometryData third = geo(2)->GetData();
        label()->SelectGeometry(0);
        // Deleting slot 0 moves the later geometries down by one. The old second (subtract, radius
        // x of 50) becomes slot 0, the old third becomes slot 1, and slot 2 is freed. The
        // selection lands on 1, and picker->X(8), slot 2's type, reads 0.
        painter->GetDeleteButton()->click();
        EXPECT_EQ(geo(0)->GetData().iType, SGeometryData::eSubtract);
        EXPECT_FLOAT_EQ(geo(0)->GetData().fRadiusX, second.fRadiusX);
        EXPECT_FLOAT_EQ(geo(1)->GetData().fRadiusX, third.fRadiusX);
        EXPECT_FALSE(geo(2)->IsInUse());
        EXPECT_EQ(label()->GetSelectedGeometry(), 1u);
        EXPECT_FLOAT_EQ(picker->X(8), 0.0f);

        // The copy goes to the centre of the lowest free slot, selected.
        geo(1)->SetPos(geo(1)->GetCenter() + QPoint(40, 40));
        // geo(1) is moved off the centre first. A copy at 0.5,0.5 therefore shows that duplicates
        // are placed at the image centre and do not take the source's position. The copy keeps the
        // source's radius and goes to free slot 2.
        painter->GetDuplicateButton()->click();
        EXPECT_EQ(label()->GetSelectedGeometry(), 2u);
        EXPECT_FLOAT_EQ(geo(2)->GetData().fRadiusX, third.fRadiusX);
        EXPECT_FLOAT_EQ(geo(2)->GetData().fCenterX, 0.5f);
        EXPECT_FLOAT_EQ(geo(2)->GetData().fCenterY, 0.5f);
        EXPECT_FLOAT_EQ(picker->X(8), 1.0f);

        // Invert switches add and subtract and writes the new type to picker->X(8). The selection
        // stays on the inverted geometry, and a second click switches it back.
        painter->GetInvertButton()->click();
        EXPECT_EQ(geo(2)->GetData().iType, SGeometryData::eSubtract);
        EXPECT_FLOAT_EQ(picker->X(8), 2.0f);
        EXPECT_TRUE(geo(2)->IsSelected());
        painter->GetInvertButton()->click();
        EXPECT_EQ(geo(2)->GetData().iType, SGeometryData::eAdd);
    });
}

TEST_F(GeometryPainterTest, NextAndPreviousWrap)
{
    // Slots 0 to 2 are put in use without showing the painter, so only the label's selection logic
    // is exercised.
    for (int i = 0; i < 3; ++i)
        geo(unsigned(i))->SetDefaults(true);
    // With nothing selected, next picks the first slot and previous picks the last. From there,
    // next after 2 wraps to 0 and previous before 0 wraps to 2.
    label()->SelectOther(true);
    EXPECT_EQ(label()->GetSelectedGeometry(), 0u);
    label()->DeselectGeometries();
    label()->SelectOther(false);
    EXPECT_EQ(label()->GetSelectedGeometry(), 2u);
    label()->SelectOther(true);
    EXPECT_EQ(label()->GetSelectedGeometry(), 0u);
    label()->SelectOther(false);
    EXPECT_EQ(label()->GetSelectedGeometry(), 2u);
    // A gap leaves the selection as it is.
    geo(1)->Reset();
    // With slot 1 unused, next from slot 0 stays on 0. It does not jump over the gap to slot 2.
    label()->SelectGeometry(0);
    label()->SelectOther(true);
    EXPECT_EQ(label()->GetSelectedGeometry(), 0u);
}

TEST_F(GeometryPainterTest, ShortcutsMoveTheSelectedGeometryOnlyWhileThePointerIsOver)
{
    // Shortcuts come from the application's shortcuts.ini. CreateShortcuts runs before the painter
    // is shown.
    CShortcutHelper helper(QStringLiteral(LUMIVEX_APP_DIR "/settings/shortcuts.ini"));
    painter->CreateShortcuts(&helper);
    // Shift + the right key: number 5 + 1 of the table.
    QShortcut* shiftRight = painter->GetShortcut(6 + 4 + 1);
    ASSERT_NE(shiftRight, nullptr);
    EXPECT_EQ(shiftRight->key(), QKeySequence(Qt::SHIFT | Qt::Key_Right));
    // Shift+Right moves by a larger step and does not repeat while held. Shortcut 0 does repeat.
    EXPECT_FALSE(shiftRight->autoRepeat());
    ASSERT_NE(painter->GetShortcut(0), nullptr);
    EXPECT_TRUE(painter->GetShortcut(0)->autoRepeat());

    WhileShown([&] {
        painter->GetAddPosButton()->click();
        painter->Update();
        const int w = label()->GetImageFrame().Width();
        // The centre in pixels is rounded, moved 5 px right, and divided by the frame width. For w
        // = 400: (200 + 5) / 400 = 0.5125.
        const float expected = float(_hlp::MathRound(0.5f * float(w)) + 5) / float(w);

        // Pointer outside: blocked.
        QMetaObject::invokeMethod(shiftRight, "activated");
        EXPECT_FLOAT_EQ(geo(0)->GetData().fCenterX, 0.5f);

        // Once the enter event puts the pointer over the painter, geometries are shown and the
        // same shortcut moves the selected geometry. It writes the new centre once.
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QApplication::sendEvent(painter, &enter);
        EXPECT_TRUE(painter->ShowGeometries());
        const int before = writes;
        QMetaObject::invokeMethod(shiftRight, "activated");
        EXPECT_FLOAT_EQ(geo(0)->GetData().fCenterX, expected);
        EXPECT_FLOAT_EQ(picker->X(3), expected);
        EXPECT_EQ(writes, before + 1);
        if (w == 400)
            EXPECT_FLOAT_EQ(expected, 0.5125f);
    });
}

TEST_F(GeometryPainterTest, DisplayModeZeroShowsThePlainResult)
{
    WhileShown([&] {
        painter->GetAddPosButton()->click();
        painter->SetShowGeometries(true);
        painter->Update();
        const QImage shown = label()->pixmap().toImage();
        // The reference preview has the label's size minus 24, which is the 12 px margin on each
        // side subtracted again below. It is rendered with 0.5 and no geometry list, and must
        // return 1.
        const int vw = label()->width() - 24, vh = label()->height() - 24;
        std::vector<unsigned int> plain(size_t(vw) * vh);
        ASSERT_EQ(MP_UI_previewGeometryViewGeometries(vw, vh, plain.data(), imageWidth, imageHeight, image.data(), 0.5f,
                                                      nullptr, 0),
                  1);
        ASSERT_EQ(shown.width(), vw);
        const QPoint c = geo(0)->GetCenter() - QPoint(12, 12);
        // The centre is moved into pixmap coordinates by the 12 px margin. Only RGB is compared (&
        // 0xFFFFFF), because alpha does not matter here.
        EXPECT_EQ(shown.pixel(c) & 0xFFFFFF, plain[size_t(c.y()) * vw + c.x()] & 0xFFFFFF);
        // Outlines and handles are still drawn over it.
        const QImage grabbed = label()->grab().toImage();
        // The grab includes what the label paints over its pixmap, so at the centre it differs
        // from the plain pixmap pixel.
        EXPECT_NE(grabbed.pixel(geo(0)->GetCenter()) & 0xFFFFFF, shown.pixel(c) & 0xFFFFFF);

        // Display button 2 switches to mode 2. The pixmap then differs from the plain render at
        // the centre, and the overlay list's first entry reads 1.0.
        painter->GetDisplayButton(2)->click();
        EXPECT_EQ(painter->DisplayGeometriesMode(), 2);
        const QImage overlay = label()->pixmap().toImage();
        EXPECT_NE(overlay.pixel(c) & 0xFFFFFF, plain[size_t(c.y()) * vw + c.x()] & 0xFFFFFF);
        EXPECT_FLOAT_EQ(label()->OverlayList()[0], 1.0f);
    });
}

TEST_F(GeometryPainterTest, OverlayMenuSetsTheStrength)
{
    bool checkedOnReopening = false;
    int asked = 0;
    // The hook answers the context menu in place of the user. The first time, it checks that the
    // middle entry is checked and triggers "Darstellung schwach". The second time, it records
    // whether that entry is now checked.
    _gui::SetModalHook([&](QWidget* prompt) {
        auto* menu = qobject_cast<QMenu*>(prompt);
        EXPECT_NE(menu, nullptr);
        if (!menu)
            return 0;
        ++asked;
        const QList<QAction*> actions = menu->actions();
        EXPECT_EQ(actions.size(), 3);
        EXPECT_EQ(actions[2]->text(), QStringLiteral("Darstellung schwach"));
        if (asked == 1) {
            EXPECT_TRUE(actions[1]->isChecked());
            actions[2]->trigger();
        } else {
            checkedOnReopening = actions[2]->isChecked();
        }
        return 0;
    });
    // Index -1 shows no menu, so the hook is never called.
    painter->OnContextmenu(-1, QPoint(10, 10));
    EXPECT_EQ(asked, 0);
    // Choosing the weak entry sets the overlay strength to 0.3. Reopening the menu must show that
    // entry checked.
    painter->OnContextmenu(0, QPoint(10, 200));
    EXPECT_FLOAT_EQ(painter->DisplayGeometriesIntensity(), 0.3f);
    painter->OnContextmenu(0, QPoint(10, 200));
    EXPECT_TRUE(checkedOnReopening);
}

TEST_F(GeometryPainterTest, ResetAsksFirst)
{
    WhileShown([&] {
        painter->GetAddPosButton()->click();
        painter->GetAddNegButton()->click();
        // The same reset is run twice, answered "no" and then "yes". The hook is replaced each
        // pass, and the lambda reads that pass's answer.
        for (bool yes : {false, true}) {
            _gui::SetModalHook([&](QWidget* prompt) {
                auto* box = qobject_cast<HDRMessageBox*>(prompt);
                EXPECT_NE(box, nullptr);
                if (!box)
                    return 0;
                EXPECT_EQ(box->windowTitle(), QStringLiteral("Alle Geometrien löschen"));
                EXPECT_EQ(box->text(), QStringLiteral("Sollen alle Geometrien wirklich gelöscht werden?"));
                (yes ? box->GetYesButton() : box->GetNoButton())->click();
                return 0;
            });
            const int before = writes;
            // The reset button is enabled because geometries are in use. Its question is answered
            // through the hook before any change is made.
            painter->GetResetButton()->click();
            const std::vector<float> v = PickerValues(*picker);
            if (!yes) {
                EXPECT_EQ(writes, before);
                // On "no" there is no write. v[8], the second geometry's type, still reads 2 for
                // the negative geometry.
                EXPECT_FLOAT_EQ(v[8], 2.0f);
                EXPECT_TRUE(geo(1)->IsInUse());
            } else {
                // On "yes" there is one write. All 256 picker values become 0 and no geometry
                // stays in use.
                EXPECT_EQ(writes, before + 1);
                for (float f : v)
                    EXPECT_EQ(f, 0.0f);
                EXPECT_FALSE(label()->IsGeometryInUse());
            }
        }
    });
}

TEST_F(GeometryPainterTest, TimerFlashesAndRefreshRendersOnlyWhileOpen)
{
    // Before the painter is shown, Refresh renders nothing and never calls the result source.
    EXPECT_FALSE(painter->Refresh());
    EXPECT_EQ(reads, 0);
    WhileShown([&] {
        label()->OnTimer(1500.0f);
        label()->OnTimer(700.0f);
        // Two ticks of 1500 and 700 must leave the phase at 200, not at their sum of 2200.
        EXPECT_NEAR(label()->FlashPhase(), 200.0f, 1e-3f);
        const int before = reads;
        // While open, Refresh renders, which pulls the image through the source at least once.
        EXPECT_TRUE(painter->Refresh());
        EXPECT_GT(reads, before);
        // A tick repaints without rendering.
        const int afterRefresh = reads;
        // The painter's timer tick only repaints. The read count stays the same.
        painter->OnTimer();
        EXPECT_EQ(reads, afterRefresh);
    });
    // Without a picker nothing is shown.
    CGeometryPainter other(nullptr);
    // Without a picker, Show keeps no picker. This painter lives on the stack and is destroyed at
    // the end of the scope.
    other.Show(nullptr, QStringLiteral("x"));
    EXPECT_EQ(other.GetPicker(), nullptr);
}

TEST_F(GeometryPainterTest, RenderAskedForWhileTheEngineIsBusyFollowsAfterwards)
{
    WhileShown([&] {
        // The pixmap's cache key changes whenever a new pixmap is rendered into the label.
        const qint64 before = label()->pixmap().cacheKey();
        CEngineGuard::Acquire();
        // While CEngineGuard is held, adding a geometry must not render, so the key stays the
        // same.
        painter->GetAddPosButton()->click();
        EXPECT_EQ(label()->pixmap().cacheKey(), before);
        CEngineGuard::Release();
        // After Release, the held render runs from the event loop. Several passes give it time to
        // be delivered.
        for (int i = 0; i < 5; ++i)
            QApplication::processEvents();
        EXPECT_NE(label()->pixmap().cacheKey(), before);
    });
}

TEST_F(GeometryPainterTest, ShortcutsTheFileDoesNotDefineAreSkipped)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("shortcuts.ini"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The file defines only selectNext. Every command it leaves out must get no shortcut, and no
    // built-in key is used in its place.
    file.write("[GeometryPainter]\nselectNext=PgDown\n");
    file.close();
    CShortcutHelper helper(path);
    painter->CreateShortcuts(&helper);
    EXPECT_EQ(painter->GetShortcut(0), nullptr);
    ASSERT_NE(painter->GetShortcut(2), nullptr);
    // Slots 3 to 17 must stay empty. The painter keeps 18 shortcut slots.
    for (int i = 3; i < 18; ++i)
        EXPECT_EQ(painter->GetShortcut(i), nullptr) << i;
    ExpectShortcutTwoSelectsTheFirstOfTwoGeometries();
}

// With a geometry selected and the pointer over the dialog, the keys of its
// sliders and value boxes belong to the focused control: the window-wide
// move and select shortcuts must not take them. Return in a value box takes
// the value and finishes with "Beenden"; it adds no geometry.
TEST_F(GeometryPainterTest, FocusedSliderAndValueBoxKeepTheirKeys)
{
    CShortcutHelper helper(QStringLiteral(LUMIVEX_APP_DIR "/settings/shortcuts.ini"));
    painter->CreateShortcuts(&helper);
    // The expected change in single steps and page steps of the control
    // (a value box pages by ten single steps).
    const struct {
        bool valueBox;
        Qt::Key key;
        int singles;
        int pages;
    } cases[] = {{false, Qt::Key_Right, 1, 0},  {false, Qt::Key_Left, -1, 0},    {false, Qt::Key_Up, 1, 0},
                 {false, Qt::Key_Down, -1, 0},  {false, Qt::Key_PageUp, 0, 1},   {false, Qt::Key_PageDown, 0, -1},
                 {true, Qt::Key_Up, 1, 0},      {true, Qt::Key_Down, -1, 0},     {true, Qt::Key_PageUp, 10, 0},
                 {true, Qt::Key_PageDown, -10, 0}};
    WhileShown([&] {
        painter->GetAddPosButton()->click();
        painter->activateWindow();
        QApplication::setActiveWindow(painter);
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QApplication::sendEvent(painter, &enter);
        ASSERT_TRUE(painter->ShowGeometries());
        HDRSlider* control = painter->GetSlider(0);
        ASSERT_TRUE(control->isEnabled());
        auto* slider = control->findChild<_QSlider*>();
        auto* box = control->findChild<_QSpinBox*>();
        ASSERT_NE(slider, nullptr);
        ASSERT_NE(box, nullptr);
        ASSERT_GT(slider->singleStep(), 0);
        // The interval is set to 0.0 before the key clicks of the loop below.
        slider->m_dMinKeyInterval = 0.0;
        const SGeometryData before = geo(0)->GetData();
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << (c.valueBox ? "value box " : "slider ") << c.key);
            // The value is reset to 50 for each case, so the result is 50 + singles × single step
            // + pages × page step. For a slider with page step p, PageUp gives 50 + p.
            control->SetValueInt(50);
            QWidget* target = c.valueBox ? static_cast<QWidget*>(box) : slider;
            target->setFocus();
            ASSERT_EQ(QApplication::focusWidget(), target);
            QTest::keyClick(target, c.key);
            const int single = c.valueBox ? box->singleStep() : slider->singleStep();
            EXPECT_EQ(control->GetValueInt(), 50 + c.singles * single + c.pages * slider->pageStep());
            // An unchanged selection and centre show that no window-wide select or move shortcut
            // took the key from the focused control.
            EXPECT_EQ(label()->GetSelectedGeometry(), 0u);
            EXPECT_FLOAT_EQ(float(geo(0)->GetData().fCenterX), float(before.fCenterX));
            EXPECT_FLOAT_EQ(float(geo(0)->GetData().fCenterY), float(before.fCenterY));
        }
        // Away from the controls the keys still move the geometry.
        painter->GetFinishButton()->setFocus();
        // With the Finish button focused, Shift+Right is not a key that any control uses, so the
        // window shortcut moves the geometry right.
        QTest::keyClick(painter->GetFinishButton(), Qt::Key_Right, Qt::ShiftModifier);
        EXPECT_GT(float(geo(0)->GetData().fCenterX), float(before.fCenterX));

        box->setFocus();
        box->selectAll();
        // Typing 70 and pressing Return sets the value. It finishes the painter like "Beenden" and
        // does not add a second geometry.
        QTest::keyClicks(box, QStringLiteral("70"));
        QTest::keyClick(box, Qt::Key_Return);
        EXPECT_EQ(control->GetValueInt(), 70);
        EXPECT_FALSE(geo(1)->IsInUse());
        EXPECT_FALSE(painter->isVisible());
    });
}

// A key the file gives to two of the painter's commands would leave both
// dead; the first of the table keeps it, the later one gets no shortcut.
TEST_F(GeometryPainterTest, AKeyTheFileGivesTwiceStaysWithTheFirstCommand)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("shortcuts.ini"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // displayNone and displayAll are both given Alt+1. moveLeft and moveRight are written as
    // Qt::Key_ names.
    file.write("[GeometryPainter]\nselectNext=Right\ndisplayNone=Alt+1\ndisplayAll=Alt+1\n"
               "moveLeft=Qt::Key_Left\nmoveRight=Qt::Key_Right\n");
    file.close();
    CShortcutHelper helper(path);
    painter->CreateShortcuts(&helper);
    ASSERT_NE(painter->GetShortcut(2), nullptr); // select next
    EXPECT_EQ(painter->GetShortcut(2)->key(), QKeySequence(Qt::Key_Right));
    ASSERT_NE(painter->GetShortcut(3), nullptr); // display none
    // Display all, the later of the two Alt+1 entries, gets no shortcut.
    EXPECT_EQ(painter->GetShortcut(5), nullptr); // display all
    ASSERT_NE(painter->GetShortcut(6), nullptr); // move left
    EXPECT_EQ(painter->GetShortcut(7), nullptr); // move right
    // Shortcut 11 is Shift+Right and is still created.
    ASSERT_NE(painter->GetShortcut(6 + 4 + 1), nullptr); // Shift + right stays free
    QList<QKeySequence> keys;
    // Each created shortcut's key is collected, and no key may appear twice among all 18 slots.
    for (int i = 0; i < 18; ++i)
        if (QShortcut* s = painter->GetShortcut(i)) {
            EXPECT_FALSE(keys.contains(s->key())) << i;
            keys.append(s->key());
        }
    // The painter works with the gaps as with undefined names.
    ExpectShortcutTwoSelectsTheFirstOfTwoGeometries();
}
