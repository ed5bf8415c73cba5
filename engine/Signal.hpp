#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace engine {

// An event with any number of handlers, called in subscription order. Handlers added or
// removed while it is being raised take effect from the next raise.
template<typename... Args>
class Signal {
public:
    using Handler = std::function<void(Args...)>;
    using Id = std::uint64_t;

    Id subscribe(Handler handler)
    {
        Id id = ++m_nextId;
        m_handlers.push_back({id, std::move(handler)});
        return id;
    }

    void unsubscribe(Id id)
    {
        std::erase_if(m_handlers, [id](const Entry& e) { return e.id == id; });
    }

    void clear() { m_handlers.clear(); }
    bool empty() const { return m_handlers.empty(); }
    std::size_t size() const { return m_handlers.size(); }

    // An exception thrown by a handler ends the raise: the handlers after it do not run.
    void emit(Args... args) const
    {
        auto handlers = m_handlers;
        for (auto& entry : handlers)
            entry.handler(args...);
    }

private:
    struct Entry {
        Id id;
        Handler handler;
    };
    std::vector<Entry> m_handlers;
    Id m_nextId = 0;
};

} // namespace engine
