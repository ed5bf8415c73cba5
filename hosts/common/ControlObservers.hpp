#pragma once

#include "app/AppState.hpp"
#include "hosts/common/ControlEvent.hpp"

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace host {

class HostCore;

// What the app and its process do, as the control protocol's events: the outside components'
// calls, HTTP, the web views, scenes, the app quitting and the addresses it opens, and the
// popups it shows and closes. Takes over the core's notices and the process-wide observers
// until destroyed; the host's own handlers of the app quitting and of an address it opens
// still run after the event.
class ControlObservers {
public:
    using Emit = std::function<void(const ControlEvent& event)>;

    ControlObservers(HostCore& core, Emit emit);
    ~ControlObservers();
    ControlObservers(const ControlObservers&) = delete;
    ControlObservers& operator=(const ControlObservers&) = delete;

    // The popups closed and shown since the last time, in that order, so that a popup that
    // replaces another reads in order. Popups are read only here: the app shows them in its
    // frames and commands, and sets their texts after it shows them.
    void reportPopups();
    // The process ended: its popups are forgotten unreported.
    void forgetPopups();
    // The text of the newest reported popup, while it is still up.
    std::optional<std::string> openPopupText() const;

    // Runs ask (a report of the host's own) without its calls into the components reported as
    // the app's.
    void withoutCalls(const std::function<void()>& ask);

private:
    struct Seen {
        vantrel::ShownPopup popup;
        vantrel::PopupKind kind;
    };

    void observeComponents();
    void observeWebViews();
    void emit(nlohmann::json event);
    // The event written as its line by write (into a buffer used again); when write says the
    // line is of no use (text that is not UTF-8), the event made as an object instead.
    template<typename Write, typename Object>
    void emitLine(std::string_view name, Write&& write, Object&& object);

    HostCore& m_core;
    Emit m_emit;
    std::function<void()> m_hostQuit;
    std::function<void(const std::string& url)> m_hostOpenUrl;
    bool m_hostAsking = false;
    std::string m_line;
    bool m_lineInUse = false; // an event of a sink's making is written meanwhile: it gets its own
    std::vector<Seen> m_popups; // reported, not yet closed
    std::vector<Seen> m_shown;  // shown since the last report
};

} // namespace host
