/*
 * Lets the user pick a source folder and lists its image files on a scan thread. It then loads a
 * preview bitmap per file on load threads, started in waves, and groups the loaded exposures into
 * HDRBatchExposureWidget boxes by count and pixel size. Box previews are computed through a thread
 * that queues one request per box back to the GUI thread. On start, every box and the current dock
 * settings are copied into jobs and run settings, which a CBatchRunner works through on a process
 * thread. m_Mutex, the load and preview generation counters (which drop stale queued callbacks)
 * and the static run sources swapped into CDocumentSettings for the run are shared across these
 * steps. showEvent saves engine and dock state once, and closeEvent or done restores it, except
 * while a run is in progress.
 */
#include "ui/tools/hdrbatchwindow.h"

#include "document/documentseams.h"
#include "document/series/exposure.h"
#include "document/series/exposureseries.h"
#include "document/loader/jpegreader.h"
#include "document/postprocessing/postprocessing.h"
#include "engine/MP_calc.h"
#include "platform/safesave.h"
#include "platform/userpaths.h"
#include "ui/options/optionswindow.h"
#include "ui/toolkit/AK_Global.h"
#include "ui/toolkit/dialogfolder.h"
#include "ui/toolkit/hdrprogresswindow.h"
#include "ui/toolkit/styleengine.h"
#include "ui/toolkit/toolkitseams.h"
#include "ui/tools/hdrbatchexposurewidget.h"

#include <QApplication>
#include <QBoxLayout>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QDropEvent>
#include <QFileInfo>
#include <QGroupBox>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <cstring>

// Index of the chosen post-processing preset tile. It is read when a run starts and ends, and a
// cleared preset list (index -1) leaves it unchanged.
unsigned HDRBatchWindow::s_uiCurrentPPPresetIdx = 0;
// A 1×1 label in the info area that clearPreviewLabel shrinks back to 1×1. The destructor nulls it
// only when it belongs to the window being destroyed.
QLabel* HDRBatchWindow::s_pPreviewLabel = nullptr;
// Reset to null whenever clearPreviewLabel runs.
HDRExposureLabel* HDRBatchWindow::s_pCurrentExposureLabel = nullptr;
bool HDRBatchWindow::s_bContextMenuOpen = false;
// When set, runFolderDialog returns this function's answer for (title, start folder) instead of
// showing a dialog.
std::function<QString(const QString&, const QString&)> HDRBatchWindow::s_FolderDialog;
// When set, it is called with the folder at the start of every scan, on the scan thread.
std::function<void(const QString&)> HDRBatchWindow::s_ScanHook;

namespace {

// A path field takes a folder dropped from a file manager as its whole text
// (a dropped file stands for its folder). Left to the field, the address text
// that file managers also offer would be inserted into the path already there.
class CFolderDropFilter : public QObject {
public:
    using QObject::QObject;

    // Returns the first local URL that resolves: a directory gives its cleaned absolute path, and
    // an existing file gives its folder. For example, dropping /a/b/photo.jpg yields /a/b.
    // Non-local and missing entries are skipped, and an empty result means the drop is refused.
    static QString DroppedFolder(const QMimeData* data)
    {
        if (!data || !data->hasUrls())
            return QString();
        for (const QUrl& url : data->urls()) {
            // Remote URLs map to an empty path and are passed over, so only local entries can
            // supply a folder.
            const QString path = url.isLocalFile() ? url.toLocalFile() : QString();
            if (path.isEmpty())
                continue;
            const QFileInfo info(path);
            if (info.isDir())
                return QDir::cleanPath(info.absoluteFilePath());
            if (info.exists())
                return info.absolutePath();
        }
        return QString();
    }

    // A window of its own waits above the field's (the progress window of a
    // running batch): the field takes nothing meanwhile.
    static bool Blocked(QObject* watched)
    {
        // Blocked only when some modal widget is active and it is not the field's own window. With
        // no modal widget, or with the field's dialog itself modal, drops go through.
        const QWidget* modal = QApplication::activeModalWidget();
        const auto* field = qobject_cast<QWidget*>(watched);
        return modal && field && modal != field->window();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            auto* drag = static_cast<QDragMoveEvent*>(event);
            // Returning false leaves plain-text drags to QLineEdit's normal insertion.
            if (!drag->mimeData() || !drag->mimeData()->hasUrls())
                return false; // plain text: the field's own handling
            // ignore() makes the drag show refusal. Returning true in both branches keeps
            // QLineEdit from inserting the URL text itself.
            if (Blocked(watched) || DroppedFolder(drag->mimeData()).isEmpty())
                drag->ignore();
            else
                drag->acceptProposedAction();
            return true;
        }
        case QEvent::Drop: {
            auto* drop = static_cast<QDropEvent*>(event);
            if (!drop->mimeData() || !drop->mimeData()->hasUrls())
                return false;
            // A blocked drop is treated like one with no usable folder.
            const QString folder = Blocked(watched) ? QString() : DroppedFolder(drop->mimeData());
            auto* edit = qobject_cast<QLineEdit*>(watched);
            // A drop on a watched object that is not a QLineEdit is consumed and refused as well.
            if (folder.isEmpty() || !edit) {
                drop->ignore();
                return true;
            }
            drop->acceptProposedAction();
            // setText replaces the whole text and leaves the field unmodified, so
            // sourceTextChanged applies a dropped source folder at once instead of waiting for the
            // typing timer.
            edit->setText(folder);
            return true;
        }
        default:
            return false;
        }
    }
};

// The progress category that every run message and fraction goes to; startBatchProcess opens it
// before the run.
constexpr unsigned kBatchCategory = 11;

// Translates in the HDRBatchWindow context. Call sites mark their keys with QT_TRANSLATE_NOOP so
// the keys are still collected for translation.
QString tip(const char* key) { return _gui::HtmlToolTip(QCoreApplication::translate("HDRBatchWindow", key)); }

// Swaps the #STYLE_ codes in a style sheet for the style engine's current values.
QString styled(const QString& sheet) { return CStyleEngine::instance().ReplaceStyleSheetCodes(sheet); }

// Height used to size the series area: the main window's geometry first, then the dialog's parent,
// then 700 px.
int mainWindowHeight(const QWidget* dialog)
{
    if (IToolkitMainWindow* window = ToolkitSeams::MainWindow())
        return window->MainWindowGeometry().height();
    if (dialog->parentWidget())
        return dialog->parentWidget()->height();
    return 700;
}

QLabel* fieldLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    // 125 px, wider when a translation needs it: a label is never clipped.
    label->setMinimumWidth(125);
    return label;
}

// What the runner reports, forwarded to the progress window and the list.
class CThreadReporter : public IBatchRunReporter {
public:
    // Runs on the process thread. Messages and fractions go to the static progress queue, and a
    // finished box is reported through the thread's signal.
    explicit CThreadReporter(HDRBatchProcessThread* thread) : m_pThread(thread) {}
    void Message(const QString& text, unsigned type) override
    {
        HDRProgressThread::AddMessage(kBatchCategory, text, type);
    }
    void Fraction(float fraction) override { HDRProgressThread::AddMessage(kBatchCategory, fraction); }
    // The signal is connected with a queued connection in startBatchProcess, so
    // removeBatchExposure runs on the GUI thread with the job's box index.
    void BoxDone(quint32 box) override { emit m_pThread->removeBatchExposure(box); }

private:
    HDRBatchProcessThread* m_pThread;
};

// The RAW development settings of the run's start, read by the document on
// the worker instead of the window's widgets.
class CRawSnapshot : public IRawDevelopmentSource {
public:
    // Holds its own copy of the settings taken on the GUI thread, so the worker reads fixed values
    // for the whole run.
    explicit CRawSnapshot(const SRawDevelopmentSettings& s) : m_Settings(s) {}
    SRawDevelopmentSettings GetRawDevelopmentSettings() const override { return m_Settings; }

private:
    SRawDevelopmentSettings m_Settings;
};

// Same for the sigmoid value: a copy fixed at the start of the run.
class CSigmoidSnapshot : public ISigmoidSource {
public:
    explicit CSigmoidSnapshot(float v) : m_fValue(v) {}
    float GetSigmoidValue() const override { return m_fValue; }

private:
    float m_fValue;
};

// Owns the snapshot sources installed for a run, together with the sources they replaced.
// `installed` makes batchProcessFinished restore the old ones exactly once.
struct SRunSources {
    std::unique_ptr<CRawSnapshot> raw;
    std::unique_ptr<CSigmoidSnapshot> sigmoid;
    IRawDevelopmentSource* oldRaw = nullptr;
    ISigmoidSource* oldSigmoid = nullptr;
    bool installed = false;
};
// A function-local static that lives for the whole program. Only one run can hold it at a time
// because startBatchProcess returns while m_pProcessThread exists.
SRunSources& runSources()
{
    static SRunSources s;
    return s;
}

} // namespace

// ---- Threads ----------------------------------------------------------------------------

FIBITMAP* HDRBatchLoadThread::LoadPreviewBitmap(const QString& path)
{
    // The image library takes a locally encoded byte path, not a QString.
    const QByteArray name = QFile::encodeName(path);
    const FREE_IMAGE_FORMAT fif = CLoadThread::ReadableFormat(name);
    // An unrecognised format leaves the load thread's bitmap null, just like a file that failed to
    // read.
    if (fif == FIF_UNKNOWN)
        return nullptr;
    // A damaged or oversized file gets no preview rather than a hang.
    if (!CLoadThread::SafeToLoad(name, fif))
        return nullptr;
    // RAW: the embedded preview. JPEG: the fast decode, turned upright by its
    // EXIF orientation as the main window and the run turn it, so that a
    // photograph taken with the camera turned is not shown on its side.
    const int flags = fif == FIF_RAW ? RAW_PREVIEW : (fif == FIF_JPEG ? JPEG_FAST | JPEG_EXIFROTATE : 0);
    // Formats other than RAW and JPEG load with flags 0.
    return CLoadThread::LoadFile(fif, name.constData(), flags);
}

// Runs on a load thread. m_pBitmap is read on the GUI thread only after the thread has finished,
// in loadThreadFinished or stopImageLoading.
void HDRBatchLoadThread::run()
{
    // A preview that finds no memory (the image library allocates with new)
    // is a preview that could not be read, not the end of the program.
    try {
        m_pBitmap = LoadPreviewBitmap(m_strFilePath);
    } catch (const std::bad_alloc&) {
        m_pBitmap = nullptr;
    }
}

void HDRBatchScanThread::run()
{
    if (HDRBatchWindow::s_ScanHook)
        HDRBatchWindow::s_ScanHook(m_strFolder);
    BatchFiles::SScanControl control;
    // ScanFolder polls this, so cancelScan can stop a long listing by setting m_bCancel.
    control.cancelled = [this] { return m_bCancel.load(); };
    // scanThreadFinished reads this result only after wait() has returned.
    m_Result = BatchFiles::ScanFolder(m_strFolder, m_bRecursive, control);
}

void HDRBatchPreviewsThread::run()
{
    // This thread only paces requests. Each emit is queued to the GUI thread, which does the
    // preview work, and m_bStop ends the loop early when stopPreviewCalculation asks.
    for (quint32 i = 0; i < m_uiCount && !m_bStop.load(); ++i)
        emit calculatePreview(i);
}

void HDRBatchProcessThread::run()
{
    // Progress and finished boxes go through this reporter, which lives on this thread's stack for
    // the length of the run.
    CThreadReporter reporter(this);
    // The runner reads the settings and jobs that startBatchProcess filled before starting this
    // thread, and polls the window's atomic cancel flag.
    CBatchRunner runner(m_pBatchWindow->m_RunSettings, reporter, m_pBatchWindow->m_bCancelRequested);
    // The runner's return value stays available after the thread ends.
    m_iWritten = runner.Run(m_pBatchWindow->m_vecJobs);
}

// ---- Construction -----------------------------------------------------------------------

HDRBatchWindow::HDRBatchWindow(QWidget* parent, IBatchOperatorSource* operatorSource,
                               IBatchPresetSource* presetSource, IBatchPostProcessingSource* postProcessingSource)
    : HDRInfoDialog(parent), m_pHDROperatorDock(operatorSource), m_pPresetsDockWidget(presetSource),
      m_pPostProcessingSource(postProcessingSource)
{
    // The sources are static, so every box uses this window's docks. The destructor clears them
    // only if they still point at this window's docks.
    HDRBatchExposureWidget::s_pOperatorSource = operatorSource;
    HDRBatchExposureWidget::s_pPresetSource = presetSource;
    // Base text of the images group title; setImagesTitle appends the count to it.
    m_strImagesTitle = tr("Bilder");

    setWindowIcon(QIcon::fromTheme(QStringLiteral("batch")));
    setWindowTitle(tr("Stapelverarbeitung"));
    setMouseTracking(true);

    auto* content = new QVBoxLayout();
    content->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    content->setSpacing(8);
    m_pMainLayout->addLayout(content);

    // Source and output.
    auto* topRow = new QHBoxLayout();
    content->addLayout(topRow);
    auto* sourceBox = new QGroupBox(tr("Quelldaten"), this);
    auto* sourceLayout = new QVBoxLayout(sourceBox);
    topRow->addWidget(sourceBox);
    {
        auto* row = new QHBoxLayout();
        row->addWidget(fieldLabel(tr("Quellordner:"), sourceBox));
        m_pSourcePathEdit = new QLineEdit(sourceBox);
        m_pSourcePathEdit->setFixedWidth(200);
        // The filter is parented to the field and is deleted with it.
        m_pSourcePathEdit->installEventFilter(new CFolderDropFilter(m_pSourcePathEdit));
        row->addWidget(m_pSourcePathEdit);
        m_pSourceButton = new QPushButton(QStringLiteral("..."), sourceBox);
        m_pSourceButton->setFixedSize(64, 24);
        m_pSourceButton->setToolTip(tip(QT_TRANSLATE_NOOP("HDRBatchWindow", "Tooltip Quellpfad auswählen")));
        row->addWidget(m_pSourceButton);
        row->addStretch(1);
        sourceLayout->addLayout(row);
    }
    {
        auto* row = new QHBoxLayout();
        QLabel* label = fieldLabel(tr("Zuordnung:"), sourceBox);
        row->addWidget(label);
        m_pMatchModeComboBox = new QComboBox(sourceBox);
        m_pMatchModeComboBox->setFixedWidth(200);
        m_pMatchModeComboBox->setToolTip(tip(QT_TRANSLATE_NOOP("HDRBatchWindow", "Zuordnungsverfahren wählen")));
        // The item data is the group size. loadThreadFinished uses it both as the number of load
        // threads started per wave and as the most exposures a series may take. It is clamped to
        // at least 1, so data 0 behaves like 1.
        m_pMatchModeComboBox->addItem(tr("Automatische Zuordnung"), 0);
        m_pMatchModeComboBox->addItem(tr("Einzelbilder"), 1);
        for (int n = 2; n <= 9; ++n)
            m_pMatchModeComboBox->addItem(tr("%1-Bilder Gruppierung").arg(n), n);
        row->addWidget(m_pMatchModeComboBox);
        sourceLayout->addLayout(row);
        // Hidden, so the mode stays whatever the code sets: index 1 (data 1) from the constructor
        // and defaultClicked.
        label->hide();
        m_pMatchModeComboBox->hide();
    }
    {
        auto* row = new QHBoxLayout();
        row->addWidget(fieldLabel(QStringLiteral(" "), sourceBox));
        m_pRecursiveCheckBox = new QCheckBox(tr("Unterverzeichnisse einbeziehen"), sourceBox);
        m_pRecursiveCheckBox->setToolTip(tip(QT_TRANSLATE_NOOP("HDRBatchWindow", "Checkbox rekursiv")));
        row->addWidget(m_pRecursiveCheckBox);
        row->addStretch(1);
        sourceLayout->addLayout(row);
    }

    m_pOutputGroupBox = new QGroupBox(tr("Ausgabedaten"), this);
    auto* outputLayout = new QVBoxLayout(m_pOutputGroupBox);
    topRow->addWidget(m_pOutputGroupBox);
    {
        auto* row = new QHBoxLayout();
        row->addWidget(fieldLabel(tr("Zielordner:"), m_pOutputGroupBox));
        m_pTargetPathEdit = new QLineEdit(m_pOutputGroupBox);
        m_pTargetPathEdit->setFixedWidth(200);
        m_pTargetPathEdit->installEventFilter(new CFolderDropFilter(m_pTargetPathEdit));
        row->addWidget(m_pTargetPathEdit);
        m_pTargetButton = new QPushButton(QStringLiteral("..."), m_pOutputGroupBox);
        m_pTargetButton->setFixedSize(64, 24);
        m_pTargetButton->setToolTip(tip(QT_TRANSLATE_NOOP("HDRBatchWindow", "Tooltip Ausgabepfad auswählen")));
        row->addWidget(m_pTargetButton);
        row->addStretch(1);
        outputLayout->addLayout(row);
    }
    {
        auto* row = new QHBoxLayout();
        row->addWidget(fieldLabel(tr("Zielformat:"), m_pOutputGroupBox));
        m_pFormatComboBox = new QComboBox(m_pOutputGroupBox);
        m_pFormatComboBox->setFixedWidth(200);
        m_pFormatComboBox->setToolTip(tip(QT_TRANSLATE_NOOP("HDRBatchWindow", "Speicherformat wählen")));
        m_pFormatComboBox->addItem(tr("TIF 8-Bit (*.tif)"), QStringLiteral(".tif"));
        m_pFormatComboBox->addItem(tr("Jpeg 8-Bit (*.jpg)"), QStringLiteral(".jpg"));
        m_pFormatComboBox->addItem(tr("TIFF 16-Bit (*.tiff)"), QStringLiteral(".tiff"));
        m_pFormatComboBox->addItem(tr("PNG 16-Bit (*.png)"), QStringLiteral(".png"));
        m_pFormatComboBox->addItem(tr("Jpeg 16-Bit (*.jp2)"), QStringLiteral(".jp2"));
        row->addWidget(m_pFormatComboBox);
        row->addStretch(1);
        outputLayout->addLayout(row);
    }
    {
        auto* row = new QHBoxLayout();
        row->addWidget(fieldLabel(QStringLiteral(" "), m_pOutputGroupBox));
        auto* resort = new QCheckBox(tr("Dateien auf Festplatte umsortieren"), m_pOutputGroupBox);
        resort->setToolTip(tip(QT_TRANSLATE_NOOP("HDRBatchWindow", "tooltip Dateien auf Festplatte umsortieren")));
        resort->setChecked(false);
        row->addWidget(resort);
        outputLayout->addLayout(row);
        row->itemAt(0)->widget()->hide();
        resort->hide();
    }
    content->addSpacing(10);

    // Processing.
    m_pProcessingGroupBox = new QGroupBox(tr("Verarbeitung"), this);
    auto* processingLayout = new QVBoxLayout(m_pProcessingGroupBox);
    content->addWidget(m_pProcessingGroupBox);
    {
        auto* row = new QHBoxLayout();
        m_pHDRPresetComboBox = new QComboBox(m_pProcessingGroupBox);
        m_pHDRPresetComboBox->setFixedWidth(200);
        m_pHDRPresetComboBox->setToolTip(tip(QT_TRANSLATE_NOOP("HDRBatchWindow", "Batch HDR Preset")));
        m_pHDRPresetComboBox->setMaxVisibleItems(15);
        // Without an operator dock this combo stays empty.
        if (m_pHDROperatorDock)
            m_pHDRPresetComboBox->addItems(m_pHDROperatorDock->HDRPresetTexts());
        row->addWidget(m_pHDRPresetComboBox);
        // Hidden, but still driving: defaultClicked syncs it with the dock, and operatorSelected
        // forwards its text.
        m_pHDRPresetComboBox->hide();
        m_pPanoramaCheckBox = new QCheckBox(tr("360 Grad Panorama mode"), m_pProcessingGroupBox);
        m_pPanoramaCheckBox->setToolTip(tip(QT_TRANSLATE_NOOP("HDRBatchWindow", "tooltip 360 Grad Panorama mode")));
        row->addWidget(m_pPanoramaCheckBox);
        row->addStretch(1);
        processingLayout->addLayout(row);
        auto* optimise = new QCheckBox(tr("automatische Bildoptimierung"), m_pProcessingGroupBox);
        optimise->setToolTip(tip(QT_TRANSLATE_NOOP("HDRBatchWindow", "tooltip automatische Bildoptimierung")));
        processingLayout->addWidget(optimise);
        optimise->hide();
        optimise->setObjectName(QStringLiteral("optimise"));
        // Turns the post-processing source's optimiser buttons on or off. showEvent also reads
        // this box's checked state, which it finds by its object name.
        connect(optimise, &QCheckBox::clicked, this, [this](bool on) {
            if (m_pPostProcessingSource && on)
                m_pPostProcessingSource->SetAllOptimizerButtonsActive();
            else if (m_pPostProcessingSource)
                m_pPostProcessingSource->SetAllOptimizerButtonsInActive();
        });
    }
    processingLayout->addSpacing(18);
    {
        auto* row = new QHBoxLayout();
        row->addWidget(fieldLabel(tr("PP Voreinstellung Color/Tavren:"), m_pProcessingGroupBox));
        m_pPresetComboBox = new QComboBox(m_pProcessingGroupBox);
        m_pPresetComboBox->setFixedWidth(200);
        m_pPresetComboBox->setToolTip(tip(QT_TRANSLATE_NOOP("HDRBatchWindow", "Batch PostProcessing Preset")));
        m_pPresetComboBox->setMaxVisibleItems(15);
        row->addWidget(m_pPresetComboBox);
        row->addStretch(1);
        processingLayout->addLayout(row);
    }
    processingLayout->addSpacing(8);
    content->addSpacing(10);

    // The series list.
    m_pImagesGroupBox = new QGroupBox(m_strImagesTitle, this);
    m_pImagesGroupBox->setToolTip(tip(QT_TRANSLATE_NOOP("HDRBatchWindow", "Batch Einzelbildbereich")));
    auto* imagesLayout = new QVBoxLayout(m_pImagesGroupBox);
    m_pScrollArea = new QScrollArea(m_pImagesGroupBox);
    m_pScrollArea->setAlignment(Qt::AlignTop);
    m_pScrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_pScrollArea->verticalScrollBar()->setContextMenuPolicy(Qt::NoContextMenu);
    m_pScrollArea->setMinimumWidth(802);
    const QScreen* screen = QGuiApplication::primaryScreen();
    // Initial height by screen size; setWindowMode and FitToScreen set it again later.
    m_pScrollArea->setFixedHeight(screen && screen->geometry().height() >= 900 ? 405 : 315);
    m_pScrollContent = new QWidget();
    m_pScrollContent->setContentsMargins(-6, 5, 11, 5);
    m_pSeriesLayout = new QVBoxLayout(m_pScrollContent);
    m_pSeriesLayout->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    // The content widget takes its layout's full size hint, so the scroll area scrolls over every
    // box.
    m_pSeriesLayout->setSizeConstraint(QLayout::SetFixedSize);
    // Bottom-to-top order puts each newly added box above the earlier ones, so the newest series
    // is at the top.
    m_pSeriesLayout->setDirection(QBoxLayout::BottomToTop);
    m_pScrollArea->setWidget(m_pScrollContent);
    imagesLayout->addWidget(m_pScrollArea);
    content->addWidget(m_pImagesGroupBox);
    content->addSpacing(8);

    m_pStatusLabel = new QLabel(this);
    content->addWidget(m_pStatusLabel);
    m_pProgressBar = new QProgressBar(this);
    m_pProgressBar->setTextVisible(true);
    m_pProgressBar->setRange(0, 100);
    m_pProgressBar->setValue(0);
    m_pProgressBar->setEnabled(false);
    content->addWidget(m_pProgressBar);

    auto* buttons = new QHBoxLayout();
    content->addLayout(buttons);
    m_pDefaultButton = new QPushButton(QIcon::fromTheme(QStringLiteral("SetDefault")), QString(), this);
    m_pDefaultButton->setFixedSize(34, 34);
    m_pDefaultButton->setToolTip(tip(QT_TRANSLATE_NOOP("HDRBatchWindow", "Stapelverarbeitung auf Standardwerte zurücksetzen")));
    buttons->addWidget(m_pDefaultButton, 0, Qt::AlignLeft | Qt::AlignBottom);
    buttons->addStretch(1);
    m_pCancelButton = new QPushButton(tr("Abbrechen"), this);
    m_pCancelButton->setFixedSize(106, 34);
    m_pCancelButton->setToolTip(tip(QT_TRANSLATE_NOOP("HDRBatchWindow", "Stapelverarbeitung Abbrechen")));
    buttons->addWidget(m_pCancelButton);
    buttons->addSpacing(12);
    m_pStartButton = new QPushButton(this);
    m_pStartButton->setFixedSize(106, 34);
    m_pStartButton->setToolTip(tip(QT_TRANSLATE_NOOP("HDRBatchWindow", "Stapelverarbeitung starten")));
    buttons->addWidget(m_pStartButton);
    m_pCloseBrowserButton = new QPushButton(tr("Batchbutton Beenden"), this);
    m_pCloseBrowserButton->setFixedSize(106, 34);
    m_pCloseBrowserButton->setToolTip(tip(QT_TRANSLATE_NOOP("HDRBatchWindow", "Browser beenden")));
    buttons->addWidget(m_pCloseBrowserButton, 0, Qt::AlignRight | Qt::AlignBottom);
    m_pCloseBrowserButton->hide();

    m_pPathTimer = new QTimer(this);
    m_pPathTimer->setSingleShot(true);
    // Single shot: each typed character restarts it through start(), so only a pause of
    // kTypingPauseMs applies the source path.
    m_pPathTimer->setInterval(kTypingPauseMs);
    connect(m_pPathTimer, &QTimer::timeout, this, [this] { pathChanged(m_pSourcePathEdit->text()); });
    connect(m_pSourcePathEdit, &QLineEdit::textChanged, this, &HDRBatchWindow::sourceTextChanged);
    connect(m_pSourcePathEdit, &QLineEdit::editingFinished, this, &HDRBatchWindow::sourceEditingFinished);
    connect(m_pTargetPathEdit, &QLineEdit::textChanged, this, &HDRBatchWindow::targetTextChanged);
    connect(m_pSourceButton, &QPushButton::clicked, this, &HDRBatchWindow::selectSource);
    connect(m_pTargetButton, &QPushButton::clicked, this, &HDRBatchWindow::selectTarget);
    connect(m_pMatchModeComboBox, &QComboBox::currentIndexChanged, this, &HDRBatchWindow::matchModeSelected);
    connect(m_pRecursiveCheckBox, &QCheckBox::clicked, this, &HDRBatchWindow::recursiveClicked);
    connect(m_pHDRPresetComboBox, &QComboBox::currentIndexChanged, this, &HDRBatchWindow::operatorSelected);
    connect(m_pPresetComboBox, &QComboBox::currentIndexChanged, this, &HDRBatchWindow::presetSelected);
    connect(m_pPanoramaCheckBox, &QCheckBox::clicked, this, &HDRBatchWindow::panoramaModeClicked);
    connect(m_pDefaultButton, &QPushButton::clicked, this, &HDRBatchWindow::defaultClicked);
    connect(m_pCancelButton, &QPushButton::clicked, this, &HDRBatchWindow::cancelClicked);
    // The browser mode's close button ends the dialog the same way cancel does.
    connect(m_pCloseBrowserButton, &QPushButton::clicked, this, &HDRBatchWindow::cancelClicked);
    connect(m_pStartButton, &QPushButton::clicked, this, &HDRBatchWindow::startClicked);

    s_pPreviewLabel = new QLabel(this);
    s_pPreviewLabel->setFixedSize(1, 1);
    // CreateInfoArea has to run before m_pInfoLayout is used on the next line.
    CreateInfoArea();
    m_pInfoLayout->addWidget(s_pPreviewLabel);
    // No button is the dialog's default: Return in a path field only takes
    // the path; it neither opens a folder chooser nor resets, cancels or
    // starts a run.
    for (QPushButton* button : findChildren<QPushButton*>())
        button->setAutoDefault(false);

    m_pStartButton->setText(tr("Starten"));
    m_pStatusLabel->setText(tr("Bitte gültigen Quell & Zielordner wählen..."));
    // Moving from the first item fires matchModeSelected. That rescans the empty load path, so the
    // list starts empty and the empty-folder status is shown.
    m_pMatchModeComboBox->setCurrentIndex(1);
}

HDRBatchWindow::~HDRBatchWindow()
{
    // Preview and load threads are stopped before the boxes they feed are deleted.
    stopPreviewCalculation();
    stopImageLoading();
    for (HDRBatchScanThread* scan : m_vecCancelledScans) {
        // Signals are blocked before waiting so that the scan's finished signal cannot be queued
        // to a window being destroyed.
        scan->blockSignals(true);
        scan->wait();
        delete scan;
    }
    m_vecCancelledScans.clear();
    if (m_pProcessThread) {
        // The runner polls this flag. Waiting before the delete keeps the thread from outliving
        // m_vecJobs and m_RunSettings, which it reads.
        m_bCancelRequested = true;
        m_pProcessThread->wait();
        delete m_pProcessThread;
        m_pProcessThread = nullptr;
    }
    delete m_pProgressThread;
    m_pProgressThread = nullptr;
    clearBatchExposures();
    // The label is static; another window may own it by now.
    if (s_pPreviewLabel && s_pPreviewLabel->window() == this)
        s_pPreviewLabel = nullptr;
    if (HDRBatchExposureWidget::s_pOperatorSource == m_pHDROperatorDock)
        HDRBatchExposureWidget::s_pOperatorSource = nullptr;
    if (HDRBatchExposureWidget::s_pPresetSource == m_pPresetsDockWidget)
        HDRBatchExposureWidget::s_pPresetSource = nullptr;
}

// ---- Modes, show, end --------------------------------------------------------------------

void HDRBatchWindow::setWindowMode(int mode)
{
    m_iWindowMode = mode;
    // Mode 0 is the batch dialog. Any other mode is the browser, which hides processing, output,
    // status and run buttons and shows only the close button.
    const bool batch = mode == 0;
    setWindowTitle(batch ? tr("Stapelverarbeitung") : tr("Bilddaten-Browser"));
    m_pSourcePathEdit->setFixedWidth(batch ? 200 : 627);
    for (QWidget* w : {static_cast<QWidget*>(m_pProcessingGroupBox), static_cast<QWidget*>(m_pOutputGroupBox),
                       static_cast<QWidget*>(m_pStatusLabel), static_cast<QWidget*>(m_pDefaultButton),
                       static_cast<QWidget*>(m_pCancelButton), static_cast<QWidget*>(m_pStartButton)})
        w->setVisible(batch);
    m_pCloseBrowserButton->setVisible(!batch);
    const int h = mainWindowHeight(this);
    // With a main window 900 px high, batch gives max(360, 315) = 360 and browser gives max(500,
    // 415) = 500.
    m_pScrollArea->setFixedHeight(batch ? std::max(h - 540, 315) : std::max(h - 400, 415));
    m_pSeriesLayout->setSpacing(batch ? 12 : 19);
}

void HDRBatchWindow::showEvent(QShowEvent* event)
{
    // Saved once per opening. restoreSavedState clears the flag, so a second show without a close
    // does not overwrite the saved values.
    if (!m_bStateSaved) {
        MP_UI_SetIsBatchMode(1);
        // The structure type is saved and then set to 0 for the batch; restoreSavedState puts it
        // back.
        m_iSavedStructureType = m_pPostProcessingSource ? unsigned(m_pPostProcessingSource->getStructureType()) : 0u;
        if (m_pPostProcessingSource) {
            m_pPostProcessingSource->setStructureType(0);
            m_pPostProcessingSource->RememberOptimizerForBatchProcessing();
            const QCheckBox* optimise = findChild<QCheckBox*>(QStringLiteral("optimise"));
            if (optimise && optimise->isChecked())
                m_pPostProcessingSource->SetAllOptimizerButtonsActive();
            else
                m_pPostProcessingSource->SetAllOptimizerButtonsInActive();
        }
        // Kernel output and tonemapping multiple mode are saved and switched off for the batch.
        // Panorama mode is saved here and reset below.
        m_iSavedKernelOutput = unsigned(MP_UI_GetShowExexcuteKernelOutput());
        MP_UI_SetShowExexcuteKernelOutput(0);
        m_iSavedTonemappingMultipleMode = unsigned(MP_UI_GetTonemappingMultipleMode());
        MP_UI_SetTonemappingMultipleMode(0);
        m_iSavedPanoramaMode = MP_UI_GetPanoramaMode();
        m_bStateSaved = true;
    }

    setStyleSheet(styled(QStringLiteral(".QScrollArea { background-color: #STYLE_BACKGROUND; }")));
    if (s_pPreviewLabel)
        s_pPreviewLabel->setStyleSheet(styled(QStringLiteral(
            ".QLabel { border: 2px outset; border-color: #STYLE_MAINCOLOR-2; border-radius: 0px; }")));

    if (IInfoDock* dock = ToolkitSeams::InfoDock()) {
        // The info dock's previous text is kept for done() to restore.
        m_strSavedInfoText = dock->StoredText();
        dock->UpdateText(m_iWindowMode == 0 ? tr("HDRBatchWindow Infotext lumivex")
                                            : tr("HDRBatchWindowBrowser Infotext lumivex"));
    }

    {
        // Without the blocker, clearing and refilling the list would fire presetSelected with -1
        // and again per item, each starting a preview pass. defaultClicked sets the index and
        // s_uiCurrentPPPresetIdx explicitly instead.
        const QSignalBlocker block(m_pPresetComboBox);
        m_pPresetComboBox->clear();
        if (m_pPresetsDockWidget)
            for (int i = 0, n = m_pPresetsDockWidget->TileCount(); i < n; ++i)
                m_pPresetComboBox->addItem(m_pPresetsDockWidget->TileTitle(i));
    }
    // This clears the source field, so any start folder has to be set after it.
    defaultClicked();

    QString start;
    // The browser mode takes a start folder from the settings file or the options window.
    if (m_iWindowMode == 1) {
        start = pathfromFolderSettings(QStringLiteral("lastDialogPath"));
        if (m_pOptionsWindow && !m_pOptionsWindow->GetPath(IOptionsWindow::ePATH_SERIES).isEmpty())
            start = m_pOptionsWindow->GetPath(IOptionsWindow::ePATH_SINGLE);
    }
    // A folder handed over by drag and drop takes priority and is used only once.
    if (!m_strDragDropFolder.isEmpty()) {
        start = m_strDragDropFolder;
        m_strDragDropFolder.clear();
    }
    // setText leaves the field unmodified, so the folder is scanned at once.
    if (!start.isEmpty())
        m_pSourcePathEdit->setText(start);

    m_vecOpenAsProject.clear();
    m_lstSelectedFiles.clear();
    m_pPanoramaCheckBox->setChecked(false);
    MP_UI_SetPanoramaMode(0);
    FitToScreen();
    HDRInfoDialog::showEvent(event);
}

void HDRBatchWindow::FitToScreen()
{
    // For example, a window 100 px taller than the screen with a 405 px series area leaves 305 px;
    // the area never goes below 120.
    const int excess = _gui::HeightBeyondScreen(this);
    if (excess <= 0)
        return;
    m_pScrollArea->setFixedHeight(std::max(m_pScrollArea->minimumHeight() - excess, 120));
    if (QLayout* images = m_pImagesGroupBox->layout())
        images->activate();
    // Forces the layout through now, so the window shrinks before it is shown.
    layout()->invalidate();
    layout()->activate();
}

void HDRBatchWindow::restoreSavedState()
{
    // closeEvent and done can both reach here; the flag makes the restore happen once.
    if (!m_bStateSaved)
        return;
    m_bStateSaved = false;
    MP_UI_SetShowExexcuteKernelOutput(int(m_iSavedKernelOutput));
    MP_UI_SetPanoramaMode(m_iSavedPanoramaMode);
    if (m_pPostProcessingSource) {
        m_pPostProcessingSource->setStructureType(int(m_iSavedStructureType));
        m_pPostProcessingSource->RecoverOptimizerForBatchProcessing();
    }
    MP_UI_SetTonemappingMultipleMode(int(m_iSavedTonemappingMultipleMode));
    MP_UI_SetIsBatchMode(0);
}

void HDRBatchWindow::cancelClicked() { close(); }

void HDRBatchWindow::closeEvent(QCloseEvent* event)
{
    // Escape or the close button cannot end the dialog during a run, because the run's jobs and
    // settings belong to this window.
    if (m_pProcessThread) { // the progress window ends a run, not the dialog
        event->ignore();
        return;
    }
    restoreSavedState();
    HDRInfoDialog::closeEvent(event);
}

void HDRBatchWindow::done(int result)
{
    // The same guard for accept or reject during a run.
    if (m_pProcessThread)
        return;
    restoreSavedState();
    if (IInfoDock* dock = ToolkitSeams::InfoDock())
        dock->UpdateText(m_strSavedInfoText);
    // Clearing the source field empties the list and stops any loading and previews.
    defaultClicked();
    // The preset tiles' chains forget the batch's series.
    if (m_pPresetsDockWidget)
        for (int i = 0, n = m_pPresetsDockWidget->TileCount(); i < n; ++i)
            if (CPostProcessing* chain = m_pPresetsDockWidget->TileChain(i))
                chain->SetAccordingExposureSeries(nullptr);
    MP_UI_SetAnimCount(0);
    HDRInfoDialog::done(result);
}

void HDRBatchWindow::defaultClicked()
{
    // Clearing calls pathChanged whether or not the field was modified, because empty text always
    // goes straight through.
    m_pSourcePathEdit->clear();
    // setChecked emits no clicked signal, so this does not trigger a rescan by itself.
    m_pRecursiveCheckBox->setChecked(true);
    // Fires matchModeSelected only when the index actually changes.
    m_pMatchModeComboBox->setCurrentIndex(1);
    m_pTargetPathEdit->clear();
    m_pFormatComboBox->setCurrentIndex(1);
    if (m_pHDROperatorDock) {
        // If the dock's text is not found, the combo keeps its previous item and the dock is
        // switched to that item, so both stay in agreement.
        const int i = m_pHDRPresetComboBox->findText(m_pHDROperatorDock->CurrentHDRPresetText(),
                                                     Qt::MatchExactly | Qt::MatchCaseSensitive);
        if (i >= 0)
            m_pHDRPresetComboBox->setCurrentIndex(i);
        m_pHDROperatorDock->SelectHDRPresetText(m_pHDRPresetComboBox->currentText());
    }
    // Selects the first tile, or nothing when the docks have no tiles.
    m_pPresetComboBox->setCurrentIndex(m_pPresetComboBox->count() > 0 ? 0 : -1);
    if (m_pPresetComboBox->currentIndex() >= 0) // also when the index did not change
        s_uiCurrentPPPresetIdx = unsigned(m_pPresetComboBox->currentIndex());
    m_pPanoramaCheckBox->setChecked(false);
    m_pStatusLabel->setText(tr("Bitte gültigen Quell & Zielordner wählen..."));
    m_pStartButton->setText(tr("Starten"));
    m_pStartButton->setEnabled(true);
    clearPreviewLabel();
    m_bStartRequested = false;
}

// ---- Folders ------------------------------------------------------------------------------

QString HDRBatchWindow::pathfromFolderSettings(const QString& key)
{
    // All folder keys live in one INI file in the user settings folder.
    const QString ini = lumivex::platform::userSettingsFolder() + QStringLiteral("lastsaveformat.ini");
    if (!QFileInfo(ini).isFile())
        return QString(); // missing, or no file (a named pipe would wait for a writer)
    return QSettings(ini, QSettings::IniFormat).value(key).toString();
}

void HDRBatchWindow::pathToFolderSettings(const QString& key, const QString& path, bool folderOnly)
{
    const QString ini = lumivex::platform::userSettingsFolder() + QStringLiteral("lastsaveformat.ini");
    // With folderOnly set, only the folder is stored: /a/b/c.jpg is saved as /a/b.
    lumivex::platform::WriteSettings(ini, [&](QSettings& settings) {
        settings.setValue(key, folderOnly ? QFileInfo(path).absolutePath() : path);
        return true;
    });
}

namespace {

QString runFolderDialog(QWidget* parent, const QString& title, const QString& start)
{
    // Lets tests answer without showing a dialog.
    if (HDRBatchWindow::s_FolderDialog)
        return HDRBatchWindow::s_FolderDialog(title, start);
    HDRFileDialog dialog(parent, title, start, QString(), QFileDialog::Directory, QFileDialog::ShowDirsOnly);
    dialog.setWindowTitle(title);
    dialog.setDirectory(start);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    // A cancelled dialog or an empty selection gives an empty string, which chooseFolder treats as
    // "keep the field".
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().first();
}

// The folder dialog of a path field: start folder from the field, the last
// dialog folder or the options' default folder.
void chooseFolder(QWidget* parent, const IOptionsWindow* options, QLineEdit* field, const QString& title,
                  IOptionsWindow::EPaths entry)
{
    QString start = field->text();
    const QString preset = options ? options->GetPath(entry) : QString();
    // The start is the field text if there is any, otherwise the options path, otherwise the saved
    // last dialog folder.
    if (start.isEmpty())
        start = preset.isEmpty() ? HDRBatchWindow::pathfromFolderSettings(QStringLiteral("lastDialogPath")) : preset;
    const QString chosen = runFolderDialog(parent, title, _gui::DialogFolder(start));
    if (chosen.isEmpty())
        return;
    // The last dialog folder is remembered only when the options window gives no fixed folder for
    // this field.
    if (preset.isEmpty())
        HDRBatchWindow::pathToFolderSettings(QStringLiteral("lastDialogPath"), chosen, false);
    // Clearing first means choosing the folder already shown still sends the field through empty
    // text and back. For the source field, this resets m_strLoadPath and rescans the folder.
    field->clear();
    field->setText(chosen);
}

} // namespace

void HDRBatchWindow::selectSource()
{
    // The source field starts from the options' series folder.
    chooseFolder(this, m_pOptionsWindow, m_pSourcePathEdit, tr("Quellpfad auswählen"), IOptionsWindow::ePATH_SERIES);
}

void HDRBatchWindow::selectTarget()
{
    // The target field starts from the options' results folder.
    chooseFolder(this, m_pOptionsWindow, m_pTargetPathEdit, tr("Zielpfad auswählen"), IOptionsWindow::ePATH_RESULTS);
}

void HDRBatchWindow::sourceTextChanged(const QString& text)
{
    // Set by the program (folder dialog, dropped folder, start folder, reset):
    // at once.
    if (!m_pSourcePathEdit->isModified()) {
        pathChanged(text);
        return;
    }
    // Typed: a text that names no folder empties the list at once; a folder is
    // scanned once the typing pauses (each typed prefix such as "/" would be a
    // scan of its own).
    const QFileInfo info(text);
    // For example, "/hom" that is not yet a folder empties the list at once, while "/home" starts
    // or restarts the timer. A relative path is never scanned.
    if (text.isEmpty() || !info.isAbsolute() || !info.isDir())
        pathChanged(text);
    else
        m_pPathTimer->start();
}

void HDRBatchWindow::sourceEditingFinished()
{
    // Return or focus loss applies the waiting text now instead of after the pause.
    if (m_pPathTimer->isActive())
        pathChanged(m_pSourcePathEdit->text());
}

void HDRBatchWindow::targetTextChanged(const QString& text)
{
    // Typed source text waiting for its pause is not applied early.
    if (!m_pPathTimer->isActive())
        pathChanged(text);
}

// The argument is ignored; the current source text always decides.
void HDRBatchWindow::pathChanged(const QString&)
{
    // Stopped first so a pending pause cannot apply the same text a second time.
    m_pPathTimer->stop();
    const QString text = m_pSourcePathEdit->text();
    const QFileInfo info(text);
    if (!text.isEmpty() && info.isAbsolute() && info.isDir()) {
        // The same folder applied again, for example by a target edit, leaves the loaded list
        // untouched.
        if (text != m_strLoadPath) {
            m_strLoadPath = text;
            stopImageLoading();
            stopPreviewCalculation();
            // Old boxes must go before new loads start, because loadThreadFinished places
            // exposures into whatever boxes exist.
            clearBatchExposures();
            startImageLoading();
        }
        return;
    }
    // An invalid or empty source stops everything and forgets the load path, so the next valid
    // folder always rescans.
    stopImageLoading();
    stopPreviewCalculation();
    m_strLoadPath.clear();
    clearBatchExposures();
    m_pStatusLabel->setText(tr("Bitte gültigen Quell & Zielordner wählen..."));
}

void HDRBatchWindow::recursiveClicked()
{
    // Reloads the same folder with the new setting. An empty m_strLoadPath just lists nothing.
    stopImageLoading();
    stopPreviewCalculation();
    clearBatchExposures();
    startImageLoading();
}

// A new group size regroups every file, so the whole folder is reloaded.
void HDRBatchWindow::matchModeSelected(int) { recursiveClicked(); }

void HDRBatchWindow::panoramaModeClicked() { MP_UI_SetPanoramaMode(m_pPanoramaCheckBox->isChecked() ? 1 : 0); }

void HDRBatchWindow::presetSelected(int index)
{
    QMutexLocker lock(&m_Mutex);
    // A list cleared to -1 keeps the current tile index.
    if (index >= 0) // a cleared list keeps the chosen tile
        s_uiCurrentPPPresetIdx = unsigned(index);
    // Only the post-processing preset changed, so every box recomputes its preview with withHDR
    // false.
    startPreviewCalculation(-1, -1, false);
}

void HDRBatchWindow::operatorSelected(int)
{
    QMutexLocker lock(&m_Mutex);
    if (m_pHDROperatorDock)
        m_pHDROperatorDock->SelectHDRPresetText(m_pHDRPresetComboBox->currentText());
    // The HDR operator changed, so every box recomputes with the HDR step.
    startPreviewCalculation(-1, -1, true);
}

// ---- Box requests -----------------------------------------------------------------------

void HDRBatchWindow::contextMenuOpenSeriesAsProject()
{
    auto* box = qobject_cast<HDRBatchExposureWidget*>(sender());
    if (!box)
        return;
    // The box's file paths are taken before closing, so they can be opened as a project
    // afterwards.
    box->RememberFilePaths();
    m_vecOpenAsProject = box->m_vecFilePaths;
    // The close is deferred so it runs from the event loop after the box's context-menu handling
    // that emitted the signal has returned.
    QTimer::singleShot(5, this, [this] { close(); });
}

void HDRBatchWindow::contextMenuRemoveSeries()
{
    auto* box = qobject_cast<HDRBatchExposureWidget*>(sender());
    // A sender that is no box in the list matches nothing and changes nothing.
    for (int i = 0; i < m_aBatchExposures.size(); ++i)
        if (m_aBatchExposures[i] == box)
            disableBatchExposure(unsigned(i));
}

void HDRBatchWindow::disableBatchExposure(unsigned index)
{
    if (index >= unsigned(m_aBatchExposures.size()))
        return;
    // The box stays in m_aBatchExposures so indices, and the job indices that BoxDone reports,
    // stay stable. It is hidden, unchecked and stripped of its series instead.
    HDRBatchExposureWidget* box = m_aBatchExposures[int(index)];
    box->setChecked(false);
    box->hide();
    box->DeleteExposureSeries();
    clearPreviewLabel();
    // The title counts only boxes still visible.
    setImagesTitle(getNumVisibleBatchExposures());
}

int HDRBatchWindow::getNumVisibleBatchExposures() const
{
    int n = 0;
    for (const HDRBatchExposureWidget* box : m_aBatchExposures)
        n += box->isVisibleTo(m_pScrollContent) ? 1 : 0;
    return n;
}

void HDRBatchWindow::clearPreviewLabel()
{
    if (s_pPreviewLabel) {
        s_pPreviewLabel->clear();
        s_pPreviewLabel->setFixedSize(1, 1);
    }
    s_pCurrentExposureLabel = nullptr;
}

void HDRBatchWindow::setImagesTitle(int count)
{
    // The base title followed by ": " and the count, for example ": 3".
    m_pImagesGroupBox->setTitle(m_strImagesTitle + QStringLiteral(": %1").arg(count));
}

void HDRBatchWindow::rawDevelopmentClosed()
{
    // Only while the batch window is shown.
    if (!isVisible())
        return;
    IInfoDock* dock = ToolkitSeams::InfoDock();
    if (dock)
        dock->SetInfoDockVisible(false);
    IToolkitMainWindow* window = ToolkitSeams::MainWindow();
    // The info button and browser follow the main window's show-info action only when they differ,
    // and only then is the window resized.
    if (window && m_pInfoButton && m_pInfoBrowser && m_pInfoButton->isChecked() != window->IsShowInfoActChecked()) {
        m_pInfoButton->setChecked(window->IsShowInfoActChecked());
        m_pInfoBrowser->setVisible(m_pInfoButton->isChecked());
        Resize(false);
    }
}

// ---- Scan and loading -------------------------------------------------------------------

bool HDRBatchWindow::caseInsensitiveLessThan(const QString& a, const QString& b)
{
    return BatchFiles::caseInsensitiveLessThan(a, b);
}

void HDRBatchWindow::startImageLoading()
{
    stopImageLoading();
    m_pStatusLabel->setText(tr("Der Quellordner wird nach Dateien durchsucht."));
    // No folder: the empty-path listing goes straight through on the GUI thread without a scan
    // thread.
    if (m_strLoadPath.isEmpty()) { // nothing to list
        startListedImageLoading(BatchFiles::ScanFolder(m_strLoadPath, m_pRecursiveCheckBox->isChecked()));
        return;
    }
    // The listing runs off the GUI thread; the scan counts as loading until
    // its images are loaded.
    m_pScanThread = new HDRBatchScanThread(m_strLoadPath, m_pRecursiveCheckBox->isChecked());
    // Queued, so the slot runs on the GUI thread, where sender() identifies the finishing scan.
    connect(m_pScanThread, &QThread::finished, this, &HDRBatchWindow::scanThreadFinished, Qt::QueuedConnection);
    // Previews and a start wait while this is set, through the whole scan and load.
    m_bLoading = true;
    m_pScanThread->start();
}

void HDRBatchWindow::cancelScan()
{
    if (!m_pScanThread)
        return;
    // The scan is not waited for here, so the GUI does not block. It stays in m_vecCancelledScans
    // until its finished signal or the destructor deletes it.
    m_pScanThread->m_bCancel = true;
    m_vecCancelledScans.append(m_pScanThread);
    m_pScanThread = nullptr;
}

void HDRBatchWindow::scanThreadFinished()
{
    auto* scan = qobject_cast<HDRBatchScanThread*>(sender());
    if (!scan)
        return;
    // finished can arrive before run() has fully returned; waiting makes the delete below safe.
    scan->wait();
    if (scan != m_pScanThread) { // a cancelled listing: its result is dropped
        // Deleted only if still listed, so a scan the destructor already removed is not deleted
        // twice.
        if (m_vecCancelledScans.removeOne(scan))
            delete scan;
        return;
    }
    m_pScanThread = nullptr;
    const BatchFiles::SScanResult result = scan->m_Result;
    delete scan;
    m_bLoading = false;
    // A cancelled listing leaves the list empty and starts no loads.
    if (!result.bCancelled)
        startListedImageLoading(result);
}

void HDRBatchWindow::startListedImageLoading(const BatchFiles::SScanResult& result)
{
    if (result.files.isEmpty()) {
        listIsEmpty();
        return;
    }
    // startLoadThreads locks m_Mutex again while it is held here, so this mutex has to be
    // recursive.
    QMutexLocker lock(&m_Mutex);
    // stopImageLoading bumps the generation and deletes these threads. A finished signal already
    // queued then carries a dangling pointer, and the generation check keeps it from being used.
    const quint32 generation = m_uiLoadGeneration;
    for (const QString& path : result.files) {
        // One thread per file, created now but started later in waves by startLoadThreads.
        auto* thread = new HDRBatchLoadThread();
        thread->m_strFilePath = path;
        connect(
            thread, &QThread::finished, this,
            [this, thread, generation] {
                if (generation == m_uiLoadGeneration)
                    loadThreadFinished(thread);
            },
            Qt::QueuedConnection);
        m_vecLoadThreads.append(thread);
    }
    m_pStatusLabel->setText(tr("Order wird nach Bildmaterial durchsucht..."));
    // Loading counts as running only if at least one thread started.
    m_bLoading = startLoadThreads();
    if (m_bLoading) {
        m_pProgressBar->setValue(0);
        m_pProgressBar->setEnabled(true);
    }
}

bool HDRBatchWindow::startLoadThreads()
{
    QMutexLocker lock(&m_Mutex);
    // For example, with group size 3 and 10 files, the first call starts files 0 to 2. The next
    // wave starts once all three have finished, and the last wave starts only file 9.
    const int wave = std::max(1, m_pMatchModeComboBox->currentData().toInt());
    int started = 0;
    for (HDRBatchLoadThread* thread : m_vecLoadThreads) {
        if (started >= wave)
            break;
        // Started and finished threads are skipped, so each call continues from the first thread
        // not yet run.
        if (thread->isRunning() || thread->isFinished())
            continue;
        thread->start(QThread::IdlePriority);
        ++started;
    }
    // loadThreadFinished counts this down and starts the next wave only at zero.
    m_iRunningLoadThreads += started;
    // False once every thread has been started, which is the signal that loading is complete.
    return started > 0;
}

void HDRBatchWindow::stopImageLoading()
{
    // A scan in progress is abandoned first so it cannot start a new list after this stop.
    cancelScan();
    if (m_bLoading || !m_vecLoadThreads.isEmpty()) {
        QMutexLocker lock(&m_Mutex);
        for (HDRBatchLoadThread* thread : m_vecLoadThreads) {
            thread->blockSignals(true);
            thread->wait(); // a thread never started returns at once
            // A loaded image not handled yet is freed here.
            if (thread->m_pBitmap) {
                UnloadBitmap(thread->m_pBitmap);
                thread->m_pBitmap = nullptr;
            }
            thread->blockSignals(false);
            delete thread;
        }
    }
    m_vecLoadThreads.clear();
    // Invalidates finished signals already queued for the threads just deleted.
    ++m_uiLoadGeneration;
    m_uiLoadedCount = 0;
    m_iRunningLoadThreads = 0;
    m_bLoading = false;
    m_pProgressBar->setValue(0);
    m_pProgressBar->setEnabled(false);
}

void HDRBatchWindow::loadThreadFinished(HDRBatchLoadThread* thread)
{
    QMutexLocker lock(&m_Mutex);
    // A finished signal arriving after loading stopped is ignored.
    if (!m_bLoading)
        return;
    const bool known = thread && m_vecLoadThreads.contains(thread);
    if (known) {
        const int wave = std::max(1, m_pMatchModeComboBox->currentData().toInt());
        auto* exposure = new CExposureBatch();
        // A file that does not load or prepare is dropped, but it still counts toward progress and
        // the wave.
        if (!exposure->Load(thread->m_strFilePath, thread->m_pBitmap) ||
            !exposure->Prepare(thread->m_pBitmap, thread->m_fLuminance)) {
            delete exposure;
        } else {
            const unsigned w = FreeImage_GetWidth(thread->m_pBitmap);
            const unsigned h = FreeImage_GetHeight(thread->m_pBitmap);
            bool placed = false;
            // Searches from the newest box for a series with room, fewer than the group size, and
            // the same width and height. For example, with group size 3 and boxes holding 3 and 2
            // exposures, a same-size image goes to the one holding 2.
            for (int i = int(m_aBatchExposures.size()) - 1; i >= 0 && !placed; --i) {
                CExposureSeries* s = m_aBatchExposures[i]->m_pExposureSeries;
                if (s && int(s->m_vExposures.size()) < wave && s->m_uiWidth == w && s->m_uiHeight == h) {
                    placed = true;
                    // A match that refuses the exposure deletes it, and no new box is made for it.
                    if (!appendToBatchExposureSeries(i, exposure))
                        delete exposure;
                }
            }
            // No matching series: the exposure starts a box of its own.
            if (!placed)
                addBatchExposureSeries(exposure);
        }
        // After each file every series is asked to drop its full-size buffer.
        for (int i = int(m_aBatchExposures.size()) - 1; i >= 0; --i)
            if (m_aBatchExposures[i]->m_pExposureSeries)
                m_aBatchExposures[i]->m_pExposureSeries->RemoveFullSizeBuffer();
        // The bitmap is freed here, after the exposure was built from it. The thread object stays
        // listed until stopImageLoading deletes it.
        if (thread->m_pBitmap) {
            UnloadBitmap(thread->m_pBitmap);
            thread->m_pBitmap = nullptr;
        }
        ++m_uiLoadedCount;
        // Progress comes from the loaded count out of all listed files.
        m_pProgressBar->setValue(
            BatchFiles::LoadProgress(m_pProgressBar->maximum(), m_uiLoadedCount, unsigned(m_vecLoadThreads.size())));
        --m_iRunningLoadThreads;
        // A wave ends only when its last thread reports.
        if (m_iRunningLoadThreads > 0)
            return;
    } else if (m_iRunningLoadThreads > 0) {
        return;
    }
    // The next wave starts; only when nothing is left to start is loading finished.
    if (startLoadThreads())
        return;
    // Loading done is marked at 80% of the bar's maximum.
    m_pProgressBar->setValue(int(float(m_pProgressBar->maximum()) * 0.8f));
    m_bLoading = false;
    for (HDRBatchExposureWidget* box : m_aBatchExposures)
        box->m_bLoadingFinished = true;
    // The first preview pass runs now, with HDR, for every box.
    startPreviewCalculation(-1, -1, true);
}

HDRBatchExposureWidget* HDRBatchWindow::addBatchExposureSeries(CExposureBatch* exposure)
{
    auto* box = new HDRBatchExposureWidget(m_iWindowMode);
    // With the layout ordered bottom to top, the new box appears above the others.
    m_pSeriesLayout->addWidget(box);
    m_aBatchExposures.append(box);
    // A refused exposure stays with this caller, so it is deleted here; the box itself remains.
    if (!appendToBatchExposureSeries(int(m_aBatchExposures.size()) - 1, exposure))
        delete exposure;
    m_pScrollContent->adjustSize();
    // A freshly added box may not count as visible yet, so it is added to the count by hand.
    setImagesTitle(getNumVisibleBatchExposures() + (box->isVisibleTo(m_pScrollContent) ? 0 : 1));
    connect(box, &HDRBatchExposureWidget::openSeriesAsProject, this,
            &HDRBatchWindow::contextMenuOpenSeriesAsProject);
    connect(box, &HDRBatchExposureWidget::removeSeries, this, &HDRBatchWindow::contextMenuRemoveSeries);
    clearPreviewLabel();
    return box;
}

bool HDRBatchWindow::appendToBatchExposureSeries(int index, CExposureBatch* exposure)
{
    // An out-of-range index returns false, meaning the caller keeps and must free the exposure.
    if (index < 0 || index >= m_aBatchExposures.size())
        return false;
    return m_aBatchExposures[index]->AddExposureBatch(exposure);
}

void HDRBatchWindow::clearBatchExposures()
{
    // A new list starts with the cancel flag cleared.
    m_bCancelRequested = false;
    ++m_uiPreviewGeneration; // queued preview requests name old boxes
    for (int i = int(m_aBatchExposures.size()) - 1; i >= 0; --i) {
        // Deleting from the end leaves the indices of the boxes still to delete unchanged.
        m_pSeriesLayout->removeWidget(m_aBatchExposures[i]);
        delete m_aBatchExposures[i];
    }
    m_aBatchExposures.clear();
    m_pImagesGroupBox->setTitle(m_strImagesTitle);
    clearPreviewLabel();
}

// ---- Previews -------------------------------------------------------------------------------

void HDRBatchWindow::startPreviewCalculation(int first, int second, bool withHDR)
{
    // During loading the request is skipped. loadThreadFinished starts a full pass once loading
    // ends.
    if (m_bLoading)
        return;
    m_bPreviewWithHDR = withHDR;
    // No boxes: the empty-folder state is shown and the previews count as finished.
    if (m_aBatchExposures.isEmpty()) {
        listIsEmpty();
        return;
    }
    stopPreviewCalculation();
    m_iPreviewFirst = first;
    m_iPreviewSecond = second;
    m_pStatusLabel->setText(tr("Previews der gefundenen Bilder werden erzeugt..."));
    // One request per box, hidden ones included. A box's CalculatePreview does nothing for hidden
    // or empty boxes.
    m_pPreviewsThread = new HDRBatchPreviewsThread(unsigned(m_aBatchExposures.size()));
    // Captured so that requests and the finished signal of a stopped or replaced pass are dropped.
    const quint32 generation = m_uiPreviewGeneration;
    connect(m_pPreviewsThread, &HDRBatchPreviewsThread::calculatePreview, this,
            [this, generation](quint32 i) { runPreviewRequest(i, generation); }, Qt::QueuedConnection);
    connect(m_pPreviewsThread, &QThread::finished, this,
            [this, generation] {
                if (generation == m_uiPreviewGeneration)
                    previewsThreadFinished();
            },
            Qt::QueuedConnection);
    m_pPreviewsThread->start(QThread::IdlePriority);
}

void HDRBatchWindow::listIsEmpty()
{
    m_pStatusLabel->setText(tr("Der Quellordner enthält keine Bilddateien."));
    m_pProgressBar->setValue(0);
    m_bPreviewsFinished = true;
    // A start that waited for the list has nothing to run.
    m_bStartRequested = false;
    m_pStartButton->setText(tr("Starten"));
    m_pStartButton->setEnabled(true);
}

void HDRBatchWindow::runPreviewRequest(quint32 index, quint32 generation)
{
    // A request of a stopped pass or an older list is dropped.
    if (generation != m_uiPreviewGeneration || !m_pPreviewsThread)
        return;
    calculatePreview(index);
}

void HDRBatchWindow::calculatePreview(quint32 index)
{
    const int n = int(m_aBatchExposures.size());
    // An index beyond the current list, for example from a list replaced mid-pass, is ignored.
    if (int(index) >= n || n == 0)
        return;
    // With both bounds -1 every box recomputes. Otherwise only indices equal to first or second
    // do, while progress still advances for each index.
    if ((m_iPreviewFirst == -1 && m_iPreviewSecond == -1) || int(index) == m_iPreviewFirst ||
        int(index) == m_iPreviewSecond)
        m_aBatchExposures[int(index)]->CalculatePreview(m_bPreviewWithHDR);
    // Progress moves from the request's index out of all boxes.
    m_pProgressBar->setValue(BatchFiles::PreviewProgress(m_pProgressBar->maximum(), index, unsigned(n)));
}

void HDRBatchWindow::stopPreviewCalculation()
{
    // Cleared even without a running pass, so a start waits until the next pass finishes or the
    // list turns out empty.
    m_bPreviewsFinished = false;
    ++m_uiPreviewGeneration;
    if (m_pPreviewsThread) {
        if (m_pPreviewsThread->isRunning()) {
            // The thread only emits, so it stops quickly. Requests already queued are dropped
            // through the generation bump above.
            m_pPreviewsThread->m_bStop = true;
            m_pPreviewsThread->wait();
        }
        delete m_pPreviewsThread;
        m_pPreviewsThread = nullptr;
    }
    m_iPreviewFirst = m_iPreviewSecond = -1;
}

void HDRBatchWindow::previewsThreadFinished()
{
    m_pProgressBar->setValue(m_pProgressBar->maximum());
    m_iPreviewFirst = m_iPreviewSecond = -1;
    m_pStatusLabel->setText(tr("Bilder anpassen oder Berechnung starten"));
    QMutexLocker lock(&m_Mutex);
    m_bPreviewsFinished = true;
    // Reached after every pass; a run starts only if a start is waiting.
    if (!m_bStartRequested)
        return;
    // The target field may have changed, or its folder gone, while the start
    // waited for the previews.
    if (!askForTargetFolder()) {
        m_bStartRequested = false;
        m_pStartButton->setText(tr("Starten"));
        m_pStartButton->setEnabled(true);
        return;
    }
    // A start made during loading or previews happens here.
    startBatchProcess();
}

// ---- Run ------------------------------------------------------------------------------------

void HDRBatchWindow::startClicked()
{
    // A run in progress ignores further clicks.
    if (m_pProcessThread)
        return;
    if (m_pPathTimer->isActive()) // typed source text not applied yet
        pathChanged(m_pSourcePathEdit->text());
    // No folder or no visible series: the source chooser opens first.
    if (m_strLoadPath.isEmpty() || getNumVisibleBatchExposures() == 0) {
        selectSource();
        if (m_strLoadPath.isEmpty())
            return;
        // A folder listed without images: nothing to run.
        if (!m_bLoading && getNumVisibleBatchExposures() == 0)
            return;
    }
    if (!askForTargetFolder())
        return;
    QMutexLocker lock(&m_Mutex);
    // Set under the mutex shared with previewsThreadFinished, so a waiting start cannot be missed
    // between the check and the set.
    m_bStartRequested = true;
    // While loading or previewing, the button is disabled and the start is left to
    // previewsThreadFinished.
    if (m_bLoading || !m_bPreviewsFinished) {
        m_pStartButton->setEnabled(false);
        m_pStartButton->setText(tr("starte..."));
        return;
    }
    startBatchProcess();
}

bool HDRBatchWindow::askForTargetFolder()
{
    auto targetInvalid = [this] {
        const QFileInfo info(m_pTargetPathEdit->text());
        return m_pTargetPathEdit->text().isEmpty() || !info.isAbsolute() || !info.isDir();
    };
    if (targetInvalid()) {
        selectTarget();
        if (targetInvalid())
            return false;
    }
    return true;
}

void HDRBatchWindow::startBatchProcess()
{
    // Guards against a second start from a waiting request and a click arriving together.
    if (m_pProcessThread)
        return;
    m_bStartRequested = false;
    // A progress thread kept from a previous run is replaced.
    delete m_pProgressThread;
    m_pProgressThread = new HDRProgressThread(1, 0);
    // Cleared before the thread starts, so a cancel from an earlier run cannot end this one.
    m_bCancelRequested = false;
    HDRProgressThread::OpenCategory(kBatchCategory, true);
    HDRProgressThread::AddMessage(kBatchCategory, tr("Progress Stapelverarbeitung starten"), 1);
    HDRProgressThread::SetTitle(QCoreApplication::translate("ProgressWindowTitle", "Stapelverarbeitung"));

    // The snapshot: nothing of the dialog or the docks is read on the worker.
    m_vecJobs.clear();
    // Each box becomes a job whose index is its position in m_aBatchExposures, the same index
    // BoxDone reports back.
    for (int i = 0; i < m_aBatchExposures.size(); ++i) {
        HDRBatchExposureWidget* box = m_aBatchExposures[i];
        box->RememberFilePaths();
        // The preview series is dropped; the run reads the files named in the job.
        box->DeleteExposureSeries();
        SBatchJob job;
        job.uiBox = quint32(i);
        // Hidden or unchecked boxes are still listed but marked off.
        job.bChecked = box->isChecked() && box->isVisibleTo(m_pScrollContent);
        job.strTitle = box->title();
        job.vecFiles = box->m_vecFilePaths;
        m_vecJobs.append(job);
    }
    m_RunSettings = SBatchRunSettings();
    m_RunSettings.strTargetFolder = m_pTargetPathEdit->text();
    m_RunSettings.strExtension = m_pFormatComboBox->currentData().toString();
    if (m_pHDROperatorDock) {
        m_RunSettings.strKernelName = m_pHDROperatorDock->GetKernelName();
        float values[10][256];
        m_pHDROperatorDock->GetParameterValues(values);
        // The dock fills a 10×256 array, so vecParameterValues must hold at least that many
        // floats.
        std::memcpy(m_RunSettings.vecParameterValues.data(), values, sizeof(values));
    }
    if (m_pPresetsDockWidget) {
        if (CPostProcessing* chain = m_pPresetsDockWidget->TileChain(int(s_uiCurrentPPPresetIdx))) {
            // The dock's values are taken into the chain on the GUI thread, before it is copied.
            chain->SetProcessData(); // the dock's film values, taken here on the GUI thread
            // The worker gets its own copy, detached from any series. The dock's tile is left
            // untouched.
            m_RunSettings.pChain = std::make_shared<CPostProcessing>(*chain);
            m_RunSettings.pChain->SetAccordingExposureSeries(nullptr);
        }
    }
    SRunSources& sources = runSources();
    const SDocumentSettings snapshot = CDocumentSettings::Snapshot();
    sources.raw = std::make_unique<CRawSnapshot>(snapshot.raw);
    sources.sigmoid = std::make_unique<CSigmoidSnapshot>(snapshot.fSigmoid);
    // The document's reads of RAW and sigmoid settings go to the snapshots until
    // batchProcessFinished puts the returned old sources back.
    sources.oldRaw = CDocumentSettings::SetRawDevelopmentSource(sources.raw.get());
    sources.oldSigmoid = CDocumentSettings::SetSigmoidSource(sources.sigmoid.get());
    sources.installed = true;

    if (HDRProgressWindow* window = m_pProgressThread->GetWindow())
        if (QPushButton* stop = window->EnableCancelButton(true))
            connect(stop, &QPushButton::clicked, this, &HDRBatchWindow::progressCancelRequested);

    m_pProcessThread = new HDRBatchProcessThread(this);
    // Queued, so box removal runs on the GUI thread while the worker continues.
    connect(m_pProcessThread, &HDRBatchProcessThread::removeBatchExposure, this, &HDRBatchWindow::removeBatchExposure,
            Qt::QueuedConnection);
    connect(m_pProcessThread, &QThread::finished, this, &HDRBatchWindow::batchProcessFinished, Qt::QueuedConnection);
    m_pProcessThread->start(QThread::InheritPriority);
}

void HDRBatchWindow::progressCancelRequested()
{
    // Repeated clicks add the cancelling message only once.
    if (!m_bCancelRequested.load())
        HDRProgressThread::AddMessage(kBatchCategory, tr("Wird abgebrochen"), 1);
    m_bCancelRequested = true;
}

void HDRBatchWindow::batchProcessFinished()
{
    // A second finished signal after cleanup does nothing.
    if (!m_pProcessThread)
        return;
    // finished can arrive before run() has fully returned, so the thread is waited for before it
    // is deleted.
    m_pProcessThread->wait();
    delete m_pProgressThread;
    m_pProgressThread = nullptr;
    delete m_pProcessThread;
    m_pProcessThread = nullptr;
    SRunSources& sources = runSources();
    // The document reads its old RAW and sigmoid sources again before the snapshots are freed.
    if (sources.installed) {
        CDocumentSettings::SetRawDevelopmentSource(sources.oldRaw);
        CDocumentSettings::SetSigmoidSource(sources.oldSigmoid);
        sources.raw.reset();
        sources.sigmoid.reset();
        sources.installed = false;
    }
    // The run's chain copy is released with the run.
    m_RunSettings.pChain.reset();
    if (m_pPresetsDockWidget)
        if (CPostProcessing* chain = m_pPresetsDockWidget->TileChain(int(s_uiCurrentPPPresetIdx)))
            chain->SetAccordingExposureSeries(nullptr);
    // The form is reset for a new run: the source is cleared, so the list empties and Start is
    // enabled again.
    defaultClicked();
}
