/*
 * Quit and deep-link state is stored before the host handler or signal runs, so callees can read
 * it.
 */
#include "engine/Application.hpp"

namespace engine {

void Application::quit()
{
    m_quitRequested = true;
    if (onQuit)
        onQuit();
}

void Application::openURL(const std::string& url)
{
    if (onOpenURL)
        onOpenURL(url);
}

void Application::activateDeepLink(const std::string& url)
{
    absoluteURL = url;
    deepLinkActivated.emit(url);
}

} // namespace engine
