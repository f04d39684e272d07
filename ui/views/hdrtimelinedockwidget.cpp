/*
 * Shows undo points as a horizontally scrolling row of titled boxes, each with a thumbnail label
 * and a load and a delete button. Five parallel vectors (labels, load buttons, delete buttons,
 * boxes, titles) share one index, so entry i matches undo folder i under the host's undo root.
 * AddItem appends an entry and scrolls to it. DeleteItem and AutoDeleteCheck move folders aside
 * through the replaceable mover, rename later folders down to close the gap, then drop the widgets
 * and lower the host's undo level. m_iLastIndex tracks the highest folder number, and SetTitle
 * rebuilds the title with count, used and free gigabytes after each change.
 */
#include "ui/views/hdrtimelinedockwidget.h"

#include "document/files/projectfiles.h"
#include "document/kernelrunner.h"
#include "engine/core/conversions.h"
#include "engine/core/settings.h"
#include "ui/toolkit/hdrdialogs.h"
#include "ui/toolkit/hdrexposurelabel.h"
#include "ui/toolkit/hdrpixmapcreator.h"
#include "ui/toolkit/hdrprogresswindow.h"
#include "ui/toolkit/modalhook.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QImage>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>
#include <cmath>
#include <memory>
#include <new>
#include <vector>

namespace {

// Divisor that turns byte totals into GB, counted as 1024^3 bytes.
constexpr double kBytesPerGB = 1073741824.0;

// Default free-space measure. Both outputs start at -1, so if the engine does not set free, -1 is
// returned and callers read it as unknown.
double engineFreeSpace(const QString& path)
{
    double total = -1.0;
    double free = -1.0;
    MP_UI_GetDiskSpaceInformationInGB(QFile::encodeName(path).constData(), &total, &free);
    return free;
}

// Default folder mover: a plain QFile::rename, returning whether it succeeded.
bool renameFolder(const QString& from, const QString& to) { return QFile::rename(from, to); }

// The bytes of the files in a folder and its subfolders, links left out.
double folderBytes(const QString& folder)
{
    double bytes = 0.0;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        // Links are skipped so that sizes of link targets are not counted as the folder's own.
        if (!info.isSymLink())
            bytes += double(info.size());
    }
    return bytes;
}

} // namespace

// Starts with the engine's free-space measure and a rename as mover. Bottom-only docking and a
// fixed height keep the timeline a single horizontal strip.
HDRTimelineDockWidget::HDRTimelineDockWidget(const QString& title, QWidget* parent, Qt::WindowFlags flags)
    : QDockWidget(title, parent, flags), m_FreeSpace(engineFreeSpace), m_Mover(renameFolder)
{
    setAllowedAreas(Qt::BottomDockWidgetArea);
    setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
    setContentsMargins(0, 0, 0, 0);
    setMinimumWidth(640);
    setFixedHeight(193);

    // Entries go into m_pRowLayout, nested in a column inside m_pContent, which is the scroll
    // area's widget.
    m_pRowLayout = new QHBoxLayout;
    m_pRowLayout->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_pRowLayout->setSpacing(4);
    m_pContent = new QWidget(this);
    auto* column = new QVBoxLayout(m_pContent);
    column->setSpacing(0);
    column->addLayout(m_pRowLayout);

    m_pScrollArea = new QScrollArea;
    m_pScrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_pScrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_pScrollArea->horizontalScrollBar()->setContextMenuPolicy(Qt::NoContextMenu);
    // A resizable widget lets m_pContent grow with its row, so the horizontal scroll bar spans all
    // entries.
    m_pScrollArea->setWidgetResizable(true);
    m_pScrollArea->setWidget(m_pContent);
    setWidget(m_pScrollArea);

    // Reserving only avoids regrowth for the first hundred entries; the vectors still grow past
    // that.
    m_vLabels.reserve(100);
    m_vLoadButtons.reserve(100);
    m_vDeleteButtons.reserve(100);
    m_vBoxes.reserve(100);
    m_vTitles.reserve(100);
    // -1 means no undo folder yet; GetUsedHDDMemoryInGB and GetAutoDeleteAmount treat it as empty.
    m_iLastIndex = -1;
    m_sBaseTitle = title;
    SetTitle();
}

HDRTimelineDockWidget::~HDRTimelineDockWidget() = default;

void HDRTimelineDockWidget::SetFreeSpaceMeasure(FreeSpaceMeasure measure)
{
    // An empty function falls back to the engine measure, so m_FreeSpace is never empty when
    // FreeSpaceInGB calls it.
    m_FreeSpace = measure ? std::move(measure) : FreeSpaceMeasure(engineFreeSpace);
}

void HDRTimelineDockWidget::SetFolderMover(FolderMover mover)
{
    m_Mover = mover ? std::move(mover) : FolderMover(renameFolder);
}

// Empty when no host is set.
QString HDRTimelineDockWidget::UndoRoot() const { return m_pHost ? m_pHost->UndoRoot() : QString(); }

double HDRTimelineDockWidget::FreeSpaceInGB() const { return m_FreeSpace(UndoRoot()); }

// ---- entries ------------------------------------------------------------------------

void HDRTimelineDockWidget::SetLabelTooltip(int index)
{
    // QVector::value gives null for an index out of range, so a bad index or an entry without a
    // thumbnail gets no tooltip.
    HDRExposureLabel* label = m_vLabels.value(index);
    if (!label || label->pixmap().isNull())
        return;
    QString picture = ProjectFiles::UndoFolder(UndoRoot(), index) + QStringLiteral("/undo.jpg");
    // The path sits inside a single-quoted src attribute, so it is HTML-escaped and single quotes
    // become &#39;; a raw quote in the path would end the attribute early.
    picture = picture.toHtmlEscaped().replace(QLatin1Char('\''), QStringLiteral("&#39;"));
    label->setToolTip(QStringLiteral("<H3>") + m_vTitles.value(index).toHtmlEscaped() + QStringLiteral("<br/>") +
                      QStringLiteral("</H3>") + QStringLiteral("<img src = '") + picture + QStringLiteral("'") +
                      QStringLiteral(">"));
}

// Appends one entry at the right and makes it the only checked one. index is the undo folder
// number and becomes m_iLastIndex. A null rgb48 or a non-positive size leaves the thumbnail blank.
void HDRTimelineDockWidget::AddItem(unsigned short* rgb48, int width, int height, int index, QString title,
                                    bool updateTitle)
{
    auto* entryLayout = new QHBoxLayout;
    entryLayout->setContentsMargins(1, 1, 1, 1);
    entryLayout->setSpacing(4);
    auto* box = new QGroupBox(this);
    box->setLayout(entryLayout);
    box->setTitle(title);
    m_pRowLayout->addWidget(box);
    // Boxes, titles, labels and buttons are all appended here, so the five vectors keep the same
    // length and order.
    m_vBoxes.append(box);
    m_vTitles.append(title);

    auto* label = new HDRExposureLabel(box);
    entryLayout->addWidget(label);
    label->SetFixedSize(ProjectFiles::kThumbWidth, ProjectFiles::kThumbHeight);
    label->SetChecked(false);
    label->setScaledContents(true);
    label->m_uiBorderWidth = 2;
    // The label ignores clicks; loading goes only through the load button.
    label->m_bIgnoreClicks = true;
    m_vLabels.append(label);

    if (rgb48 && width > 0 && height > 0) {
        // The size_t product avoids int overflow, e.g. 50000 x 50000 = 2.5e9 pixels.
        const size_t pixels = size_t(width) * size_t(height);
        // If the buffer cannot be allocated, the entry is still added, just without a thumbnail or
        // tooltip.
        std::unique_ptr<uint32_t[]> argb(new (std::nothrow) uint32_t[pixels]);
        if (argb) {
            {
                CEngineGuard guard;
                MP_UI_ConvertRGB48toARGB8888(width, height, rgb48, argb.get());
            }
            // The QImage wraps argb without copying, with a stride of 4 bytes per pixel. It must
            // become a pixmap before argb is freed at the end of this block.
            QImage image(reinterpret_cast<const uchar*>(argb.get()), width, height, qsizetype(width) * 4,
                         QImage::Format_ARGB32);
            HDRPixmapCreator creator(&image);
            label->setPixmap(creator.m_Pixmap);
            // The new label is the last one in m_vLabels.
            SetLabelTooltip(int(m_vLabels.size()) - 1);
        }
    }

    auto* buttons = new QVBoxLayout;
    // DeleteEntryWidgets frees these buttons on their own only when they are not children of the
    // box.
    auto makeButton = [&](const char* icon, const QString& tip, void (HDRTimelineDockWidget::*slot)()) {
        auto* button = new QPushButton(this);
        button->setIcon(QIcon::fromTheme(QLatin1String(icon), QIcon()));
        button->setToolTip(QStringLiteral("<H3><p>") + tip + QStringLiteral("</p></H3><p></p>"));
        button->setCheckable(false);
        button->setFixedSize(24, 24);
        // Each slot finds its entry by looking up sender() in the button vectors, so one slot
        // serves every entry.
        connect(button, &QPushButton::clicked, this, slot);
        return button;
    };
    QPushButton* load = makeButton("TimelineLoad", tr("tooltip Timeline-Punkt einladen"),
                                   &HDRTimelineDockWidget::loadButtonClicked);
    QPushButton* remove = makeButton("TimelineDelete", tr("tooltip Timeline-Punkt löschen"),
                                     &HDRTimelineDockWidget::deleteButtonClicked);
    buttons->addWidget(load, 0, Qt::AlignTop | Qt::AlignHCenter);
    buttons->addWidget(remove, 0, Qt::AlignBottom | Qt::AlignHCenter);
    entryLayout->addLayout(buttons);
    m_vLoadButtons.append(load);
    m_vDeleteButtons.append(remove);

    for (HDRExposureLabel* other : m_vLabels)
        other->SetChecked(other == label);

    // adjustSize and processing non-input events let the scroll range grow first, so scrolling to
    // the maximum shows the newest entry.
    m_pContent->adjustSize();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    m_pScrollArea->horizontalScrollBar()->setValue(m_pScrollArea->horizontalScrollBar()->maximum());
    // A hidden dock lays out later: scroll again once it has.
    QTimer::singleShot(0, m_pScrollArea, [bar = m_pScrollArea->horizontalScrollBar()] { bar->setValue(bar->maximum()); });

    // m_iLastIndex follows the index given, not the entry count; DeleteItem and AutoDeleteCheck
    // rename folders up to it.
    m_iLastIndex = index;
    if (updateTitle)
        SetTitle();
}

// Hides the box at once and frees it later, along with the label and buttons inside it. The
// vectors shrink immediately, so every later index shifts down by one.
void HDRTimelineDockWidget::DeleteEntryWidgets(int index)
{
    QGroupBox* box = m_vBoxes.value(index);
    if (box) {
        m_pRowLayout->removeWidget(box);
        box->hide();
        box->deleteLater(); // may run inside the slot of one of its buttons
    }
    // Buttons that are not children of the box would outlive it, so they are hidden and freed
    // separately.
    for (QPushButton* button : {m_vLoadButtons.value(index), m_vDeleteButtons.value(index)}) {
        if (button && button->parent() != box) {
            button->hide();
            button->deleteLater();
        }
    }
    m_vLabels.remove(index);
    m_vLoadButtons.remove(index);
    m_vDeleteButtons.remove(index);
    m_vBoxes.remove(index);
    m_vTitles.remove(index);
}

// A modal warning through ExecModal that names the folder that stays.
void HDRTimelineDockWidget::ReportFolderKept(const QString& folder)
{
    HDRMessageBox box(this, QMessageBox::Warning, tr("Warnung"),
                      tr("Der Undo-Punkt konnte nicht gelöscht werden:") + QLatin1Char(' ') + folder, QString(),
                      tr("Ok"));
    _gui::ExecModal(&box, [&box] { return box.exec(); });
}

// The order is: move the folder aside, rename later folders down, remove the aside copy, then
// update widgets and the undo level. Example with folders 0..4 and index 2: folder 2 goes aside, 3
// becomes 2, 4 becomes 3, and m_iLastIndex drops from 4 to 3.
bool HDRTimelineDockWidget::DeleteItem(int index)
{
    if (index < 0 || index >= int(m_vLabels.size()))
        return false;
    const QString root = UndoRoot();
    const QString folder = ProjectFiles::UndoFolder(root, index);
    // The folder goes aside first: when it cannot, nothing changes.
    QString aside;
    // exists() follows links, so isSymLink also catches a link that points nowhere.
    if (QFileInfo::exists(folder) || QFileInfo(folder).isSymLink()) {
        aside = ProjectFiles::MovedAsideName(root, index);
        // An empty aside name counts as a failure, the same as a failed move.
        if (aside.isEmpty() || !m_Mover(folder, aside)) {
            ReportFolderKept(folder);
            return false;
        }
    }
    // Renames run upward from the gap, so each target name was just freed by the step before.
    for (int f = index; f < m_iLastIndex; ++f)
        QFile::rename(ProjectFiles::UndoFolder(root, f + 1), ProjectFiles::UndoFolder(root, f));
    // The host removes the aside folder when there is one, otherwise ProjectFiles does. This runs
    // after renumbering, so the folder numbers are already contiguous.
    if (!aside.isEmpty()) {
        if (m_pHost)
            m_pHost->removeDir(aside);
        else
            ProjectFiles::RemoveDir(aside);
    }
    DeleteEntryWidgets(index);
    if (m_pHost)
        m_pHost->setUndoLevel(m_pHost->UndoLevel() - 1);
    m_iLastIndex -= 1;
    // Tooltips from index on are rebuilt because their folder paths shifted down.
    for (int i = index; i < int(m_vLabels.size()); ++i)
        SetLabelTooltip(i);
    SetTitle();
    return true;
}

// While a CEntriesKept lives, the widgets stay and only m_iLastIndex resets. Reset never touches
// folders. Deleting from the back avoids shifting the vectors.
void HDRTimelineDockWidget::Reset()
{
    if (m_iEntriesKept == 0) {
        while (!m_vBoxes.isEmpty())
            DeleteEntryWidgets(int(m_vBoxes.size()) - 1);
    }
    m_iLastIndex = -1;
    SetTitle();
}

void HDRTimelineDockWidget::SetAllUnselected()
{
    for (HDRExposureLabel* label : m_vLabels)
        label->SetChecked(false);
}

void HDRTimelineDockWidget::SetSelectedByIndex(int index)
{
    // An index out of range does nothing; other labels keep their state.
    if (HDRExposureLabel* label = m_vLabels.value(index))
        label->SetChecked(true);
}

// ---- title and disk space -----------------------------------------------------------------

void HDRTimelineDockWidget::SetTitle()
{
    // Example: base "Timeline", 3 entries, 1.234 GB used and 20 GB free give "Timeline - 3
    // Undo-Einträge - 1.23 GB (20.00 GB verfügbar)".
    QString title = m_sBaseTitle;
    const int count = int(m_vLabels.size());
    if (count > 0) {
        title += QString::asprintf(" - %d ", count);
        title += count == 1 ? tr("Undo-Eintrag") : tr("Undo-Einträge");
        const double used = GetUsedHDDMemoryInGB();
        // Used space shows only when positive and free space only when not negative (known).
        if (used > 0.0)
            title += QString::asprintf(" - %.2f GB ", used);
        const double free = FreeSpaceInGB();
        if (free >= 0.0)
            title += QString::asprintf("(%.2f GB ", free) + tr("verfügbar") + QStringLiteral(")");
    }
    setWindowTitle(title);
}

// Sums folders 0..m_iLastIndex starting from -1 byte, so only empty folders give a negative
// result, which SetTitle and GetAutoDeleteAmount treat as no usage.
double HDRTimelineDockWidget::GetUsedHDDMemoryInGB() const
{
    if (m_iLastIndex < 0)
        return -1.0 / kBytesPerGB;
    const QString root = UndoRoot();
    double bytes = -1.0;
    for (int i = 0; i <= m_iLastIndex; ++i)
        bytes += folderBytes(ProjectFiles::UndoFolder(root, i));
    return bytes / kBytesPerGB;
}

// Returns how many of the oldest points to delete, or -1 for none or unknown; n+1 points exist.
// Example: n=9 (10 points), maximum 8 gives byCount 9-8+1=2. With minimumFree 5, free 3 and 10 GB
// over 10 points, bySpace is 2/1=2. The larger of the two wins.
int HDRTimelineDockWidget::GetAutoDeleteAmount(int maximum, double minimumFree) const
{
    const double used = GetUsedHDDMemoryInGB();
    const double free = FreeSpaceInGB();
    if (used <= 0.0 || free <= 0.0)
        return -1;
    const int n = m_iLastIndex;
    if (free >= minimumFree && n < maximum)
        return -1;
    // With a single point (n=0), nothing is offered for deletion.
    if (n < 1)
        return -1;
    const int byCount = n < maximum ? 0 : n - maximum + 1;
    int bySpace = 0;
    if (free < minimumFree) {
        const double amount = (minimumFree - free) / (used / double(n + 1));
        // Non-finite or huge quotients are capped at INT_MAX before the conversion to int.
        bySpace = std::isfinite(amount) ? int(std::clamp(amount, 0.0, double(INT_MAX))) : INT_MAX;
    }
    return std::max(byCount, bySpace);
}

void HDRTimelineDockWidget::AutoDeleteCheck(int maximum, double minimumFree, int amount)
{
    if (amount < 1)
        return;
    // The oldest points go one by one, as DeleteItem(0) each, until there
    // are few enough and the disk has room; the later folders are renumbered
    // and the entries updated once at the end (renaming every later folder
    // and measuring every folder anew for each point took seconds for
    // hundreds of points). Deleted so far: the folders and entries [0, gone).
    const QString root = UndoRoot();
    const int last = m_iLastIndex;
    // Sizes are read once; each pass drops deleted folders by starting its sum at gone.
    std::vector<double> bytes; // of folder i, measured once
    bytes.reserve(size_t(std::max(last + 1, 0)));
    for (int i = 0; i <= last; ++i)
        bytes.push_back(folderBytes(ProjectFiles::UndoFolder(root, i)));
    int gone = 0;
    bool failed = false;
    for (;;) {
        double sum = -1.0; // as GetUsedHDDMemoryInGB counts
        for (int i = gone; i <= last; ++i)
            sum += bytes[size_t(i)];
        const double used = sum / kBytesPerGB;
        const double free = FreeSpaceInGB();
        if (used <= 0.0 || free <= 0.0)
            break;
        const int n = last - gone;
        // n > 0 always keeps the newest point. tooMany uses n >= maximum, the same threshold
        // GetAutoDeleteAmount uses.
        const bool tooFull = free < minimumFree && n > 0;
        const bool tooMany = free >= minimumFree && n >= maximum && n > 0;
        if (!tooFull && !tooMany)
            break;
        if (gone >= int(m_vLabels.size()))
            break; // no entry left to delete, as DeleteItem(0) refuses
        const QString folder = ProjectFiles::UndoFolder(root, gone);
        QString aside;
        if (QFileInfo::exists(folder) || QFileInfo(folder).isSymLink()) {
            aside = ProjectFiles::MovedAsideName(root, gone);
            if (aside.isEmpty() || !m_Mover(folder, aside)) {
                failed = true; // said below, once the numbers are in step
                break;
            }
            // Each folder is removed right after its move; renumbering of the rest is deferred.
            if (m_pHost)
                m_pHost->removeDir(aside);
            else
                ProjectFiles::RemoveDir(aside);
        }
        ++gone;
        // Progress is gone/amount, so amount is the expected count, as GetAutoDeleteAmount gives;
        // the last message sets it to 1.
        HDRProgressThread::AddMessage(17, float(gone) / float(amount));
    }
    if (gone > 0) {
        // Shifts the survivors down by gone in ascending order, e.g. last=9, gone=3: 3 becomes 0
        // ... 9 becomes 6, and each target was already freed.
        for (int f = gone; f <= last; ++f)
            QFile::rename(ProjectFiles::UndoFolder(root, f), ProjectFiles::UndoFolder(root, f - gone));
        for (int k = 0; k < gone; ++k) {
            // Always index 0, since each removal shifts the vectors.
            DeleteEntryWidgets(0);
            if (m_pHost)
                m_pHost->setUndoLevel(m_pHost->UndoLevel() - 1);
        }
        m_iLastIndex -= gone;
        // Every remaining path shifted, so all tooltips are rebuilt.
        for (int i = 0; i < int(m_vLabels.size()); ++i)
            SetLabelTooltip(i);
        SetTitle();
    }
    // The folder stays, now the oldest: going on would try it forever.
    if (failed)
        ReportFolderKept(ProjectFiles::UndoFolder(root, 0));
    HDRProgressThread::AddMessage(17, 1.0f);
}

// ---- buttons and events ------------------------------------------------------------------------

void HDRTimelineDockWidget::loadButtonClicked()
{
    // The sender is mapped back to its entry; -1 when it is not a load button. The save below runs
    // before that check.
    const int index = int(m_vLoadButtons.indexOf(qobject_cast<QPushButton*>(sender())));
    // The changes since the last point are kept in a point of their own
    // first; when it cannot be set they stay open rather than being lost.
    if (m_pHost && m_pHost->ChangeCounter() > 3 && !m_pHost->SaveUndo())
        return;
    if (index < 0)
        return;
    // The host restores the point; afterwards only the loaded entry shows as checked.
    if (m_pHost)
        m_pHost->RestoreTimeline(index);
    SetAllUnselected();
    SetSelectedByIndex(index);
}

void HDRTimelineDockWidget::deleteButtonClicked()
{
    const int index = int(m_vDeleteButtons.indexOf(qobject_cast<QPushButton*>(sender())));
    if (index < 0)
        return;
    HDRMessageBox box(this, QMessageBox::Question, tr("Löschen eines Undo-Punktes"),
                      tr("Soll dieser Undo-Punkt wirklich gelöscht werden?"), tr("Ja"), tr("Nein"));
    box.setStyleSheet(QStringLiteral("QPushButton{min-width:50px; min-height: 20px}"));
    _gui::ExecModal(&box, [&box] { return box.exec(); });
    // Deletes only after Yes; DeleteItem reports its own failure.
    if (box.YesClicked())
        DeleteItem(index);
}

void HDRTimelineDockWidget::closeEvent(QCloseEvent* event)
{
    // Emitted on each close event, before the base handler runs.
    emit SigClosed();
    QDockWidget::closeEvent(event);
}

void HDRTimelineDockWidget::showEvent(QShowEvent* event) { QWidget::showEvent(event); }
