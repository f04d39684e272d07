#pragma once
// How the windows take part in the post-processing session
// (CPostProcessingSession): a preset tile as the session sees it, the host
// (the main window: the real-time switch, the document, the selected tile
// and the scopes of busy work and of the progress window) and the observers
// (the main window, the presets dock), which show what the session computed.
// A window that only takes part needs this header, not the session's.

#include <QSize>

class CExposureSeries;
class CPostProcessing;
class CPostProcessingResult;

// A preset tile: a thumbnail of a given size.
class IPostProcessingTile {
public:
    virtual ~IPostProcessingTile();
    virtual QSize LabelSize() const = 0;
    // The tile's thumbnail has been computed into `result` (the session's,
    // good until its next thumbnail).
    virtual void ShowThumbnail(const CPostProcessingResult& result) { (void)result; }
};

// What the session asks of the window that shows its stage.
class IPostProcessingSessionHost {
public:
    virtual ~IPostProcessingSessionHost();
    // The options' real-time switch: a change runs the chain at once, else it
    // waits for the refresh button.
    virtual bool RealTimeMode() const = 0;
    // The open document; null without one.
    virtual CExposureSeries* Document() const = 0;
    // The preset tile selected in the presets dock; null when none is.
    virtual IPostProcessingTile* SelectedTile() const { return nullptr; }
    // Before an edit of the current chain (or the refresh button) is decided:
    // the window shows the post-processing stage with the chain's dock.
    virtual void EditBegins() {}
    // Around every decision that may run the chain (nested): the window is
    // busy and the presets' thumbnail timer stands still.
    virtual void WorkBegins() {}
    virtual void WorkEnds() {}
    // Around a run of the chain on the main image (nested): the progress
    // window with the post-processing text.
    virtual void ProgressBegins(unsigned int categories) { (void)categories; }
    virtual void ProgressEnds() {}
    // Whether a run on the main image takes long (its working picture is
    // larger than the preview): the user's input waits while it runs, and an
    // edit's run is then started from the event loop, after every input that
    // waited, so that only the newest of several waiting edits is computed.
    virtual bool MainRunsTakeLong() const { return false; }
};

// What the session tells the windows. Every notice has an empty default.
class IPostProcessingObserver {
public:
    virtual ~IPostProcessingObserver();
    // The main image's result (the session's MainResult) is new (preview:
    // computed as a preview-size run): show it and its histogram.
    virtual void MainResultChanged(bool preview) { (void)preview; }
    // A tile has been shown its thumbnail.
    virtual void ThumbnailChanged(IPostProcessingTile* tile) { (void)tile; }
    // The chain is now the one the dock edits (before its main-image run).
    virtual void ChainShown(CPostProcessing* chain) { (void)chain; }
    // The chain of `tile` (may be null) is now the applied one.
    virtual void ChainApplied(IPostProcessingTile* tile) { (void)tile; }
    // The preset of `tile` differs from its file now.
    virtual void TileModified(IPostProcessingTile* tile) { (void)tile; }
    // A change waits for the refresh button (not in real-time mode).
    virtual void RerunWaiting() {}
    // The compared result may have changed.
    virtual void ComparisonChanged() {}
    // The geometry masks are to be drawn again over the new result.
    virtual void GeometryChanged() {}
    // A choice or computation of a preset has ended (thumbnail: only a
    // tile's thumbnail was asked for).
    virtual void ChoiceEnded(bool thumbnail) { (void)thumbnail; }
    // `chain` is about to be freed: whoever still shows or edits it lets it
    // go now.
    virtual void ChainGone(CPostProcessing* chain) { (void)chain; }
};
