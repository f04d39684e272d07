/*
 * Serves the host's calls to the plug-in. The about selector shows a movable modal dialog. Every
 * other selector first gets the globals through the host, which MainProc unlocks on every way out.
 * Prepare checks the host and image and caps maxData. Start checks them again, then opens, writes,
 * commits and closes the export file, and opens the result in an application. Errors returned by
 * the steps go through CheckStore, which keeps only the first one in the result slot. Thrown
 * errors reach MainProc, which closes the file, frees the buffer and marks the export finished.
 */
#include "plugin/Common.h"

#include "plugin/DialogUtilities.h"
#include "plugin/Export.h"
#include "plugin/Helpers.h"
#include "plugin/PIUSuites.h"
#include "plugin/PIUtilities.h"
#include "plugin/System.h"

#include <new>

namespace {

// 0x80000 is 524288 bytes. Prepare lowers a larger host maxData, such as 1000000, to this value
// and keeps a smaller one.
constexpr int32 kMaxDataLimit = 0x80000;

// Set only while ModalDialog runs in MoveableModalAboutDlg, null otherwise.
ModalFilterUPP fpFILTER_PROC = nullptr;

// What the about box's filter finds in the dialog window's reference value.
struct SAboutFilterData {
    // The window's own reference value, put back after the dialog. The struct lives on
    // MoveableModalAboutDlg's stack, so the window points at it only during ModalDialog.
    SRefCon savedRefCon;
    ProcessEventProc eventProc;
};

// A descriptor of -1 marks that no file is open, and both path buffers are filled with
// cTRAILING_ZERO. The result is set only when the host gave a slot for it.
extern "C" void CB_InitGlobals(Ptr block)
{
    SGlobals* globals = reinterpret_cast<SGlobals*>(block);
    if (globals->result != nullptr)
        *globals->result = eErrNone;
    globals->fileDescriptor = -1;
    globals->buffer = nullptr;
    for (char& c : globals->path)
        c = cTRAILING_ZERO;
    for (char& c : globals->tempPath)
        c = cTRAILING_ZERO;
}

// Returns false without a dialog, event or item, so nothing is handled.
extern "C" Boolean CB_AboutDlgFilter(DialogRef dialog, EventRecord* event, DialogItemIndex* item)
{
    if (dialog == nullptr || event == nullptr || item == nullptr)
        return false;
    WindowRef window = GetDialogWindow(dialog);
    const auto* data = reinterpret_cast<const SAboutFilterData*>(GetWRefCon(window));
    const ProcessEventProc eventProc = data != nullptr ? data->eventProc : nullptr;

    if (event->what == mouseDown) {
        WindowRef hit = nullptr;
        if (FindWindow(event->where, &hit) == inDrag && hit == window) {
            Rect bounds;
            GetRegionBounds(GetGrayRgn(), &bounds);
            // The grey region is inset by 4 pixels, which keeps the window from being dragged
            // wholly out of reach. The event is then turned into a null event so StdFilterProc
            // does not handle the click again.
            InsetRect(&bounds, 4, 4);
            DragWindow(window, event->where, &bounds);
            event->what = nullEvent;
        }
    }
    // Update and activate events for other windows, and null events, go to the host so its own
    // windows keep drawing while the dialog is up.
    if ((event->what == updateEvt || event->what == activateEvt) &&
        reinterpret_cast<WindowRef>(event->message) != window && eventProc != nullptr)
        eventProc(event);
    if (event->what == nullEvent && eventProc != nullptr)
        eventProc(event);

    // StdFilterProc works in the dialog's port, and the caller's port is restored afterwards.
    GrafPtr previous = nullptr;
    GetPort(&previous);
    SetPortDialogPort(dialog);
    const Boolean answer = StdFilterProc(dialog, event, item);
    SetPort(previous);
    return answer;
}

// The host's event procedure, or none when the UI hooks suite cannot be had:
// the about box then runs without passing events to the host.
ProcessEventProc HostEventProc()
{
    try {
        return sPSUIHooks->processEvent;
    } catch (...) {
        return nullptr;
    }
}

} // namespace

void PluginMain(int16 selector, void* record, intptr_t* data, int16* result)
{
    MainProc(static_cast<int16>(selector), record, data, result);
}

void MainProc(int16 selector, void* record, intptr_t* data, int16* result)
{
    // With no place to report a result, nothing is done.
    if (record == nullptr || data == nullptr || result == nullptr)
        return;
    SGlobals* globals = nullptr;
    ExportRecord* exportRecord = nullptr;
    bool locked = false;
    auto unlock = [&]() {
        // Runs at most once, because it clears locked, and never for an empty handle.
        if (locked && *data != 0) {
            locked = false;
            HostUnlockHandle(exportRecord->handleProcs, reinterpret_cast<Handle>(*data));
        }
    };
    // Common cleanup of every failure that was thrown: close the file, destroy
    // the buffer, end the export, unlock, and report the code.
    auto fail = [&](int16 code) {
        try {
            if (globals != nullptr) {
                // CloseFile gets a local copy of the descriptor, and what it leaves there is
                // written back. Exceptions during cleanup are swallowed so the code is still
                // reported.
                int descriptor = globals->fileDescriptor;
                _sys::CloseFile(descriptor);
                globals->fileDescriptor = descriptor;
                _exp::DiscardExportFile(globals);
                _exp::DestroyBuffer(globals->buffer);
                SetExportFinished(globals);
            }
            unlock();
        } catch (...) {
        }
        *result = code;
    };

    try {
        // The about request allocates no globals, so nothing is unlocked after it.
        if (selector == exportSelectorAbout) {
            AboutRecord* about = static_cast<AboutRecord*>(record);
            sSPBasic = about->sSPBasic;
            *result = ShowAboutDlg(about);
            return;
        }
        exportRecord = static_cast<ExportRecord*>(record);
        sSPBasic = exportRecord->sSPBasic;
        *result = Allocate(&globals, exportRecord, data, result);
        if (globals == nullptr)
            return;
        // From here on, unlock() or fail() releases the handle in *data. Unknown selectors do
        // nothing else.
        locked = true;
        switch (selector) {
        case exportSelectorStart:
            DispatchExportStart(globals);
            break;
        case exportSelectorContinue:
            DispatchExportContinue(globals);
            break;
        case exportSelectorFinish:
            DispatchExportFinish(globals);
            break;
        case exportSelectorPrepare:
            DispatchExportPrepare(globals);
            break;
        default:
            break;
        }
        unlock();
    } catch (EError error) {
        fail(error);
    } catch (const std::bad_alloc&) {
        fail(eErrMemFull);
    } catch (...) {
        fail(kErrUnexpectedException);
    }
}

int16 Allocate(SGlobals** globals, ExportRecord* record, intptr_t* data, int16* result)
{
    _hlp::NotNull(globals);
    _hlp::NotNull(record);
    *globals = reinterpret_cast<SGlobals*>(
        AllocateGlobals(result, record, record->handleProcs, sizeof(SGlobals), data, CB_InitGlobals));
    return *globals != nullptr ? eErrNone : eErrMemFull;
}

// A later call cannot overwrite an error. If CheckEnvironment stores eErrBadMode, a later
// eErrParam is dropped and eErrBadMode stays. Returns false for any error so callers can skip
// their next steps.
bool CheckStore(SGlobals* globals, int16 code)
{
    if (code == eErrNone)
        return true;
    _hlp::NotNull(globals);
    int16* result = _hlp::NotNull(globals->result);
    if (*result == eErrNone)
        *result = code;
    return false;
}

int16 CheckEnvironment(const ExportRecord* record)
{
    _hlp::NotNull(record);
    // The host must state 32-bit coordinate support as exactly 1.
    if (record->HostSupports32BitCoordinates != 1)
        return eErrParam;
    const int16 mode = CheckMode(record);
    return mode != eErrNone ? mode : _exp::CheckImageSize(record);
}

int16 CheckMode(const ExportRecord* record)
{
    // An input mode of 0, or planes the export does not support, gives eErrBadMode.
    return _exp::GetInputMode(record) == 0 || !_exp::PlanesSupported(record) ? eErrBadMode : eErrNone;
}

void DispatchExportPrepare(SGlobals* globals)
{
    ExportRecord* record = _hlp::NotNull(_hlp::NotNull(globals)->record);
    if (!CheckStore(globals, CheckEnvironment(record)))
        return;
    record->maxData = _hlp::MathMin(record->maxData, kMaxDataLimit);
    record->PluginUsing32BitCoordinates = 1;
}

void DispatchExportStart(SGlobals* globals)
{
    _hlp::NotNull(globals);
    // An image or host that prepare refuses is refused here too (a host may
    // start without a successful prepare), before anything is touched.
    bool ok = CheckStore(globals, CheckEnvironment(_hlp::NotNull(globals->record)));
    if (ok)
        ok = CheckStore(globals, SetExportFile(globals));
    if (ok)
        ok = CheckStore(globals, _exp::OpenExportFile(globals));
    if (ok) {
        const bool exported = CheckStore(globals, _exp::ExportImage(globals));
        // Whole: the file takes the hand-off path while it is still open.
        const bool committed = exported && CheckStore(globals, _exp::CommitExportFile(globals));
        // Close runs even when nothing was written or committed, so an opened file is never left
        // open.
        const bool closed = CheckStore(globals, _exp::CloseExportFile(globals));
        if (!committed)
            _exp::DiscardExportFile(globals);
        else if (!closed)
            _sys::RemoveFile(globals->path);  // its last bytes may not have reached the disk
        if (committed && closed)
            CheckStore(globals, _sys::StartApplication(globals->path));
    }
    // Runs on every path, failed or not, so the host gets an empty rectangle.
    CheckStore(globals, SetExportFinished(globals));
}

// Start does the whole export, so a continue call is answered by finishing and eErrParam.
// eErrParam is kept only if no error came before it.
void DispatchExportContinue(SGlobals* globals)
{
    CheckStore(globals, SetExportFinished(globals));
    CheckStore(globals, eErrParam);
}

// Start has already cleaned up, so nothing is left to do here.
void DispatchExportFinish(SGlobals*)
{
}

int16 SetExportFinished(SGlobals* globals)
{
    if (globals == nullptr || globals->record == nullptr)
        return eErrParam;
    _hlp::SetRect(globals->record->theRect32, 0, 0, 0, 0);
    return eErrNone;
}

void MoveableModalAboutDlg(DialogRef dialog, ProcessEventProc eventProc, DialogItemIndex* item)
{
    _hlp::NotNull(dialog);
    _hlp::NotNull(item);
    WindowRef window = GetDialogWindow(dialog);
    // The window's reference value is swapped for the filter data and restored after ModalDialog.
    // The filter procedure is made and disposed on every call.
    SAboutFilterData data{GetWRefCon(window), eventProc};
    SetWRefCon(window, reinterpret_cast<SRefCon>(&data));
    fpFILTER_PROC = NewModalFilterUPP(CB_AboutDlgFilter);
    ModalDialog(fpFILTER_PROC, item);
    DisposeModalFilterUPP(fpFILTER_PROC);
    fpFILTER_PROC = nullptr;
    SetWRefCon(window, data.savedRefCon);
}

int16 ShowAboutDlg(AboutRecord* about)
{
    _hlp::NotNull(about);
    StringHandle text = GetString(kAboutStringId);
    Handle templ = GetResource(kResTypeDLOG, kAboutDialogId);
    // Both resources are needed. The one that loaded is released before ThrowParamMissed, and
    // MainProc reports the thrown error.
    if (text == nullptr || templ == nullptr) {
        if (text != nullptr)
            ReleaseResource(reinterpret_cast<Handle>(text));
        if (templ != nullptr)
            ReleaseResource(templ);
        _hlp::ThrowParamMissed();
    }
    // Kept from being purged so GetNewDialog uses the template that CenterDialog changed.
    HNoPurge(templ);
    CenterDialog(templ);
    // The dialog is made from the loaded (centred) template.
    DialogRef dialog = GetNewDialog(kAboutDialogId, nullptr, kWindowInFront);
    if (dialog != nullptr) {
        ParamText(*text, nullptr, nullptr, nullptr);
        // Item 1 is both the default and the cancel item, so Return or Escape both end the loop.
        // Other items just show the dialog again.
        SetDialogDefaultItem(dialog, 1);
        SetDialogCancelItem(dialog, 1);
        const ProcessEventProc eventProc = HostEventProc();
        DialogItemIndex item = 0;
        do {
            MoveableModalAboutDlg(dialog, eventProc, &item);
        } while (item != 1);
        DisposeDialog(dialog);
    }
    // When the dialog cannot be made, the resources are still released and eErrNone is returned.
    ReleaseResource(reinterpret_cast<Handle>(text));
    HPurge(templ);
    ReleaseResource(templ);
    return eErrNone;
}
