/*
 * Keeps the setting that is not active as a stored copy and exchanges it with values the caller
 * passes in. Nothing here writes to the parameters: switchOver and copy return what the caller
 * must put there. toTree and readFrom carry the active letter and the stored values through a
 * saved project.
 */
#include "plugin/CompareSettings.h"

namespace
{
    const juce::Identifier ActiveProperty { "active" };
    const juce::Identifier OtherProperty { "other" };
    constexpr int MaxValue = 0xffff;
} // namespace

CompareSettings::Values CompareSettings::switchOver (const Values& activeValues)
{
    // Copied out first, because the next line overwrites the only copy of these values.
    const auto target = state.other;
    state.other = activeValues;
    state.active = state.active == Slot::A ? Slot::B : Slot::A;
    return target;
}

std::optional<CompareSettings::Values> CompareSettings::copy (Slot from, Slot to, const Values& activeValues)
{
    if (from == to)
        return std::nullopt;
    if (to == state.active)
        return state.other;
    state.other = activeValues;
    return std::nullopt;
}

juce::ValueTree CompareSettings::toTree() const
{
    // The other setting's values as one text of 22 numbers: small, and readable in a project file.
    juce::StringArray numbers;
    for (const auto value : state.other)
        numbers.add (juce::String (value));

    juce::ValueTree tree (ChildType);
    tree.setProperty (ActiveProperty, letter (state.active), nullptr);
    tree.setProperty (OtherProperty, numbers.joinIntoString (" "), nullptr);
    return tree;
}

void CompareSettings::readFrom (const juce::ValueTree& parameters, const Values& activeValues)
{
    // The reset comes first, so each early return below leaves A active with B equal to
    // activeValues.
    reset (activeValues);
    const auto child = parameters.getChildWithName (ChildType);
    if (! child.isValid())
        return;

    const auto active = child[ActiveProperty].toString();
    if (active != "A" && active != "B")
        return;

    juce::StringArray numbers;
    numbers.addTokens (child[OtherProperty].toString(), " ", {});
    if (numbers.size() != UnitSnapshot::NumValues)
        return;

    Values other {};
    for (int index = 0; index < UnitSnapshot::NumValues; ++index)
    {
        const auto& text = numbers[index];
        // The length is tested before the number is compared, so a long run of digits cannot
        // overflow the int: "65535" passes, "65536" and "-1" do not.
        if (text.isEmpty() || ! text.containsOnly ("0123456789") || text.length() > 5 || text.getIntValue() > MaxValue)
            return;
        other[(size_t) index] = (std::uint16_t) text.getIntValue();
    }
    state = { active == "A" ? Slot::A : Slot::B, other };
}
