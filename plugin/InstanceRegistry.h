#pragma once

#include <algorithm>
#include <mutex>
#include <vector>

// Every plug-in instance of this process, for the session view and its sheet. Instances join
// at construction and leave first thing in destruction, so that while the registry's lock is
// held during forEach, every instance it visits is alive.
template <typename Instance>
class InstanceRegistry
{
public:
    void add (Instance* instance)
    {
        const std::lock_guard guard (lock);
        all.push_back (instance);
    }

    void remove (Instance* instance)
    {
        const std::lock_guard guard (lock);
        std::erase (all, instance);
    }

    // Calls f(instance) for each instance with the registry's lock held.
    template <typename Function>
    void forEach (Function&& f)
    {
        const std::lock_guard guard (lock);
        for (auto* instance : all)
            f (*instance);
    }

private:
    std::mutex lock;
    std::vector<Instance*> all;
};
