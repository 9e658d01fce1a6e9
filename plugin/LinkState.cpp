/*
 * Writes the link group into a saved parameter tree as one extra child, and takes it out again on
 * loading. Both functions change the tree they are given, so `take` has to run before that tree
 * becomes the parameter state.
 */
#include "plugin/LinkState.h"

#include "plugin/LinkGroups.h"

namespace LinkState
{
    void add (juce::ValueTree& parameters, int group)
    {
        if (! parameters.isValid() || ! LinkGroups::isGroup (group))
            return;
        juce::ValueTree child (ChildType);
        child.setProperty (GroupProperty, group, nullptr);
        parameters.appendChild (child, nullptr);
    }

    int take (juce::ValueTree& parameters)
    {
        if (! parameters.isValid())
            return LinkGroups::Off;
        int group = LinkGroups::Off;
        // Looks the child up afresh after each removal, so duplicates go too. The first valid
        // group wins: children holding 9, 2 and 3 give 2.
        for (auto child = parameters.getChildWithName (ChildType); child.isValid(); child = parameters.getChildWithName (ChildType))
        {
            const auto& value = child[GroupProperty];
            if (group == LinkGroups::Off && value.isInt() && LinkGroups::isGroup ((int) value))
                group = (int) value;
            parameters.removeChild (child, nullptr);
        }
        return group;
    }

    juce::StringArray groupNames()
    {
        juce::StringArray names;
        for (int group = LinkGroups::Off; group <= LinkGroups::GroupCount; ++group)
            names.add (groupName (group));
        return names;
    }

    juce::String groupName (int group)
    {
        return LinkGroups::isGroup (group) ? "Group " + juce::String (group) : juce::String ("Off");
    }
} // namespace LinkState
