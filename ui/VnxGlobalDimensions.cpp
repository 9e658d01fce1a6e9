#include "ui/VnxGlobalDimensions.h"

#include "settings/VnxApplicationSettings.h"
#include "settings/VnxSettingsConstants.h"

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

    const auto percent = text.indexOfChar ('%');
    if (percent <= 0)
        return base;

    const auto number = text.substring (0, percent);
    auto characters = number.getCharPointer();
    const auto scale = (float) juce::CharacterFunctions::readDoubleValue (characters) / 100.0f;

    if (! (scale > 0.0f && scale <= 4.0f))
        return base;

    return { (int) ((float) BaseWidth * scale), (int) ((float) BaseHeight * scale) };
}

VnxGlobalDimensions::Size VnxGlobalDimensions::sizeForItemId (int itemId)
{
    const auto id = (float) itemId;
    return { (int) (id * (float) BaseWidth / 100.0f), (int) (id * (float) BaseHeight / 100.0f) };
}
