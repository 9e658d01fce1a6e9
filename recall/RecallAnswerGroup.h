#pragma once

#include "recall/UnitSession.h"

#include <algorithm>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

// The instances of one process that may share an answer to the recall question: "for every
// instance waiting" gives the answer to the instance asked and then to every other member, each
// of which carries it out now or at its grant (UnitSession::answer). A member that waits for no
// answer ignores it.
//
// Threads: join, leave and answer on any thread but the audio thread; a member's delivery runs
// on the answering thread, outside the group's lock, and a member leaves before it goes away.
class RecallAnswerGroup
{
public:
    using Member = int;
    using Deliver = std::function<void (UnitSession::Answer)>;

    Member join (Deliver deliver)
    {
        const std::lock_guard guard (lock);
        members.emplace_back (++lastMember, std::move (deliver));
        return lastMember;
    }

    void leave (Member member)
    {
        const std::lock_guard guard (lock);
        std::erase_if (members, [member] (const auto& entry) { return entry.first == member; });
    }

    // The answer of member `from`; with forEveryInstanceWaiting, every other member's too.
    void answer (Member from, UnitSession::Answer given, bool forEveryInstanceWaiting)
    {
        std::vector<std::pair<Member, Deliver>> targets;
        {
            const std::lock_guard guard (lock);
            targets = members;
        }
        std::stable_partition (targets.begin(), targets.end(), [from] (const auto& entry) { return entry.first == from; });
        for (const auto& [member, deliver] : targets)
            if (member == from || forEveryInstanceWaiting)
                deliver (given);
    }

    // The process's own group (the plug-in's instances).
    static RecallAnswerGroup& process()
    {
        static RecallAnswerGroup group;
        return group;
    }

private:
    std::mutex lock;
    std::vector<std::pair<Member, Deliver>> members;
    Member lastMember = 0;
};
