/*
 * Writes two exports of the result. CWebAnimExport builds kFrames frames that wipe from the
 * unprocessed HDR image to the result and back, and scales each to fit 1280 wide or 1024 tall. It
 * writes them as JPEGs with an HTML page into a staged folder committed as one set, then opens the
 * page. CDepthMapExport turns a depth map into a grey 48-bit RGB image and writes it where the
 * user chooses. Both take buffers, the dialog parent and paths from IResultExportHost, and report
 * through HDRProgressThread categories. Their writers, and the web export's clock and URL opener,
 * are held as function objects.
 */
#include "ui/mainwindow/resultexports.h"

#include "document/files/resultimagewriter.h"
#include "document/files/resultsaveformat.h"
#include "document/files/webexportfolder.h"
#include "document/kernelrunner.h"
#include "engine/core/tasks.h"
#include "engine/core/textures.h"
#include "engine/views/zoom.h"
#include "platform/safesave.h"
#include "platform/userpaths.h"
#include "ui/toolkit/dialogfolder.h"
#include "ui/toolkit/hdrdialogs.h"
#include "ui/toolkit/hdrprogresswindow.h"
#include "ui/toolkit/modalhook.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QSaveFile>
#include <QSettings>
#include <QTextStream>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

namespace {

// Looks texts up in the "HDRMainWindow" context, so these strings share the main window's
// translations.
QString Tr(const char* text) { return QCoreApplication::translate("HDRMainWindow", text); }

// The one key under which the last dialog folder is read by StartFolder and written by the depth
// map export.
const char kDialogPathKey[] = "lastDialogPath";
constexpr unsigned int kWebCategory = 14;
constexpr unsigned int kDepthCategory = 4;

// The writer inside the export's own progress guard, with the host's context
// (the crop window draws the caption).
CResultSaveFlow::WriteFn DirectWriter(IResultExportHost& host)
{
    // The lambda keeps a pointer to the host, so the host must outlive the export object holding
    // the writer. WriterContext() is fetched on every write, not once.
    IResultExportHost* exportHost = &host;
    return [exportHost](const QString& path, const uint16_t* rgb48, int quality, bool floatFromSeries, int width,
                        int height, const QString& masterFile, const SCropData* crop) {
        return ResultImageWriter::SaveImageFile(path, rgb48, quality, floatFromSeries, width, height, masterFile, crop,
                                                exportHost->WriterContext());
    };
}

// The web animation's frames: no metadata of the photograph go on the web
// (its place, its captions), but its colour profile does, or the frames of
// a wide-gamut photograph look dull.
CResultSaveFlow::WriteFn WebFrameWriter(IResultExportHost& host)
{
    IResultExportHost* exportHost = &host;
    return [exportHost](const QString& path, const uint16_t* rgb48, int quality, bool floatFromSeries, int width,
                        int height, const QString& masterFile, const SCropData* crop) {
        // A copy of the host's context, changed only for this frame: the colour profile is taken
        // from the master photograph's path.
        SResultWriterContext context = exportHost->WriterContext();
        context.strProfileSource = exportHost->MasterPath();
        // Written into the staging folder; the messages name the frame's place.
        context.strShownPath = WebExportFolder::PlacedPath(path);
        return ResultImageWriter::SaveImageFile(path, rgb48, quality, floatFromSeries, width, height, masterFile, crop,
                                                context);
    };
}

QString ProgramTitle()
{
    // Used both as the page's title and as the text of the link at its foot.
    return QStringLiteral("%1 %2 - %3")
        .arg(QCoreApplication::translate("Program", "VERSION_NAME LUMIVEX"),
             QCoreApplication::translate("Program", "LUMIVEX VERSION_PRO"), QStringLiteral("V1.14.02132"));
}

// The start folder of the export dialogs: the results folder, else the last
// one, where it is there.
QString StartFolder(IResultExportHost& host, const QString& iniPath)
{
    // The ini file is read only when the host has no results folder. Either result then goes
    // through _gui::DialogFolder.
    QString folder = host.GetPath(3);
    if (folder.isEmpty())
        folder = QSettings(lumivex::platform::settingsToRead(iniPath), QSettings::IniFormat)
                     .value(QLatin1String(kDialogPathKey))
                     .toString();
    return _gui::DialogFolder(folder);
}

void Warn(QWidget* parent, const QString& text)
{
    HDRMessageBox box(parent, QMessageBox::Warning, Tr(QT_TRANSLATE_NOOP("HDRMainWindow", "Warnung")), text, QString(),
                      Tr(QT_TRANSLATE_NOOP("HDRMainWindow", "Ok")));
    box.exec();
}

// Runs the dialog; the first chosen path, empty when it was cancelled.
QString ChosenPath(QFileDialog& dialog)
{
    // Any result but Accepted, from the dialog run through _gui::ExecModal, counts as cancelled.
    if (_gui::ExecModal(&dialog, [&dialog] { return dialog.exec(); }) != QDialog::Accepted)
        return QString();
    const QStringList chosen = dialog.selectedFiles();
    // An accepted dialog with nothing selected also gives an empty path.
    return chosen.isEmpty() ? QString() : chosen.first();
}

// The page's text for a title or author: Latin-1 (others become "?") and escaped.
QString PageField(const QString& text) { return QString::fromLatin1(text.toLatin1()).toHtmlEscaped(); }

std::unique_ptr<uint16_t[]> AllocateRgb48(int width, int height)
{
    // The product is formed in size_t, since in int it would overflow for large images: 30000 ×
    // 30000 × 3 is 2.7 billion samples.
    const size_t samples = size_t(width) * size_t(height) * 3u;
    // The nothrow form returns null instead of throwing, so each caller checks the pointer and
    // reports the memory shortage itself.
    return std::unique_ptr<uint16_t[]>(new (std::nothrow) uint16_t[samples]);
}

} // namespace

// ---- web animation --------------------------------------------------------------

CWebAnimExport::CWebAnimExport(IResultExportHost& host, BufferFn hdrBuffer, QString homepage, QString iniPath)
    : m_Host(host), m_HdrBuffer(std::move(hdrBuffer)), m_strHomepage(std::move(homepage)),
      m_strIniPath(iniPath.isEmpty() ? ResultSaveFormat::IniPath() : std::move(iniPath)),
      m_Writer(WebFrameWriter(host)),
      m_OpenUrl([](const QUrl& url) { return QDesktopServices::openUrl(url); }),
      m_Clock([] { return QDateTime::currentDateTime(); })
{
}

// Only one branch can apply, since the conditions split on width < height. For example, 4000×3000
// becomes 1280×960 (3000·1280/4000), 3000×4000 becomes 768×1024, and 800×600 stays as it is.
// Truncating to int rounds the scaled side down.
QSize CWebAnimExport::FrameSize(int width, int height)
{
    int tw = width;
    int th = height;
    if (width < height && height > 1024) {
        tw = int(float(width) * 1024.0f / float(height));
        th = 1024;
    }
    if (width >= height && width > 1280) {
        th = int(float(height) * 1280.0f / float(width));
        tw = 1280;
    }
    return QSize(tw, th);
}

// Frames 1..4, and again 10..13 through frame − 9, put the boundary at 1/5 to 4/5 of the width.
// With width 1000, frames 3 and 12 both give column 600. Every other frame gives 0, and
// ComposeFrame never uses those values.
int CWebAnimExport::BoundaryColumn(int frame, int width)
{
    if (frame >= 1 && frame <= 4)
        return frame * width / 5;
    if (frame >= 10 && frame <= 13)
        return (frame - 9) * width / 5;
    return 0;
}

namespace {

// Both sizes are in samples, three per pixel, so the copies multiply them by sizeof(uint16_t).
// Both sources and the output share the row layout width × 3.
struct SComposeArgs {
    const uint16_t* pLeft;  // columns [0, split)
    const uint16_t* pRight; // columns [split, width)
    uint16_t* pOut;
    size_t uiRow;   // samples per row
    size_t uiSplit; // samples left of the boundary
};

// Each task covers rows [start, end). In each row, samples before the split come from pLeft and
// the rest from pRight, at the same offsets in the output.
void ComposeRows(TaskFuncParams t)
{
    const SComposeArgs* a = MP_taskArgs<SComposeArgs>(t);
    for (int y = MP_taskStart(t); y < MP_taskEnd(t); ++y) {
        const size_t start = size_t(y) * a->uiRow;
        std::memcpy(a->pOut + start, a->pLeft + start, a->uiSplit * sizeof(uint16_t));
        std::memcpy(a->pOut + start + a->uiSplit, a->pRight + start + a->uiSplit,
                    (a->uiRow - a->uiSplit) * sizeof(uint16_t));
    }
}

struct SGreyArgs {
    const uint16_t* pSource;
    uint16_t* pGrey;
    size_t uiWidth;
};

// The row range becomes a pixel range by multiplying by the width. The green sample of each pixel
// is copied into all three channels of the grey image.
void GreyRows(TaskFuncParams t)
{
    const SGreyArgs* a = MP_taskArgs<SGreyArgs>(t);
    const size_t begin = size_t(MP_taskStart(t)) * a->uiWidth;
    const size_t end = size_t(MP_taskEnd(t)) * a->uiWidth;
    const uint16_t* src = a->pSource;
    uint16_t* dst = a->pGrey;
    for (size_t i = begin; i < end; ++i) {
        const uint16_t g = src[i * 3u + 1u];
        dst[i * 3u] = g;
        dst[i * 3u + 1u] = g;
        dst[i * 3u + 2u] = g;
    }
}

} // namespace

// Returns either one of the two inputs, unchanged, or out filled as a split image. out must hold
// width × height × 3 samples whenever a split frame can be asked for.
const uint16_t* CWebAnimExport::ComposeFrame(int frame, const uint16_t* before, const uint16_t* after, int width,
                                            int height, uint16_t* out)
{
    // Frame 0 is the unprocessed image and 5..9 the result, whole: no copy.
    if (frame <= 0 || frame > 13)
        return before;
    if (frame >= 5 && frame <= 9)
        return after;
    // Frames 1..4: the result left of the boundary; 10..13: the unprocessed image.
    SComposeArgs args{after, before, out, size_t(width) * 3u, size_t(BoundaryColumn(frame, width)) * 3u};
    if (frame >= 10) {
        args.pLeft = before;
        args.pRight = after;
    }
    // The engine guard is held around the band pass, as around every MP_ call here.
    CEngineGuard guard;
    MP_runBandPass(ComposeRows, MP_makeTask(nullptr, &args), height);
    return out;
}

// The date is written as eight digits, year then month then day, and the time with its colons
// removed, so 14:05:09 becomes 140509. Two exports in the same second get the same folder name.
QString CWebAnimExport::ExportFolderName(const QDateTime& when)
{
    const QDate date = when.date();
    return QCoreApplication::translate("Program", "VERSION_NAME LUMIVEX") + QStringLiteral("_html_") +
           QString::asprintf("%04d%02d%02d", date.year(), date.month(), date.day()) + QStringLiteral("_") +
           when.time().toString(QStringLiteral("HH:mm:ss")).remove(QLatin1Char(':'));
}

QString CWebAnimExport::PageText(const QString& title, const QString& author, const QString& dateText,
                                 const QString& timeText, const QString& homepage)
{
    const QString program = ProgramTitle();
    QStringList lines;
    lines << QStringLiteral("<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\" "
                            "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd\">")
          << QStringLiteral("<html xmlns=\"http://www.w3.org/1999/xhtml\">") << QStringLiteral("<head>")
          << QStringLiteral(" <title>") + program + QStringLiteral("</title>")
          << QStringLiteral("<SCRIPT language=\"JavaScript\">;")
          << QString::asprintf("var DelayMs = %d;", 1000) << QStringLiteral("var AnimationArr = new Array ();")
          << QStringLiteral("    AnimationArr[0] = new Array ();")
          << QString::asprintf("    AnimationArr[0][1] = %d;", kFrames)
          << QStringLiteral("    AnimationArr[0][2] = 0;") << QStringLiteral("    AnimationArr[0][3] = null;")
          << QStringLiteral("function StartAnimation() {")
          << QStringLiteral("    for (var i = 0; i < AnimationArr.length; i++)") << QStringLiteral("        Next(i);")
          << QStringLiteral("}") << QStringLiteral("function ShowImage(idx) {")
          << QStringLiteral("    var ImageAnimator = window.document.getElementById(\"Animation\");")
          << QStringLiteral("    var CurrentImage = window.document.getElementById(\"FP\" + AnimationArr[0][2]);")
          << QStringLiteral("    ImageAnimator.onload = NextImage;")
          << QStringLiteral("    ImageAnimator.src = CurrentImage.src;") << QStringLiteral("}")
          << QStringLiteral("function Next(idx) {") << QStringLiteral("    AnimationArr[idx][2]++;")
          << QStringLiteral("    if (AnimationArr[idx][2] > AnimationArr[idx][1]-1)")
          << QStringLiteral("        AnimationArr[idx][2] = 0;") << QStringLiteral("    ShowImage(idx);")
          << QStringLiteral("}") << QStringLiteral("function NextImage(idx) {")
          << QStringLiteral("    if (isNaN(parseInt(idx)))") << QStringLiteral("        idx = 0;")
          << QStringLiteral("    AnimationArr[idx][3] = window.setTimeout('Next('+idx+')', DelayMs);")
          << QStringLiteral("}") << QStringLiteral("</SCRIPT>") << QStringLiteral("<style>")
          << QStringLiteral("    BR.clear {") << QStringLiteral("        height: 2px;")
          << QStringLiteral("        font-size: 2px;") << QStringLiteral("        clear: both;")
          << QStringLiteral("    }") << QStringLiteral("    #LoadAllImages {")
          << QStringLiteral("        display: none;") << QStringLiteral("    }") << QStringLiteral("    #ImageStart {")
          << QStringLiteral("        float: left;") << QStringLiteral("        margin: 0 0px;")
          << QStringLiteral("        padding: 3px;") << QStringLiteral("        border: 3px solid #808080;")
          << QStringLiteral("    }") << QStringLiteral("    #resolution {") << QStringLiteral("        float: left;")
          << QStringLiteral("        margin: 0 0px;") << QStringLiteral("        padding: 3px;")
          << QStringLiteral("        border: 3px solid #808080;") << QStringLiteral("        display: none;")
          << QStringLiteral("    }") << QStringLiteral("</style>") << QStringLiteral("</head>")
          << QStringLiteral("<body bgcolor=\"#272727\">") << QStringLiteral("<font face=Arial,Verdana>");
    // The heading line appears only when at least one of the two is given; with both it reads
    // "title - author".
    if (!title.isEmpty() || !author.isEmpty()) {
        QString heading;
        if (!title.isEmpty() && !author.isEmpty())
            heading = PageField(title) + QStringLiteral(" - ") + PageField(author);
        else
            heading = PageField(title.isEmpty() ? author : title);
        lines << QStringLiteral(" <font size=\"6\" color=\"#cfcfcf\"> ") + heading + QStringLiteral("</br>");
    }
    lines << QStringLiteral("<div id=\"frame\">") << QStringLiteral(" <br class=\"clear\" />")
          << QStringLiteral(" <div id=\"content\">") << QStringLiteral("  <br class=\"clear\"/>")
          << QStringLiteral("  <div id=\"images-container\">")
          << QStringLiteral("    <div id='ImageStart'><img src=\"ImageSequence/0000.jpg\" id=\"Animation\" "
                            "align=\"left\" valign=\"top\" /></div>")
          << QStringLiteral("    <div id='resolution'><img src=\"ImageSequence/0000.jpg\" /></div>")
          << QStringLiteral("    <br class=\"clear\"/>") << QStringLiteral("  </div>")
          << QStringLiteral(" <br class=\"clear\"/>") << QStringLiteral(" </div>")
          << QStringLiteral(" <br class=\"clear\"/>") << QStringLiteral("</div>");
    QString preload = QStringLiteral("<div id=\"LoadAllImages\">");
    // The ids match the "FP" ids the script looks up, and the names match the files Run writes
    // under ImageSequence, numbered from 0000.
    for (int k = 0; k < kFrames; ++k)
        preload += QString::asprintf(" <img src=\"ImageSequence/%04d.jpg\" id=\"FP%d\"/>", k, k);
    preload += QStringLiteral("</div>");
    lines << preload;
    lines << QStringLiteral(" <font size=\"4\" color=\"#cfcfcf\">") + dateText + QStringLiteral(", ") + timeText +
                 QStringLiteral("</font></br></br>");
    lines << QStringLiteral(" <font size=\"5\" color=\"#cfcfcf\">") +
                 Tr(QT_TRANSLATE_NOOP("HDRMainWindow", "Erstellt mit")) + QStringLiteral(" <a href=\"http://") +
                 homepage + QStringLiteral("\">") + program + QStringLiteral("</a></font></br>");
    lines << QStringLiteral("</font>") << QStringLiteral("</body>") << QStringLiteral("<SCRIPT language=\"JavaScript\">")
          << QStringLiteral("    window.onload = function() \t{") << QStringLiteral("        StartAnimation();")
          << QStringLiteral("    }") << QStringLiteral("</SCRIPT>") << QStringLiteral("</html>");
    // The lines are joined with newlines and the page ends with a newline as well.
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

bool CWebAnimExport::Run(int quality, const QString& author, const QString& title)
{
    // Cleared first, so any early return leaves no stale export folder behind.
    m_strExportFolder.clear();
    {
        CEngineGuard guard;
        MP_ClearBuffer(); // the frames find the memory
    }

    int width = 0;
    int height = 0;
    const uint16_t* after = m_Host.GetActualResultBuffer(&width, &height);
    int beforeWidth = 0;
    int beforeHeight = 0;
    // A missing buffer function counts the same as a missing unprocessed image.
    const uint16_t* before = m_HdrBuffer ? m_HdrBuffer(&beforeWidth, &beforeHeight) : nullptr;
    // Both images, of one size, or there is nothing to animate.
    if (!after || !before || width <= 0 || height <= 0 || beforeWidth != width || beforeHeight != height)
        return false;

    // The composite buffer is full size, because frames are composed before scaling; the output
    // buffer is only frame size.
    const QSize frame = FrameSize(width, height);
    std::unique_ptr<uint16_t[]> composite = AllocateRgb48(width, height);
    std::unique_ptr<uint16_t[]> output = AllocateRgb48(frame.width(), frame.height());
    if (!composite || !output) {
        Warn(m_Host.DialogParent(),
             Tr(QT_TRANSLATE_NOOP("HDRMainWindow", "Es steht nicht genügend Arbeitsspeicher zur Verfügung.")));
        return false;
    }

    QFileDialog dialog(m_Host.DialogParent(), Tr(QT_TRANSLATE_NOOP("HDRMainWindow", "Speicherpfad auswählen")),
                       StartFolder(m_Host, m_strIniPath));
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    // Picking a folder comes after the memory check, so a shortage is reported before the user
    // chooses anything.
    const QString folder = ChosenPath(dialog);
    if (folder.isEmpty())
        return false;

    SCropResult crop;
    // The crop window is optional, and cancelling it aborts before anything is counted or written.
    if (IResultCropWindow* window = m_Host.CropWindow()) {
        crop = window->Show();
        if (crop.bCancelled)
            return false;
    }
    // The crop data is passed to the writer when it has a selection or a text, and null otherwise.
    const bool withCrop = crop.cropData.bHasSelection || !crop.cropData.strText.isEmpty();

    // Counted only once the user has passed both dialogs.
    if (IUsageCounters* counter = m_Host.UsageCounter())
        counter->HandleValue(QStringLiteral("m_iWebAnimCreated"), 1);

    // The progress guard lasts for the rest of Run, covering the frames, the page and the commit.
    HDRProgressThread progress(1, 0);
    HDRProgressThread::OpenCategory(kWebCategory, false);
    HDRProgressThread::SetTitle(QCoreApplication::translate("ProgressWindowTitle", "Web-Animation"));

    const QDateTime now = m_Clock();
    // The folder name comes from m_Clock, and the page is opened through m_OpenUrl. Both are
    // members, so they can be replaced.
    m_strExportFolder = folder + QLatin1Char('/') + ExportFolderName(now);
    const QString pagePath = m_strExportFolder + QStringLiteral("/Web.html");
    // The files are written beside the export folder and put in as one set,
    // so that an export over an earlier one that stops half-way leaves the
    // old set or the new one.
    WebExportFolder::CStagedExport staged(m_strExportFolder);
    // If staging cannot begin, nothing is written; the error is reported and progress ends at 1.0.
    if (!staged.Begin()) {
        HDRProgressThread::AddMessage(kWebCategory, ResultImageWriter::FileErrorText(m_strExportFolder), 2);
        HDRProgressThread::AddMessage(kWebCategory, 1.0f);
        return false;
    }

    // Each frame is composed at full size and then scaled into output. Progress climbs only to
    // 0.995 of the way, leaving the last step for the page and the commit.
    for (int i = 0; i < kFrames; ++i) {
        const uint16_t* source = ComposeFrame(i, before, after, width, height, composite.get());
        CEngineGuard guard;
        MP_MT_zoomPreviewPicture(source, output.get(), 0, 0, 0, 0, float(frame.width()),
                                 float(frame.height()), float(frame.width()), float(width), float(height), 0.0f, 0.0f,
                                 float(width), float(height));
        m_Writer(staged.StagedPath(QString::asprintf("ImageSequence/%04d.jpg", i)), output.get(), quality, false,
                 frame.width(), frame.height(), QString(), withCrop ? &crop.cropData : nullptr);
        HDRProgressThread::AddMessage(kWebCategory, float(i + 1) / float(kFrames) * 0.995f);
    }

    // QSaveFile writes to a temporary file and replaces its target only when committed.
    QSaveFile page(staged.StagedPath(QStringLiteral("Web.html")));
    bool written = false;
    if (page.open(QIODevice::WriteOnly)) {
        QTextStream stream(&page);
        stream << PageText(title, author, now.date().toString(), now.time().toString(), m_strHomepage);
        stream.flush();
        // Bytes still buffered in the file are flushed and checked before the commit.
        written = lumivex::platform::CommitWhole(page, stream.status() == QTextStream::Ok);
    } else {
        // A page that cannot be opened leaves written false, and its error is reported below.
        page.cancelWriting();
    }
    // A written file that cannot take its place is reported like one that
    // could not be written; the page is reported once.
    for (const QString& relative : staged.Commit()) {
        // A page that was written but could not take its place clears written, so the single
        // report below covers it.
        if (relative == QLatin1String("Web.html"))
            written = false;
        else
            HDRProgressThread::AddMessage(
                kWebCategory, ResultImageWriter::FileErrorText(m_strExportFolder + QLatin1Char('/') + relative), 2);
    }
    if (written) {
        HDRProgressThread::AddMessage(kWebCategory, 1.0f);
        // Opens the page at its final path, not the staging one, and only when it was written and
        // committed.
        m_OpenUrl(QUrl::fromLocalFile(pagePath));
    } else {
        HDRProgressThread::AddMessage(kWebCategory, ResultImageWriter::FileErrorText(pagePath), 2);
    }
    HDRProgressThread::AddMessage(kWebCategory, 1.0f);
    return written;
}

// ---- depth map ------------------------------------------------------------------

CDepthMapExport::CDepthMapExport(IResultExportHost& host, QString iniPath)
    : m_Host(host), m_strIniPath(iniPath.isEmpty() ? ResultSaveFormat::IniPath() : std::move(iniPath)),
      m_Writer(DirectWriter(host))
{
}

// The filter strings must match the one selectNameFilter chooses below, character for character.
QString CDepthMapExport::FileFilter()
{
    return QStringLiteral("TIF 8-Bit (*.tif);;Jpeg 8-Bit (*.jpg);;TIFF 16-Bit (*.tiff);;PNG 16-Bit (*.png)");
}

// The source must hold three samples per pixel, since GreyRows reads its green sample.
void CDepthMapExport::GreyFill(const uint16_t* source, int width, int height, uint16_t* grey)
{
    SGreyArgs args{source, grey, size_t(width)};
    CEngineGuard guard;
    MP_runBandPass(GreyRows, MP_makeTask(nullptr, &args), height);
}

bool CDepthMapExport::Run(bool hasDocument, const SDepthMap& map)
{
    // Without a document, or with an empty or missing map, only the warning is shown.
    if (!hasDocument || map.iWidth <= 0 || map.iHeight <= 0 || !map.pBuffer) {
        Warn(m_Host.DialogParent(), Tr(QT_TRANSLATE_NOOP("HDRMainWindow", "Keine Tiefenkarte vorhanden.")));
        return false;
    }
    const QString results = m_Host.GetPath(3);
    // Falls back to "MyImage" when the host has no merged file name.
    QString name = m_Host.GetMergedFilename(100);
    if (name.isEmpty())
        name = Tr(QT_TRANSLATE_NOOP("HDRMainWindow", "MyImage"));

    QFileDialog dialog(m_Host.DialogParent(), Tr(QT_TRANSLATE_NOOP("HDRMainWindow", "Tiefenkarte speichern")),
                       StartFolder(m_Host, m_strIniPath) + QLatin1Char('/') + name + QStringLiteral("_depthmap"),
                       FileFilter());
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.selectNameFilter(QStringLiteral("TIFF 16-Bit (*.tiff)"));
    TailFollowsFilter(dialog);
    const QString path = ChosenPath(dialog);
    if (path.isEmpty())
        return false;
    // The folder is remembered only when there is no results folder, matching StartFolder, which
    // reads it only then.
    if (results.isEmpty())
        lumivex::platform::WriteSettings(m_strIniPath, [&path](QSettings& ini) {
            ini.setValue(QLatin1String(kDialogPathKey), QFileInfo(path).absolutePath());
            return true;
        });

    HDRProgressThread progress(1, 0);
    HDRProgressThread::OpenCategory(kDepthCategory, false);
    HDRProgressThread::AddMessage(kDepthCategory, Tr(QT_TRANSLATE_NOOP("HDRMainWindow", "Tiefenkarte wird gespeichert")),
                                  0);
    HDRProgressThread::SetTitle(QCoreApplication::translate("ProgressWindowTitle", "Tiefenkarte speichern"));
    HDRProgressThread::AddMessage(kDepthCategory, 0.0f);

    bool written = false;
    // The grey image has the map's size. A failed allocation is reported in the progress window
    // rather than a dialog, and nothing is written.
    std::unique_ptr<uint16_t[]> grey = AllocateRgb48(map.iWidth, map.iHeight);
    if (!grey) {
        HDRProgressThread::AddMessage(
            kDepthCategory, Tr(QT_TRANSLATE_NOOP("HDRMainWindow", "Nicht genug RAM zum Speichern verfügbar.")), 0);
    } else {
        GreyFill(map.pBuffer, map.iWidth, map.iHeight, grey.get());
        // The master photograph's metadata, found by its full path.
        written = m_Writer(path, grey.get(), 100, false, map.iWidth, map.iHeight, m_Host.MasterPath(), nullptr);
    }
    // Progress ends at 1.0 whether or not the file was written.
    HDRProgressThread::AddMessage(kDepthCategory, 1.0f);
    return written;
}
