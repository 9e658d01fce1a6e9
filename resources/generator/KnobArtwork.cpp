// Knob film strips: a black knurled knob with an aluminium cap and a pointer, turned to each
// step, inside a ring of lamps at the knob's LED positions with the current step's lamp lit.

#include "ArtworkPainters.h"
#include "ArtworkStyle.h"

#include <cmath>

namespace ArtworkPainters
{
    namespace
    {
        // Sizes in pixels for one frame width: the knob's outer radius and the radius of each lamp
        // around it.
        struct KnobShape
        {
            float skirtRadius;
            float lampRadius;
        };

        // A ring further out than 0.41 of the frame leaves room for a larger knob, but its lamps
        // must be smaller to stay inside the frame. At a width of 200 that gives a skirt of 63 and
        // lamps of 6, otherwise 58 and 7.2.
        KnobShape shapeFor (const VnxRotarySliderGeometry& geometry, float frameWidth)
        {
            if (geometry.ringRadius > 0.41f)
                return { frameWidth * 0.315f, frameWidth * 0.030f };
            return { frameWidth * 0.29f, frameWidth * 0.036f };
        }

        // Angle in radians at which the pointer stands in a frame. Frame 0 points at the first
        // LED, and each further framesPerLed frames move it on by one LED: with 10 frames per LED,
        // frame 25 stands two and a half LED steps past the first.
        float pointerAngle (const VnxRotarySliderGeometry& geometry, int frame)
        {
            // A continuous knob's frame runs at a tenth of an LED step (LED i shows frame 10 i).
            const auto framesPerLed = (float) geometry.ledValueStep() * geometry.valueScale;
            return geometry.firstLedAngle + (float) frame * geometry.ledStep / framesPerLed;
        }

        // Index of the LED nearest to the pointer. With 10 frames per LED, frame 14 lights LED 1
        // and frame 16 lights LED 2. The cap keeps the last LED lit for frames that would round
        // past the end of the ring.
        int litLamp (const VnxRotarySliderGeometry& geometry, int frame)
        {
            const auto framesPerLed = (float) geometry.ledValueStep() * geometry.valueScale;
            return juce::jmin (geometry.ledCount - 1, juce::roundToInt ((float) frame / framesPerLed));
        }

        // Angle 0 points right, and because y grows downwards, larger angles run clockwise on the
        // picture. LED angles and pointer angles both rely on this.
        juce::Point<float> onCircle (juce::Point<float> centre, float radius, float angle)
        {
            return centre + juce::Point<float> (radius * std::cos (angle), radius * std::sin (angle));
        }

        // Draws a dark seat, then the lens, then a highlight. A brightness of 0 gives an unlit
        // lens without a glow; anything above it scales both the colour and the glow, so 0.35
        // gives a glow alpha of 0.175.
        void paintLampAt (juce::Graphics& g, juce::Point<float> centre, float radius, juce::Colour lit, float brightness)
        {
            const auto r = juce::Rectangle<float> (radius * 2.0f, radius * 2.0f).withCentre (centre);
            g.setColour (juce::Colour (0xff08090a));
            g.fillEllipse (r.expanded (radius * 0.25f));

            if (brightness <= 0.0f)
            {
                g.setGradientFill (juce::ColourGradient (juce::Colour (0xff4a2d27), centre.translated (0.0f, -radius),
                                                         juce::Colour (0xff1d100e), centre.translated (0.0f, radius), false));
                g.fillEllipse (r);
            }
            else
            {
                const auto colour = lit.withMultipliedBrightness (brightness);
                g.setGradientFill (juce::ColourGradient (colour.withAlpha (0.5f * brightness), centre,
                                                         colour.withAlpha (0.0f), centre.translated (radius * 2.6f, 0.0f), true));
                // Growing the lens by 1.6 radii gives a circle of 2.6 radii, exactly where the
                // gradient reaches zero, so the glow has no visible edge.
                g.fillEllipse (r.expanded (radius * 1.6f));
                g.setGradientFill (juce::ColourGradient (colour.brighter (0.8f), centre, colour, centre.translated (radius, 0.0f), true));
                g.fillEllipse (r);
            }

            g.setColour (juce::Colours::white.withAlpha (0.25f));
            g.fillEllipse (centre.x - radius * 0.55f, centre.y - radius * 0.75f, radius * 0.7f, radius * 0.4f);
        }

        // Builds the knob from the bottom layer up, so the order of the steps matters. Only the
        // ridges and the pointer follow the angle; the gradients stay fixed to the plate, so the
        // light does not turn with the knob.
        void paintKnob (juce::Graphics& g, juce::Point<float> centre, float skirtRadius, float angle)
        {
            // Shadow on the plate.
            g.setGradientFill (juce::ColourGradient (juce::Colours::black.withAlpha (0.6f), centre.translated (0.0f, skirtRadius * 0.08f),
                                                     juce::Colours::transparentBlack, centre.translated (skirtRadius * 1.18f, skirtRadius * 0.08f), true));
            g.fillEllipse (juce::Rectangle<float> (skirtRadius * 2.4f, skirtRadius * 2.4f).withCentre (centre.translated (0.0f, skirtRadius * 0.08f)));

            // The knurled skirt; its ridges turn with the knob.
            g.setGradientFill (juce::ColourGradient (juce::Colour (0xff3a3c40), centre.translated (0.0f, -skirtRadius),
                                                     juce::Colour (0xff0d0e0f), centre.translated (0.0f, skirtRadius), false));
            g.fillEllipse (juce::Rectangle<float> (skirtRadius * 2.0f, skirtRadius * 2.0f).withCentre (centre));

            // Few, soft ridges: the continuous knob has 128 frames, and every ridge edge costs
            // bytes in each of them.
            constexpr int ridges = 24;
            for (int i = 0; i < ridges; ++i)
            {
                const auto a = angle + juce::MathConstants<float>::twoPi * (float) i / (float) ridges;
                // Runs from 0 to 1 and peaks for a ridge at 225 degrees, the top left. Ridge alpha
                // thus goes from 0.04 at the bottom right to 0.14 at the top left, wherever the
                // knob is turned.
                const auto shade = 0.5f + 0.5f * std::sin (a - juce::MathConstants<float>::pi * 0.75f);
                g.setColour (juce::Colours::white.withAlpha (0.04f + 0.10f * shade));
                g.drawLine ({ onCircle (centre, skirtRadius * 0.80f, a), onCircle (centre, skirtRadius * 0.985f, a) }, skirtRadius * 0.025f);
            }

            // Spun aluminium cap, lit from the top left.
            const auto capRadius = skirtRadius * 0.66f;
            g.setColour (juce::Colour (0xff0a0a0b));
            // Slightly larger than the cap drawn over it, which leaves a thin dark rim of a
            // twentieth of the cap's radius.
            g.fillEllipse (juce::Rectangle<float> (capRadius * 2.1f, capRadius * 2.1f).withCentre (centre));
            g.setGradientFill (juce::ColourGradient (juce::Colour (0xffe6e7e9), centre.translated (-capRadius * 0.6f, -capRadius * 0.8f),
                                                     juce::Colour (0xff74777d), centre.translated (capRadius * 0.6f, capRadius * 0.8f), false));
            g.fillEllipse (juce::Rectangle<float> (capRadius * 2.0f, capRadius * 2.0f).withCentre (centre));

            // The pointer: an engraved line on the cap continued by a white mark on the skirt.
            g.setColour (juce::Colour (0xff2a2b2e));
            g.drawLine ({ onCircle (centre, capRadius * 0.25f, angle), onCircle (centre, capRadius * 0.92f, angle) }, skirtRadius * 0.06f);
            g.setColour (juce::Colour (0xfff4f1e8));
            // Starts at 0.70 of the skirt radius, just outside the cap's edge at 0.66 and its dark
            // rim, so the mark sits wholly on the skirt.
            g.drawLine ({ onCircle (centre, skirtRadius * 0.70f, angle), onCircle (centre, skirtRadius * 0.98f, angle) }, skirtRadius * 0.065f);
        }
    } // namespace

    // Stacks the frames from top to bottom in one image, which must be frames times frameHeight
    // pixels tall. Radii scale with the width, while the frame count, height and LED angles come
    // from the type's geometry.
    void paintKnobStrip (juce::Image& image, VnxRotarySliderType type)
    {
        const auto& geometry = geometryOf (type);
        const auto width = (float) image.getWidth();
        const auto frameHeight = geometry.frameHeight();
        const auto shape = shapeFor (geometry, width);
        const auto ringRadius = geometry.ringRadius * width; // round on the frame's pixels
        const auto bipolar = type == VnxRotarySliderType::thirteenStepAlt;
        const auto lampColour = ArtworkStyle::lampAmber;

        juce::Graphics g (image);
        for (int frame = 0; frame < geometry.frames; ++frame)
        {
            const juce::Point<float> centre { width * 0.5f, (float) (frame * frameHeight) + (float) frameHeight * 0.5f };
            const auto lit = litLamp (geometry, frame);

            for (int led = 0; led < geometry.ledCount; ++led)
            {
                const auto angle = geometry.firstLedAngle + (float) led * geometry.ledStep;
                // A bipolar knob marks its centre (no change) with a faint lamp.
                const auto brightness = led == lit ? 1.0f : (bipolar && led == geometry.ledCount / 2 ? 0.35f : 0.0f);
                // The lit lamp is tested first, so at the middle position the centre lamp shows at
                // full brightness instead of 0.35. With 13 LEDs the centre is index 6.
                paintLampAt (g, onCircle (centre, ringRadius, angle), shape.lampRadius, lampColour, brightness);
            }

            // The knob comes after the lamps, so it covers any glow that reaches inwards.
            paintKnob (g, centre, shape.skirtRadius, pointerAngle (geometry, frame));
        }
    }
} // namespace ArtworkPainters
