#include "app/common/config/EnvironmentBase.hpp"

#include "app/common/config/Environment.hpp"
#include "engine/Runtime.hpp"

#include <cctype>
#include <memory>
#include <stdexcept>

namespace vantrel {

namespace {

std::shared_ptr<Environment>& cachedInstance()
{
    static std::shared_ptr<Environment> instance;
    return instance;
}

bool isThreeNumbers(const std::string& version)
{
    int parts = 1;
    bool digitSeen = false;
    for (char c : version) {
        if (c == '.') {
            if (!digitSeen)
                return false;
            ++parts;
            digitSeen = false;
        } else if (std::isdigit(static_cast<unsigned char>(c))) {
            digitSeen = true;
        } else {
            return false;
        }
    }
    return digitSeen && parts == 3;
}

} // namespace

EnvironmentBase::~EnvironmentBase() = default;

Environment& EnvironmentBase::Instance()
{
    std::shared_ptr<Environment>& cached = cachedInstance();
    if (!cached) {
        if (engine::Runtime* runtime = engine::Runtime::currentOrNull())
            cached = runtime->resources().load<Environment>(std::string(m_assetName));
        if (!cached)
            cached = std::make_shared<Environment>();
    }
    return *cached;
}

void EnvironmentBase::dropCachedInstance()
{
    cachedInstance().reset();
}

EnvironmentBase::BuildPlan EnvironmentBase::Vantrel_BatchBuild(BuildPlatform::Platform buildPlatform,
    std::vector<std::string> _scenes, std::string _projectName, int32_t _versionCode, std::string _bundleVersion)
{
    if (_scenes.empty())
        throw std::invalid_argument("a build needs at least one scene");
    for (const std::string& scene : _scenes)
        if (scene.empty())
            throw std::invalid_argument("a build scene has no name");
    if (_projectName.empty())
        throw std::invalid_argument("a build needs a project name");
    if (_versionCode < 1)
        throw std::invalid_argument("a build's version code starts at 1");
    if (!isThreeNumbers(_bundleVersion))
        throw std::invalid_argument("bundle version must be three numbers: " + _bundleVersion);
    return BuildPlan{buildPlatform, std::move(_scenes), std::move(_projectName), _versionCode, std::move(_bundleVersion)};
}

} // namespace vantrel
