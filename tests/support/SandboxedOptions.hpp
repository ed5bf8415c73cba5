#pragma once

#include "app/AppProcess.hpp"
#include "hosts/common/Sandboxes.hpp"

#include <filesystem>

namespace testsupport {

// A process of the app on dir with every outside component a sandbox, as a host starts one.
inline vantrel::AppProcessOptions sandboxedOptions(const std::filesystem::path& dir, host::SandboxPrompts prompts = {})
{
    vantrel::AppProcessOptions o;
    o.dataDir = dir;
    o.components = host::sandboxComponents(std::move(prompts));
    return o;
}

} // namespace testsupport
