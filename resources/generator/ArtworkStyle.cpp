/*
 * Loads two typefaces from files, keeps them for the whole run and hands out fonts of a given
 * pixel height made from them. The typefaces and the file bytes behind them live in one
 * function-local static, which loadFonts fills and regular and bold read. loadFonts therefore has
 * to succeed before either is called. drawSpacedText builds on such a font to centre widely spaced
 * lettering.
 */
#include "ArtworkStyle.h"

namespace ArtworkStyle
{
    namespace
    {
        struct Typefaces
        {
            juce::MemoryBlock regularData, boldData;
            juce::Typeface::Ptr regular, bold;
        };

        Typefaces& typefaces()
        {
            static Typefaces faces;
            return faces;
        }

        juce::Typeface::Ptr load (const juce::File& file, juce::MemoryBlock& data)
        {
            // An empty file is treated like an unreadable one.
            if (! file.loadFileAsData (data) || data.getSize() == 0)
                return nullptr;
            return juce::Typeface::createSystemTypefaceFor (data.getData(), data.getSize());
        }
    } // namespace

    bool loadFonts (const juce::File& regularFile, const juce::File& boldFile)
    {
        auto& faces = typefaces();
        faces.regular = load (regularFile, faces.regularData);
        faces.bold = load (boldFile, faces.boldData);
        return faces.regular != nullptr && faces.bold != nullptr;
    }

    juce::Font regular (float height)
    {
        return juce::Font (typefaces().regular).withHeight (height);
    }

    juce::Font bold (float height)
    {
        return juce::Font (typefaces().bold).withHeight (height);
    }

    void drawSpacedText (juce::Graphics& g, const juce::String& text, juce::Font font, float centreX, float centreY, float extraSpacing)
    {
        // Kerning also follows the last letter; shifting by half of it centres the ink.
        const auto spaced = font.withExtraKerningFactor (extraSpacing);
        // For example, height 40 with a spacing of 0.18 shifts the text 3.6 pixels to the right.
        const auto shift = extraSpacing * font.getHeight() * 0.5f;
        const auto width = spaced.getStringWidthFloat (text) + 4.0f;
        g.setFont (spaced);
        g.drawText (text, juce::Rectangle<float> (centreX + shift - width / 2.0f, centreY - font.getHeight() / 2.0f, width, font.getHeight()),
                    juce::Justification::centred, false);
    }
} // namespace ArtworkStyle
