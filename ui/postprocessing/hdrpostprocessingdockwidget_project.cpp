// The dock's part of a project file: its panels, filters, film and
// structure settings under "PostProcessingDock/".

#include "ui/postprocessing/hdrpostprocessingdockwidget.h"

#include "engine/MP_calc.h"
#include "ui/toolkit/hdrcollapsible.h"
#include "ui/toolkit/hdrslider.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QSettings>
#include <QSignalBlocker>

// ---- project state -----------------------------------------------------------------------

bool HDRPostProcessingDockWidget::SaveProject(QSettings& s, const QString&) const
{
    // Every key sits under the "PostProcessingDock/" group, and LoadProject builds its keys from
    // the same prefix, so the two lists of key strings must stay identical.
    const QString g = QStringLiteral("PostProcessingDock/");
    // put joins the group prefix and the key, then stores the value as the QVariant it converts
    // to: a bool, an int or a float.
    auto put = [&](const char* key, const QVariant& v) { s.setValue(g + QLatin1String(key), v); };
    put("ToneMapping", m_pTonemappingCollapsible->IsOpened());
    put("PostProcess", m_pPostProcessCollapsible->IsOpened());
    put("EnhanceButton", m_pFilterEnhanceButton->isChecked());
    put("GeometryButton", m_pFilterGeometryButton->isChecked());
    put("ExposureButton", m_pFilterExposureButton->isChecked());
    put("ColorizeButton", m_pFilterColorizeButton->isChecked());
    put("SmoothButton", m_pFilterSmoothButton->isChecked());
    put("ArtisticButton", m_pFilterArtisticButton->isChecked());
    put("PanoramaButton", m_pFilterPanoramaButton->isChecked());
    // The key is spelled "ParnoramaMode", and LoadProject reads that exact spelling; renaming it
    // on one side only would stop the value from being read back.
    put("ParnoramaMode", m_pPanoramaCheckBox->isChecked());
    put("RadiusDisplay", m_pRadiusDisplayButton->isChecked());
    put("GreyScaleColor", m_pGreyScaleColorSlider->GetValueF());
    put("GreyScaleSaturation", m_pGreyScaleSaturationSlider->GetValueF());
    // The film type is stored as a combo row index, so it maps back to the same film only while
    // the combo keeps its rows in the same order.
    put("FilmTyp", m_pFilmTypComboBox->currentIndex());
    // This value comes from the engine, not from a widget; LoadProject gives it back with
    // MP_UI_SetFilmTypeAfterPPMode, where 0 checks the Pre button.
    put("FilmTypPrePost", MP_UI_GetFilmTypeAfterPPMode());
    put("FilmTypIntensitySlider", m_pFilmTypIntensitySlider->GetValueF());
    put("FilmTypGrainingSlider", m_pFilmTypGrainingSlider->GetValueF());
    put("TonemappingMultipleMode", MP_UI_GetTonemappingMultipleMode());
    put("StructureDetectionTyp", getStructureType());
    put("StructureDetectionValueSmooth", m_pStructureSmoothSlider->GetValueF());
    // The four slider values go under keys numbered from 1; for example, slider 0 is stored as
    // "StructureDetectionValue1".
    for (int i = 0; i < 4; ++i)
        s.setValue(
            g + QStringLiteral("StructureDetectionValue%1").arg(i + 1), m_pStructureValueSliders[i]->GetValueF());
    // There are 11 recover types (0 to 10 inclusive) with 4 values each, 44 keys in all; type 3,
    // value index 1 becomes "StructureDetectionRecoverTyp3/Value2", and the slash makes each type
    // a subgroup in QSettings.
    for (int t = 0; t <= 10; ++t)
        for (int i = 0; i < 4; ++i)
            s.setValue(g + QStringLiteral("StructureDetectionRecoverTyp%1/Value%2").arg(t).arg(i + 1),
                       m_pfStructureRecoverValues[t][i]);
    // The names pair by index with m_pbOptimizerChecked and m_pfOptimizerTrends, giving keys such
    // as "OptimizerGammaChecked" and "OptimizerGammaTrend".
    const char* names[5] = {"DeNoise", "Gamma", "Contrast", "Color", "Sharpen"};
    for (int i = 0; i < 5; ++i)
        s.setValue(g + QStringLiteral("Optimizer%1Checked").arg(QLatin1String(names[i])), m_pbOptimizerChecked[i]);
    for (int i = 0; i < 5; ++i)
        s.setValue(g + QStringLiteral("Optimizer%1Trend").arg(QLatin1String(names[i])), m_pfOptimizerTrends[i]);
    // Returns true in every case; the status of s is never consulted.
    return true;
}

bool HDRPostProcessingDockWidget::LoadProject(QSettings& s, const QString&)
{
    const QString g = QStringLiteral("PostProcessingDock/");
    auto key = [&](const char* k) { return g + QLatin1String(k); };
    auto has = [&](const char* k) { return s.contains(key(k)); };
    // A missing key reads as false, so an absent entry restores a button as unchecked and a panel
    // with a false flag.
    auto boolOf = [&](const char* k) { return s.value(key(k), false).toBool(); };
    // a float from the file: NaN and garbage become 0 in the slider setters
    auto floatOf = [&](const char* k) { return s.value(key(k)).toFloat(); };

    // The saved IsOpened flag is passed straight to Collapse; a missing key passes false.
    m_pTonemappingCollapsible->Collapse(boolOf("ToneMapping"));
    m_pPostProcessCollapsible->Collapse(boolOf("PostProcess"));

    struct {
        QPushButton* button;
        const char* key;
    } types[] = {{m_pFilterEnhanceButton, "EnhanceButton"},   {m_pFilterGeometryButton, "GeometryButton"},
                 {m_pFilterExposureButton, "ExposureButton"}, {m_pFilterColorizeButton, "ColorizeButton"},
                 {m_pFilterSmoothButton, "SmoothButton"},     {m_pFilterArtisticButton, "ArtisticButton"}};
    // The buttons are changed with click() rather than setChecked(), so each change runs the
    // clicked handlers as a user click would. A button already in its saved state is left alone
    // and fires nothing.
    for (const auto& t : types)
        if (t.button->isChecked() != boolOf(t.key))
            t.button->click();

    // The panorama button is first forced off without a click and then clicked on only if it was
    // saved on. When no click happens, updateFilterList is called directly instead.
    m_pFilterPanoramaButton->setChecked(false);
    if (has("PanoramaButton") && boolOf("PanoramaButton"))
        m_pFilterPanoramaButton->click();
    else
        updateFilterList();

    m_pPanoramaCheckBox->setChecked(false);
    if (has("ParnoramaMode") && boolOf("ParnoramaMode"))
        m_pPanoramaCheckBox->setChecked(true);
    // The engine mode follows the checkbox: 1 when it is checked, 0 otherwise, and 0 also when the
    // key is missing.
    MP_UI_SetPanoramaMode(m_pPanoramaCheckBox->isChecked() ? 1 : 0);

    m_pRadiusDisplayButton->setChecked(false);
    if (has("RadiusDisplay") && boolOf("RadiusDisplay"))
        m_pRadiusDisplayButton->setChecked(true);
    MP_UI_SetRadiusDisplayMode(m_pRadiusDisplayButton->isChecked() ? 1 : 0);

    {
        // Both sliders are set with their signals blocked, so listeners do not see intermediate
        // values; the presets receive the final pair once, below.
        QSignalBlocker b1(m_pGreyScaleColorSlider);
        QSignalBlocker b2(m_pGreyScaleSaturationSlider);
        // The saved values are used only when both keys exist. With just one of them, both sliders
        // fall back to 0.5 and 0.0, so a saved value never pairs with a default.
        if (has("GreyScaleColor") && has("GreyScaleSaturation")) {
            m_pGreyScaleColorSlider->SetValueF(floatOf("GreyScaleColor"));
            m_pGreyScaleSaturationSlider->SetValueF(floatOf("GreyScaleSaturation"));
        } else {
            m_pGreyScaleColorSlider->SetValueF(0.5f);
            m_pGreyScaleSaturationSlider->SetValueF(0.0f);
        }
        // m_pPresets may be null; in that case only the sliders change.
        if (m_pPresets)
            m_pPresets->SetAllGreyScale(m_pGreyScaleColorSlider->GetValueF(),
                                        m_pGreyScaleSaturationSlider->GetValueF());
    }

    {
        QSignalBlocker block(m_pFilmTypComboBox);
        // The default is row 0, or -1 (no selection) when m_iFilmTypCount is 0; it is set before
        // the saved index is tried.
        m_pFilmTypComboBox->setCurrentIndex(m_iFilmTypCount > 0 ? 0 : -1);
        if (has("FilmTyp")) {
            bool ok = false;
            const int index = s.value(key("FilmTyp")).toInt(&ok);
            // The saved index is taken only if it converts to an int and names an existing row;
            // for example, 7 with 5 rows keeps the default row.
            if (ok && index >= 0 && index < m_pFilmTypComboBox->count())
                m_pFilmTypComboBox->setCurrentIndex(index);
        }
        if (m_pPresets)
            m_pPresets->SetAllFilmTypes(m_pFilmTypComboBox->currentIndex());
    }
    // This runs after the index is final and outside the blocker, so the graining centre matches
    // the chosen row before the film sliders are restored.
    SetGrainingCentreFromRow(m_pFilmTypComboBox->currentIndex());
    {
        QSignalBlocker b1(m_pFilmTypIntensitySlider);
        QSignalBlocker b2(m_pFilmTypGrainingSlider);
        // Each film slider keeps its current value when its key is missing.
        if (has("FilmTypIntensitySlider"))
            m_pFilmTypIntensitySlider->SetValueF(floatOf("FilmTypIntensitySlider"));
        if (has("FilmTypGrainingSlider"))
            m_pFilmTypGrainingSlider->SetValueF(floatOf("FilmTypGrainingSlider"));
    }
    // Row 0 and -1 both count as no film, and both hide the two sliders.
    const bool film = m_pFilmTypComboBox->currentIndex() > 0;
    m_pFilmTypIntensitySlider->setVisible(film);
    m_pFilmTypGrainingSlider->setVisible(film);

    // The multiple mode is set to 0 whatever the file holds, and the buttons are then synced to
    // it.
    MP_UI_SetTonemappingMultipleMode(0);
    setTonemappingMultipleButtonStateByMode();

    // A missing key defaults to 1, which leaves the Post button checked.
    MP_UI_SetFilmTypeAfterPPMode(has("FilmTypPrePost") ? s.value(key("FilmTypPrePost")).toInt() : 1);
    {
        // Blocking keeps the two setChecked calls from running the buttons' handlers.
        QSignalBlocker b1(m_pFilmTypPreButton);
        QSignalBlocker b2(m_pFilmTypPostButton);
        const bool before = MP_UI_GetFilmTypeAfterPPMode() == 0;
        m_pFilmTypPreButton->setChecked(before);
        m_pFilmTypPostButton->setChecked(!before);
    }
    // The structure type and sliders are set to fixed values, type 0 and then 0.25 followed by
    // four 1.0, rather than to the saved keys.
    setStructureType(0);
    setStructureSliderValues(0.25f, 1.0f, 1.0f, 1.0f, 1.0f);
    return true;
}
