/*
 * Builds the presets tests' world. FakePresetsMainWindow receives the docks' signals once Attach
 * has connected them, and records each updatePostProcessing call. FakePresetsHost owns a series
 * with a malloc'd, graded preview that PresetsSeams hands to the code under test. BuildChain and
 * WritePreset turn catalogue operators, picked by name, into preset files. PresetsTest wires the
 * host and the session into PresetsSeams in SetUp and unhooks them in TearDown, on a fresh
 * application folder and an emptied user folder. WriteFactorySet needs the settings folder that
 * SetUp creates.
 */
#pragma once
// The presets tests' world: a fake main window (the docks' parent, recording
// the calls it receives and computing thumbnails as the main window does), a
// fake presets host with a small document, a factory folder of test presets
// and chains built from the operator catalogue.

#include "uifixture.h"

#include "document/series/exposureseries.h"
#include "document/postprocessing/postprocessing.h"
#include "document/postprocessing/postprocessingsession.h"
#include "ui/options/apppaths.h"
#include "ui/postprocessing/hdroperatordockwidget.h"
#include "ui/postprocessing/hdrpresetgroupbox.h"
#include "ui/postprocessing/hdrpresetsdockwidget.h"
#include "ui/postprocessing/presetfiles.h"
#include "ui/seams/presetsseams.h"

#include <QDir>
#include <QList>
#include <QPair>
#include <QTemporaryDir>
#include <QWidget>

#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

// The main window as the docks see it.
class FakePresetsMainWindow : public QWidget {
    Q_OBJECT
public:
    // One call of either slot, appended to m_Calls in order; thumbnail is 0 or 1 for the
    // three-argument form.
    struct SCall {
        CPostProcessing* chain;
        HDRPresetGroupBox* tile;
        int thumbnail; // -1: the two-argument form
    };
    QList<SCall> m_Calls;
    int m_iOperatorUpdated = 0;
    int m_iOperatorUpdatedForced = 0;
    // Runs after each forced count, so a test can act while the dock's signal is still being
    // handled.
    std::function<void()> m_fnOnForced;
    // Set by the presets Attach; the two-argument slot clears this dock's calculated states
    // through it.
    HDRPresetsDockWidget* m_pDock = nullptr;

    // Connects a dock built with this window as its parent to the slots
    // below, as the main window does.
    void Attach(HDRPresetsDockWidget* dock)
    {
        m_pDock = dock;
        // qOverload picks one of the two same-named signals and slots, since a plain member
        // pointer would be ambiguous.
        connect(dock, qOverload<CPostProcessing*, HDRPresetGroupBox*>(&HDRPresetsDockWidget::updatePostProcessing),
                this, qOverload<CPostProcessing*, HDRPresetGroupBox*>(&FakePresetsMainWindow::updatePostProcessing));
        connect(dock,
                qOverload<CPostProcessing*, HDRPresetGroupBox*, bool>(&HDRPresetsDockWidget::updatePostProcessing),
                this,
                qOverload<CPostProcessing*, HDRPresetGroupBox*, bool>(&FakePresetsMainWindow::updatePostProcessing));
    }
    void Attach(HDROperatorDockWidget* dock)
    {
        connect(dock, &HDROperatorDockWidget::operatorUpdated, this, &FakePresetsMainWindow::operatorUpdated);
        connect(dock, &HDROperatorDockWidget::operatorUpdatedForced, this,
                &FakePresetsMainWindow::operatorUpdatedForced);
    }

public slots:
    // When both chain and tile are given, every state of the dock is cleared first and then only
    // this tile is marked. A call with a null argument is still recorded.
    void updatePostProcessing(CPostProcessing* chain, HDRPresetGroupBox* tile)
    {
        m_Calls.append({chain, tile, -1});
        if (chain && tile) {
            if (m_pDock)
                m_pDock->resetCalculatedStates();
            tile->m_bCalculated = true;
        }
    }
    // Only a thumbnail request makes the tile compute; a false request is recorded and otherwise
    // ignored.
    void updatePostProcessing(CPostProcessing* chain, HDRPresetGroupBox* tile, bool thumbnail)
    {
        m_Calls.append({chain, tile, thumbnail ? 1 : 0});
        if (chain && tile && thumbnail)
            tile->UpdatePostProcessingInternal();
    }
    void operatorUpdated() { ++m_iOperatorUpdated; }
    void operatorUpdatedForced()
    {
        ++m_iOperatorUpdatedForced;
        if (m_fnOnForced)
            m_fnOnForced();
    }
};

// A host with an optional document of a flat grey preview.
class FakePresetsHost : public IPresetsHost {
public:
    ~FakePresetsHost() override { SetDocument(false); }

    void SetDocument(bool on, unsigned short grey = 30000)
    {
        // The buffer came from malloc below, so it is released with free, and the pointer is
        // cleared before the series is destroyed.
        if (m_pSeries) {
            std::free(m_pSeries->m_pusPreviewBuffer);
            m_pSeries->m_pusPreviewBuffer = nullptr;
            m_pSeries.reset();
        }
        if (!on)
            return;
        m_pSeries = std::make_unique<CExposureSeries>(false);
        // A 96 x 64 preview of interleaved triples. The image the series reports is four times as
        // wide and as high, 384 x 256.
        const unsigned w = 96, h = 64;
        auto* buffer = static_cast<unsigned short*>(std::malloc(size_t(w) * h * 3 * sizeof(unsigned short)));
        for (size_t i = 0; i < size_t(w) * h * 3; ++i)
            buffer[i] = static_cast<unsigned short>(grey + (i % 3) * 1000 + (i / (3 * w)) * 200);
        m_pSeries->m_pusPreviewBuffer = buffer;
        m_pSeries->m_uiPreviewWidth = w;
        m_pSeries->m_uiPreviewHeight = h;
        m_pSeries->m_uiWidth = w * 4;
        m_pSeries->m_uiHeight = h * 4;
        // The range is copied only here, so a later change to m_fDynamicRange reaches the series
        // only after SetDocument runs again.
        m_pSeries->m_fDynamicRange = m_fDynamicRange;
    }

    CExposureSeries* Series() const override { return m_pSeries.get(); }
    float DynamicRange() const override { return m_fDynamicRange; }
    // The height comes from the buffer length: 12 values at width 2 give 12 / 3 / 2 = 2 rows. An
    // empty buffer gives 0 x 0 and null.
    const unsigned short* GetActualHDRBuffer(int* width, int* height) override
    {
        if (m_HDR.empty()) {
            *width = *height = 0;
            return nullptr;
        }
        *width = m_iHDRWidth;
        *height = int(m_HDR.size() / 3 / size_t(m_iHDRWidth));
        return m_HDR.data();
    }
    // Each call is kept as its own pair in order; repeated keys are not summed.
    void HandleValue(const QString& key, int delta) override { m_Counters.append({key, delta}); }
    bool PreviewMode() const override { return m_bPreviewMode; }
    bool PreviewButtonVisible() const override { return m_bPreviewButton; }
    QString ResultsFolder() const override { return m_strResults; }
    QString LastDialogPath() const override { return m_strLastDialog; }
    void SaveDepthMap() override { ++m_iDepthMapSaved; }
    void SetPaintPanoramaActionByMode() override { ++m_iPanoramaAction; }

    std::unique_ptr<CExposureSeries> m_pSeries;
    float m_fDynamicRange = 1.0f;
    std::vector<unsigned short> m_HDR;
    int m_iHDRWidth = 1;
    QList<QPair<QString, int>> m_Counters;
    bool m_bPreviewMode = false;
    bool m_bPreviewButton = false;
    QString m_strResults;
    QString m_strLastDialog;
    int m_iDepthMapSaved = 0;
    int m_iPanoramaAction = 0;
};

// One operator of a test chain: catalogue name and slider values by name.
struct SChainOperator {
    QString name;
    QList<QPair<QString, float>> sliders;
};

inline const CPPOperatorCatalogue& TestCatalogue()
{
    // Loaded once, on first use, for the whole process. A failed Load is not retried, and the
    // catalogue is returned anyway.
    static CPPOperatorCatalogue catalogue;
    static bool loaded = catalogue.Load();
    (void)loaded;
    return catalogue;
}

// Operators of the catalogue with their template values, the named sliders
// set (on the sliders' own grid); false when a name is unknown.
inline bool BuildChain(CPostProcessing& chain, const std::vector<SChainOperator>& operators)
{
    const CPPOperatorCatalogue& catalogue = TestCatalogue();
    for (const SChainOperator& o : operators) {
        int index = -1;
        for (int i = 0; i < catalogue.m_vecEntries.size(); ++i) {
            // There is no break, so with duplicate names the last entry wins.
            if (catalogue.m_vecEntries[i].op.name == o.name)
                index = i;
        }
        if (index < 0)
            return false;
        // The operator starts from the template values, and only the named sliders change.
        SOperator op = catalogue.MakeOperator(index);
        const SCatalogueEntry& entry = catalogue.m_vecEntries[index];
        for (const auto& slider : o.sliders) {
            bool found = false;
            // Parameters match elements by position, so a slider whose element lies past
            // op.parameters counts as not found.
            for (int e = 0; e < entry.elements.size() && e < op.parameters.size(); ++e) {
                const SCatalogueElement& element = entry.elements[e];
                if (element.kind != QLatin1String("slider") || element.Attribute(QStringLiteral("name")) != slider.first)
                    continue;
                // Only the parameter's first value is set, mapped through the slider's min and max
                // by SliderCenterFraction.
                op.parameters[e].pfValues[0] = CPPOperatorCatalogue::SliderCenterFraction(
                    element.Attribute(QStringLiteral("min")).toInt(), element.Attribute(QStringLiteral("max")).toInt(),
                    slider.second);
                found = true;
                break;
            }
            // An unknown slider fails the build, and operators appended before it stay in the
            // chain.
            if (!found)
                return false;
        }
        chain.m_vecOperators.append(op);
    }
    return true;
}

// Writes a preset file; true when written.
inline bool WritePreset(const QString& path, const QString& name, const QString& category, unsigned stamp,
                        const std::vector<SChainOperator>& operators = {{QStringLiteral("Local Contrast"), {}}})
{
    CPostProcessing chain;
    if (!BuildChain(chain, operators))
        return false;
    chain.SetDisplayName(name);
    chain.SetCategory(category);
    chain.m_uiTimeStamp = stamp;
    return chain.ToSettings(path);
}

// The session the tiles compute their thumbnails through, on the presets
// host's document, as the main window's.
class CPresetsSessionHost : public IPostProcessingSessionHost {
public:
    bool RealTimeMode() const override { return true; }
    // Goes through PresetsSeams, so it follows whichever host is set at call time.
    CExposureSeries* Document() const override { return PresetsSeams::Series(); }
};

// A fresh application folder with factory presets and an empty user folder.
class PresetsTest : public UiTest {
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        ASSERT_TRUE(m_AppDir.isValid());
        QDir(m_AppDir.path()).mkpath(QStringLiteral("settings"));
        lumivex::SetApplicationFolder(m_AppDir.path());
        // Removed and then remade so each test starts with an empty user folder, which need not
        // lie inside m_AppDir.
        QDir(PresetFiles::UserFolder()).removeRecursively();
        QDir().mkpath(PresetFiles::UserFolder());
        PresetsSeams::SetHost(&m_Host);
        m_Session.SetHost(&m_SessionHost);
        PresetsSeams::SetSession(&m_Session);
    }
    void TearDown() override
    {
        // Unhooked in the reverse of SetUp's order, so the seams no longer point at members that
        // are about to be destroyed.
        PresetsSeams::SetSession(nullptr);
        PresetsSeams::SetHost(nullptr);
        lumivex::SetApplicationFolder(QString());
        QDir(PresetFiles::UserFolder()).removeRecursively();
        UiTest::TearDown();
    }
    QString Factory(const QString& name) const { return m_AppDir.path() + QStringLiteral("/settings/") + name; }
    // The name is appended to UserFolder with no separator added.
    QString User(const QString& name) const { return PresetFiles::UserFolder() + name; }
    // Three factory presets: natural, landscape, landscape.
    void WriteFactorySet()
    {
        // The file names sort a, b, c, with stamps 100, 200 and 300.
        ASSERT_TRUE(WritePreset(Factory("lumivexpp_v3_01_a.ini"), "A", "natural", 100));
        ASSERT_TRUE(WritePreset(Factory("lumivexpp_v3_02_b.ini"), "B", "landscape", 200));
        ASSERT_TRUE(WritePreset(Factory("lumivexpp_v3_03_c.ini"), "C", "landscape", 300));
    }

    // m_Session holds a pointer to m_SessionHost after SetUp. Declaring the host first makes it
    // outlive the session, since members are destroyed in reverse order.
    CPresetsSessionHost m_SessionHost;
    CPostProcessingSession m_Session;
    QTemporaryDir m_AppDir;
    FakePresetsHost m_Host;
};
