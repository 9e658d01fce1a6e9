/*
 * Decides who gets a change in a group, and stops the followers' answers from circling. `changed`
 * first asks `takeEcho` whether the change merely repeats a value delivered to that member;
 * otherwise it lists the other members of the group and notes each delivery in their `delivered`
 * queues, which later `takeEcho` calls consume.
 */
#include "plugin/LinkGroups.h"

#include <algorithm>

LinkGroups::LinkGroups (std::int64_t echoWindow)
    : echoWindowMs (echoWindow)
{
}

void LinkGroups::setGroup (Member member, int group)
{
    auto& state = members[member];
    const auto newGroup = isGroup (group) ? group : Off;
    if (state.group != newGroup)
        state.delivered.clear(); // an echo of the old group's values is a change in the new one
    state.group = newGroup;
}

void LinkGroups::leave (Member member)
{
    members.erase (member);
}

int LinkGroups::groupOf (Member member) const
{
    const auto found = members.find (member);
    return found == members.end() ? Off : found->second.group;
}

LinkGroups::Deliveries LinkGroups::changed (Member from, int control, std::uint16_t value, std::int64_t nowMs)
{
    const auto source = members.find (from);
    if (source == members.end() || source->second.group == Off || control < 0 || control >= NumControls)
        return {};
    if (takeEcho (source->second, control, value, nowMs))
        return {};

    Deliveries deliveries;
    for (auto& [member, state] : members)
    {
        if (member == from || state.group != source->second.group)
            continue;
        deliveries.push_back ({ member, control, value });
        state.delivered.push_back ({ control, value, nowMs });
        // At the 65th entry the oldest is forgotten, so its late echo would count as a change.
        if (state.delivered.size() > MaxRememberedDeliveries)
            state.delivered.pop_front();
    }
    return deliveries;
}

bool LinkGroups::takeEcho (MemberState& member, int control, std::uint16_t value, std::int64_t nowMs)
{
    auto& delivered = member.delivered;
    // Stops at the first entry still inside the window, so `nowMs` must not run backwards. With a
    // window of 250, a delivery at 1000 still excuses a change at 1249 but not one at 1250.
    while (! delivered.empty() && nowMs - delivered.front().atMs >= echoWindowMs)
        delivered.pop_front();

    const auto echo = std::find_if (delivered.begin(), delivered.end(), [&] (const Delivered& d) { return d.control == control && d.value == value; });
    if (echo == delivered.end())
        return false;
    delivered.erase (echo);
    return true;
}
