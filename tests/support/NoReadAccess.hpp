#pragma once

#include <filesystem>
#include <stdexcept>

#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace testsupport {

// Makes a file unreadable for the calling thread while it lives: mode 000, and, since the
// tests may run as root, whom file modes do not stop, the thread's capabilities to pass over
// them dropped until the end (they stay permitted, so they come back). The code under test
// runs on this thread.
class NoReadAccess {
public:
    explicit NoReadAccess(std::filesystem::path file)
        : m_file(std::move(file))
    {
        struct stat st {};
        if (::stat(m_file.c_str(), &st) != 0)
            throw std::runtime_error("no such file to make unreadable: " + m_file.string());
        m_mode = st.st_mode & 07777;
        ::chmod(m_file.c_str(), 0);
        if (::syscall(SYS_capget, &m_header, m_saved) != 0)
            throw std::runtime_error("capget failed");
        __user_cap_data_struct lowered[2] = {m_saved[0], m_saved[1]};
        for (int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH})
            lowered[capability / 32].effective &= ~(1u << (capability % 32));
        if (::syscall(SYS_capset, &m_header, lowered) != 0)
            throw std::runtime_error("capset failed");
    }
    ~NoReadAccess()
    {
        ::syscall(SYS_capset, &m_header, m_saved);
        ::chmod(m_file.c_str(), m_mode);
    }
    NoReadAccess(const NoReadAccess&) = delete;
    NoReadAccess& operator=(const NoReadAccess&) = delete;

private:
    std::filesystem::path m_file;
    mode_t m_mode = 0;
    __user_cap_header_struct m_header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct m_saved[2]{};
};

} // namespace testsupport
