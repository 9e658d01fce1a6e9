#pragma once

#include <juce_events/juce_events.h>

#include <algorithm>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

// What every window of this process shows of the recall questions of all its instances: how
// many questions stand on screen, and how many instances wait for an answer (those an answer
// "for every instance waiting" reaches). Each instance posts its own state whenever its session
// has taken an event; a window reads the totals here and never another instance's session.
//
// One per process while any instance or window holds it (juce::SharedResourcePointer).
// Threads: post and forget on any thread but the audio thread (a short lock of its own, taken
// after any other, and a posted message); watchers are told on the message thread, once for a
// burst of changes.
class RecallQuestionBoard : private juce::AsyncUpdater
{
public:
    struct State
    {
        int standing = 0; // questions shown, each in its own instance's window
        int waiting = 0;  // instances waiting for an answer (shown, hidden or not yet granted)
        bool operator== (const State&) const = default;
    };

    ~RecallQuestionBoard() override { cancelPendingUpdate(); }

    // One instance's state (standing and waiting are 0 or 1); the totals change with it.
    void post (const void* instance, State state)
    {
        {
            const std::lock_guard guard (lock);
            auto& entry = states[instance];
            if (entry == state)
                return;
            entry = state;
        }
        triggerAsyncUpdate();
    }

    void forget (const void* instance)
    {
        {
            const std::lock_guard guard (lock);
            if (states.erase (instance) == 0)
                return;
        }
        triggerAsyncUpdate();
    }

    State totals() const
    {
        const std::lock_guard guard (lock);
        State sum;
        for (const auto& [instance, state] : states)
        {
            sum.standing += state.standing;
            sum.waiting += state.waiting;
        }
        return sum;
    }

    // Calls its function with the totals on the message thread after they changed, while it
    // lives. Made and destroyed on the message thread.
    class Watch
    {
    public:
        explicit Watch (std::function<void (State)> changed)
            : onChange (std::move (changed))
        {
            board->watches.push_back (this);
        }
        ~Watch() { std::erase (board->watches, this); }

        State totals() const { return board->totals(); }

    private:
        friend class RecallQuestionBoard;
        juce::SharedResourcePointer<RecallQuestionBoard> board;
        std::function<void (State)> onChange;

        JUCE_DECLARE_NON_COPYABLE (Watch)
    };

private:
    void handleAsyncUpdate() override
    {
        // A watch may go while another is told (a window closing): each is told only while it
        // is still listed.
        const auto now = totals();
        const auto told = watches;
        for (auto* watch : told)
            if (std::find (watches.begin(), watches.end(), watch) != watches.end())
                watch->onChange (now);
    }

    mutable std::mutex lock;
    std::map<const void*, State> states;
    std::vector<Watch*> watches; // message thread only
};
