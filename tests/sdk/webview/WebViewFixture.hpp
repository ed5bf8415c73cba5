/*
 * Gives each web view test a runtime on a hand-driven clock and a known set of process-wide
 * settings. The constructor resets those settings and installs a trusted-host provider and an
 * error handler that work on the fixture's own vectors. Tests then step frames of 1/60 second, so
 * a transition's length is counted in frames run and not in real time.
 */
#pragma once

#include "engine/MainQueue.hpp"
#include "engine/Runtime.hpp"
#include "sdk/webview/ScriptedWebView.hpp"
#include "sdk/webview/WebViewWiring.hpp"
#include "support/FrameWaits.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace sdk::test {

// A process with one scripted view. Trusted hosts: the two game hosts below.
struct WebViewFixture : ::testing::Test {
    static constexpr const char* kGameHost = "http://game.test/";
    static constexpr const char* kReviewHost = "https://review.test:8443/vantrel/";

    engine::ManualClock clock;
    engine::Runtime rt{clock};
    std::vector<std::string> trusted{kGameHost, kReviewHost};
    std::vector<std::string> nonFatal;

    WebViewFixture()
    {
        resetWebViewSettings();
        setTrustedOrigins([this] { return trusted; });
        setWebViewNonFatalHandler([this](const std::string& what) { nonFatal.push_back(what); });
    }

    // The settings outlive a test, while the callbacks capture `this` or a test's locals, so they
    // are taken out here.
    ~WebViewFixture() override
    {
        setTrustedOrigins({});
        setWebViewNonFatalHandler({});
        setWebViewObserver({});
        setWebViewFactory({});
    }

    void frames(int n = 1)
    {
        for (int i = 0; i < n; ++i) {
            clock.advance(1.0 / 60);
            rt.frame();
        }
    }

    // Runs frames while I/O completes. The bound only keeps a broken test from hanging.
    bool framesUntil(const std::function<bool()>& done)
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // Asked before each frame: a condition already met runs none, and a timeout comes back as
        // false.
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            testsupport::awaitHandBack(std::chrono::milliseconds(10));
            frames();
        }
        return true;
    }
};

} // namespace sdk::test
