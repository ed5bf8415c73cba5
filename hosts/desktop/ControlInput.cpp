/*
 * Feeds an input stream from a file descriptor without stalling the GLib main loop. A watch
 * appends arriving bytes to m_pending; underflow() turns the loop until a newline or the end of
 * input shows up there, then moves one line into m_line for the stream to read.
 */
#include "hosts/desktop/ControlInput.hpp"

#include <glib-unix.h>

#include <cerrno>
#include <unistd.h>

namespace desktop {

ControlInput::ControlInput(int fd)
    : m_fd(fd)
{
    m_watch = g_unix_fd_add(m_fd, GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR), &ControlInput::onReadable, this);
}

ControlInput::~ControlInput()
{
    if (m_watch)
        g_source_remove(m_watch);
}

gboolean ControlInput::onReadable(gint, GIOCondition, gpointer self)
{
    auto* input = static_cast<ControlInput*>(self);
    input->readSome();
    if (input->m_eof) {
        // Returning G_SOURCE_REMOVE destroys the watch, so its id is cleared for the destructor
        // not to remove it again.
        input->m_watch = 0;
        return G_SOURCE_REMOVE;
    }
    return G_SOURCE_CONTINUE;
}

void ControlInput::readSome()
{
    char buffer[65536];
    ssize_t n = ::read(m_fd, buffer, sizeof buffer);
    if (n > 0)
        m_pending.append(buffer, std::size_t(n));
    else if (n == 0 || (errno != EINTR && errno != EAGAIN))
        m_eof = true;
}

ControlInput::int_type ControlInput::underflow()
{
    if (gptr() < egptr())
        return traits_type::to_int_type(*gptr());
    std::size_t newline;
    while ((newline = m_pending.find('\n')) == std::string::npos && !m_eof)
        g_main_context_iteration(nullptr, TRUE);
    if (newline == std::string::npos) {
        // The last line may come without its newline.
        if (m_pending.empty())
            return traits_type::eof();
        // An unterminated "quit" gives newline = 3, so the substr below takes all four characters.
        newline = m_pending.size() - 1;
    }
    m_line = m_pending.substr(0, newline + 1);
    m_pending.erase(0, newline + 1);
    setg(m_line.data(), m_line.data(), m_line.data() + m_line.size());
    return traits_type::to_int_type(*gptr());
}

} // namespace desktop
