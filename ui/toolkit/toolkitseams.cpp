/*
 * Keeps the three registered window pointers in file-level statics; each setter overwrites the
 * last value, each getter returns it or null, and nothing here takes ownership or checks the
 * object still exists.
 */
#include "ui/toolkit/toolkitseams.h"

namespace {
IToolkitMainWindow* s_pMainWindow = nullptr;
IInfoDock* s_pInfoDock = nullptr;
IPixmapCreatorHost* s_pPixmapCreatorHost = nullptr;
} // namespace

void ToolkitSeams::SetMainWindow(IToolkitMainWindow* window) { s_pMainWindow = window; }
IToolkitMainWindow* ToolkitSeams::MainWindow() { return s_pMainWindow; }
void ToolkitSeams::SetInfoDock(IInfoDock* dock) { s_pInfoDock = dock; }
IInfoDock* ToolkitSeams::InfoDock() { return s_pInfoDock; }
void ToolkitSeams::SetPixmapCreatorHost(IPixmapCreatorHost* host) { s_pPixmapCreatorHost = host; }
IPixmapCreatorHost* ToolkitSeams::PixmapCreatorHost() { return s_pPixmapCreatorHost; }
