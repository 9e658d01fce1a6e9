// The front plate: brushed dark anodised aluminium with screen-printed legends. Everything is
// placed from the panel layout, so that the knobs, switches and meter drawn on top line up; the
// knobs' scales print the panel's markings.

#include "ArtworkPainters.h"
#include "ArtworkStyle.h"

#include "plugin/PanelMarkings.h"
#include "ui/GrovikPanelLayout.h"

#include <cmath>
#include <vector>

namespace ArtworkPainters
{
    namespace
    {
        using namespace GrovikPanelLayout;

        // One engraved frame: its title and its left and right edges in panel pixels. Top and
        // bottom are the same for every section.
        struct Section
        {
            const char* title;
            float left, right;
        };

        // Engraved frames around the unit's five stages, left to right.
        constexpr Section Sections[] = {
            { "HIGHPASS", 22.0f, 424.0f },
            { "BANDPASS", 432.0f, 1454.0f },
            { "CROSSOVER", 1462.0f, 1792.0f },
            { "COMPRESSOR", 1800.0f, 4722.0f },
            { "SATURATION", 4730.0f, 5274.0f },
        };

        // Vertical extent of the frames in panel pixels. The title is centred on the top edge, so
        // half of its height reaches above this line.
        constexpr float SectionTop = 168.0f;
        constexpr float SectionBottom = 758.0f;
        // Text heights and the gap above a legend, in panel pixels. The layout sums below use
        // them, so a change here moves the legends and alters which scale values fit.
        constexpr float LabelHeight = 30.0f;
        constexpr float ScaleHeight = 27.0f;
        constexpr float LabelGap = 8.0f;

        // Overwrites every pixel of the image, so it has to run before anything else is drawn. The
        // bitmap access ends with this function, before paintPanel opens its graphics context.
        void brushedPlate (juce::Image& image)
        {
            // Streaks along the rows: each row has its own shade plus a slow drift across it,
            // which reads as brushing and keeps the picture small once compressed.
            ArtworkStyle::Noise noise (0x6a09e667u);
            const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);
            const auto base = ArtworkStyle::plateDark;

            for (int y = 0; y < image.getHeight(); ++y)
            {
                // Each row takes four numbers from the sequence in a fixed order. Adding, removing
                // or swapping a call changes the look of the following rows too.
                const auto rowShade = 3.0f * noise.next();
                const auto drift = 1.6f * noise.next();
                // The noise plus one lies in [0, 2), so the frequency lies between 0.0015 and
                // 0.0055 radians per pixel. One wave is then roughly 1100 to 4200 pixels long,
                // slow enough to read as a drift.
                const auto frequency = 0.0015f + 0.002f * (noise.next() + 1.0f);
                const auto phase = 3.0f * noise.next();

                for (int x = 0; x < image.getWidth(); ++x)
                {
                    const auto shade = rowShade + drift * std::sin ((float) x * frequency + phase);
                    // All three channels get the same offset, so the plate changes in lightness
                    // and hardly in tint. The clamp keeps the sum valid for a byte if the base
                    // colour or the strengths are changed.
                    const auto channel = [shade] (juce::uint8 c) { return (juce::uint8) juce::jlimit (0, 255, juce::roundToInt ((float) c + shade)); };
                    pixels.setPixelColour (x, y, juce::Colour (channel (base.getRed()), channel (base.getGreen()), channel (base.getBlue())));
                }
            }
        }

        // Takes the top edge of the text, while drawSpacedText wants its centre; half the label
        // height converts one to the other.
        void label (juce::Graphics& g, const juce::String& text, float centreX, float top)
        {
            g.setColour (ArtworkStyle::legend);
            ArtworkStyle::drawSpacedText (g, text, ArtworkStyle::bold (LabelHeight), centreX, top + LabelHeight * 0.5f, 0.08f);
        }

        // Draws one section's outline and sets its title into the gap in the top edge.
        void sectionFrame (juce::Graphics& g, const Section& section)
        {
            const auto title = juce::String (section.title);
            const auto font = ArtworkStyle::bold (40.0f).withExtraKerningFactor (0.18f);
            const auto centreX = (section.left + section.right) * 0.5f;
            // Measured with the same height and spacing as the title drawn at the end, so the two
            // must be changed together. The extra 36 pixels leave about 18 free on each side.
            const auto titleWidth = font.getStringWidthFloat (title) + 36.0f;

            // The frame's top edge is broken where the title sits.
            juce::Path frame;
            // The path starts left of the title, runs down the left side, along the bottom and up
            // the right side, and ends right of the title. It is never closed, as closing it would
            // draw a line through the title.
            frame.startNewSubPath (centreX - titleWidth * 0.5f, SectionTop);
            frame.lineTo (section.left + 18.0f, SectionTop);
            frame.quadraticTo (section.left, SectionTop, section.left, SectionTop + 18.0f);
            frame.lineTo (section.left, SectionBottom - 18.0f);
            frame.quadraticTo (section.left, SectionBottom, section.left + 18.0f, SectionBottom);
            frame.lineTo (section.right - 18.0f, SectionBottom);
            frame.quadraticTo (section.right, SectionBottom, section.right, SectionBottom - 18.0f);
            frame.lineTo (section.right, SectionTop + 18.0f);
            frame.quadraticTo (section.right, SectionTop, section.right - 18.0f, SectionTop);
            frame.lineTo (centreX + titleWidth * 0.5f, SectionTop);

            // Engraved: a dark groove with a light lower lip.
            g.setColour (juce::Colours::white.withAlpha (0.10f));
            // The light lip goes first, two pixels lower; the groove then covers all but its lower
            // edge.
            g.strokePath (frame, juce::PathStrokeType (3.0f), juce::AffineTransform::translation (0.0f, 2.0f));
            g.setColour (ArtworkStyle::engraving);
            g.strokePath (frame, juce::PathStrokeType (3.0f));

            g.setColour (ArtworkStyle::accent);
            ArtworkStyle::drawSpacedText (g, title, ArtworkStyle::bold (40.0f), centreX, SectionTop, 0.18f);
        }

        // Text for one scale value. A fraction is printed with one decimal if the scale has
        // decimals at all, so 2.5 gives "2.5".
        juce::String scaleText (const Knob& knob, const PanelMarkings::KnobScale& scale, float value)
        {
            // Scales print the plain number; a few decimals would crowd the ring.
            if (scale.decimalPlaces > 0 && std::abs (value - std::round (value)) > 0.01f)
                return juce::String (value, 1);
            // On the bipolar knob a whole value above zero gets a plus sign, so 3 becomes "+3";
            // zero and negative values stay as they are.
            const auto text = juce::String ((double) value);
            return value > 0.0f && knob.type == VnxRotarySliderType::thirteenStepAlt ? "+" + text : text;
        }

        // Knobs stand close together: a value that would touch another knob's value or lamps
        // is left out, its tick alone marks the position.
        struct Occupied
        {
            // Areas of the values printed so far, over all knobs. Whoever prints first keeps the
            // place.
            std::vector<juce::Rectangle<float>> labels;

            // True if the area meets a printed value or comes too near another knob's lamps. The
            // owner's own ring is skipped, since its values are meant to stand right beside it.
            // The owner is recognised by address, so the caller must pass the element of Knobs
            // itself, not a copy.
            bool clashes (juce::Rectangle<float> area, const Knob& owner) const
            {
                for (const auto& other : labels)
                    if (other.intersects (area))
                        return true;

                for (const auto& knob : Knobs)
                {
                    if (&knob == &owner)
                        continue;
                    const auto ring = geometryOf (knob.type).ringRadius * (float) knob.bounds.width + 20.0f;
                    const juce::Point<float> centre { knob.bounds.centreX(), knob.bounds.centreY() };
                    // The constrained point is the spot in the area nearest to the knob's centre,
                    // which makes this an exact test of rectangle against circle. If the centre
                    // lies inside the area, the distance is 0 and it clashes.
                    if (area.getConstrainedPoint (centre).getDistanceFrom (centre) < ring)
                        return true;
                }
                return false;
            }
        };

        // Prints the ticks and values around one knob and records each printed value in occupied.
        // The knob's control ID must have a scale in PanelMarkings, because the result is
        // dereferenced directly.
        void knobScale (juce::Graphics& g, const Knob& knob, Occupied& occupied)
        {
            const auto& geometry = geometryOf (knob.type);
            const auto& scale = *PanelMarkings::knobScale (knob.controlId);
            const auto values = PanelMarkings::stepValues (knob.controlId);
            const juce::Point<float> centre { knob.bounds.centreX(), knob.bounds.centreY() };
            const auto ringRadius = geometry.ringRadius * (float) knob.bounds.width;
            // With more than 8 LEDs only the even ones get a value: 13 LEDs print at 0, 2, 4 and
            // so on up to 12, seven values in all.
            const auto crowded = geometry.ledCount > 8;

            for (int led = 0; led < geometry.ledCount; ++led)
            {
                const auto angle = geometry.firstLedAngle + (float) led * geometry.ledStep;
                const auto direction = juce::Point<float> (std::cos (angle), std::sin (angle));

                // A tick beside every lamp, a value beside every lamp or every other one.
                g.setColour (ArtworkStyle::scale);
                g.drawLine ({ centre + direction * (ringRadius + 22.0f), centre + direction * (ringRadius + 32.0f) }, 3.0f);

                if (crowded && led % 2 != 0)
                    continue;

                // Turns an LED index into an index of the value list. With a ledValueStep of 10,
                // LED 3 reads value 30. An LED beyond the end of the list keeps its tick but gets
                // no text.
                const auto step = led * geometry.ledValueStep();
                if ((size_t) step >= values.size())
                    continue;

                const auto text = scaleText (knob, scale, values[(size_t) step]);
                const auto font = ArtworkStyle::regular (ScaleHeight);
                const auto halfWidth = font.getStringWidthFloat (text) * 0.5f;
                // Far enough out that the text's nearest corner clears the tick.
                const auto distance = ringRadius + 44.0f + std::abs (direction.x) * halfWidth + std::abs (direction.y) * ScaleHeight * 0.45f;
                // Straight to the right of the knob, the text's near edge ends up 44 pixels from
                // the ring, 12 beyond the tick's end at 32. Straight below, half the height of the
                // text counts instead of half its width.
                const auto at = centre + direction * distance;

                const auto area = juce::Rectangle<float> (halfWidth * 2.0f + 4.0f, ScaleHeight).withCentre (at);
                if (occupied.clashes (area, knob))
                    continue;

                // Only values that are really printed are recorded, so one that was left out does
                // not push out others.
                occupied.labels.push_back (area);
                g.setFont (font);
                g.drawText (text, area, juce::Justification::centred, false);
            }
        }

        // Prints the knob's name, with its unit where there is one, centred below the knob.
        void knobLegend (juce::Graphics& g, const Knob& knob)
        {
            const auto& geometry = geometryOf (knob.type);
            const auto ringRadius = geometry.ringRadius * (float) knob.bounds.width;
            // Below the ring, or just below the knob where the ring leaves the bottom open.
            const auto lowestLed = [&] {
                // The sine is 1 straight down and -1 straight up, so starting at -1 lets any LED
                // replace it. The result says how far down the ring its lowest lamp sits.
                auto lowest = -1.0f;
                for (int led = 0; led < geometry.ledCount; ++led)
                    lowest = juce::jmax (lowest, std::sin (geometry.firstLedAngle + (float) led * geometry.ledStep));
                return lowest;
            }();
            // 0.32 of the width lies just outside the largest skirt radius of the knob strips,
            // 0.315.
            const auto knobBottom = knob.bounds.centreY() + (float) knob.bounds.width * 0.32f;
            const auto ringBottom = knob.bounds.centreY() + ringRadius * lowestLed + 24.0f;
            // For a width of 200, a ring radius of 0.4 and a lowest LED at sine 0.7, the knob ends
            // 64 below the centre and the ring at 56 + 24 = 80. The legend then starts 88 below
            // the centre.
            const auto top = juce::jmax (knobBottom, ringBottom) + LabelGap;

            auto text = juce::String (knob.label);
            const auto unit = juce::String (PanelMarkings::knobScale (knob.controlId)->unit).trim();
            // The unit follows the label after a space. A ratio's ": 1" is left out, as is a unit
            // that is blank after trimming.
            if (unit.isNotEmpty() && unit != ": 1")
                text << " " << unit;
            label (g, text, knob.bounds.centreX(), top);
        }

        void screw (juce::Graphics& g, juce::Point<float> centre)
        {
            const auto r = 17.0f;
            g.setColour (juce::Colours::black.withAlpha (0.5f));
            g.fillEllipse (juce::Rectangle<float> (r * 2.0f + 6.0f, r * 2.0f + 6.0f).withCentre (centre.translated (0.0f, 2.0f)));
            g.setGradientFill (juce::ColourGradient (juce::Colour (0xffc9cacc), centre.translated (-r, -r), juce::Colour (0xff55585d), centre.translated (r, r), false));
            g.fillEllipse (juce::Rectangle<float> (r * 2.0f, r * 2.0f).withCentre (centre));
            g.setColour (juce::Colour (0xff26282b));
            const auto slot = juce::Line<float> (centre.translated (-r * 0.7f, r * 0.35f), centre.translated (r * 0.7f, -r * 0.35f));
            g.drawLine (slot, 5.0f);
        }

        // Draws the meter's surround from the outside in: shadow, raised rim 14 pixels wide, then
        // the dark recess the size of the meter itself.
        void gainMeterBezel (juce::Graphics& g)
        {
            const auto box = juce::Rectangle<float> ((float) GainMeter.x, (float) GainMeter.y, (float) GainMeter.width, (float) GainMeter.height);

            g.setColour (juce::Colours::black.withAlpha (0.55f));
            g.fillRoundedRectangle (box.expanded (14.0f).translated (0.0f, 4.0f), 40.0f);
            g.setGradientFill (juce::ColourGradient (juce::Colour (0xff4b4f55), box.getX(), box.getY() - 14.0f,
                                                     juce::Colour (0xff121315), box.getX(), box.getBottom() + 14.0f, false));
            g.fillRoundedRectangle (box.expanded (14.0f), 40.0f);
            g.setGradientFill (juce::ColourGradient (juce::Colour (0xff0c0d0e), box.getX(), box.getY(),
                                                     juce::Colour (0xff1c1e21), box.getX(), box.getBottom(), false));
            g.fillRoundedRectangle (box, 30.0f);

            // Faint arcs through the lamp centres on both sides.
            const auto scaleX = box.getWidth() / 181.0f;
            const auto scaleY = box.getHeight() / 119.0f;
            juce::Path arc;
            arc.startNewSubPath (box.getX() + 33.5f * scaleX, box.getY() + 111.5f * scaleY);
            // The control point lies outside the box, but the curve only goes halfway towards it:
            // its leftmost point is at x 15.75 on the grid, well inside.
            arc.quadraticTo (box.getX() - 2.0f * scaleX, box.getY() + 57.5f * scaleY, box.getX() + 33.5f * scaleX, box.getY() + 7.5f * scaleY);
            g.setColour (juce::Colours::white.withAlpha (0.07f));
            g.strokePath (arc, juce::PathStrokeType (3.0f));
            // Scaling x by -1 about the box's centre mirrors the left arc onto the right side.
            g.strokePath (arc, juce::PathStrokeType (3.0f), juce::AffineTransform::scale (-1.0f, 1.0f, box.getCentreX(), 0.0f));

            g.setColour (ArtworkStyle::scale);
            ArtworkStyle::drawSpacedText (g, "GAIN", ArtworkStyle::bold (26.0f), box.getCentreX(), box.getY() + 26.0f, 0.3f);
        }

        // Fills the bar across the full width and prints the lettering at fixed panel positions,
        // which do not follow the width passed in.
        void topBar (juce::Graphics& g, float width)
        {
            const auto height = (float) TopBarHeight;
            g.setGradientFill (juce::ColourGradient (juce::Colour (0xff17181a), 0.0f, 0.0f, juce::Colour (0xff101112), 0.0f, height, false));
            g.fillRect (0.0f, 0.0f, width, height);
            g.setColour (juce::Colours::black);
            g.fillRect (0.0f, height - 4.0f, width, 4.0f);
            g.setColour (juce::Colours::white.withAlpha (0.12f));
            g.fillRect (0.0f, height, width, 2.0f);

            // Maker at the left, product at the right.
            g.setColour (ArtworkStyle::legend);
            ArtworkStyle::drawSpacedText (g, "VINNEX", ArtworkStyle::bold (46.0f), 215.0f, 58.0f, 0.25f);
            g.setColour (ArtworkStyle::scale);
            ArtworkStyle::drawSpacedText (g, "PRO AUDIO", ArtworkStyle::bold (26.0f), 215.0f, 100.0f, 0.4f);

            g.setColour (ArtworkStyle::legend);
            g.setFont (ArtworkStyle::bold (72.0f).withExtraKerningFactor (0.12f));
            // This word is aligned to the right edge of its box at 4600 and the next to the left
            // edge of its box at 4640, so the gap between them hardly depends on how wide either
            // word is.
            g.drawText ("GROVIK", juce::Rectangle<float> (3900.0f, 22.0f, 700.0f, 90.0f), juce::Justification::centredRight, false);
            g.setColour (ArtworkStyle::accent);
            g.setFont (ArtworkStyle::regular (46.0f).withExtraKerningFactor (0.3f));
            g.drawText ("CONTROL", juce::Rectangle<float> (4640.0f, 36.0f, 560.0f, 70.0f), juce::Justification::centredLeft, false);
        }
    } // namespace

    // Paints from the back to the front: plate, edge bevel, top bar, section frames, meter
    // surround, legends, screws. The top bar covers the upper part of the bevel, so their order
    // matters.
    void paintPanel (juce::Image& image)
    {
        brushedPlate (image);

        juce::Graphics g (image);
        const auto width = (float) image.getWidth();
        const auto height = (float) image.getHeight();

        // A bevel along the plate's edges.
        g.setColour (juce::Colours::white.withAlpha (0.10f));
        g.drawRect (juce::Rectangle<float> (0.0f, 0.0f, width, height), 3.0f);
        g.setColour (juce::Colours::black.withAlpha (0.6f));
        g.fillRect (0.0f, height - 4.0f, width, 4.0f);

        topBar (g, width);

        for (const auto& section : Sections)
            sectionFrame (g, section);

        gainMeterBezel (g);

        // Shared by all knobs, so their order in the table decides which of two clashing values is
        // printed.
        Occupied occupied;
        for (const auto& knob : Knobs)
        {
            knobScale (g, knob, occupied);
            knobLegend (g, knob);
        }

        for (const auto& control : Switches)
        {
            const auto& r = control.bounds;
            // Just below the switch's ring, which keeps within 0.37 of its box from the centre.
            const auto top = r.centreY() + (float) r.height * 0.37f + LabelGap;
            label (g, control.label, r.centreX(), top);
        }

        const auto& box = SaturationDropDown;
        g.setColour (juce::Colours::black.withAlpha (0.6f));
        // The recess is 5 pixels larger than the drop-down on each side, so a dark border stays
        // visible around the control. The 4 extra pixels in the label's position below make up for
        // most of it.
        g.fillRoundedRectangle (juce::Rectangle<float> ((float) box.x, (float) box.y, (float) box.width, (float) box.height).expanded (5.0f), 8.0f);
        label (g, "2ND", box.centreX(), (float) box.bottom() + LabelGap + 4.0f);

        // One screw near each end of the top bar, drawn over it.
        for (const auto corner : { juce::Point<float> (40.0f, 67.0f), juce::Point<float> (5256.0f, 67.0f) })
            screw (g, corner);
    }
} // namespace ArtworkPainters
