#pragma once

#include "hosts/common/Sandboxes.hpp"

#include <gtk/gtk.h>

namespace desktop {

struct PromptDialogOptions {
    // How long the test advert runs before its reward is earned.
    int advertSeconds = 5;
};

// The sandboxes' screens as small dialogs, modal to parent (which may be null), each marked
// as a test service. They never block: the answer goes back from the dialog's response, and
// only into the process that asked. The notification presenter is left unset (see Notifier).
host::SandboxPrompts dialogPrompts(GtkWindow* parent, PromptDialogOptions options = {});

// The app's process is gone: every dialog still open closes at once without answering. For
// HostCore::onProcessEnded.
void closeProcessDialogs();

} // namespace desktop
