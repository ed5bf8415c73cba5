/*
 * Turns a file descriptor into lines delivered by GIO's main loop. Each readLine() starts one
 * asynchronous read, and onRead() hands its result to either m_line or m_end. Nothing reads on by
 * itself: the owner asks again.
 */
#include "hosts/desktop/ControlInput.hpp"

#include <gio/gunixinputstream.h>

namespace desktop {

ControlInput::ControlInput(int fd, Line line, End end)
    : m_cancel(g_cancellable_new())
    , m_line(std::move(line))
    , m_end(std::move(end))
{
    // FALSE leaves the descriptor open when the stream goes.
    GInputStream* in = g_unix_input_stream_new(fd, FALSE);
    m_lines = g_data_input_stream_new(in);
    g_object_unref(in);
    g_data_input_stream_set_newline_type(m_lines, G_DATA_STREAM_NEWLINE_TYPE_LF);
}

ControlInput::~ControlInput()
{
    // A read under way still finishes, as cancelled, without this object.
    g_cancellable_cancel(m_cancel);
    g_object_unref(m_cancel);
    g_object_unref(m_lines);
}

// Call this only once the last line has arrived: GIO refuses a second read while one is pending,
// and onRead() would report that error as the end.
void ControlInput::readLine()
{
    g_data_input_stream_read_line_async(m_lines, G_PRIORITY_DEFAULT, m_cancel, &ControlInput::onRead, this);
}

void ControlInput::onRead(GObject* source, GAsyncResult* result, gpointer self)
{
    gsize length = 0;
    GError* error = nullptr;
    char* text = g_data_input_stream_read_line_finish(G_DATA_INPUT_STREAM(source), result, &length, &error);
    // Tested before self is used, since the destructor cancels the read and leaves self dangling.
    if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
        g_error_free(error);
        return; // self is gone
    }
    auto* input = static_cast<ControlInput*>(self);
    // An empty line comes as an empty string; null means end of input or an error.
    if (!text) {
        if (error)
            g_error_free(error);
        input->m_end();
        return;
    }
    std::string line(text, length);
    g_free(text);
    input->m_line(std::move(line));
}

} // namespace desktop
