#pragma once

#include "engine/Resources.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel {

class Environment;

// The configuration as a data asset, so a build can keep one among its resources. Nothing
// reads the asset at run time: every setting is a static member of Environment.
class EnvironmentBase : public engine::Asset {
public:
    // Only Environment is ever made.
    ~EnvironmentBase() override = 0;

    static constexpr std::string_view m_assetName = "Environment";

    // The cached asset. Without one it loads the resource m_assetName of the running process;
    // when that is missing or of another type it caches an empty Environment.
    static Environment& Instance();

    // Nothing to mark in the app.
    void DirtyEditor() {}

    struct BuildPlatform {
        enum class Platform : int32_t {
            Android = 0,
            iOS = 1,
        };
    };

    // What a build would be made of. There is no build tooling here, so the entry points only
    // say what they would build.
    struct BuildPlan {
        BuildPlatform::Platform platform = BuildPlatform::Platform::Android;
        std::vector<std::string> scenes;
        std::string projectName;
        int32_t versionCode = 0;
        std::string bundleVersion;

        bool operator==(const BuildPlan&) const = default;
    };

    // Throws std::invalid_argument for a build that could not be made: no scenes, an empty
    // name, a version code below 1 or a bundle version that is not three numbers.
    static BuildPlan Vantrel_BatchBuild(BuildPlatform::Platform buildPlatform, std::vector<std::string> _scenes,
        std::string _projectName, int32_t _versionCode, std::string _bundleVersion);

protected:
    EnvironmentBase() = default;

    // A new process loads the asset again.
    static void dropCachedInstance();
};

} // namespace vantrel
