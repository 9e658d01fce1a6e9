/*
 * Holds the process-wide window size and works out which size suits a display. The size starts
 * from the stored resolution text; fitToDisplay then reduces it through largestFitting where
 * needed and remembers the reduction, while choose replaces it and forgets that memory.
 */
#include "ui/VnxGlobalDimensions.h"

#include "settings/VnxApplicationSettings.h"
#include "settings/VnxSettingsConstants.h"

#include <optional>

// The setting is read on the first call only; later changes arrive through choose or fitToDisplay.
VnxGlobalDimensions& VnxGlobalDimensions::get()
{
    static VnxGlobalDimensions instance = [] {
        const auto text = VnxApplicationSettings::getValue (VnxSettingsConstants::WindowResolution,
                                                            VnxSettingsConstants::DefaultWindowResolution);
        const auto size = sizeForResolutionText (text);
        return VnxGlobalDimensions { size.width, size.height };
    }();
    return instance;
}

VnxGlobalDimensions::Size VnxGlobalDimensions::sizeForResolutionText (const juce::String& text)
{
    const Size base { BaseWidth, BaseHeight };

    // -1 means there is no percent sign, 0 that no number precedes it.
    const auto percent = text.indexOfChar ('%');
    if (percent <= 0)
        return base;

    const auto number = text.substring (0, percent);
    auto characters = number.getCharPointer();
    const auto scale = (float) juce::CharacterFunctions::readDoubleValue (characters) / 100.0f;

    // Written as a negation so that NaN, which fails both comparisons, also gives the base size.
    if (! (scale > 0.0f && scale <= 4.0f))
        return base;

    return { (int) ((float) BaseWidth * scale), (int) ((float) BaseHeight * scale) };
}

// Fractions are cut off: 75 gives 993 x 145, from 145.5.
VnxGlobalDimensions::Size VnxGlobalDimensions::sizeForItemId (int itemId)
{
    const auto id = (float) itemId;
    return { (int) (id * (float) BaseWidth / 100.0f), (int) (id * (float) BaseHeight / 100.0f) };
}

bool VnxGlobalDimensions::fits (Size size, juce::Rectangle<int> displayArea)
{
    if (displayArea.isEmpty())
        return true;
    return size.width <= displayArea.getWidth() && size.height <= displayArea.getHeight();
}

VnxGlobalDimensions::Size VnxGlobalDimensions::largestFitting (Size stored, juce::Rectangle<int> displayArea)
{
    if (fits (stored, displayArea))
        return stored;

    // Largest choice first. With 200% stored (2648 wide) and a display 1920 wide, 150% (1986) is
    // still too wide, so 100% (1324) is returned if its height fits.
    for (auto choice = Choices.rbegin(); choice != Choices.rend(); ++choice)
    {
        const auto size = sizeForItemId (choice->itemId);
        if (size.width < stored.width && fits (size, displayArea))
            return size;
    }

    // Nothing fits, so the result may exceed the display; a stored size below the smallest choice
    // is not enlarged.
    const auto smallest = sizeForItemId (Choices.front().itemId);
    return stored.width < smallest.width ? stored : smallest;
}

juce::Rectangle<int> VnxGlobalDimensions::displayAreaFor (const juce::Component* component)
{
    const auto& displays = juce::Desktop::getInstance().getDisplays();

    if (component != nullptr && component->isShowing())
        if (const auto* display = displays.getDisplayForRect (component->getScreenBounds()))
            return display->userArea;

    if (const auto* main = displays.getPrimaryDisplay())
        return main->userArea;
    return {};
}

namespace
{
    // The last reduction of the current size to a display: from which size to which. Message
    // thread only, as every use of the dimensions.
    struct Reduction
    {
        VnxGlobalDimensions::Size from, to;
    };
    std::optional<Reduction> lastReduction;
} // namespace

VnxGlobalDimensions::Size VnxGlobalDimensions::fitToDisplay (juce::Rectangle<int> displayArea)
{
    auto& dimensions = get();
    Size wanted { dimensions.width, dimensions.height };
    // Start again from the size before the reduction. After 2648 was cut to 1324, a larger display
    // gets 2648 back; without this step, 1324 would count as the wish.
    if (lastReduction && wanted == lastReduction->to)
        wanted = lastReduction->from;

    const auto size = largestFitting (wanted, displayArea);
    // A reduction is remembered only while one is in force.
    if (size == wanted)
        lastReduction.reset();
    else
        lastReduction = Reduction { wanted, size };

    dimensions.width = size.width;
    dimensions.height = size.height;
    return size;
}

void VnxGlobalDimensions::choose (Size size)
{
    // Otherwise a choice equal to the last reduced size would be taken for that reduction and
    // enlarged again by fitToDisplay.
    lastReduction.reset();
    auto& dimensions = get();
    dimensions.width = size.width;
    dimensions.height = size.height;
}
