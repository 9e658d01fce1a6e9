#pragma once

#include <juce_graphics/juce_graphics.h>

// The fonts and colours every picture shares. Fonts come from files, never from the system's
// font lookup, so that every machine draws the same pixels.
namespace ArtworkStyle
{
    // Loads the regular and bold typefaces; false when a file cannot be read.
    bool loadFonts (const juce::File& regularFile, const juce::File& boldFile);

    juce::Font regular (float height);
    juce::Font bold (float height);

    const juce::Colour plateDark { 0xff232528 };
    const juce::Colour plateLight { 0xff2e3034 };
    const juce::Colour engraving { 0xff5a5e64 };
    const juce::Colour legend { 0xffe4e2dc }; // labels: off-white screen print
    const juce::Colour scale { 0xffb9b7b1 };  // scale values
    const juce::Colour accent { 0xffe08a2c }; // section titles, amber
    const juce::Colour lampAmber { 0xffffa726 };
    const juce::Colour lampGreen { 0xff4be37a };
    const juce::Colour lampRed { 0xffff4a2e };
    const juce::Colour lampOff { 0xff3a2320 };

    // Text whose letters are spread apart, centred on a point.
    void drawSpacedText (juce::Graphics& g, const juce::String& text, juce::Font font, float centreX, float centreY, float extraSpacing);

    // A deterministic pseudo-random sequence, so that the same run draws the same bytes.
    class Noise
    {
    public:
        explicit Noise (uint32_t seed)
            : state (seed)
        {
        }

        // Uniform in [-1, 1).
        float next()
        {
            state = state * 1664525u + 1013904223u;
            return (float) (state >> 8) / 8388608.0f - 1.0f;
        }

    private:
        uint32_t state;
    };
} // namespace ArtworkStyle
