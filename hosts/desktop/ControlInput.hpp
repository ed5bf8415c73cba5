#pragma once

#include <gio/gio.h>

#include <functional>
#include <string>

namespace desktop {

// Standard input read a line at a time on the main loop, never blocking it: the next line is
// read only when asked for, so the app goes on living while a command runs and between them.
class ControlInput {
public:
    using Line = std::function<void(std::string line)>;
    using End = std::function<void()>;

    // line hears each line (without its newline; the last may come without one), end the end
    // of input or a read that failed. Neither is called once this is destroyed.
    ControlInput(int fd, Line line, End end);
    ~ControlInput();
    ControlInput(const ControlInput&) = delete;
    ControlInput& operator=(const ControlInput&) = delete;

    // Reads the next line; it comes in a later turn of the main loop.
    void readLine();

private:
    static void onRead(GObject* source, GAsyncResult* result, gpointer self);

    GDataInputStream* m_lines;
    GCancellable* m_cancel;
    Line m_line;
    End m_end;
};

} // namespace desktop
