#include "ui/mainwindow/undopoint.h"

#include "document/files/projectfiles.h"
#include "document/files/resultimagewriter.h"
#include "document/series/exposure.h"
#include "engine/MP_calc.h"
#include "engine/core/settings.h"
#include "platform/safesave.h"
#include "ui/mainwindow/hdrmainwindow.h"
#include "ui/mainwindow/switchscope.h"
#include "ui/toolkit/hdrprogresswindow.h"
#include "ui/views/hdrtimelinedockwidget.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryFile>

#include <cstdint>
#include <exception>
#include <future>
#include <system_error>
#include <utility>
#include <vector>

namespace PF = ProjectFiles;

QString UndoPointProject(const QString& root, int index)
{
    return PF::WithProjectSuffix(PF::UndoFolder(root, index) + QStringLiteral("/undo"));
}

namespace {

// The window while a point is set. Unless the point is set, the undo level
// and the change counter go back and the point's folder goes; the save
// action is as it was on every path (the point's save is not the
// project's), and the title follows. A point stopped by an exception leaves
// its folder as a killed process would: the next open of the point finishes
// or undoes its save.
class CAttempt {
public:
    CAttempt(HDRMainWindow& window, QString folder)
        : m_Window(window), m_sFolder(std::move(folder)), m_iLevel(window.m_iUndoLevel),
          m_iCounter(window.m_iChangeCounter),
          m_bSaveEnabled(window.saveProjectAct && window.saveProjectAct->isEnabled()),
          m_iExceptions(std::uncaught_exceptions())
    {
    }
    ~CAttempt()
    {
        if (!m_bSet) {
            m_Window.setUndoLevel(m_iLevel);
            m_Window.m_iChangeCounter = m_iCounter;
        }
        if (m_Window.saveProjectAct)
            m_Window.saveProjectAct->setEnabled(m_bSaveEnabled);
        if (!m_bSet && std::uncaught_exceptions() == m_iExceptions)
            m_Window.removeDir(m_sFolder);
        m_Window.updateWindowTitle();
    }
    CAttempt(const CAttempt&) = delete;
    CAttempt& operator=(const CAttempt&) = delete;

    void Set() { m_bSet = true; }

private:
    HDRMainWindow& m_Window;
    const QString m_sFolder;
    const int m_iLevel;
    const int m_iCounter;
    const bool m_bSaveEnabled;
    const int m_iExceptions;
    bool m_bSet = false;
};

// The point's preview picture, written into its folder on a thread of its
// own (with no engine and no progress notes of its own) while the data files
// are saved. It is waited for before it is taken and before it is removed;
// one not taken is removed. A preview that cannot be written is only that
// picture lost.
class CPreview {
public:
    // Nothing is written without a canvas.
    CPreview(const QString& folder, const uint16_t* canvas, QSize size)
    {
        if (!canvas || !QDir().mkpath(folder))
            return;
        QTemporaryFile file(folder + QStringLiteral("/.undo-XXXXXX.jpg"));
        file.setAutoRemove(false);
        if (!file.open())
            return;
        m_sPath = file.fileName();
        file.close();
        auto write = [path = m_sPath, canvas, size]() noexcept {
            try {
                return ResultImageWriter::SavePlainJpeg(path, canvas, 98, size.width(), size.height());
            } catch (...) { // out of memory: that picture lost
                return false;
            }
        };
        try {
            m_Written = std::async(std::launch::async, write);
        } catch (const std::system_error&) { // no thread to be had
            std::promise<bool> here;
            here.set_value(write());
            m_Written = here.get_future();
        }
    }
    ~CPreview()
    {
        if (Written())
            QFile::remove(m_sPath); // not taken by a failed save
    }
    CPreview(const CPreview&) = delete;
    CPreview& operator=(const CPreview&) = delete;

    // Puts the written preview at path.
    bool MoveTo(const QString& path) { return Written() && QFile::rename(m_sPath, path); }

private:
    bool Written()
    {
        if (m_Written.valid() && !m_Written.get()) {
            QFile::remove(m_sPath);
            m_sPath.clear();
        }
        return !m_sPath.isEmpty();
    }

    QString m_sPath;
    std::future<bool> m_Written;
};

} // namespace

bool CUndoPoint::Run()
{
    HDRMainWindow& w = m_Window;
    const CSwitchScope timeline(MP_UI_GetSaveTimeLineMode, MP_UI_SetSaveTimeLineMode, 0);
    const QString root = w.UndoRoot();
    const int n = w.m_iUndoLevel + 1;
    const QString folder = PF::UndoFolder(root, n);
    CAttempt attempt(w, folder);

    // Numbered.
    w.setUndoLevel(n);
    w.m_iChangeCounter = 2;

    // Pictured. Without a result the point has no pictures.
    int width = 0, height = 0;
    const unsigned short* result = w.GetActualResultBuffer(&width, &height);
    const QSize canvasSize = w.GetTimeLineImageSize();
    PF::SUndoPictures pictures;
    const PF::EUndoPictures made = PF::MakeUndoPictures(result, width, height, canvasSize.width(),
                                                        canvasSize.height(), unsigned(MP_UI_GetBackgroundColor()),
                                                        pictures);
    if (made == PF::EUndoPictures::OutOfMemory) {
        HDRProgressThread guard(1, 0);
        IExposure::SendOutOfMemMessage();
        return false;
    }
    const bool hasPictures = made == PF::EUndoPictures::Done;
    // Its folder is flushed by the save, once its name is the point's.
    const lumivex::platform::CFolderSyncsDeferred previewFolderSync(folder);
    CPreview preview(folder, hasPictures ? pictures.canvas.get() : nullptr, canvasSize);

    // Saved.
    std::vector<PF::SBesideFile> besideFiles = {
        {QStringLiteral("undo.jpg"), [&](const QString& path) { return preview.MoveTo(path); }, true},
        {QStringLiteral("undo.dat"),
         [&](const QString& path) { return hasPictures && PF::WriteThumbnail(path, pictures.thumbnail.get()); },
         true},
        {QStringLiteral("datetime.ini"),
         [](const QString& path) {
             return lumivex::platform::WriteSettings(path, [](QSettings& datetime) {
                 datetime.setValue(QStringLiteral("datetime"), PF::UndoTimeText());
                 return true;
             });
         },
         true},
    };
    {
        const CSwitchScope compression(MP_UI_GetBufferCompressionMode, MP_UI_SetBufferCompressionMode, 1);
        const CSwitchScope threads(MP_UI_GetUseMultithreadingMode, MP_UI_SetUseMultithreadingMode, 1);
        if (!w.writeProject(UndoPointProject(root, n), false, std::move(besideFiles)))
            return false;
    }
    attempt.Set();

    // Shown.
    if (w.getUndoAct)
        w.getUndoAct->setEnabled(true);
    if (w.m_pTimelineDock)
        w.m_pTimelineDock->AddItem(pictures.thumbnail.get(), PF::kThumbWidth, PF::kThumbHeight, n,
                                   PF::UndoTimeText(), true);
    w.count("m_iUndoSaved");
    return true;
}
