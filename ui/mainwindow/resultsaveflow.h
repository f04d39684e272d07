#pragma once
// The "save result" command: crop and caption (post-processing stage), the
// save dialog, the folder and format memory, the preview question, the count
// and the write. It runs over the export host, which the main window
// implements and tests fake; the dialog, the crop window and the message
// boxes go through _gui::ExecModal.

#include "document/files/cropdata.h"
#include "document/files/resultimagewriter.h"
#include "ui/seams/editorseams.h"
#include "ui/seams/tooldockseams.h"

#include <QFileDialog>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>

class QWidget;

// What the save flow (and later the hand-off and printing) needs of the main window.
class IResultExportHost {
public:
    virtual ~IResultExportHost() = default;
    virtual QWidget* DialogParent() = 0;
    // The post-processing dock is visible (the crop window comes first).
    virtual bool IsPostProcessingStage() const = 0;
    // The exposure-series dock is visible (the write re-fuses floats).
    virtual bool IsHDRStage() const = 0;
    // The current result of the stage with its size; null and 0 x 0 when
    // buffer and size differ.
    virtual const unsigned short* GetActualResultBuffer(int* width, int* height) = 0;
    virtual bool IsPreviewMode() const = 0;
    virtual float PreviewScalingFactor() const = 0;
    // Toggles the image preview's preview-mode button (recomputes before returning).
    virtual void TogglePreviewMode() = 0;
    // For a save from the preview: the result computed at full size (true)
    // and back at the preview size (false), inside the save's progress
    // window. By default the preview mode toggled.
    virtual void ResultAtFullSize(bool fullSize)
    {
        (void)fullSize;
        TogglePreviewMode();
    }
    virtual IResultCropWindow* CropWindow() = 0;  // null: no crop stage
    virtual QString GetPath(int index) const = 0; // the options' folders (3: results)
    virtual QString MasterPath() const = 0;
    // The files of the photographs open in the program, which a result never
    // replaces unasked. By default the master's.
    virtual QStringList OpenPhotographs() const { return {MasterPath()}; }
    virtual QString GetMergedFilename(int quality) const = 0;
    virtual IUsageCounters* UsageCounter() = 0;   // HDRStatistic; null counts nothing
    // The series, sigmoid, size mode and caption painter of the write.
    virtual SResultWriterContext WriterContext() { return SResultWriterContext(); }
    // The post-processing dock stores its optimizer values in its settings.
    virtual void OptimizerDataToSettings() {}
};

// A name typed without an extension takes the selected filter's (also after
// another filter is picked), before the dialog asks about replacing a file.
void TailFollowsFilter(QFileDialog& dialog);

// The result's save dialog. A file chosen that is an open photograph is
// asked about as the original (see CResultSaveFlow) before the dialog
// closes; kept, the dialog stays for another name.
class CResultSaveDialog : public QFileDialog {
public:
    using QFileDialog::QFileDialog;
    enum class EOriginal { None, Kept, Replaced };
    std::function<EOriginal(const QString& chosen)> m_fnMayReplaceOriginal;
    void accept() override;
};

class CResultSaveFlow {
public:
    // The write, inside the progress guard by default.
    using WriteFn = std::function<bool(const QString& path, const uint16_t* rgb48, int quality, bool floatFromSeries,
                                       int width, int height, const QString& masterFile, const SCropData* crop)>;

    explicit CResultSaveFlow(IResultExportHost& host, QString iniPath = QString());
    void SetWriter(WriteFn writer) { m_Writer = std::move(writer); }

    // True only when a file was committed.
    bool saveResultImage(QString path = QString(), bool sendTo = false);

    // The dialog's filter list (the five 8- and 16-bit formats).
    static QString ResultFileFilter();

private:
    bool AskForPath(QString& path, SCropResult& crop);
    void WarnUnknownTail(const QString& path);
    // False when the user keeps a file the write would replace unasked.
    bool MayReplaceTarget(const QString& path);
    // Whether the file a write to `path` replaces is an open photograph's.
    bool IsOpenPhotograph(const QString& path) const;
    // Asks whether the open photograph at `path` is to be replaced by the
    // result (the answer "no" by default); true for "yes".
    bool MayReplaceOriginal(const QString& path);

    IResultExportHost& m_Host;
    QString m_strIniPath;
    WriteFn m_Writer;
    // Set while the save's own progress window covers the write (the default
    // write then opens none of its own).
    std::shared_ptr<bool> m_pCovered = std::make_shared<bool>(false);
    // The open photograph the user has agreed, in the dialog, to replace.
    QString m_strOriginalConfirmed;
};
