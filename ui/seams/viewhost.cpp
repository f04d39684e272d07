/*
 * Keeps the one view host; Host() is null until SetHost.
 */
#include "ui/seams/viewhost.h"

namespace {
IViewHost* g_pViewHost = nullptr;
}

void ViewSeams::SetHost(IViewHost* host) { g_pViewHost = host; }
IViewHost* ViewSeams::Host() { return g_pViewHost; }
