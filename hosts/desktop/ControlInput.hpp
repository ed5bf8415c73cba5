#pragma once

#include <glib.h>

#include <streambuf>
#include <string>

namespace desktop {

// Standard input as a stream that never stops the window: while no whole line has come, it
// runs the main loop (frames, the web views, dialogs), so the control protocol reads its
// commands as from any stream and the app goes on living between them.
class ControlInput final : public std::streambuf {
public:
    explicit ControlInput(int fd = 0);
    ~ControlInput() override;
    ControlInput(const ControlInput&) = delete;
    ControlInput& operator=(const ControlInput&) = delete;

protected:
    int_type underflow() override;

private:
    static gboolean onReadable(gint fd, GIOCondition condition, gpointer self);
    void readSome();

    int m_fd;
    guint m_watch = 0;
    std::string m_pending; // read, not yet handed out
    std::string m_line;    // handed out
    bool m_eof = false;
};

} // namespace desktop
