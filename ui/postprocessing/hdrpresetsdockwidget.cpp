/*
 * Keeps the preset library as a list of HDRPresetGroupBox tiles — factory presets first, then user
 * presets — and lays the visible ones out in a grid inside a scroll area, filtered by exclusive
 * category buttons. Choosing a tile emits updatePostProcessing with its chain. Thumbnails are made
 * on a 20 ms timer, one or two tiles per tick, the chosen tile first; m_iPreviewBusy and
 * m_bPassPending keep ticks and new passes from running inside one another while the engine lets
 * the event loop run. Copy, delete, move, import and export go through PresetFiles, under the
 * library lock where a new file number is taken. Project save and load write modified chains as
 * copies in the project's data folder and later load them back into the matching tiles.
 */
#include "ui/postprocessing/hdrpresetsdockwidget.h"

#include "document/series/exposureseries.h"
#include "document/postprocessing/postprocessing.h"
#include "engine/core/settings.h"
#include "platform/safesave.h"
#include "platform/userpaths.h"
#include "ui/postprocessing/hdrpresetgroupbox.h"
#include "ui/postprocessing/presetfiles.h"
#include "ui/seams/presetsseams.h"
#include "ui/toolkit/AK_Global.h"
#include "ui/toolkit/hdrdialogs.h"
#include "ui/toolkit/hdrexposurelabel.h"
#include "ui/toolkit/modalhook.h"
#include "ui/toolkit/styleengine.h"

#include <QBoxLayout>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QGridLayout>
#include <QHash>
#include <QLockFile>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QSettings>

#include <cstdio>
#include <cstdlib>

// Set at the end of the constructor; the destructor clears it only while it still points at this
// dock.
HDRPresetsDockWidget* g_pHDRPresetsDockWidget = nullptr;

// Called when no factory preset is found; a static that can be replaced, and it defaults to
// std::exit.
std::function<void(int)> HDRPresetsDockWidget::s_fnExit = [](int code) { std::exit(code); };

namespace {

// The same rule as HDRPresetGroupBox::FileName: the whole string when it holds no "/".
QString FileNameOf(const QString& path) { return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1); }

// Seconds since the epoch (UTC), cut to 32 bits; used as the time stamp of a new copy.
unsigned int Now() { return static_cast<unsigned int>(QDateTime::currentDateTimeUtc().toSecsSinceEpoch()); }

// ---- what a thumbnail is made from ----
// A thumbnail is its chain run on the document's preview-size picture at the
// label's size, under the engine's settings and the film settings. Two keys
// of the same inputs are equal; different inputs give equal keys by chance
// only (64 bits).

class CKeyBytes {
public:
    // Appends the object's bytes as they lie in memory, so it suits plain values and arrays of
    // them (a float array adds every element).
    template <typename T> void Add(const T& value) { m_Bytes.append(reinterpret_cast<const char*>(&value), sizeof(T)); }
    void Add(const QString& text)
    {
        // The length goes in first, so "ab"+"c" and "a"+"bc" give different bytes.
        Add(int(text.size()));
        m_Bytes.append(reinterpret_cast<const char*>(text.constData()), text.size() * qsizetype(sizeof(QChar)));
    }
    // The low bit is forced to 1, so a key is never 0; callers use 0 for "no picture" or "nothing
    // held".
    quint64 Key() const { return quint64(qHashBits(m_Bytes.constData(), size_t(m_Bytes.size()), 0x4c756d69)) | 1u; }

private:
    QByteArray m_Bytes;
};

// The picture, the engine's settings and the film settings; 0 without a picture.
quint64 PictureAndSettingsKey()
{
    const CExposureSeries* series = PresetsSeams::Series();
    // No key without a preview picture of nonzero size.
    if (!series || !series->m_pusPreviewBuffer || series->m_uiPreviewWidth == 0 || series->m_uiPreviewHeight == 0)
        return 0;
    CKeyBytes key;
    key.Add(series->m_uiPreviewWidth);
    key.Add(series->m_uiPreviewHeight);
    key.Add(series->m_uiWidth);
    key.Add(series->m_uiHeight);
    // 6 bytes per pixel: for example, a 320x200 preview hashes 384000 bytes.
    const size_t bytes = size_t(series->m_uiPreviewWidth) * series->m_uiPreviewHeight * 6;
    // A hash of the pixel content, so another picture of the same size gives another key.
    key.Add(quint64(qHashBits(series->m_pusPreviewBuffer, bytes, 0)));
    // Every setting but those that tell what the program is doing now and
    // how it saves projects.
    static const QSet<QByteArray> kNowOnly = {"IsCalculatingMode",     "IsCalculatingCancelRequest",
                                              "KeyPressedMode",        "PPFinishedMode",
                                              "AnimCount",             "AskForSaveProjectMode",
                                              "BufferCompressionMode", "SaveTimeLineMode",
                                              "CompressionLevel"};
// Expands once for every entry of the settings list, adding that setting's global value; #Name
// turns the entry's name into the string looked up in kNowOnly.
#define X(Name, global, type, initial, start, rule) \
    if (!kNowOnly.contains(QByteArrayLiteral(#Name)))   \
        key.Add(global);
#include "engine/core/settings_list.h"
#undef X
    key.Add(MP_calcmode);
    key.Add(MP_backgroundcolor);
    for (unsigned char c : IExposure::sm_pbBackgroundColor)
        key.Add(c);
    // Without film settings, the film values add nothing.
    if (const IFilmSettings* film = CPostProcessing::FilmSettings()) {
        const int row = film->FilmTypeIndex();
        key.Add(row);
        key.Add(film->FilmTypeIntensity());
        key.Add(film->FilmTypeGraining());
        // Zeroed, and added only when FilmTypeRow fills it.
        float values[PP_FILMTYPE_VALUES] = {};
        if (film->FilmTypeRow(row, values))
            key.Add(values);
    }
    return key.Key();
}

// The tile's thumbnail from the picture and settings of `picture`.
quint64 ThumbnailKey(const HDRPresetGroupBox* tile, quint64 picture)
{
    // Starts from the picture key, so a new picture, new engine settings or new film settings
    // change every tile's key.
    CKeyBytes key;
    key.Add(picture);
    key.Add(tile->LabelSize().width());
    key.Add(tile->LabelSize().height());
    const CPostProcessing& chain = *tile->m_pPostProcessing;
    // Each list's count goes in before its items, so two chains that split the same operators
    // differently still differ.
    key.Add(int(chain.m_vecOperators.size()));
    for (const SOperator& op : chain.m_vecOperators) {
        key.Add(op.kernel);
        key.Add(op.eType);
        key.Add(op.bActive);
        key.Add(op.iprecalcSmooth);
        key.Add(op.bReadBWPoint);
        key.Add(op.bCalcBW);
        key.Add(op.bCalcGradation);
        key.Add(op.pano);
        key.Add(int(op.parameters.size()));
        for (const SParameter& p : op.parameters) {
            key.Add(p.eType);
            key.Add(p.pfValues);
        }
    }
    // The chain's grey-scale and structure values are not read by a run, and
    // its film values are the dock's, taken at the start of each run (part
    // of the picture's key).
    return key.Key();
}

QWidget* Separator(QWidget* parent)
{
    // A 2-pixel-high black rule between the rows of the title widget.
    auto* line = new QWidget(parent);
    line->setFixedHeight(2);
    line->setStyleSheet(QStringLiteral("border: 2px solid black;"));
    return line;
}

} // namespace

// ---- construction ---------------------------------------------------------------

HDRPresetsDockWidget::HDRPresetsDockWidget(const QString& title, QWidget* parent, Qt::WindowFlags flags)
    : HDRDockWidget(title, parent, flags)
{
    QVBoxLayout* content = GetContentLayout();
    // The content takes its fixed size; the outer area's bars are off, since the tiles scroll
    // inside m_pScrollArea.
    content->setSizeConstraint(QLayout::SetFixedSize);
    content->setContentsMargins(5, 11, 5, 11);
    GetScrollArea()->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    GetScrollArea()->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Runs before any tile exists, so only the outer area's style is set here.
    RefreshStyle();
    setMinimumHeight(300);

    // Built first, so m_FilterButtons is filled before the tiles, EnableFilterButtons and
    // FilterTiles use it.
    CreateTitleWidget();
    content->addWidget(m_pTitleWidget);

    m_pScrollArea = new QScrollArea(this);
    m_pScrollArea->setObjectName(QStringLiteral("presets_tile_area"));
    // Tab goes to the tiles themselves, and the area scrolls to the tile that
    // has the focus; the area is no stop of its own.
    m_pScrollArea->setFocusPolicy(Qt::NoFocus);
    m_pScrollArea->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_pScrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_pScrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_pScrollArea->horizontalScrollBar()->setContextMenuPolicy(Qt::NoContextMenu);
    m_pScrollArea->verticalScrollBar()->setContextMenuPolicy(Qt::NoContextMenu);
    // Without a parent until setWidget hands it to the scroll area.
    auto* grid = new QWidget();
    m_pGridLayout = new QGridLayout(grid);
    m_pGridLayout->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_pGridLayout->setSizeConstraint(QLayout::SetFixedSize);
    m_pGridLayout->setContentsMargins(2, 2, 2, 2);
    m_pGridLayout->setSpacing(5);
    m_pScrollArea->setWidget(grid);
    content->addWidget(m_pScrollArea);

    // Factory presets; without one the installation is broken.
    const QString factory = PresetFiles::FactoryFolder();
    const QStringList factoryNames = PresetFiles::List(factory, {PresetFiles::FactoryFilter()});
    if (factoryNames.isEmpty()) {
        HDRMessageBox box(nullptr, QMessageBox::Critical, tr("Critical error"),
                          tr("No post-processing presets found! Please reinstall..."), QString(), tr("OK"));
        box.exec();
        // If the hook returns, construction goes on with the user presets alone.
        s_fnExit(-1);
    }
    // The list order is the grid order and the order in which MovePreset finds neighbours.
    for (const QString& name : factoryNames)
        CreateHDRPresetGroupBox(factory + name);
    const QString user = PresetFiles::UserFolder();
    for (const QString& name : PresetFiles::List(user, {PresetFiles::UserFilter()}))
        CreateHDRPresetGroupBox(user + name);

    // Connected only; CreateAllPreviews starts the timer.
    connect(&m_PreviewTimer, &QTimer::timeout, this, &HDRPresetsDockWidget::createOnePreview);

    g_pHDRPresetsDockWidget = this;
    resetLabelHighlights();
    EnableFilterButtons();
    // Only "Alle" is checked at this point, so every tile is shown. A null sender keeps the
    // selection as it is.
    FilterTiles(nullptr);
}

HDRPresetsDockWidget::~HDRPresetsDockWidget()
{
    // No tick reaches the dock once destruction has begun.
    m_PreviewTimer.stop();
    if (g_pHDRPresetsDockWidget == this)
        g_pHDRPresetsDockWidget = nullptr;
}

void HDRPresetsDockWidget::ConnectUpdatePostProcessing(QObject* receiver,
                                                       std::function<void(CPostProcessing*, IPresetTile*)> slot)
{
    // Adapts the signal to a std::function taking IPresetTile*, to which the tile pointer
    // converts. The receiver is the connection's context, so the connection ends with it.
    connect(this, qOverload<CPostProcessing*, HDRPresetGroupBox*>(&HDRPresetsDockWidget::updatePostProcessing),
            receiver, [slot = std::move(slot)](CPostProcessing* chain, HDRPresetGroupBox* tile) { slot(chain, tile); });
}

void HDRPresetsDockWidget::ConnectComputePostProcessing(
    QObject* receiver, std::function<void(CPostProcessing*, IPresetTile*, bool)> slot)
{
    // The three-argument signal: true for a thumbnail run of the pass, false to apply the chain.
    connect(this, qOverload<CPostProcessing*, HDRPresetGroupBox*, bool>(&HDRPresetsDockWidget::updatePostProcessing),
            receiver, [slot = std::move(slot)](CPostProcessing* chain, HDRPresetGroupBox* tile, bool thumbnail) {
                slot(chain, tile, thumbnail);
            });
}

_QPushButton* HDRPresetsDockWidget::CreateCategoryButton(QWidget* parent, const QString& text, const QString& key)
{
    auto* button = new _QPushButton(text, parent);
    button->m_strCategory = key;
    button->m_strText = text;
    button->setFixedWidth(140);
    button->setCheckable(true);
    // Only the first button made ("Alle") starts checked. The index in m_FilterButtons follows
    // creation order: 0 is "Alle", 1 is "Benutzer", and other methods rely on both.
    button->setChecked(m_FilterButtons.isEmpty());
    connect(button, &QPushButton::clicked, this, &HDRPresetsDockWidget::filterButtonClicked);
    m_FilterButtons.append(button);
    return button;
}

void HDRPresetsDockWidget::CreateTitleWidget()
{
    m_pTitleWidget = new QWidget(this);
    auto* layout = new QVBoxLayout(m_pTitleWidget);
    layout->setContentsMargins(2, 0, 2, 2);
    layout->setSpacing(2);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    // QT_TR_NOOP only marks the texts; tr() at the point of use translates them. The keys are
    // compared with each chain's m_strCategory.
    const struct {
        const char* text;
        const char* key;
    } buttons[8] = {{QT_TR_NOOP("Alle"), ""},
                    {QT_TR_NOOP("Benutzer"), "user"},
                    {QT_TR_NOOP("Natürlich"), "natural"},
                    {QT_TR_NOOP("Surreal"), "surreal"},
                    {QT_TR_NOOP("Landschaft"), "landscape"},
                    {QT_TR_NOOP("Architektur"), "architecture"},
                    {QT_TR_NOOP("Portrait"), "portrait"},
                    {QT_TR_NOOP("Künstlerisch"), "artistic"}};
    // Four rows of two buttons: row r holds entries 2r and 2r+1.
    for (int row = 0; row < 4; ++row) {
        auto* line = new QHBoxLayout();
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(16);
        for (int i = 2 * row; i < 2 * row + 2; ++i)
            line->addWidget(CreateCategoryButton(m_pTitleWidget, tr(buttons[i].text), QLatin1String(buttons[i].key)));
        layout->addLayout(line);
    }
    const int buttonWidth = 140; // the width of a filter button
    layout->addWidget(Separator(m_pTitleWidget));
    auto* combineRow = new QHBoxLayout();
    combineRow->setContentsMargins(0, 0, 0, 0);
    combineRow->setSpacing(16);
    m_pCombineButton = new QPushButton(tr("Kombinieren"), m_pTitleWidget);
    m_pCombineButton->setToolTip(_gui::HtmlToolTip(tr("tooltip Votreinstellungen kombinieren")));
    // As wide as two filter buttons plus 4 pixels.
    m_pCombineButton->setFixedWidth(2 * buttonWidth + 4);
    m_pCombineButton->setFixedHeight(18);
    connect(m_pCombineButton, &QPushButton::clicked, this, &HDRPresetsDockWidget::combineButtonClicked);
    combineRow->addWidget(m_pCombineButton, 0, Qt::AlignLeft);
    layout->addLayout(combineRow);
    layout->addWidget(Separator(m_pTitleWidget));
    auto* fileRow = new QHBoxLayout();
    fileRow->setContentsMargins(0, 0, 0, 0);
    fileRow->setSpacing(16);
    fileRow->setAlignment(Qt::AlignLeft);
    m_pImportButton = new QPushButton(tr("Preset Import"), m_pTitleWidget);
    m_pImportButton->setToolTip(_gui::HtmlToolTip(tr("Tooltip Preset Import")));
    m_pExportButton = new QPushButton(tr("Preset Export"), m_pTitleWidget);
    m_pExportButton->setToolTip(_gui::HtmlToolTip(tr("Tooltip Preset Export")));
    for (QPushButton* b : {m_pImportButton, m_pExportButton}) {
        b->setFixedSize(buttonWidth, 18);
        fileRow->addWidget(b);
    }
    connect(m_pImportButton, &QPushButton::clicked, this, &HDRPresetsDockWidget::importButtonClicked);
    connect(m_pExportButton, &QPushButton::clicked, this, &HDRPresetsDockWidget::exportButtonClicked);
    layout->addLayout(fileRow);
}

HDRPresetGroupBox* HDRPresetsDockWidget::CreateHDRPresetGroupBox(const QString& path)
{
    // Parented to the scroll area until ReLayout places it in the grid.
    auto* tile = new HDRPresetGroupBox(m_pScrollArea);
    tile->setToolTip(_gui::HtmlToolTip(tr("tooltip Preset Groupbox")));
    tile->SetSettingsPath(path);
    const auto tileLabelClicked = qOverload<HDRPresetGroupBox*>(&HDRPresetGroupBox::labelClicked);
    // Connected in this order, so the dock applies the chain first and then takes every highlight
    // away; the tile sets its own highlight after emitting.
    connect(tile, tileLabelClicked, this, &HDRPresetsDockWidget::labelClicked);
    connect(tile, tileLabelClicked, this, &HDRPresetsDockWidget::resetLabelHighlights);
    connect(tile, &HDRPresetGroupBox::copyPresetClicked, this, &HDRPresetsDockWidget::copyPresetClicked);
    connect(tile, &HDRPresetGroupBox::deletePresetClicked, this, &HDRPresetsDockWidget::deletePresetClicked);
    connect(tile, &HDRPresetGroupBox::movePresetUpClicked, this, &HDRPresetsDockWidget::movePresetUpClicked);
    connect(tile, &HDRPresetGroupBox::movePresetDownClicked, this, &HDRPresetsDockWidget::movePresetDownClicked);
    // Every tile after the first takes the first tile's size, so all grid cells are the same.
    if (!m_PresetGroupBoxes.isEmpty())
        tile->setFixedSize(m_PresetGroupBoxes.first()->size());
    m_PresetGroupBoxes.append(tile);
    return tile;
}

// ---- choosing --------------------------------------------------------------------

void HDRPresetsDockWidget::labelClicked(HDRPresetGroupBox* tile)
{
    // The two-argument signal: the chain is applied to the document, and no thumbnail is made.
    if (tile)
        emit updatePostProcessing(tile->m_pPostProcessing, tile);
}

HDRPresetGroupBox* HDRPresetsDockWidget::GetSelectedPresetGroupBox()
{
    for (HDRPresetGroupBox* tile : m_PresetGroupBoxes) {
        if (tile->IsSelected())
            return tile;
    }
    return nullptr;
}

HDRPresetGroupBox* HDRPresetsDockWidget::LastSelectedPresetGroupBox() const
{
    // From the end: with several tiles highlighted, the last one wins.
    for (int i = m_PresetGroupBoxes.size() - 1; i >= 0; --i) {
        if (m_PresetGroupBoxes[i]->IsSelected())
            return m_PresetGroupBoxes[i];
    }
    return nullptr;
}

void HDRPresetsDockWidget::SelectFirstVisiblePreset()
{
    // Switched off by createNewPresetFromFilePath while it changes the filter, since the new tile
    // is selected by reloadClicked afterwards.
    if (!m_bSelectOnFilter)
        return;
    resetCalculatedStates();
    resetLabelHighlights();
    // With no visible tile, nothing gets chosen: only the marks and highlights are cleared.
    for (HDRPresetGroupBox* tile : m_PresetGroupBoxes) {
        if (tile->m_bFilterVisible) {
            tile->SetLabelHighlight(true);
            labelClicked(tile);
            break;
        }
    }
    ScrollToStart();
}

void HDRPresetsDockWidget::ScrollToActivePreset()
{
    // value(0) gives null for an empty list. The first tile is the fallback when no visible tile
    // is selected.
    HDRPresetGroupBox* target = m_PresetGroupBoxes.value(0);
    for (HDRPresetGroupBox* tile : m_PresetGroupBoxes) {
        if (tile->m_bFilterVisible && tile->IsSelected()) {
            target = tile;
            break;
        }
    }
    if (target)
        m_pScrollArea->ensureWidgetVisible(target, 50, 50);
}

void HDRPresetsDockWidget::ScrollToStart()
{
    m_pScrollArea->horizontalScrollBar()->setValue(0);
    m_pScrollArea->verticalScrollBar()->setValue(0);
}

void HDRPresetsDockWidget::ScrollToEnd()
{
    m_pScrollArea->horizontalScrollBar()->setValue(m_pScrollArea->horizontalScrollBar()->maximum());
    m_pScrollArea->verticalScrollBar()->setValue(m_pScrollArea->verticalScrollBar()->maximum());
}

void HDRPresetsDockWidget::ResetAllPresets()
{
    // Every chain is read back from its file; only the reset button is switched off.
    for (HDRPresetGroupBox* tile : m_PresetGroupBoxes) {
        tile->m_pPostProcessing->FromSettings();
        tile->SetReloadButtonEnabledState(false);
    }
}

QVector<unsigned> HDRPresetsDockWidget::TileOperators() const
{
    // Distinct operator ids, in the order they are first met.
    QVector<unsigned> ids;
    for (const HDRPresetGroupBox* tile : m_PresetGroupBoxes)
        if (tile && tile->m_pPostProcessing)
            for (const SOperator& op : tile->m_pPostProcessing->m_vecOperators)
                if (!ids.contains(op.id))
                    ids.append(op.id);
    return ids;
}

void HDRPresetsDockWidget::RefreshStyle()
{
    // The style engine replaces the #STYLE_ codes in the sheet with the current colours.
    GetScrollArea()->setStyleSheet(CStyleEngine::instance().ReplaceStyleSheetCodes(
        QStringLiteral("QScrollArea { background-color: transparent; border: 0px solid #STYLE_MAINCOLOR-2; } "
                       "QScrollArea:focus { border: 1px solid #STYLE_MAINCOLOR+5; }")));
    // Each label is redrawn with its own selection state.
    for (HDRPresetGroupBox* tile : m_PresetGroupBoxes)
        tile->m_pLabel->UpdateStyle(tile->IsSelected());
}

void HDRPresetsDockWidget::GetInfoText(QString& text)
{
    text = tr("HDRPresetsDockWidget lumivex") + tr("HDRPresetsDockWidget PresetCombiner") +
           tr("HDRPresetsDockWidget PresetImportExport") + QStringLiteral("</br>");
}

// ---- new user presets ---------------------------------------------------------------

QString HDRPresetsDockWidget::createNewPresetFilePath() { return PresetFiles::NextUserPresetPath(); }

HDRPresetGroupBox* HDRPresetsDockWidget::createNewPresetFromFilePath(QString path)
{
    // The new tile goes at the end of the list, which is why the view scrolls to the end.
    HDRPresetGroupBox* tile = CreateHDRPresetGroupBox(path);
    EnableFilterButtons();
    // With "Alle" or "Benutzer" checked the new tile is already visible, so laying out again is
    // enough. Otherwise the user filter is clicked while selection on filtering is off.
    if (m_FilterButtons[0]->isChecked() || m_FilterButtons[1]->isChecked()) {
        ReLayout();
    } else {
        m_bSelectOnFilter = false;
        m_FilterButtons[1]->click();
        m_bSelectOnFilter = true;
    }
    // Loads the file, applies the chain and highlights the tile, without asking.
    tile->reloadClicked(true, false);
    ScrollToEnd();
    return tile;
}

void HDRPresetsDockWidget::copyPresetClicked(HDRPresetGroupBox* tile, QString name)
{
    if (!tile)
        return;
    CPostProcessing* chain = tile->m_pPostProcessing;
    // Another instance of the program copying at the same time waits: it
    // would take the same number and the same temporary file.
    std::unique_ptr<QLockFile> library = PresetFiles::LockLibrary();
    // An empty path means that no file name could be had; the failure message then names the user
    // folder.
    const QString newPath = createNewPresetFilePath();
    const QString temp = PresetFiles::UserFolder() + QStringLiteral("temp.ini");
    const QString remembered = chain->m_strSettingsPath;
    const uint32_t rememberedStamp = chain->m_uiTimeStamp; // the source's own, which its file holds
    // ToSettings writes to the chain's own path, so the path is turned to the temporary file for
    // the write. The path and the source's stamp are put back right after, so the source tile
    // still names its own file.
    chain->SetSettingsPath(temp);
    chain->m_uiTimeStamp = Now();
    // Leftovers of an earlier attempt go before the write.
    QFile::remove(temp);
    // Short-circuits: without a new path nothing is written.
    bool written = !newPath.isEmpty() && chain->ToSettings();
    chain->SetSettingsPath(remembered);
    chain->m_uiTimeStamp = rememberedStamp;
    // The copy gets its name and category before it takes its place in the
    // library, so that a copy stopped half-way never shows there as a second
    // preset of the source's name.
    written = written && lumivex::platform::WriteSettings(temp, [&](QSettings& settings) {
                  settings.setValue(QStringLiteral("DisplayName"), name);
                  settings.setValue(QStringLiteral("Category"), QStringLiteral("user"));
                  return true;
              });
    // QFile::rename does not overwrite an existing file, so a taken number fails here instead of
    // replacing a preset.
    if (!written || !QFile::rename(temp, newPath)) {
        QFile::remove(temp);
        // Released before the modal message, so another instance does not wait on the dialog.
        library.reset();
        ReportPresetWriteFailure(this, newPath.isEmpty() ? PresetFiles::UserFolder() : newPath);
        return;
    }
    // Released before the new file is read into a tile.
    library.reset();
    createNewPresetFromFilePath(newPath);
}

void HDRPresetsDockWidget::deletePresetClicked(HDRPresetGroupBox* tile)
{
    const int index = m_PresetGroupBoxes.indexOf(tile);
    // A tile the list no longer holds (an unknown tile or a repeated signal) is ignored.
    if (index < 0)
        return;
    const bool wasSelected = tile->IsSelected();
    // Only this preset's file: another instance of the program may have put
    // another preset under its name meanwhile.
    PresetFiles::RemoveOwnPreset(tile->m_pPostProcessing->m_strSettingsPath, tile->m_pPostProcessing->m_uiTimeStamp);
    // The tile leaves the list and the layout now; it is destroyed after the
    // signal that asked for it has returned.
    m_PresetGroupBoxes.remove(index);
    m_pGridLayout->removeWidget(tile);
    tile->hide();
    tile->deleteLater();
    EnableFilterButtons();
    // When the last user preset went while "Benutzer" was checked, clicking "Alle" filters again
    // and selects. Otherwise the grid is laid out again, and a new preset is chosen only if the
    // deleted one was selected.
    if (!m_FilterButtons[1]->isEnabled() && m_FilterButtons[1]->isChecked()) {
        m_FilterButtons[0]->click();
    } else {
        ReLayout();
        if (wasSelected)
            SelectFirstVisiblePreset();
    }
}

void HDRPresetsDockWidget::MovePreset(HDRPresetGroupBox* tile, int direction)
{
    const int index = m_PresetGroupBoxes.indexOf(tile);
    if (index < 0)
        return;
    const QString category = tile->m_pPostProcessing->m_strCategory;
    bool allowed = false;
    // Looks at every tile in the given direction up to the end of the list. For example, at index
    // 0 with direction -1 the loop does not run and nothing moves.
    for (int i = index + direction; i >= 0 && i < m_PresetGroupBoxes.size(); i += direction) {
        if (m_PresetGroupBoxes[i]->m_pPostProcessing->m_strCategory == category)
            allowed = true;
    }
    if (!allowed)
        return;
    // In range, since a tile of the category was found in that direction. The swap is with the
    // direct neighbour at index + direction.
    const int other = index + direction;
    HDRPresetGroupBox* neighbour = m_PresetGroupBoxes[other];
    CPostProcessing* a = tile->m_pPostProcessing;
    CPostProcessing* b = neighbour->m_pPostProcessing;
    const QString pathA = a->m_strSettingsPath;
    const QString pathB = b->m_strSettingsPath;
    // The library lists the presets by file name: the two files change places
    // in one step, so that a move killed or failed half-way never leaves one
    // preset in both files and the other lost. A changed preset's change is
    // then written at its new place, as a save there.
    const PresetFiles::ESwap swapped = PresetFiles::SwapFiles(pathA, pathB);
    if (swapped == PresetFiles::ESwap::Failed) {
        ReportPresetWriteFailure(this, pathA);
        return;
    }
    // Each chain takes the other's path, so the content follows its tile while the file names keep
    // their order.
    m_PresetGroupBoxes.swapItemsAt(index, other);
    a->SetSettingsPath(pathB);
    b->SetSettingsPath(pathA);
    // Unsupported: the files stayed in place, so both chains are written at their new paths.
    // Otherwise only a modified chain is written, because its file holds the saved state, not the
    // edits.
    const bool writeAll = swapped == PresetFiles::ESwap::Unsupported; // each file is rewritten instead
    if ((writeAll || tile->m_pResetButton->isEnabled()) && !PresetFiles::SaveOwnPreset(*a))
        ReportPresetWriteFailure(this, a->m_strSettingsPath);
    if ((writeAll || neighbour->m_pResetButton->isEnabled()) && !PresetFiles::SaveOwnPreset(*b))
        ReportPresetWriteFailure(this, b->m_strSettingsPath);
    ReLayout();
}

void HDRPresetsDockWidget::movePresetUpClicked(HDRPresetGroupBox* tile) { MovePreset(tile, -1); }

void HDRPresetsDockWidget::movePresetDownClicked(HDRPresetGroupBox* tile) { MovePreset(tile, 1); }

void HDRPresetsDockWidget::combineButtonClicked()
{
    PresetsSeams::CountUsage("m_iPresetCombinerOpened");
    // The receiver of combineClicked opens the combine window.
    emit combineClicked();
}

// ---- thumbnails ---------------------------------------------------------------------

void HDRPresetsDockWidget::resetLabelHighlights()
{
    for (HDRPresetGroupBox* tile : m_PresetGroupBoxes)
        tile->SetLabelHighlight(false);
}

void HDRPresetsDockWidget::resetCalculatedStates()
{
    for (HDRPresetGroupBox* tile : m_PresetGroupBoxes)
        tile->m_bCalculated = false;
}

void HDRPresetsDockWidget::CreateAllPreviews(bool)
{
    // m_iPreviewBusy > 0 means this is called inside a tick.
    if (m_iPreviewBusy > 0) {
        // Inside a tick, which goes on with the tiles of its pass: the new
        // pass starts when the tick has ended.
        m_PreviewTimer.stop();
        m_bPassPending = true;
        return;
    }
    StopAllPreviews();
    if (m_PresetGroupBoxes.isEmpty())
        return;
    bool highlighted = false;
    // Every tile marked calculated gets highlighted; if none is, the first visible tile does.
    for (int i = m_PresetGroupBoxes.size() - 1; i >= 0; --i) {
        if (m_PresetGroupBoxes[i]->m_bCalculated) {
            m_PresetGroupBoxes[i]->SetLabelHighlight(true);
            highlighted = true;
        }
    }
    if (!highlighted) {
        for (HDRPresetGroupBox* tile : m_PresetGroupBoxes) {
            if (tile->m_bFilterVisible) {
                tile->SetLabelHighlight(true);
                break;
            }
        }
    }
    // Every tile counts as missing until the pass or the held-key check below says otherwise.
    for (HDRPresetGroupBox* tile : m_PresetGroupBoxes)
        tile->m_bPreviewCreated = false;
    if (m_bHoldingPreviews) {
        // After a restore: a thumbnail held over it stays where it would be
        // made from the same picture, preset and settings again.
        m_bHoldingPreviews = false;
        const quint64 picture = PictureAndSettingsKey();
        for (HDRPresetGroupBox* tile : m_PresetGroupBoxes) {
            // Without a picture, or without a held key, the thumbnail is cleared.
            const bool same = picture && tile->m_uiHeldKey && ThumbnailKey(tile, picture) == tile->m_uiHeldKey;
            tile->m_uiHeldKey = 0;
            if (same)
                tile->m_bPreviewCreated = true;
            else
                tile->ClearLabel();
        }
    }
    HDRPresetGroupBox* chosen = LastSelectedPresetGroupBox();
    // Without a selected tile, the first one is chosen, even when the filter hides it.
    if (!chosen)
        chosen = m_PresetGroupBoxes.first();
    // The thumbnail run comes first, under m_bInPass, so its picture counts as a pass thumbnail.
    // The second emission applies the chain to the document.
    chosen->m_bInPass = true;
    emit updatePostProcessing(chosen->m_pPostProcessing, chosen, true);
    chosen->m_bInPass = false;
    // Without a picture the chosen tile stays missing for a later tick.
    if (PresetsSeams::Series())
        chosen->m_bPreviewCreated = true;
    emit updatePostProcessing(chosen->m_pPostProcessing, chosen, false);
    // 20 ms, that is 50 ticks a second.
    m_PreviewTimer.start(20);
    // The scroll positions read by LoadProject are applied once; -1 means there is nothing to
    // restore.
    if (m_iRestoreScrollVer >= 0) {
        m_pScrollArea->verticalScrollBar()->setValue(m_iRestoreScrollVer);
        m_iRestoreScrollVer = -1;
    }
    if (m_iRestoreScrollHor >= 0) {
        m_pScrollArea->horizontalScrollBar()->setValue(m_iRestoreScrollHor);
        m_iRestoreScrollHor = -1;
    }
}

void HDRPresetsDockWidget::StopAllPreviews()
{
    // Never waits: a tick that runs further up the call stack finishes by
    // itself, and a pass asked for meanwhile starts after it.
    m_PreviewTimer.stop();
}

void HDRPresetsDockWidget::ClearAllPreviews()
{
    m_PreviewTimer.stop();
    // While holding, the labels stay, so CreateAllPreviews can judge them by their keys.
    if (m_bHoldingPreviews)
        return;
    for (HDRPresetGroupBox* tile : m_PresetGroupBoxes)
        tile->ClearLabel();
}

void HDRPresetsDockWidget::HoldPreviews()
{
    // A key only for tiles whose picture came from a pass. Every other tile, and every tile when
    // there is no picture, gets 0 and is cleared by CreateAllPreviews.
    const quint64 picture = PictureAndSettingsKey();
    for (HDRPresetGroupBox* tile : m_PresetGroupBoxes)
        tile->m_uiHeldKey =
            picture && tile->m_bPreviewCreated && tile->m_bPassThumbnail ? ThumbnailKey(tile, picture) : 0;
    m_bHoldingPreviews = true;
}

void HDRPresetsDockWidget::ReleaseHeldPreviews()
{
    // Gives up a hold: every held thumbnail is cleared, whatever its key.
    if (!m_bHoldingPreviews)
        return;
    m_bHoldingPreviews = false;
    for (HDRPresetGroupBox* tile : m_PresetGroupBoxes) {
        tile->m_uiHeldKey = 0;
        tile->ClearLabel();
    }
}

QString HDRPresetsDockWidget::CheckedCategory() const
{
    // Index 0 ("Alle") is skipped. With only "Alle" checked, the result is empty and
    // createOnePreview takes any category.
    for (int i = 1; i < m_FilterButtons.size(); ++i) {
        if (m_FilterButtons[i]->isChecked())
            return m_FilterButtons[i]->m_strCategory;
    }
    return QString();
}

void HDRPresetsDockWidget::createOnePreview()
{
    // A tick that fires while another one computes (the engine's progress
    // lets the event loop run) leaves the pass to the running one.
    const bool nested = m_iPreviewBusy > 0;
    ++m_iPreviewBusy;
    // A nested tick only moves the counter.
    if (!nested && isVisible() && PresetsSeams::Series()) {
        QString key = CheckedCategory();
        bool missing = false;
        // Pass 0 takes the first missing tile of the checked category, and pass 1 (with the key
        // cleared) the first missing tile of any category; so a tick asks for at most two tiles.
        // For example, with "natural" checked and every natural thumbnail made, pass 0 finds none
        // and pass 1 takes the first missing tile of another category.
        for (int pass = 0; pass < 2; ++pass) {
            HDRPresetGroupBox* next = nullptr;
            for (HDRPresetGroupBox* tile : m_PresetGroupBoxes) {
                if (!tile->m_bPreviewCreated && (key.isEmpty() || tile->m_pPostProcessing->m_strCategory == key)) {
                    next = tile;
                    break;
                }
            }
            if (next) {
                missing = true;
                // During another engine operation the session computes the
                // tile once it has ended; without a picture the tile stays
                // missing for a later tick.
                next->m_bInPass = true;
                const bool asked = next->UpdatePostProcessingInternal();
                next->m_bInPass = false;
                // The loop ends; the tile stays missing, and since missing is set the timer keeps
                // running.
                if (!asked)
                    break;
                next->m_bPreviewCreated = true;
                // start() restarts the interval; with a new pass pending, the timer stays stopped.
                if (!m_bPassPending)
                    m_PreviewTimer.start(20);
            }
            key.clear();
        }
        // Every thumbnail made: the timer has nothing left to do (it would
        // wake the program 50 times a second for ever).
        if (!missing && !m_bPassPending)
            m_PreviewTimer.stop();
    }
    --m_iPreviewBusy;
    // A pass asked for during a tick starts only once the outermost tick has ended.
    if (m_iPreviewBusy == 0 && m_bPassPending) {
        m_bPassPending = false;
        CreateAllPreviews(true);
    }
}

void HDRPresetsDockWidget::SetAllFilmTypes(int filmType)
{
    // Each chain is changed in memory only; the modified buttons are left as they are.
    for (int i = m_PresetGroupBoxes.size() - 1; i >= 0; --i)
        m_PresetGroupBoxes[i]->m_pPostProcessing->SetFilmTyp(filmType);
}

void HDRPresetsDockWidget::SetAllGreyScale(float hue, float saturation)
{
    for (int i = m_PresetGroupBoxes.size() - 1; i >= 0; --i) {
        m_PresetGroupBoxes[i]->m_pPostProcessing->SetGreyScaleColor(hue);
        m_PresetGroupBoxes[i]->m_pPostProcessing->SetGreyScaleSaturation(saturation);
    }
}

void HDRPresetsDockWidget::SetAllStructureData(int type, float smoothing, float value1, float value2, float value3,
                                               float value4, bool showDetection, int colour1, int colour2,
                                               int colour3, int colour4)
{
    for (int i = m_PresetGroupBoxes.size() - 1; i >= 0; --i)
        m_PresetGroupBoxes[i]->m_pPostProcessing->SetStructureData(type, smoothing, value1, value2, value3, value4,
                                                                   showDetection, colour1, colour2, colour3,
                                                                   colour4);
}

// ---- filter and layout -----------------------------------------------------------------

void HDRPresetsDockWidget::EnableFilterButtons()
{
    QSet<QString> categories;
    for (HDRPresetGroupBox* tile : m_PresetGroupBoxes)
        categories.insert(tile->m_pPostProcessing->m_strCategory);
    // A category button is enabled only while some tile has its category; "Alle" always is.
    for (int i = 1; i < m_FilterButtons.size(); ++i)
        m_FilterButtons[i]->setEnabled(categories.contains(m_FilterButtons[i]->m_strCategory));
    m_FilterButtons[0]->setEnabled(true);
}

void HDRPresetsDockWidget::filterButtonClicked() { FilterTiles(sender()); }

void HDRPresetsDockWidget::FilterTiles(QObject* pressed)
{
    // The pressed button alone ends up checked. With nullptr the current checks stay, as set by
    // the constructor or LoadProject.
    if (pressed) {
        for (_QPushButton* button : m_FilterButtons)
            button->setChecked(button == pressed);
    }
    const bool all = m_FilterButtons[0]->isChecked();
    for (HDRPresetGroupBox* tile : m_PresetGroupBoxes) {
        bool visible = all;
        // With "Alle" unchecked, a tile shows when any checked button's category is its own; a
        // loaded project can leave more than one checked.
        for (int i = 1; !visible && i < m_FilterButtons.size(); ++i)
            visible = m_FilterButtons[i]->isChecked() &&
                      m_FilterButtons[i]->m_strCategory == tile->m_pPostProcessing->m_strCategory;
        tile->m_bFilterVisible = visible;
        // Only the tiles the filter takes away are hidden: ReLayout shows
        // the others (hiding and showing thousands of tiles took seconds).
        if (!visible)
            tile->setVisible(false);
    }
    ReLayout();
    // Called without a button, the selection is left as it is.
    if (!pressed)
        return;
    HDRPresetGroupBox* selected = GetSelectedPresetGroupBox();
    // If the filter hid the selection, a new preset is chosen; otherwise the view scrolls to the
    // selected one.
    if (!selected || !selected->m_bFilterVisible)
        SelectFirstVisiblePreset();
    else
        ScrollToActivePreset();
}

void HDRPresetsDockWidget::ReLayout()
{
    if (m_PresetGroupBoxes.isEmpty())
        return;
    int columns = 1;
    if (isFloating()) {
        // At least one column, however narrow the window.
        columns = qMax(1, width() / (m_PresetGroupBoxes.first()->width() + 8));
    }
    // The grid is laid anew only where it changes: a resize that keeps the
    // columns (every resize of the docked dock) leaves it as it is, a new
    // tile at the end is added to it. The grid holds the tiles alone; it is
    // emptied from its end, since a removal by widget looks the tile up from
    // the start (and through the whole grid for a tile the filter hides):
    // both were quadratic in the tiles.
    int kept = 0; // the leading grid places that already hold the right tile
    for (HDRPresetGroupBox* tile : m_PresetGroupBoxes) {
        if (!tile->m_bFilterVisible)
            continue;
        if (kept >= m_pGridLayout->count())
            break;
        int row = -1, column = -1, rows = 0, spans = 0;
        m_pGridLayout->getItemPosition(kept, &row, &column, &rows, &spans);
        // A grid item with another tile or at another row and column ends the kept prefix.
        if (m_pGridLayout->itemAt(kept)->widget() != tile || row != kept / columns || column != kept % columns)
            break;
        ++kept;
    }
    if (kept < m_pGridLayout->count()) {
        // takeAt hands the layout item over, so it is deleted here; the tile widget itself stays.
        kept = 0;
        while (m_pGridLayout->count() > 0)
            delete m_pGridLayout->takeAt(m_pGridLayout->count() - 1);
    }
    int n = 0;
    for (HDRPresetGroupBox* tile : m_PresetGroupBoxes) {
        if (!tile->m_bFilterVisible)
            continue;
        // Every visible tile is shown here; hiding happens only in FilterTiles.
        tile->show();
        if (n >= kept)
            m_pGridLayout->addWidget(tile, n / columns, n % columns);
        ++n;
    }
    if (m_pGridLayout->verticalSpacing() != 20)
        m_pGridLayout->setVerticalSpacing(20);
    // The scroll area's size follows the dock: 12 pixels narrower, and the title widget plus 55
    // pixels lower, with 25 of those given back when floating.
    if (width() - 12 > 0)
        m_pScrollArea->setFixedWidth(width() - 12);
    const int height = this->height() - m_pTitleWidget->height() - 55 + (isFloating() ? 25 : 0);
    if (height > 0)
        m_pScrollArea->setFixedHeight(height);
    UpdateAllMoveButtons();
}

void HDRPresetsDockWidget::UpdateAllMoveButtons()
{
    // A tile moves up when a tile of its category stands before it, down
    // when one stands after it: the first and the last place of each
    // category tell, found in one pass (every tile was compared with every
    // other on each layout, seconds for a library of thousands).
    QHash<QString, QPair<int, int>> span; // category -> first and last place
    for (int i = 0; i < m_PresetGroupBoxes.size(); ++i) {
        const QString& category = m_PresetGroupBoxes[i]->m_pPostProcessing->m_strCategory;
        const auto it = span.find(category);
        if (it == span.end())
            span.insert(category, {i, i});
        else
            it->second = i;
    }
    for (int i = 0; i < m_PresetGroupBoxes.size(); ++i) {
        const QPair<int, int> s = span.value(m_PresetGroupBoxes[i]->m_pPostProcessing->m_strCategory);
        // For example, categories [n, u, n] give tile 0 first 0 and last 2, so it cannot move up
        // but can move down.
        m_PresetGroupBoxes[i]->UpdateMoveButtons(s.first < i, s.second > i);
    }
}

void HDRPresetsDockWidget::resizeEvent(QResizeEvent* event)
{
    HDRDockWidget::resizeEvent(event);
    ReLayout();
}

void HDRPresetsDockWidget::showEvent(QShowEvent* event)
{
    if (isVisible()) {
        if (isFloating()) {
            // Floating, the dock can grow beyond 312 pixels up to Qt's widget size limit; docked,
            // it stays fixed at 312.
            setMinimumWidth(312);
            setMaximumWidth(16777215);
        } else {
            setFixedWidth(312);
        }
        GetContentWidget()->adjustSize();
    }
    HDRDockWidget::showEvent(event);
}

// ---- import and export ---------------------------------------------------------------

QString HDRPresetsDockWidget::DialogFolder() const
{
    IPresetsHost* host = PresetsSeams::Host();
    if (!host)
        return QString();
    const QString results = host->ResultsFolder();
    // The results folder first, then the last dialog folder; empty without a host.
    return results.isEmpty() ? host->LastDialogPath() : results;
}

int HDRPresetsDockWidget::CheckSettingsImportable(const QString& path) const
{
    return PresetFiles::CheckImportable(path);
}

void HDRPresetsDockWidget::exportButtonClicked()
{
    // The last highlighted tile is exported; without one nothing happens.
    HDRPresetGroupBox* tile = LastSelectedPresetGroupBox();
    if (!tile)
        return;
    QString name = tile->m_pPostProcessing->GetDisplayNameWithCategory();
    if (name.isEmpty())
        name = tr("MyPreset");
    const QString caption = tr("Preset exportieren");
    const QString start = DialogFolder() + QStringLiteral("/") + name;
    // A function set in m_fnGetSaveFileName takes the place of the file dialog; otherwise the
    // lambda runs at once.
    const QString path = m_fnGetSaveFileName ? m_fnGetSaveFileName(caption, start) : [&] {
        QFileDialog dialog(this, caption, start, QStringLiteral("ini (*.ini)"));
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.selectNameFilter(QStringLiteral("ini (*.ini)"));
        // A name typed without the tail is one the import dialog would not show.
        dialog.setDefaultSuffix(QStringLiteral("ini"));
        if (_gui::ExecModal(&dialog, [&] { return dialog.exec(); }) != QDialog::Accepted ||
            dialog.selectedFiles().isEmpty())
            return QString();
        return dialog.selectedFiles().first();
    }();
    if (path.isEmpty())
        return;
    PresetsSeams::CountUsage("m_iPresetsExported");
    if (!tile->m_pPostProcessing->ToSettings(path))
        ReportPresetWriteFailure(this, path);
}

void HDRPresetsDockWidget::importButtonClicked()
{
    const QString caption = tr("Presets importieren");
    const QString folder = DialogFolder();
    const QStringList paths = m_fnGetOpenFileNames ? m_fnGetOpenFileNames(caption, folder) : [&] {
        QFileDialog dialog(this, caption, folder, QStringLiteral("ini (*.ini)"));
        dialog.setFileMode(QFileDialog::ExistingFiles);
        dialog.selectNameFilter(QStringLiteral("ini (*.ini)"));
        if (_gui::ExecModal(&dialog, [&] { return dialog.exec(); }) != QDialog::Accepted)
            return QStringList();
        return dialog.selectedFiles();
    }();
    if (paths.isEmpty())
        return;
    QString lines[4] = {tr("Importierte Presets:") + QLatin1Char(' '), tr("Bereits vorhandene Presets:") + QLatin1Char(' '),
                        tr("Inkompatible Presets:") + QLatin1Char(' '), tr("Fehlerhafte Presets:") + QLatin1Char(' ')};
    int counts[4] = {0, 0, 0, 0};
    for (QString path : paths) {
        path.replace(QLatin1Char('\\'), QLatin1Char('/'));
        const QString name = FileNameOf(path);
        // Code 0 is copied into the library, 4 goes to the incompatible line, 5 to already
        // present, and any other code, like a failed copy, to faulty.
        const int code = CheckSettingsImportable(path);
        int line = 3;
        if (code == 0) {
            PresetsSeams::CountUsage("m_iPresetsImported");
            // One lock per file, released before the new file is read into a tile.
            std::unique_ptr<QLockFile> library = PresetFiles::LockLibrary();
            const QString newPath = createNewPresetFilePath();
            // A file that cannot be copied into the library counts as faulty.
            const bool copied = !newPath.isEmpty() && PresetFiles::CopyIntoLibrary(path, newPath);
            library.reset();
            if (copied) {
                createNewPresetFromFilePath(newPath);
                line = 0;
            }
        } else if (code == 4) {
            line = 2;
        } else if (code == 5) {
            line = 1;
        }
        // Each file name is added to the text of its outcome.
        lines[line] += name + QStringLiteral("  ");
        ++counts[line];
    }
    QStringList parts;
    // Only the outcomes that occurred are shown, separated by blank lines.
    for (int i = 0; i < 4; ++i) {
        if (counts[i] > 0)
            parts << lines[i];
    }
    HDRMessageBox box(this, QMessageBox::Information, tr("Preset Import Messagetitle"),
                      parts.join(QStringLiteral("\r\n\r\n")), QString(), tr("Ok"));
    box.exec();
}

// ---- project ----------------------------------------------------------------------------

bool HDRPresetsDockWidget::SaveProject(QSettings& settings, const QString& dataFolder) const
{
    const HDRPresetGroupBox* selected = LastSelectedPresetGroupBox();
    // -1 when nothing is selected.
    settings.setValue(QStringLiteral("PresetsDock/Selected"),
                      selected ? int(m_PresetGroupBoxes.indexOf(const_cast<HDRPresetGroupBox*>(selected))) : -1);
    // The index alone names another preset once the library has changed (a
    // preset deleted or added before it): the file and time stamp name it.
    settings.setValue(QStringLiteral("PresetsDock/SelectedFile"), selected ? selected->FileName() : QString());
    settings.setValue(QStringLiteral("PresetsDock/SelectedTimeStamp"),
                      selected ? selected->m_pPostProcessing->m_uiTimeStamp : 0u);
    settings.setValue(QStringLiteral("PresetsDock/ScrollVerPos"), m_pScrollArea->verticalScrollBar()->value());
    settings.setValue(QStringLiteral("PresetsDock/ScrollHorPos"), m_pScrollArea->horizontalScrollBar()->value());
    // The filter states are stored by button index.
    for (int i = 0; i < m_FilterButtons.size(); ++i)
        settings.setValue(QStringLiteral("Filter/Button%1").arg(i), m_FilterButtons[i]->isChecked());
    // Every earlier copy goes, a link to what is no file too (a link, never its target).
    for (const QString& name : QDir(dataFolder).entryList({QStringLiteral("lumivexpp_*.ini")}, QDir::Files))
        QFile::remove(dataFolder + QStringLiteral("/") + name);
    bool ok = true;
    for (HDRPresetGroupBox* tile : m_PresetGroupBoxes) {
        // Only modified tiles, those with reset enabled, are copied, each under its library file
        // name. A failure is printed and the result becomes false, but the other copies are still
        // written.
        if (!tile->m_pResetButton->isEnabled())
            continue;
        const QString path = dataFolder + QStringLiteral("/") + tile->FileName();
        if (!tile->m_pPostProcessing->ToSettings(path)) {
            std::printf("preset copy not written: %s\n", qPrintable(path));
            ok = false;
        }
    }
    return ok;
}

bool HDRPresetsDockWidget::LoadProject(QSettings& settings, const QString& dataFolder)
{
    // Index 0 when the key is absent; a stored file name overrides the index.
    int selected = settings.value(QStringLiteral("PresetsDock/Selected"), 0).toInt();
    const QString selectedFile = settings.value(QStringLiteral("PresetsDock/SelectedFile")).toString();
    if (!selectedFile.isEmpty()) {
        // The preset saved with the project, wherever it stands now; none
        // when it has left the library. A user preset's file name can be
        // given again to a new preset: its time stamp decides, as for the
        // copies below.
        const bool user = selectedFile.contains(QLatin1String("_vu_"));
        const unsigned int stamp = settings.value(QStringLiteral("PresetsDock/SelectedTimeStamp")).toUInt();
        // By name, the file name must match, and for a user preset the time stamp too; without the
        // name, any user tile with the stamp matches. A factory preset is matched by name alone.
        // -1 leaves no tile chosen.
        auto find = [&](bool byName) {
            for (int i = 0; i < m_PresetGroupBoxes.size(); ++i) {
                const HDRPresetGroupBox* tile = m_PresetGroupBoxes[i];
                if (tile->m_bUserPreset != user || (byName && tile->FileName() != selectedFile))
                    continue;
                if (!user || tile->m_pPostProcessing->m_uiTimeStamp == stamp)
                    return i;
            }
            return -1;
        };
        selected = find(true);
        if (selected < 0 && user)
            selected = find(false);
    }
    for (int i = 0; i < m_PresetGroupBoxes.size(); ++i) {
        // Only the chosen tile is marked calculated; CreateAllPreviews highlights it later.
        m_PresetGroupBoxes[i]->m_bCalculated = i == selected;
        m_PresetGroupBoxes[i]->SetLabelHighlight(false);
    }
    // Applied and reset by the next CreateAllPreviews.
    m_iRestoreScrollVer = settings.value(QStringLiteral("PresetsDock/ScrollVerPos"), 0).toInt();
    m_iRestoreScrollHor = settings.value(QStringLiteral("PresetsDock/ScrollHorPos"), 0).toInt();
    // Each tile takes at most one copy.
    QSet<HDRPresetGroupBox*> claimed;
    for (const QString& name : PresetFiles::List(dataFolder, {PresetFiles::FactoryFilter(), PresetFiles::UserFilter()})) {
        const QString path = dataFolder + QStringLiteral("/") + name;
        HDRPresetGroupBox* match = nullptr;
        if (name.contains(QLatin1String("_vu_"))) {
            std::printf("%s", qPrintable(name));
            std::fflush(stdout);
            // The stamp is read from the copy itself.
            const unsigned int stamp = QSettings(lumivex::platform::settingsToRead(path), QSettings::IniFormat)
                                            .value(QStringLiteral("TimeStamp"))
                                            .toUInt();
            // The tile of the same file and time stamp first; else the first
            // unclaimed user tile with the time stamp (copies made in one
            // second share one).
            for (HDRPresetGroupBox* tile : m_PresetGroupBoxes) {
                if (tile->m_bUserPreset && !claimed.contains(tile) && tile->FileName() == name &&
                    tile->m_pPostProcessing->m_uiTimeStamp == stamp) {
                    match = tile;
                    break;
                }
            }
            for (int i = 0; !match && i < m_PresetGroupBoxes.size(); ++i) {
                HDRPresetGroupBox* tile = m_PresetGroupBoxes[i];
                if (tile->m_bUserPreset && !claimed.contains(tile) && tile->m_pPostProcessing->m_uiTimeStamp == stamp)
                    match = tile;
            }
        } else {
            for (HDRPresetGroupBox* tile : m_PresetGroupBoxes) {
                if (!tile->m_bUserPreset && tile->FileName() == name) {
                    match = tile;
                    break;
                }
            }
        }
        if (!match)
            continue;
        claimed.insert(match);
        CPostProcessing* chain = match->m_pPostProcessing;
        const QString remembered = chain->m_strSettingsPath;
        // The chain loads the copy, and its path goes back to the library file, so a save writes
        // there. The tile then shows as modified.
        chain->SetSettingsPath(path);
        chain->FromSettings();
        chain->SetSettingsPath(remembered);
        match->EnableModifiedButtons();
    }
    for (int i = 0; i < m_FilterButtons.size(); ++i)
        m_FilterButtons[i]->setChecked(settings.value(QStringLiteral("Filter/Button%1").arg(i), false).toBool());
    EnableFilterButtons();
    // "Benutzer" checked with no user preset left: "Alle" is checked in its place.
    if (!m_FilterButtons[1]->isEnabled() && m_FilterButtons[1]->isChecked()) {
        m_FilterButtons[0]->setChecked(true);
        m_FilterButtons[1]->setChecked(false);
    }
    // Filters and lays out without changing the selection; the method always returns true.
    FilterTiles(nullptr);
    return true;
}
