// Entry point and selector dispatch, driven through the test host.

#include "pluginfixture.h"

#include <cstring>

using lumiplug_host::Host;
using plugintest::PluginTest;

namespace {

// An empty fixture, so each test below gets whatever setup and teardown PluginTest gives; every
// test builds its own Host.
class EntryTest : public PluginTest {};

// Prepare caps maxData at 524288 and keeps smaller values: 1000000 becomes 524288, while 100000
// and exactly 524288 pass unchanged.
TEST_F(EntryTest, PrepareCapsMaxDataAndSetsCoordinates)
{
    struct Case {
        int32 maxData;
        int32 expected;
    };
    for (const Case c : {Case{1000000, 524288}, Case{100000, 100000}, Case{524288, 524288}}) {
        // A fresh Host per case, so no globals or handle counts carry from one case to the next.
        Host host;
        ASSERT_TRUE(host.Loaded()) << host.LoadError();
        // Set before PrepareRecord, which must copy it into the record: the 100000 case would
        // otherwise see the default 1000000 capped to 524288.
        host.maxData = c.maxData;
        host.PrepareRecord();
        EXPECT_EQ(host.Call(exportSelectorPrepare), noErr);
        EXPECT_EQ(host.record.maxData, c.expected);
        EXPECT_EQ(host.record.PluginUsing32BitCoordinates, 1);
    }
}

// Only a host coordinates value of exactly 1 passes (2 fails like 0), and of these images only
// 32-bit grey is served; CMYK, indexed, bitmap and two-plane RGB get exportBadMode.
TEST_F(EntryTest, PrepareRefusesHostsAndImagesItCannotServe)
{
    struct Case {
        const char* name;
        int32 coordinates;
        int16 mode;
        int16 depth;
        int16 planes;
        int16 expected;
    };
    const Case cases[] = {
        {"32-bit coordinates 2", 2, plugInModeRGBColor, 8, 3, paramErr},
        {"no 32-bit coordinates", 0, plugInModeRGBColor, 8, 3, paramErr},
        {"CMYK", 1, plugInModeCMYKColor, 8, 4, exportBadMode},
        {"indexed", 1, plugInModeIndexedColor, 8, 1, exportBadMode},
        {"RGB with two planes", 1, plugInModeRGBColor, 8, 2, exportBadMode},
        {"bitmap", 1, plugInModeBitmap, 1, 1, exportBadMode},
        {"grey 32", 1, plugInModeGray32, 32, 1, noErr},
    };
    for (const Case& c : cases) {
        Host host;
        host.hostSupports32BitCoordinates = c.coordinates;
        host.image.mode = c.mode;
        host.image.depth = c.depth;
        host.image.planes = c.planes;
        host.PrepareRecord();
        // The expected values also show the check order: a bad coordinates value gives paramErr
        // before the mode is looked at.
        EXPECT_EQ(host.Call(exportSelectorPrepare), c.expected) << c.name;
        // A refused prepare leaves the record as it was.
        EXPECT_EQ(host.record.maxData, c.expected == noErr ? 524288 : 1000000) << c.name;
        // A refused prepare keeps the default 1000000 and the flag at 0; only a served one caps to
        // 524288 and sets it to 1.
        EXPECT_EQ(host.record.PluginUsing32BitCoordinates, c.expected == noErr ? 1 : 0) << c.name;
    }
}

// Continue is refused but still zeroes all four sides of theRect32, so a host that ignores the
// error reads an empty area.
TEST_F(EntryTest, ContinueAnswersParamErrWithAnEmptyRectangle)
{
    Host host;
    host.record.theRect32 = VRect{1, 2, 3, 4};
    EXPECT_EQ(host.Call(exportSelectorContinue), paramErr);
    EXPECT_EQ(host.record.theRect32.top, 0);
    EXPECT_EQ(host.record.theRect32.left, 0);
    EXPECT_EQ(host.record.theRect32.bottom, 0);
    EXPECT_EQ(host.record.theRect32.right, 0);
    EXPECT_EQ(host.Call(exportSelectorFinish), noErr);
    EXPECT_EQ(host.Call(7), noErr);  // unknown selectors run nothing
    // Balanced counts mean no selector path leaves the globals handle locked.
    EXPECT_EQ(host.handleStats.locks, host.handleStats.unlocks);
}

// Each call lacks one of record, data slot or result; the plug-in must then do nothing at all.
TEST_F(EntryTest, MissingArgumentsAreIgnored)
{
    Host host;
    int16 result = 77;
    intptr_t slot = 0;
    host.CallWithRecord(exportSelectorPrepare, nullptr, &slot, &result);
    host.CallWithRecord(exportSelectorPrepare, &host.record, nullptr, &result);
    // 77 is a marker: any write to the result would change it.
    EXPECT_EQ(result, 77);
    host.CallWithRecord(exportSelectorPrepare, &host.record, &slot, nullptr);
    // The call with no result pointer still makes no globals, so the slot stays 0.
    EXPECT_EQ(slot, 0);
    // No handle was asked for by any of the three calls.
    EXPECT_EQ(host.handleStats.news, 0);
    EXPECT_EQ(host.record.maxData, 1000000);
}

TEST_F(EntryTest, GlobalsAreCreatedOnceAndReused)
{
    Host host;
    // The first call with an empty slot makes the globals: one new handle, locked once and
    // unlocked once.
    EXPECT_EQ(host.Call(exportSelectorPrepare), noErr);
    ASSERT_NE(host.dataSlot, 0);
    const intptr_t slot = host.dataSlot;
    const SGlobals* globals = host.Globals();
    ASSERT_NE(globals, nullptr);
    // The initial state: no open file (-1), no buffer, the record pointer set, and the path all
    // zeros.
    EXPECT_EQ(globals->fileDescriptor, -1);
    EXPECT_EQ(globals->buffer, nullptr);
    EXPECT_EQ(globals->record, &host.record);
    for (char c : globals->path)
        EXPECT_EQ(c, '\0');
    EXPECT_EQ(host.handleStats.news, 1);
    EXPECT_EQ(host.handleStats.locks, 1);
    EXPECT_EQ(host.handleStats.unlocks, 1);

    // A mark that the initialiser would wipe survives the next calls.
    const_cast<SGlobals*>(globals)->path[200] = 'Z';
    // Finish with a filled slot must reuse it; 'Z' at path[200] would be zero again had the
    // globals been made anew.
    EXPECT_EQ(host.Call(exportSelectorFinish), noErr);
    EXPECT_EQ(host.dataSlot, slot);
    EXPECT_EQ(globals->path[200], 'Z');
    EXPECT_EQ(host.handleStats.news, 1);

    // Two whole exports with the same slot.
    for (int i = 0; i < 2; ++i) {
        // Export runs prepare, start and finish in turn on the same host and slot.
        const Host::ExportResult r = host.Export();
        EXPECT_EQ(r.prepare, noErr);
        EXPECT_EQ(r.start, noErr);
        EXPECT_EQ(r.finish, noErr);
    }
    EXPECT_EQ(host.dataSlot, slot);
    // Across two whole exports the handle is never replaced or disposed, and each export closes
    // its file and frees its buffer again.
    EXPECT_EQ(host.handleStats.news, 1);
    EXPECT_EQ(host.handleStats.disposes, 0);
    EXPECT_EQ(host.handleStats.locks, host.handleStats.unlocks);
    EXPECT_EQ(globals->fileDescriptor, -1);
    EXPECT_EQ(globals->buffer, nullptr);
}

TEST_F(EntryTest, NoGlobalsGivesOutOfMemory)
{
    {
        Host host;
        // With no handle at all, prepare returns memFullErr and its handler never runs, so maxData
        // stays at the default.
        host.handleConfig.newFails = true;
        host.PrepareRecord();
        EXPECT_EQ(host.Call(exportSelectorPrepare), memFullErr);
        EXPECT_EQ(host.dataSlot, 0);
        EXPECT_EQ(host.record.maxData, 1000000);  // no handler ran
    }
    {
        // A new handle that cannot be locked is freed.
        Host host;
        // Lock fails on the new handle: it is disposed without an unlock, and nothing is left live
        // or in the slot.
        host.handleConfig.lockFails = true;
        host.PrepareRecord();
        EXPECT_EQ(host.Call(exportSelectorPrepare), memFullErr);
        EXPECT_EQ(host.dataSlot, 0);
        EXPECT_EQ(host.handleStats.disposes, 1);
        EXPECT_EQ(host.handleStats.live, 0);
        EXPECT_EQ(host.handleStats.unlocks, 0);
    }
    {
        // An existing one stays in the slot.
        Host host;
        EXPECT_EQ(host.Call(exportSelectorPrepare), noErr);
        const intptr_t slot = host.dataSlot;
        // Here the handle already exists from the prepare above; a failed lock on start keeps it
        // in the slot, undisposed, and the start handler does not run.
        host.handleConfig.lockFails = true;
        EXPECT_EQ(host.Call(exportSelectorStart), memFullErr);
        EXPECT_EQ(host.dataSlot, slot);
        EXPECT_EQ(host.handleStats.disposes, 0);
        EXPECT_TRUE(host.starts.empty());
    }
}

// A host whose handle holds fewer bytes than the globals need, a new one or
// one already in the data slot: no globals, -108, nothing written into it.
TEST_F(EntryTest, HandlesTooSmallForTheGlobalsAreNotUsed)
{
    {
        Host host;
        // The new handle is made one byte short of the globals' size; it is disposed and prepare's
        // handler does not run.
        host.handleConfig.shortBy = 1;
        host.PrepareRecord();
        EXPECT_EQ(host.Call(exportSelectorPrepare), memFullErr);
        EXPECT_EQ(host.dataSlot, 0);
        EXPECT_EQ(host.handleStats.news, 1);
        EXPECT_EQ(host.handleStats.live, 0);  // disposed again
        EXPECT_EQ(host.record.maxData, 1000000);  // no handler ran
    }
    {
        Host host;
        // A 16-byte handle put straight into the slot, as a host might leave there; both prepare
        // and start must refuse it rather than write into it.
        const Handle small = host.OnNewHandle(16);
        ASSERT_NE(small, nullptr);
        host.dataSlot = reinterpret_cast<intptr_t>(small);
        for (int16 selector : {exportSelectorPrepare, exportSelectorStart}) {
            EXPECT_EQ(host.Call(selector), memFullErr);
            EXPECT_EQ(host.dataSlot, reinterpret_cast<intptr_t>(small));
        }
        // Locks of the small handle, if any, are all undone.
        EXPECT_EQ(host.handleStats.locks, host.handleStats.unlocks);
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ((*small)[i], 0) << i;
        EXPECT_TRUE(host.requests.empty());
        EXPECT_TRUE(host.starts.empty());
    }
}

// The host's handle procedures are used only when the record offers them complete: version, count,
// set-size, lock and unlock all present; any lack switches the whole export to the Carbon memory
// manager.
TEST_F(EntryTest, IncompleteHandleProceduresFallBackToTheMemoryManager)
{
    struct Case {
        const char* name;
        void (*configure)(lumiplug_host::HandleProcsConfig&);
        bool hostProcs;
    };
    const Case cases[] = {
        {"complete", [](lumiplug_host::HandleProcsConfig&) {}, true},
        {"version 2", [](lumiplug_host::HandleProcsConfig& c) { c.version = 2; }, false},
        {"count 7", [](lumiplug_host::HandleProcsConfig& c) { c.count = 7; }, false},
        {"no set size", [](lumiplug_host::HandleProcsConfig& c) { c.setSize = false; }, false},
        {"no lock", [](lumiplug_host::HandleProcsConfig& c) { c.lock = false; }, false},
        {"no unlock", [](lumiplug_host::HandleProcsConfig& c) { c.unlock = false; }, false},
        {"no record", [](lumiplug_host::HandleProcsConfig& c) { c.offered = false; }, false},
    };
    for (const Case& c : cases) {
        // The shim's call counts are global, so each case clears them.
        carbonshim::Reset();
        Host host;
        c.configure(host.handleConfig);
        host.PrepareRecord();
        const Host::ExportResult r = host.Export();
        EXPECT_EQ(r.prepare, noErr) << c.name;
        EXPECT_EQ(r.start, noErr) << c.name;
        EXPECT_EQ(host.handleStats.news, c.hostProcs ? 1 : 0) << c.name;
        // Three locks and unlocks for one export: one per prepare, start and finish call.
        EXPECT_EQ(host.handleStats.locks, c.hostProcs ? 3 : 0) << c.name;
        EXPECT_EQ(host.handleStats.unlocks, c.hostProcs ? 3 : 0) << c.name;
        EXPECT_EQ(carbonshim::Count("NewHandle"), c.hostProcs ? 0u : 1u) << c.name;
        EXPECT_EQ(carbonshim::Count("HLock"), c.hostProcs ? 0u : 3u) << c.name;
        EXPECT_EQ(carbonshim::Count("HUnlock"), c.hostProcs ? 0u : 3u) << c.name;
        // A fallback handle is not the host's, so the test disposes it itself.
        if (!c.hostProcs)
            DisposeHandle(reinterpret_cast<Handle>(host.dataSlot));
    }
}

TEST_F(EntryTest, AboutBoxRunsWithTheHostsEventProcedure)
{
    Host host;
    EXPECT_EQ(host.About(), noErr);
    // The about box needs no globals: no slot and no host handle.
    EXPECT_EQ(host.dataSlot, 0);  // the about box needs no globals
    EXPECT_EQ(host.handleStats.news, 0);
    EXPECT_EQ(carbonshim::Count("GetNewDialog"), 1u);
    EXPECT_EQ(carbonshim::Count("ModalDialog"), 1u);
    EXPECT_EQ(carbonshim::Count("DisposeDialog"), 1u);
    EXPECT_EQ(carbonshim::Count("SetDialogDefaultItem"), 1u);
    EXPECT_EQ(carbonshim::Count("SetDialogCancelItem"), 1u);
    const auto text = carbonshim::CallsNamed("ParamText");
    ASSERT_EQ(text.size(), 1u);
    EXPECT_NE(text[0].text.find("Lumiplug"), std::string::npos);
    // The 360 x 160 template centred on 1024 x 768.
    const Rect bounds = carbonshim::LastDialogBounds();
    // Horizontally centred: (1024 - 360) / 2 = 332, and right = 332 + 360 = 692; bottom = 216 +
    // 160 = 376.
    EXPECT_EQ(bounds.left, 332);
    EXPECT_EQ(bounds.top, 216);
    EXPECT_EQ(bounds.right, 692);
    EXPECT_EQ(bounds.bottom, 376);
    // The null event reached the host, and the standard filter ran in the dialog's port.
    EXPECT_EQ(host.hostEvents, std::vector<int>{nullEvent});
    const auto filter = carbonshim::CallsNamed("StdFilterProc");
    ASSERT_EQ(filter.size(), 1u);
    EXPECT_EQ(filter[0].values.at(1), 1);
    EXPECT_EQ(carbonshim::LiveHandles(), 0u);
    EXPECT_EQ(host.acquires, 1);

    // The second about box reuses the suite; unloading releases it once.
    EXPECT_EQ(host.About(), noErr);
    // The suite acquired by the first about box is kept for the second, and released only when the
    // plug-in is unloaded.
    EXPECT_EQ(host.acquires, 1);
    EXPECT_EQ(host.releases, 0);
    EXPECT_EQ(host.hostEvents.size(), 2u);
    host.Unload();
    EXPECT_EQ(host.releases, 1);
}

TEST_F(EntryTest, AboutFilterDragsTheWindowAndPassesOtherWindowsEvents)
{
    Host host;
    // The dialog's title bar lies above its content at (216, 332).
    std::vector<EventRecord> events;
    // Point is {vertical, horizontal}: v 210 lies above the content top of 216, so the mouse-down
    // lands in the title bar.
    events.push_back(EventRecord{mouseDown, 0, 0, {210, 400}, 0});
    events.push_back(EventRecord{updateEvt, 0, 0, {0, 0}, 0});
    events.push_back(EventRecord{keyDown, 0, 0, {0, 0}, 0});
    events.push_back(EventRecord{activateEvt, 0, 0, {0, 0}, 0});
    carbonshim::SetModalEvents(events);
    EXPECT_EQ(host.About(), noErr);
    const auto drags = carbonshim::CallsNamed("DragWindow");
    ASSERT_EQ(drags.size(), 1u);
    // The drag is limited to the 1024 x 768 screen inset by 4 on each side: 4, 4, 764, 1020.
    EXPECT_EQ(drags[0].values, (std::vector<long>{210, 400, 4, 4, 764, 1020}));
    // The drag became a null event; the key stays with the dialog.
    EXPECT_EQ(host.hostEvents, (std::vector<int>{nullEvent, updateEvt, activateEvt}));
}

TEST_F(EntryTest, AboutBoxWithoutUiHooksRunsWithoutTheHost)
{
    Host host;
    // Without UI hooks the dialog still runs, but no event goes to the host.
    host.offerUIHooks = false;
    EXPECT_EQ(host.About(), noErr);
    EXPECT_EQ(carbonshim::Count("ModalDialog"), 1u);
    EXPECT_TRUE(host.hostEvents.empty());
    EXPECT_EQ(host.About(), noErr);
    EXPECT_EQ(host.acquires, 2);  // each use tries again
    host.Unload();
    // Neither about box kept the suite, so unloading has nothing to release.
    EXPECT_EQ(host.releases, 0);

    Host noSuite;
    // With no basic suite, nothing is acquired and the about box still succeeds.
    noSuite.offerBasicSuite = false;
    noSuite.PrepareRecord();
    EXPECT_EQ(noSuite.About(), noErr);
    EXPECT_EQ(noSuite.acquires, 0);
}

TEST_F(EntryTest, AboutBoxWithoutItsResourcesAnswersParamMissed)
{
    // Each case removes only one of the two resources with ID 16000; Reset first restores the
    // other.
    for (ResType type : {kResTypeSTR, kResTypeDLOG}) {
        carbonshim::Reset();
        carbonshim::RemoveResource(type, 16000);
        Host host;
        EXPECT_EQ(host.About(), errAEParamMissed);
        EXPECT_EQ(carbonshim::Count("GetNewDialog"), 0u);
        EXPECT_EQ(carbonshim::Count("ModalDialog"), 0u);
        // A failed about box leaves no Carbon handles live.
        EXPECT_EQ(carbonshim::LiveHandles(), 0u);
    }
}

} // namespace
