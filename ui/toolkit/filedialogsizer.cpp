#include "ui/toolkit/filedialogsizer.h"

#include <QApplication>
#include <QEvent>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHash>
#include <QHeaderView>
#include <QListView>
#include <QLocale>
#include <QPointer>
#include <QScreen>
#include <QSplitter>
#include <QTimer>
#include <QTreeView>

#include <algorithm>

namespace {

// What a dialog of a kind was left with.
struct SDialogState {
    QSize size;
    QList<int> splitter;
    QByteArray header;
};

// The parts of Qt's dialog that are sized, found by their object names.
struct SParts {
    QSplitter* splitter = nullptr;
    QListView* sidebar = nullptr;
    QTreeView* details = nullptr;
};

SParts PartsOf(QFileDialog* dialog)
{
    return {dialog->findChild<QSplitter*>(QStringLiteral("splitter")),
            dialog->findChild<QListView*>(QStringLiteral("sidebar")),
            dialog->findChild<QTreeView*>(QStringLiteral("treeView"))};
}

QString KindOf(const QFileDialog* dialog)
{
    return QStringLiteral("%1|%2|%3")
        .arg(int(dialog->acceptMode()))
        .arg(int(dialog->fileMode()))
        .arg(dialog->windowTitle());
}

// The width the side panel needs for its widest place.
int SidebarWidth(const QListView* sidebar)
{
    const QAbstractItemModel* model = sidebar->model();
    if (!model)
        return 0;
    int widest = 0;
    for (int r = 0; r < model->rowCount(); ++r)
        widest = std::max(widest, sidebar->sizeHintForIndex(model->index(r, 0)).width());
    const int frame = sidebar->frameWidth() * 2 + sidebar->contentsMargins().left() + sidebar->contentsMargins().right();
    return widest + frame + sidebar->fontMetrics().averageCharWidth() * 2;
}

// The detail columns after the name grow to their texts (never shrink: a
// width the user gave stays); the name column takes the room left, so long
// names read whole where the dialog allows.
// Returns how much wider the view must be to show every column.
int FitColumns(QTreeView* details)
{
    QHeaderView* header = details->header();
    const int columns = header->count();
    int others = 0;
    for (int c = 1; c < columns; ++c) {
        if (header->isSectionHidden(c))
            continue;
        const int before = header->sectionSize(c);
        details->resizeColumnToContents(c);
        int wanted = header->sectionSize(c);
        // The size column also holds the widest size a file may show.
        if (c == 1) {
            const QString widest = QLocale().formattedDataSize(qint64(1023) * 1024 * 1024 + 1023 * 1024);
            wanted = std::max(wanted, details->fontMetrics().horizontalAdvance(widest) +
                                          details->fontMetrics().averageCharWidth() * 3);
        }
        header->resizeSection(c, std::max(before, wanted));
        others += header->sectionSize(c);
    }
    if (columns > 0)
        header->resizeSection(0, std::max(header->sectionSize(0), details->viewport()->width() - others));
    return std::max(0, header->length() - details->viewport()->width());
}

class CFileDialogSizer : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        if (type != QEvent::Show && type != QEvent::Hide)
            return false;
        auto* dialog = qobject_cast<QFileDialog*>(watched);
        if (!dialog || !dialog->isWindow())
            return false;
        if (type == QEvent::Show)
            Shown(dialog);
        else
            Hidden(dialog);
        return false;
    }

private:
    void Shown(QFileDialog* dialog)
    {
        if (dialog->property(kSized).toBool())
            return;
        dialog->setProperty(kSized, true);
        const SParts parts = PartsOf(dialog);
        const QRect screen = dialog->screen() ? dialog->screen()->availableGeometry() : QRect();
        const auto remembered = m_States.constFind(KindOf(dialog));
        QSize size;
        if (remembered != m_States.constEnd()) {
            size = remembered->size;
            if (parts.splitter && !remembered->splitter.isEmpty())
                parts.splitter->setSizes(remembered->splitter);
            if (parts.details && !remembered->header.isEmpty())
                parts.details->header()->restoreState(remembered->header);
        } else {
            // Room for the side panel, a long name and the size, type and
            // date columns; at least what the dialog asks for.
            const QFontMetrics metrics = dialog->fontMetrics();
            const int side = parts.sidebar ? SidebarWidth(parts.sidebar) : 0;
            size = QSize(side + metrics.averageCharWidth() * 110, metrics.height() * 30)
                       .expandedTo(dialog->sizeHint())
                       .expandedTo(dialog->size());
            if (parts.splitter && parts.sidebar && parts.splitter->count() == 2) {
                const QList<int> sizes = parts.splitter->sizes();
                const int total = sizes.value(0) + sizes.value(1) + (size.width() - dialog->width());
                const int panel = std::max(sizes.value(0), side);
                parts.splitter->setSizes({panel, std::max(total - panel, 0)});
            }
        }
        // A size of its own leaves a margin of the screen around the dialog;
        // the user's may fill the screen.
        if (screen.isValid())
            size = size.boundedTo(remembered != m_States.constEnd()
                                      ? screen.size()
                                      : screen.size() - QSize(32, 32));
        // The size only: the dialog's own show, which comes after this
        // filter, then centres it over its parent window within the screen.
        // A position set here would count as one the user chose, and the
        // dialog would stay where it was made: the screen's top-left corner.
        dialog->resize(size);
        if (!parts.details)
            return;
        // The columns fit what a folder holds as the model reads it (names,
        // then sizes and types, in the background); columns wider than the
        // view widen a dialog of a new kind, within the screen (one the user
        // sized keeps its size).
        QPointer<QTreeView> details = parts.details;
        QPointer<QFileDialog> owner = dialog;
        const bool widen = remembered == m_States.constEnd();
        auto fit = [details, owner, screen, widen] {
            if (!details || !owner)
                return;
            const int missing = FitColumns(details);
            if (missing <= 0 || !widen)
                return;
            QRect frame = owner->geometry();
            const int right = screen.isValid() ? screen.right() - 16 : frame.right() + missing;
            const int left = screen.isValid() ? screen.left() + 16 : frame.left();
            const int width = std::min(frame.width() + missing, right - left + 1);
            frame.setLeft(std::max(left, frame.left() - (width - frame.width()) / 2));
            frame.setWidth(width);
            if (frame.right() > right)
                frame.moveRight(right);
            owner->setGeometry(frame);
        };
        auto* later = new QTimer(parts.details);
        later->setSingleShot(true);
        later->setInterval(30);
        connect(later, &QTimer::timeout, parts.details, fit);
        if (auto* model = dialog->findChild<QFileSystemModel*>()) {
            auto again = [later] { later->start(); };
            connect(model, &QFileSystemModel::directoryLoaded, later, again);
            connect(model, &QAbstractItemModel::rowsInserted, later, again);
            connect(model, &QAbstractItemModel::dataChanged, later, again);
        }
        later->start();
    }

    void Hidden(QFileDialog* dialog)
    {
        if (!dialog->property(kSized).toBool())
            return;
        const SParts parts = PartsOf(dialog);
        SDialogState state;
        state.size = dialog->size();
        if (parts.splitter)
            state.splitter = parts.splitter->sizes();
        if (parts.details)
            state.header = parts.details->header()->saveState();
        m_States.insert(KindOf(dialog), state);
    }

    static constexpr const char* kSized = "lumivexFileDialogSized";
    QHash<QString, SDialogState> m_States;
};

} // namespace

namespace _gui {

void InstallFileDialogSizing()
{
    static QPointer<CFileDialogSizer> sizer;
    if (sizer || !qApp)
        return;
    sizer = new CFileDialogSizer(qApp);
    qApp->installEventFilter(sizer);
}

} // namespace _gui
