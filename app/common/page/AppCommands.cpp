#include "app/common/page/AppCommands.hpp"

#include "app/common/page/MessageArgs.hpp"
#include "engine/Application.hpp"
#include "engine/Runtime.hpp"

namespace vantrel::page {

void openUrl(const std::string& url)
{
    if (url.empty())
        return ignoreEmpty("url");
    engine::Runtime::current().app().openURL(url);
}

void closeApp()
{
    engine::Runtime::current().app().quit();
}

} // namespace vantrel::page
