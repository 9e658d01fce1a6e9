#pragma once

#include "plugin/LinkGroups.h"

#include <juce_data_structures/juce_data_structures.h>

// The "Link" choice in the saved state: a child of the parameter tree that earlier versions
// ignore (they look only for the children with a parameter's ID). None means Off.
namespace LinkState
{
    inline const juce::Identifier ChildType { "LINK" };
    inline const juce::Identifier GroupProperty { "group" };

    // Adds the child for a linked instance; an instance that is Off saves what it always did.
    void add (juce::ValueTree& parameters, int group);

    // The group the state names (Off when none, or one out of range), with the child taken out
    // of the tree so that the parameter tree never carries it.
    int take (juce::ValueTree& parameters);

    // The names the top bar and the session view show: "Off", "Group 1" ...
    juce::String groupName (int group);
    juce::StringArray groupNames(); // Off first, then every group in order
} // namespace LinkState
