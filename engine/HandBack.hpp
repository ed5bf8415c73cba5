#pragma once

#include <atomic>
#include <cstddef>
#include <utility>

namespace engine {

// A worker thread's promise to hand work back to the main queue. Loops that idle until work
// arrives wait on real time only while a promise is open (or an HTTP request is out), so the
// worker must release it only after its post: then the work is always either promised or
// queued. Safe from any thread; a promise that is moved from is no longer open.
class HandBack {
public:
    // Opens a promise; open ones are counted from here on.
    static HandBack expect() { return HandBack(true); }
    // Promises open now, in the whole OS process.
    static std::size_t expected() { return count().load(); }

    HandBack() = default;
    HandBack(const HandBack&) = delete;
    HandBack& operator=(const HandBack&) = delete;
    HandBack(HandBack&& other) noexcept : m_open(std::exchange(other.m_open, false)) {}
    HandBack& operator=(HandBack&& other) noexcept
    {
        if (this != &other) {
            release();
            m_open = std::exchange(other.m_open, false);
        }
        return *this;
    }
    ~HandBack() { release(); }

    // The work is on the main queue, or none will come. Later calls do nothing.
    void release()
    {
        if (std::exchange(m_open, false))
            --count();
    }

private:
    explicit HandBack(bool) : m_open(true) { ++count(); }
    static std::atomic<std::size_t>& count()
    {
        static std::atomic<std::size_t> n{0};
        return n;
    }
    bool m_open = false;
};

} // namespace engine
