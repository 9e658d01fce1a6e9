// Switch caps, meter lamps, the waiting animation and the folder icon.

#include "ArtworkPainters.h"
#include "ArtworkStyle.h"

namespace ArtworkPainters
{
    namespace
    {
        void fillCircle (juce::Graphics& g, juce::Point<float> centre, float radius)
        {
            g.fillEllipse (centre.x - radius, centre.y - radius, radius * 2.0f, radius * 2.0f);
        }

        // A soft glow: a radial gradient from the colour to transparent.
        void glow (juce::Graphics& g, juce::Point<float> centre, float radius, juce::Colour colour)
        {
            g.setGradientFill (juce::ColourGradient (colour, centre, colour.withAlpha (0.0f), centre.translated (radius, 0.0f), true));
            fillCircle (g, centre, radius);
        }

        // A machined ring: light at the top, dark at the bottom.
        void bezel (juce::Graphics& g, juce::Point<float> centre, float radius, juce::Colour top, juce::Colour bottom)
        {
            g.setGradientFill (juce::ColourGradient (top, centre.translated (0.0f, -radius), bottom, centre.translated (0.0f, radius), false));
            fillCircle (g, centre, radius);
        }

        juce::Colour switchColour (SwitchState state)
        {
            return state == SwitchState::onSecondColour ? ArtworkStyle::lampGreen : ArtworkStyle::lampAmber;
        }
    } // namespace

    void paintSwitch (juce::Image& image, SwitchState state)
    {
        juce::Graphics g (image);
        const auto size = (float) image.getWidth();
        const juce::Point<float> centre { size * 0.5f, size * 0.5f };
        const auto lit = state == SwitchState::on || state == SwitchState::onSecondColour;
        const auto pressed = state == SwitchState::pressed;

        // Shadow on the plate, then the mounting ring. Everything stays inside 0.37 of the
        // picture, so that switches placed close together on the panel do not overlap.
        g.setColour (juce::Colours::black.withAlpha (0.45f));
        fillCircle (g, centre.translated (0.0f, size * 0.015f), size * 0.372f);
        bezel (g, centre, size * 0.36f, juce::Colour (0xff55595f), juce::Colour (0xff121315));
        bezel (g, centre, size * 0.34f, juce::Colour (0xff17181a), juce::Colour (0xff3c3f44));

        // The light ring around the cap.
        const auto ringColour = lit ? switchColour (state) : ArtworkStyle::lampOff;
        g.setColour (ringColour.darker (lit ? 0.0f : 0.3f));
        fillCircle (g, centre, size * 0.325f);
        if (lit)
        {
            glow (g, centre, size * 0.345f, ringColour.brighter (0.6f).withAlpha (0.8f));
            g.setColour (ringColour.brighter (0.9f));
            g.drawEllipse (juce::Rectangle<float> (size * 0.61f, size * 0.61f).withCentre (centre), size * 0.01f);
        }
        else if (pressed)
        {
            g.setColour (ArtworkStyle::lampAmber.withAlpha (0.25f));
            fillCircle (g, centre, size * 0.325f);
        }

        // The gap between ring and cap.
        g.setColour (juce::Colour (0xff0b0b0c));
        fillCircle (g, centre, size * 0.29f);

        // The cap: brushed aluminium, pressed in and darker while held.
        const auto capRadius = size * (pressed ? 0.26f : 0.275f);
        const auto capTop = pressed ? juce::Colour (0xffa9abae) : juce::Colour (0xffe3e4e6);
        const auto capBottom = pressed ? juce::Colour (0xff5d6065) : juce::Colour (0xff80838a);
        g.setGradientFill (juce::ColourGradient (capTop, centre.translated (-capRadius * 0.4f, -capRadius * 0.9f),
                                                 capBottom, centre.translated (capRadius * 0.4f, capRadius * 0.9f), false));
        fillCircle (g, centre, capRadius);

        // Concentric machining marks.
        for (auto r = capRadius * 0.12f; r < capRadius; r += size * 0.012f)
        {
            g.setColour (juce::Colours::white.withAlpha (0.05f));
            g.drawEllipse (juce::Rectangle<float> (r * 2.0f, r * 2.0f).withCentre (centre), size * 0.003f);
        }

        g.setColour (juce::Colours::white.withAlpha (pressed ? 0.12f : 0.35f));
        g.drawEllipse (juce::Rectangle<float> (capRadius * 2.0f - 2.0f, capRadius * 2.0f - 2.0f).withCentre (centre), size * 0.006f);
    }

    void paintLamp (juce::Image& image, LampState state)
    {
        juce::Graphics g (image);
        const auto size = (float) image.getWidth();
        const juce::Point<float> centre { size * 0.5f, size * 0.5f };

        // The meter's lamps sit closer together than their pictures are wide: the lamp itself
        // keeps to the middle of the picture, only a lit lamp's glow reaches further.
        bezel (g, centre, size * 0.33f, juce::Colour (0xff4d5056), juce::Colour (0xff101113));
        g.setColour (juce::Colour (0xff060606));
        fillCircle (g, centre, size * 0.28f);

        if (state == LampState::dark)
        {
            g.setGradientFill (juce::ColourGradient (juce::Colour (0xff4a2a24), centre.translated (0.0f, -size * 0.2f),
                                                     juce::Colour (0xff1c0f0d), centre.translated (0.0f, size * 0.3f), false));
            fillCircle (g, centre, size * 0.25f);
        }
        else
        {
            const auto colour = state == LampState::litExpander ? ArtworkStyle::lampGreen : ArtworkStyle::lampRed;
            glow (g, centre, size * 0.5f, colour.withAlpha (0.5f));
            g.setGradientFill (juce::ColourGradient (colour.brighter (0.9f), centre, colour.darker (0.2f), centre.translated (size * 0.25f, 0.0f), true));
            fillCircle (g, centre, size * 0.25f);
        }

        // The lens catches the light at its top left.
        g.setColour (juce::Colours::white.withAlpha (state == LampState::dark ? 0.18f : 0.45f));
        g.fillEllipse (centre.x - size * 0.15f, centre.y - size * 0.19f, size * 0.16f, size * 0.09f);
    }

    void paintWaitingAnimation (juce::Image& image, int frameHeight, int frameCount)
    {
        juce::Graphics g (image);
        constexpr int spokes = 12;
        const auto size = (float) image.getWidth();

        // One turn over the whole strip: each frame advances a third of a spoke, and the
        // spokes behind the brightest one fade out.
        for (int frame = 0; frame < frameCount; ++frame)
        {
            const juce::Point<float> centre { size * 0.5f, (float) (frame * frameHeight) + (float) frameHeight * 0.5f };
            const auto head = juce::MathConstants<float>::twoPi * (float) frame / (float) frameCount;

            for (int spoke = 0; spoke < spokes; ++spoke)
            {
                const auto behind = (float) spoke / (float) spokes;
                const auto angle = head - behind * juce::MathConstants<float>::twoPi;
                const auto alpha = 1.0f - 0.85f * behind;

                juce::Path bar;
                bar.addRoundedRectangle (-size * 0.035f, -size * 0.40f, size * 0.07f, size * 0.17f, size * 0.035f);
                g.setColour (juce::Colour (0xffd9d9d9).withAlpha (alpha));
                g.fillPath (bar, juce::AffineTransform::rotation (angle).translated (centre));
            }
        }
    }

    juce::String folderIconSvg()
    {
        return R"(<svg xmlns="http://www.w3.org/2000/svg" width="512" height="512" viewBox="0 0 512 512">)"
               R"(<path fill="#FFFFFF" d="M40 96 C40 78 54 64 72 64 H196 C206 64 215 69 221 77 L249 112 H440 C458 112 472 126 472 144 )"
               R"(V176 H40 Z M40 208 H472 V416 C472 434 458 448 440 448 H72 C54 448 40 434 40 416 Z"/>)"
               R"(</svg>)"
               "\n";
    }
} // namespace ArtworkPainters
