// Between the parameter pages and the chain: a chain row's operator shown on
// its page, a changed control stored into the operator, an operator reset to
// its page's defaults, the slider's realtime sweep, the texture chooser and
// the geometry buttons with their clipboard.

#include "ui/postprocessing/hdrpostprocessingdockwidget.h"

#include "document/postprocessing/postprocessingsession.h"

#include "engine/MP_calc.h"
#include "ui/postprocessing/hdrpositionpicker.h"
#include "ui/toolkit/hdrslider.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QPushButton>
#include <QSignalBlocker>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// The integer HDRSlider::SetValueF gives for fraction x.
int SliderIntForFraction(const HDRSlider* slider, float x)
{
    // x == x is false only for NaN, so a NaN fraction is treated as 0 and lands on the minimum
    // step.
    if (!(x == x))
        x = 0.0f;
    x = std::clamp(x, 0.0f, 1.0f);
    // The span counts both ends, so fraction 1.0 would land one past the maximum and is pulled
    // back by the final clamp. For -180..180 the span is 361: x = 0.5 gives -180 + trunc(180.5) =
    // 0, and x = 1 gives 181, clamped to 180.
    const float span = float(slider->maximum()) - float(slider->minimum()) + 1.0f;
    const double v = double(slider->minimum()) + std::trunc(double(span * x));
    return static_cast<int>(std::clamp(v, double(slider->minimum()), double(slider->maximum())));
}

// The slider step a stored fraction stands for: the step whose own fraction
// (HDRSlider::GetValueF) is the stored value; else, for a value read from a
// file that keeps only thousandths, the step whose fraction stores as the
// same thousandths, the nearest to what HDRSlider::SetValueF gives; else
// that. So -179 of -180..180 (0.00278, kept as 0.002) shows -179 again, not
// -180, and 14493 of 1000..14500 no longer shows 14494.
int SliderIntForStored(const HDRSlider* slider, float x)
{
    const int base = SliderIntForFraction(slider, x);
    const long long lo = slider->minimum(), hi = slider->maximum();
    const float span = float(slider->maximum()) - float(slider->minimum());
    // A NaN value or an empty range keeps the plain mapping; the zero span would otherwise divide
    // by zero when a step's own fraction is computed below.
    if (!(x == x) || !(span > 0.0f))
        return base;
    // A grating of 0 is raised to 1 so the modulo below never divides by zero. With g = 1, u - u %
    // 1 is u itself, so every step counts as kept.
    const unsigned int g = std::max(1u, slider->GetGrating());
    auto kept = [g](long long v) { // what SetValueInt keeps of v
        const unsigned int u = static_cast<unsigned int>(v) + g / 2u;
        return static_cast<int>(u - u % g) == v;
    };
    const uint32_t stored = PP_StoredThousandths(x);
    // One stored thousandth covers about span/1000 steps, so the search looks that many steps,
    // plus two, on each side of the plain mapping. For -180..180 that is 2 steps; for 1000..14500
    // it is 15.
    const long long reach = static_cast<long long>(span / 1000.0f) + 2;
    long long best = base;
    long long bestDistance = -1;
    for (long long v = std::max(lo, base - reach); v <= std::min(hi, base + reach); ++v) {
        if (!kept(v))
            continue;
        // A step's own fraction divides by the span without the +1, the mapping GetValueF uses, so
        // the first step is 0 and the last step is exactly 1.
        const float f = float(v - lo) / span;
        if (f == x)
            return int(v);
        const long long distance = v > base ? v - base : base - v;
        // Among steps whose fraction stores as the same thousandths, the one nearest the plain
        // mapping wins. The scan runs upward and uses a strict <, so a tie keeps the lower step.
        if (PP_StoredThousandths(f) == stored && (bestDistance < 0 || distance < bestDistance)) {
            best = v;
            bestDistance = distance;
        }
    }
    // When no step matched, best is still the plain mapping from SliderIntForFraction.
    return int(best);
}

// A blend id from a stored float: clamped before it becomes an int.
int BlendId(float v)
{
    // NaN maps to id 0. Other values are clamped first because converting a float outside the int
    // range to int is undefined.
    if (!(v == v))
        return 0;
    return static_cast<int>(std::clamp(v, -1.0f, 1000.0f));
}

} // namespace

// ---- parameter pages --------------------------------------------------------------------

void HDRPostProcessingDockWidget::selectOperator(int row)
{
    // A negative row sent by the chain list itself (no current item) is ignored. A negative row
    // from any other caller is clamped to the first row below.
    if (row < 0 && sender() == m_pChainList)
        return;
    if (m_pChainList->count() == 0 || !m_pPostProcessing) {
        m_pParameterStack->setVisible(false);
    } else {
        row = std::clamp(row, 0, m_pChainList->count() - 1);
        const int p = FindOperatorListItemIdxByRow(static_cast<unsigned>(row));
        {
            // The blocker keeps setCurrentRow from re-entering this slot through the list's
            // row-change signal.
            QSignalBlocker block(m_pChainList);
            m_pChainList->setCurrentRow(row);
        }
        if (p < 0 || row >= ChainSize()) {
            // an operator this catalogue does not know has no page
            m_pParameterStack->setVisible(false);
        } else {
            m_pParameterStack->setCurrentIndex(p);
            m_pParameterStack->setVisible(true);
            const SParameterSet& set = m_ParameterSets[p];
            const SOperator& op = ChainOperator(row);
            // There is one counter per parameter type: 0 sliders, 1 positions, 2 splines, 3
            // colors, 4 lines, 5 blends, 6 geometries. The k-th parameter of a type fills the k-th
            // control of that type on the page. A counter advances even when the page has no such
            // control, so later parameters keep their pairing.
            int k[7] = {};
            for (const SParameter& par : op.parameters) {
                const float* v = par.pfValues;
                switch (par.eType) {
                case ePTSlider:
                    if (k[0] < set.pSliders.size()) {
                        // With signals blocked, showing the stored value does not fire
                        // parameterValueChanged and write it straight back.
                        QSignalBlocker block(set.pSliders[k[0]]);
                        set.pSliders[k[0]]->SetResetToValueInt(SliderIntForStored(set.pSliders[k[0]], v[0]));
                    }
                    ++k[0];
                    break;
                case ePTPosition:
                    if (k[1] < set.pPositionPickers.size()) {
                        set.pPositionPickers[k[1]]->SetPos(v[0], v[1], 0);
                        set.pPositionPickers[k[1]]->UpdateDisplay();
                    }
                    ++k[1];
                    break;
                case ePTLine:
                    if (k[4] < set.pLinePickers.size()) {
                        set.pLinePickers[k[4]]->SetPos(v[0], v[1], 0);
                        set.pLinePickers[k[4]]->SetPos(v[2], v[3], 1);
                        set.pLinePickers[k[4]]->UpdateDisplay();
                    }
                    ++k[4];
                    break;
                case ePTSpline:
                    if (k[2] < set.pSplinePickers.size()) {
                        // A spline keeps six points as x,y pairs in values 0..11.
                        for (unsigned j = 0; j < 6; ++j)
                            set.pSplinePickers[k[2]]->SetPos(v[2 * j], v[2 * j + 1], j);
                        set.pSplinePickers[k[2]]->UpdateDisplay();
                        set.pSplinePickers[k[2]]->RefreshComboBox();
                    }
                    ++k[2];
                    break;
                case ePTColor:
                    if (k[3] < set.pColorPickers.size()) {
                        // A color is read from values 2..4.
                        set.pColorPickers[k[3]]->SetColor(v[2], v[3], v[4]);
                        set.pColorPickers[k[3]]->UpdateDisplay();
                    }
                    ++k[3];
                    break;
                case ePTBlend:
                    if (k[5] < set.pComboBoxes.size()) {
                        QComboBox* combo = set.pComboBoxes[k[5]];
                        {
                            QSignalBlocker block(combo);
                            const int id = BlendId(v[0]);
                            // Items without data are skipped. Each remaining item is selected in
                            // turn until its id matches, so an id with no entry leaves the last
                            // item with data selected.
                            for (int i = 0; i < combo->count(); ++i) {
                                if (combo->itemData(i).isNull())
                                    continue;
                                combo->setCurrentIndex(i);
                                if (combo->itemData(i).toInt() == id)
                                    break;
                            }
                        }
                        combo->update();
                        QDoubleSpinBox* box = set.pSpinBoxes[k[5]];
                        {
                            QSignalBlocker block(box);
                            // A NaN opacity is shown as 100.
                            box->setValue(v[1] == v[1] ? double(v[1]) : 100.0);
                        }
                        box->update();
                    }
                    ++k[5];
                    break;
                case ePTGeometry:
                    if (k[6] < set.pGeometryPickers.size()) {
                        // A geometry keeps 128 points as x,y pairs, 256 floats in all.
                        for (unsigned j = 0; j < 128; ++j)
                            set.pGeometryPickers[k[6]]->SetPos(v[2 * j], v[2 * j + 1], j);
                        set.pGeometryPickers[k[6]]->UpdateDisplay();
                    }
                    ++k[6];
                    break;
                default:
                    break;
                }
            }
        }
    }
    // The check states are taken again after every selection, including when no page is shown.
    m_CheckStates.clear();
    for (int i = 0; i < m_pChainList->count(); ++i)
        m_CheckStates.append(m_pChainList->item(i)->checkState() == Qt::Checked);
    Resize();
}

bool HDRPostProcessingDockWidget::FindSenderPage(QObject*, int* page, int* row) const
{
    // The sender argument is not used. The page comes from the chain list's current row, so a
    // control only finds its page while its operator's row is current. On false, page and row are
    // left untouched.
    if (!m_pPostProcessing || m_pChainList->count() == 0)
        return false;
    const int r = m_pChainList->currentRow();
    if (r < 0 || r >= ChainSize())
        return false;
    const int p = FindOperatorListItemIdxByRow(static_cast<unsigned>(r));
    if (p < 0 || p >= m_ParameterSets.size())
        return false;
    *page = p;
    *row = r;
    return true;
}

namespace {
// Index of the k-th parameter of `type` in op, -1 when it has none.
int ParameterIndex(const SOperator& op, int type, int k)
{
    // Only parameters of the given type are counted. For parameters [slider, color, slider] with k
    // = 1, the slider count reaches 1 at index 2, which is returned.
    int seen = 0;
    for (int i = 0; i < op.parameters.size(); ++i)
        if (op.parameters[i].eType == type && seen++ == k)
            return i;
    return -1;
}

template <class List>
int IndexIn(const List& list, QObject* object)
{
    // Items are matched by pointer, so the object must be the very control held in the list.
    for (int i = 0; i < list.size(); ++i)
        if (list[i] == object)
            return i;
    return -1;
}
} // namespace

void HDRPostProcessingDockWidget::parameterValueChanged()
{
    int p = 0, r = 0;
    if (!FindSenderPage(sender(), &p, &r))
        return;
    QObject* s = sender();
    const SParameterSet& set = m_ParameterSets[p];
    // The operator is edited as a copy and handed back to the chain whole.
    SOperator op = ChainOperator(r);
    bool changed = false;
    bool found = true;
    bool blend = false;
    // Only the first `compared` values decide whether anything changed, while all
    // PP_PARAMETER_VALUES are copied into the operator. The counts are 2 for a position, 4 for a
    // line, 12 for a spline and 5 for a color.
    auto storePicker = [&](HDRPositionPicker* picker, int type, int k, int compared) {
        const int i = ParameterIndex(op, type, k);
        if (i < 0)
            return;
        float values[PP_PARAMETER_VALUES];
        picker->GetValues(values);
        float* stored = op.parameters[i].pfValues;
        changed = !std::equal(values, values + compared, stored);
        std::copy(values, values + PP_PARAMETER_VALUES, stored);
    };
    int k = -1;
    // The list that holds the sender decides the parameter type. Its index in that list selects
    // the k-th parameter of that type, matching the pairing used in selectOperator.
    if ((k = IndexIn(set.pSliders, s)) >= 0) {
        const int i = ParameterIndex(op, ePTSlider, k);
        if (i >= 0) {
            HDRSlider* slider = set.pSliders[k];
            float& stored = op.parameters[i].pfValues[0];
            const float value = slider->GetValueF();
            // a step smaller than 0.002 (one unit of a wide range) still counts
            // when the slider no longer shows the stored value
            changed = std::fabs(stored - value) >= 0.002f ||
                      SliderIntForStored(slider, stored) != slider->GetValueInt() || !(stored == stored);
            // The comparison above reads the old value, so the slider's value is stored only
            // afterwards.
            stored = value;
        }
    } else if ((k = IndexIn(set.pPositionPickers, s)) >= 0)
        storePicker(set.pPositionPickers[k], ePTPosition, k, 2);
    else if ((k = IndexIn(set.pLinePickers, s)) >= 0)
        storePicker(set.pLinePickers[k], ePTLine, k, 4);
    else if ((k = IndexIn(set.pSplinePickers, s)) >= 0)
        storePicker(set.pSplinePickers[k], ePTSpline, k, 12);
    else if ((k = IndexIn(set.pColorPickers, s)) >= 0)
        storePicker(set.pColorPickers[k], ePTColor, k, 5);
    else if ((k = IndexIn(set.pComboBoxes, s)) >= 0 || (k = IndexIn(set.pSpinBoxes, s)) >= 0) {
        const int i = ParameterIndex(op, ePTBlend, k);
        if (i >= 0) {
            float* stored = op.parameters[i].pfValues;
            const float id = float(set.pComboBoxes[k]->currentData().toInt());
            const float opacity = float(set.pSpinBoxes[k]->value());
            // Written as !(difference < limit), so a NaN in the stored id or opacity also counts
            // as a change.
            changed = !(std::fabs(stored[0] - id) < 0.002f) || !(std::fabs(stored[1] - opacity) < 0.001f);
            stored[0] = id;
            stored[1] = opacity;
            blend = true;
        }
    } else if ((k = IndexIn(set.pGeometryPickers, s)) >= 0)
        storePicker(set.pGeometryPickers[k], ePTGeometry, k, PP_PARAMETER_VALUES);
    else
        found = false;
    // A sender found on no list of the page writes nothing back to the chain.
    if (!found)
        return;
    // The operator is handed back even when nothing changed.
    Session().ReplaceOperator(m_pPostProcessing, r, op);
    if (blend)
        updateAllLayerIcons();
    // The session is marked changed only for a real change, but ChainEditDone runs for any edit on
    // a checked row.
    if (CurrentRowChecked()) {
        if (changed)
            CPostProcessingSession::MarkChanged(m_pPostProcessing);
        ChainEditDone();
    }
}

void HDRPostProcessingDockWidget::resetOperator(QListWidgetItem* item)
{
    if (!m_pPostProcessing || !item)
        return;
    // The page is found from the item's own operator id rather than from the current row, so any
    // row of the list can be reset.
    const int p = FindOperatorListItemIdx(item->data(Qt::UserRole).toUInt());
    const int r = m_pChainList->row(item);
    if (p < 0 || r < 0 || r >= ChainSize())
        return;
    const SParameterSet& set = m_ParameterSets[p];
    SOperator op = ChainOperator(r);
    int k[7] = {};
    bool blend = false;
    for (SParameter& par : op.parameters) {
        float* v = par.pfValues;
        // The picker's defaults are written straight into the operator's values and then shown.
        // Color pickers take values 2..4; all other pickers get 128 x,y pairs.
        auto resetPicker = [&](const auto& list, int& n) {
            if (n < list.size()) {
                HDRPositionPicker* picker = list[n];
                picker->GetDefaultValues(v);
                if (par.eType == ePTColor)
                    picker->SetColor(v[2], v[3], v[4]);
                else
                    for (unsigned j = 0; j < 128; ++j)
                        picker->SetPos(v[2 * j], v[2 * j + 1], j);
                picker->UpdateDisplay();
                if (par.eType == ePTSpline)
                    picker->RefreshComboBox();
            }
            ++n;
        };
        switch (par.eType) {
        case ePTSlider:
            if (k[0] < set.pSliders.size()) {
                HDRSlider* slider = set.pSliders[k[0]];
                // The slider's center value becomes the stored default, and it is shown with
                // signals blocked so no change event follows.
                v[0] = slider->GetCenterValueF();
                QSignalBlocker block(slider);
                slider->SetResetToValueF(v[0]);
            }
            ++k[0];
            break;
        case ePTPosition: resetPicker(set.pPositionPickers, k[1]); break;
        case ePTSpline: resetPicker(set.pSplinePickers, k[2]); break;
        case ePTColor: resetPicker(set.pColorPickers, k[3]); break;
        case ePTLine: resetPicker(set.pLinePickers, k[4]); break;
        case ePTGeometry: resetPicker(set.pGeometryPickers, k[6]); break;
        // A blend is reset to the first combo entry and opacity 100. The stored id is 0 regardless
        // of the first entry's data, and it is stored even when the page has no blend control.
        case ePTBlend:
            if (k[5] < set.pComboBoxes.size()) {
                QSignalBlocker b1(set.pComboBoxes[k[5]]);
                QSignalBlocker b2(set.pSpinBoxes[k[5]]);
                set.pComboBoxes[k[5]]->setCurrentIndex(0);
                set.pSpinBoxes[k[5]]->setValue(100);
            }
            v[0] = 0.0f;
            v[1] = 100.0f;
            blend = true;
            ++k[5];
            break;
        default:
            break;
        }
    }
    Session().ReplaceOperator(m_pPostProcessing, r, op);
    if (blend)
        updateAllLayerIcons();
    // A reset on a checked row always marks the session changed, with no comparison against the
    // old values.
    if (item->checkState() == Qt::Checked) {
        CPostProcessingSession::MarkChanged(m_pPostProcessing);
        ChainEditDone();
    }
    updateListHeader();
}

// ---- slider tools and geometry buttons ----------------------------------------------------

void HDRPostProcessingDockWidget::sliderButtonPressed()
{
    int p = 0, r = 0;
    // Events are processed during the sweep, so a second press could start a nested sweep. The
    // flag turns that press away.
    if (m_bSweeping || !FindSenderPage(sender(), &p, &r))
        return;
    const int i = IndexIn(m_ParameterSets[p].pSliderButtons, sender());
    if (i < 0 || i >= m_ParameterSets[p].pSliders.size())
        return;
    // The sweep runs only in preview mode. If the user declines to switch, nothing happens.
    if (m_pHost && !m_pHost->PreviewMode()) {
        const bool yes = AskYesNo(tr("Titel Echtzeit-Wiedergabe"),
                                  tr("Message Echtzeit-Wiedergabe nur im Preview Mode"));
        if (!yes)
            return;
        m_pHost->TogglePreviewMode();
    }
    if (m_pHost)
        m_pHost->CountAnimModeUsed();

    // chain, operator and slider are pinned for the whole sweep
    m_bSweeping = true;
    CPostProcessing* chain = m_pPostProcessing;
    HDRSlider* slider = m_ParameterSets[p].pSliders[i];
    const unsigned id = ChainOperator(r).id;
    QListWidgetItem* rowItem = m_pChainList->item(r);

    // The kernel rate and exponent are lowered for the sweep's speed and restored on the last step
    // and again after the loop. The exponent is raised only when it is below 3.5.
    const float savedRate = MP_UI_GetKernelSampleRate();
    const float savedExponent = MP_UI_GetKernelExponent();
    MP_UI_SetKernelSampleRate(0.5f);
    if (savedExponent < 3.5f)
        MP_UI_SetKernelExponent(3.5f);
    if (m_pHost)
        m_pHost->CountChange();
    auto process = [this] {
        if (m_fnProcessEvents)
            m_fnProcessEvents();
        else
            QCoreApplication::processEvents();
    };
    QElapsedTimer timer;
    timer.start();
    // The clock reads in milliseconds, from the injected hook when set, otherwise from the timer.
    auto clock = [&]() { return m_fnClockMs ? m_fnClockMs() : double(timer.nsecsElapsed()) / 1.0e6; };
    process();
    MP_UI_SetAnimMode(1);
    MP_UI_SetKeyPressedMode(0);

    const float start = slider->GetValueF();
    // A complete sweep ends where it started: on the same step (SetValueF of
    // a step's own fraction can give the next step on ranges wider than 1000
    // steps) and with the value the operator held, which need not be a step's
    // fraction (a value read from a file, a catalogue default).
    const int startStep = slider->GetValueInt();
    float startValue = start;
    bool hasStartValue = false;
    if (const int index = ParameterIndex(ChainOperator(r), ePTSlider, i); index >= 0) {
        startValue = ChainOperator(r).parameters[index].pfValues[0];
        hasStartValue = SliderIntForStored(slider, startValue) == startStep;
    }
    float v = start;
    double debt = 0.0;
    for (int step = 0; step < 1500; ++step) {
        process();
        // A key-pressed mode other than 0, set while events are processed, ends the sweep early,
        // and the slider then stays where it is.
        const bool escaped = MP_UI_GetKeyPressedMode() != 0;
        const bool last = escaped || step == 1499;
        // 1500 steps of 1/750 each cover 2.0 of travel: up to 1, down to 0, and up again. From a
        // start of 0.25, v reaches 1 near step 562 and 2 near step 1312, and ends near 2.25, which
        // v - 2 turns back into 0.25.
        v += 0.0013333333f;
        if (v <= 1.0f)
            slider->SetValueF(v);
        else if (v <= 2.0f)
            slider->SetValueF(2.0f - v);
        else
            slider->SetValueF(v - 2.0f);
        if (last) {
            MP_UI_SetKernelSampleRate(savedRate);
            MP_UI_SetKernelExponent(savedExponent);
            MP_UI_SetAnimMode(0);
            // A completed sweep returns exactly to the starting step, not to a step computed from
            // the accumulated float.
            if (!escaped)
                slider->SetValueInt(startStep);
            process();
        }
        // debt is how long the last applied step took, in milliseconds. While it is at least 3.5,
        // steps move the slider without applying, paying off 3.5 each. For example, 8 ms skips two
        // steps (8, 4.5, 1.0). The last step is never skipped.
        if (debt >= 3.5 && !last) {
            debt -= 3.5;
            continue;
        }
        const double t0 = clock();
        // the operator may have been removed or moved meanwhile: find it by row and id
        if (m_pPostProcessing == chain && r < ChainSize() && ChainOperator(r).id == id) {
            const int index = ParameterIndex(ChainOperator(r), ePTSlider, i);
            // A completed sweep stores the operator's original value when it maps to the start
            // step. Otherwise the slider's current fraction is stored.
            const float value = last && !escaped && hasStartValue ? startValue : slider->GetValueF();
            if (index >= 0)
                Session().SetParameterValues(chain, r, index, &value, 1);
            // The session is marked and the chain rerun only while the pinned row item still sits
            // at that row and is checked.
            if (m_pChainList->row(rowItem) == r && rowItem->checkState() == Qt::Checked) {
                CPostProcessingSession::MarkChanged(chain, true);
                ChainEditDone();
            }
        }
        // The debt is replaced by this step's time, not added to it.
        debt = clock() - t0;
        if (m_pHost) {
            // The overlay shows min + range × fraction, truncated. For -180..180 at fraction 0.5
            // it shows 0.
            const int shown = static_cast<int>(float(slider->minimum()) +
                                               float(slider->maximum() - slider->minimum()) * slider->GetValueF());
            m_pHost->SetOverlayText(slider->GetName() + QStringLiteral(" ") + QString::number(shown) +
                                    slider->GetUnit());
        }
        if (last)
            break;
    }
    MP_UI_SetKernelSampleRate(savedRate);
    MP_UI_SetKernelExponent(savedExponent);
    m_bSweeping = false;
}

void HDRPostProcessingDockWidget::textureButtonPressed()
{
    int p = 0, r = 0;
    if (!FindSenderPage(sender(), &p, &r))
        return;
    // The texture button is looked up in the slider button list, and its index picks the slider
    // whose value it chooses.
    const int i = IndexIn(m_ParameterSets[p].pSliderButtons, sender());
    if (i < 0 || i >= m_ParameterSets[p].pSliders.size() || !m_pHost)
        return;
    HDRSlider* slider = m_ParameterSets[p].pSliders[i];
    const int chosen = m_pHost->ChooseTexture(slider);
    // A negative choice leaves the slider untouched.
    if (chosen < 0)
        return;
    {
        // The value is set with signals blocked, and then exactly one update is emitted.
        QSignalBlocker block(slider);
        slider->SetValueInt(chosen);
    }
    slider->EmitValueUpdated();
}

void HDRPostProcessingDockWidget::geometryButtonPressed()
{
    int p = 0, r = 0;
    if (!FindSenderPage(sender(), &p, &r))
        return;
    const SParameterSet& set = m_ParameterSets[p];
    QObject* s = sender();
    // The pickers and each button list are paired by index. The loop stops at the first button
    // that matches the sender.
    for (int i = 0; i < set.pGeometryPickers.size(); ++i) {
        HDRPositionPicker* picker = set.pGeometryPickers[i];
        if (i < set.pGeometryEditButtons.size() && s == set.pGeometryEditButtons[i]) {
            std::puts("corresponding GeometryPicker found");
            if (m_pHost) {
                // Preview mode is switched on for the edit and switched back afterwards only if
                // the edit left it different from before.
                const bool mode = m_pHost->PreviewMode();
                if (!mode)
                    m_pHost->TogglePreviewMode();
                m_pHost->EditGeometry(picker, ChainOperator(r).name);
                if (m_pHost->PreviewMode() != mode)
                    m_pHost->TogglePreviewMode();
            }
            updateAllLayerIcons();
            return;
        }
        if (i < set.pGeometryCopyButtons.size() && s == set.pGeometryCopyButtons[i]) {
            std::puts("corresponding GeometryPicker found");
            // The paste buttons of pages not built yet are enabled as those pages are built.
            m_bGeometryClipboardFilled = true;
            // pages built later enable theirs as they are built
            for (int k = 0; k < m_ParameterSets.size(); ++k)
                if (m_ParameterSets.IsBuilt(k))
                    for (QPushButton* b : m_ParameterSets.m_Sets[k].pGeometryPasteButtons)
                        b->setEnabled(true);
            // The clipboard holds 32 geometries of 8 floats each, 256 floats in all, filled from
            // the picker in order.
            for (unsigned n = 0; n < 32; ++n) {
                float* c = m_pfGeometryClipboard + 8 * n;
                picker->GetGeometry(c, c + 1, c + 2, c + 3, c + 4, c + 5, c + 6, c + 7, n);
            }
            return;
        }
        const bool paste = i < set.pGeometryPasteButtons.size() && s == set.pGeometryPasteButtons[i];
        const bool clear = i < set.pGeometryDeleteButtons.size() && s == set.pGeometryDeleteButtons[i];
        if (!paste && !clear)
            continue;
        std::puts("corresponding GeometryPicker found");
        const bool yes = AskYesNo(paste ? tr("Geometrien einfügen") : tr("Alle Geometrien löschen"),
                                  paste ? tr("Sollen alle Geometrien aus dem Zwischenspeicher eingefügt werden?")
                                : tr("Sollen alle Geometrien für diesen Effekt entfernt werden?"));
        // Declining leaves the picker untouched.
        if (!yes)
            return;
        if (paste) {
            for (unsigned n = 0; n < 32; ++n) {
                const float* c = m_pfGeometryClipboard + 8 * n;
                picker->SetGeometry(n, c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7]);
            }
        } else {
            picker->ResetToDefaultValues();
        }
        // Both paste and clear end with a forced value update and a refresh of the layer icons.
        picker->ForceValueUpdate();
        updateAllLayerIcons();
        return;
    }
}
