#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <utility>

// A map that remembers when each entry was last used and, past a budget, drops the least
// recently used entries first. Each entry has a cost (its bytes, or 1 to count entries); the
// entry used last always stays, whatever it costs. Not thread-safe: its owner's lock guards it.
template <typename Key, typename Value>
class VnxLeastRecentlyUsed
{
public:
    // The value under key, marked as just used; nullptr when there is none.
    Value* find (const Key& key)
    {
        const auto found = entries.find (key);
        if (found == entries.end())
            return nullptr;
        found->second.lastUse = ++useCounter;
        return &found->second.value;
    }

    // Keeps value under key unless an entry is there already; either way the entry is marked as
    // just used and returned, with true when it was added.
    std::pair<Value&, bool> tryAdd (const Key& key, Value value, size_t cost)
    {
        auto [entry, added] = entries.try_emplace (key, Entry { std::move (value), 0, cost });
        entry->second.lastUse = ++useCounter;
        if (added)
            total += cost;
        return { entry->second.value, added };
    }

    // Puts value under key, replacing what was there, and marks it as just used.
    void put (const Key& key, Value value, size_t cost)
    {
        if (const auto found = entries.find (key); found != entries.end())
        {
            total -= found->second.cost;
            entries.erase (found);
        }
        tryAdd (key, std::move (value), cost);
    }

    // Drops the least recently used entries while the cost held is over budget.
    void trimTo (size_t budget)
    {
        while (total > budget && entries.size() > 1)
        {
            auto oldest = entries.begin();
            for (auto it = entries.begin(); it != entries.end(); ++it)
                if (it->second.lastUse < oldest->second.lastUse)
                    oldest = it;
            total -= oldest->second.cost;
            entries.erase (oldest);
        }
    }

    size_t cost() const { return total; }
    size_t size() const { return entries.size(); }
    bool empty() const { return entries.empty(); }

private:
    struct Entry
    {
        Value value;
        uint64_t lastUse = 0;
        size_t cost = 0;
    };

    std::map<Key, Entry> entries;
    size_t total = 0;
    uint64_t useCounter = 0;
};
