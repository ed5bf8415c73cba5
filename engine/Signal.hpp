#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace engine {

// An event with any number of handlers, called in subscription order. Handlers added or
// removed while it is being raised take effect from the next raise: a raise calls exactly the
// handlers there were when it started, so one removed meanwhile still runs if it comes later,
// and one added does not. Raises may nest. clear() during a raise leaves that raise as it was
// and releases the handlers once the outermost raise has ended. The signal itself must outlive
// its raises.
template<typename... Args>
class Signal {
public:
    using Handler = std::function<void(Args...)>;
    using Id = std::uint64_t;

    Signal() = default;
    Signal(const Signal&) = delete;
    Signal& operator=(const Signal&) = delete;

    Id subscribe(Handler handler)
    {
        Id id = ++m_nextId;
        // Entries live apart from the list, so a handler that subscribes while it runs is not
        // moved under its own feet.
        m_entries.push_back(std::make_unique<Entry>(Entry{id, kNever, std::move(handler)}));
        ++m_live;
        return id;
    }

    void unsubscribe(Id id)
    {
        for (auto& entry : m_entries)
            if (entry->id == id && entry->removedAfter == kNever)
                retire(*entry);
        compactIfIdle();
    }

    void clear()
    {
        for (auto& entry : m_entries)
            if (entry->removedAfter == kNever)
                retire(*entry);
        compactIfIdle();
    }

    bool empty() const { return m_live == 0; }
    std::size_t size() const { return m_live; }

    // An exception thrown by a handler ends the raise: the handlers after it do not run.
    void emit(Args... args) const
    {
        Raise raise(*this);
        // Those added during this raise are at the end (nothing is erased while a raise runs);
        // the count leaves them out.
        std::size_t count = m_entries.size();
        for (std::size_t i = 0; i < count; ++i) {
            Entry& entry = *m_entries[i];
            if (entry.removedAfter >= raise.serial)
                entry.handler(args...);
        }
    }

private:
    static constexpr std::uint64_t kNever = UINT64_MAX;

    struct Entry {
        Id id;
        std::uint64_t removedAfter; // raises started before it was removed; kNever while subscribed
        Handler handler;
    };

    // Counts the raise for as long as it runs, an exception included; the outermost one to
    // end drops what was removed meanwhile.
    struct Raise {
        const Signal& signal;
        std::uint64_t serial;
        explicit Raise(const Signal& s)
            : signal(s)
            , serial(++s.m_raises)
        {
            ++signal.m_depth;
        }
        ~Raise()
        {
            if (--signal.m_depth == 0)
                signal.compactIfIdle();
        }
        Raise(const Raise&) = delete;
        Raise& operator=(const Raise&) = delete;
    };

    void retire(Entry& entry)
    {
        entry.removedAfter = m_raises;
        --m_live;
    }

    void compactIfIdle() const
    {
        if (m_depth != 0 || m_live == m_entries.size())
            return;
        std::erase_if(m_entries, [](const std::unique_ptr<Entry>& e) { return e->removedAfter != kNever; });
    }

    // Mutable: a raise is no change of the signal, but it keeps its books here.
    mutable std::vector<std::unique_ptr<Entry>> m_entries;
    mutable std::uint64_t m_raises = 0;
    mutable int m_depth = 0;
    std::size_t m_live = 0;
    Id m_nextId = 0;
};

} // namespace engine
