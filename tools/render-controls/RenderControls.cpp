// Draws the controls as the editor shows them, so that people can look at them without a host.

#include "ui/GrovikPanelLayout.h"
#include "ui/VnxArtwork.h"
#include "ui/VnxImageCache.h"
#include "ui/VnxLookAndFeel.h"
#include "ui/controls/GrovikGainMeter.h"
#include "ui/controls/GrovikKnobTexts.h"
#include "ui/controls/VnxDropDownBox.h"
#include "ui/controls/VnxRotarySlider.h"
#include "ui/controls/VnxToggleButton.h"

#include <iostream>
#include <memory>
#include <vector>

namespace
{
    using namespace GrovikPanelLayout;
    using VnxArtwork::Role;

    // False if the file cannot be opened or the image cannot be encoded into it; callers stop at
    // the first false.
    bool writePng (const juce::Image& image, const juce::File& file)
    {
        // A FileOutputStream on an existing file appends to it, so a picture left from an earlier
        // run has to go first.
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat png;
        return out.openedOk() && png.writeImageToStream (image, out);
    }

    juce::Image snapshot (juce::Component& component)
    {
        // Paints the component into an image without it being in a window. At scale 1 one
        // component unit is one pixel, so the picture has exactly the component's size.
        return component.createComponentSnapshot (component.getLocalBounds(), true, 1.0f);
    }

    // The editor's rounding of its design-frame fractions: halves go to the even neighbour.
    juce::Rectangle<int> placed (const Rect& r, int width, int height)
    {
        // The design frame is 5296 by 776. At a width of 1324 everything shrinks to a quarter, so
        // x = 2648 lands on 662. Position and size are rounded separately, so a right or bottom
        // edge can differ by a pixel from the rounded sum.
        const auto scaleX = [width] (int v) { return (int) std::nearbyint ((float) v / 5296.0f * (float) width); };
        const auto scaleY = [height] (int v) { return (int) std::nearbyint ((float) v / 776.0f * (float) height); };
        return { scaleX (r.x), scaleY (r.y), scaleX (r.width), scaleY (r.height) };
    }

    // The switch pictures, shared by every switch as in the editor.
    struct SwitchImages
    {
        juce::Image off = VnxImageCache::image (Role::switchOff);
        juce::Image down = VnxImageCache::image (Role::switchPressed);
        juce::Image on = VnxImageCache::image (Role::switchOn);
        juce::Image onSecond = VnxImageCache::image (Role::switchOnSecondColour);
        juce::Image largeOff = VnxImageCache::image (Role::largeSwitchOff);
        juce::Image largeDown = VnxImageCache::image (Role::largeSwitchPressed);
        juce::Image largeOn = VnxImageCache::image (Role::largeSwitchOn);

        // Passes pointers to this object's own images, so the object has to stay alive while the
        // buttons are in use. run() holds the single instance and creates it before the first
        // button.
        void give (VnxToggleButton& button) const
        {
            const auto id = button.getControlId();
            // Control 0 gets the large set. The others share the small set, except that control 5
            // has its own picture for the on state.
            if (id == 0)
                button.setImages (&largeOff, &largeDown, &largeOn);
            else
                button.setImages (&off, &down, id == 5 ? &onSecond : &on);
        }
    };

    // The panel with every control on it, as the editor lays it out at one size.
    class PanelPreview : public juce::Component
    {
    public:
        // Children are drawn in the order they are added, so the background goes in first and the
        // controls lie on top of it. Every control is placed from the same design-frame table
        // through placed(), which lets one constructor serve any size.
        PanelPreview (VnxLookAndFeel& lookAndFeel, const SwitchImages& images, int width, int height)
            : expander (juce::ParameterID { "5", 1 }, "Expander Mode", true)
            , meter (22, &expander)
            , saturation (10, &lookAndFeel)
        {
            setSize (width, height);
            background.setImage (VnxImageCache::image (Role::panel), juce::RectanglePlacement::stretchToFit);
            background.setBounds (getLocalBounds());
            addAndMakeVisible (background);

            int step = 0;
            for (const auto& knob : Knobs)
            {
                // Each slider lives on the heap, so the reference stays good while the vector
                // grows.
                auto& slider = *knobs.emplace_back (std::make_unique<VnxRotarySlider> (knob.type, (uint8_t) knob.controlId, &lookAndFeel, GrovikKnobTexts::forKnob (knob)));
                // The range runs over whole text indices, so each step of the slider stands for
                // one entry of the knob's texts.
                slider.setRange (0.0, geometryOf (knob.type).highestTextIndex, 1.0);
                // Spreads the knobs over different positions, so that the preview does not show
                // them all alike. With a highest index of 10 the first five would stand at 0, 3,
                // 6, 9 and 1; the modulo keeps the value inside the range.
                slider.setValue ((step++ * 3) % (geometryOf (knob.type).highestTextIndex + 1));
                slider.setBounds (placed (knob.bounds, width, height));
                addAndMakeVisible (slider);
            }

            for (const auto& control : Switches)
            {
                auto& button = *switches.emplace_back (std::make_unique<VnxToggleButton> ((uint8_t) control.controlId));
                images.give (button);
                // Shows some switches on and some off by their ID: 3 would be on, 4 off.
                button.setToggleState (control.controlId % 3 == 0, juce::dontSendNotification);
                button.setBounds (placed (control.bounds, width, height));
                addAndMakeVisible (button);
            }

            saturation.addItemList ({ "Off", "Low", "High" }, 1);
            // Item IDs count from the 1 passed above, so ID 2 is "Low". JUCE keeps ID 0 for no
            // selection.
            saturation.setSelectedId (2, juce::dontSendNotification);
            saturation.setBounds (placed (SaturationDropDown, width, height));
            addAndMakeVisible (saturation);

            // Stopped before the reading is set, so that no timer callback comes between the fixed
            // value and the snapshot.
            meter.stopTimer();
            meter.setMeterValue (420);
            meter.setBounds (placed (GainMeter, width, height));
            addAndMakeVisible (meter);
        }

        ~PanelPreview() override
        {
            // The look and feel belongs to run() and outlives the preview. The controls let go of
            // it here, while it still exists, as JUCE expects for a look and feel set on a
            // component.
            for (auto& knob : knobs)
                knob->setLookAndFeel (nullptr);
            saturation.setLookAndFeel (nullptr);
        }

    private:
        juce::ImageComponent background;
        std::vector<std::unique_ptr<VnxRotarySlider>> knobs;
        std::vector<std::unique_ptr<VnxToggleButton>> switches;
        // Declared before the meter, which is given its address: members are built in this order
        // and destroyed in reverse, so the parameter is there for the meter's whole life.
        juce::AudioParameterBool expander;
        GrovikGainMeter meter;
        VnxDropDownBox saturation;
    };

    // One labelled picture of a control in one state.
    struct Tile
    {
        // Also becomes the file name in writeTiles(), so two tiles with the same caption would end
        // up in one file.
        juce::String caption;
        juce::Image image;
    };

    std::vector<Tile> knobTiles (VnxLookAndFeel& lookAndFeel)
    {
        std::vector<Tile> tiles;
        // Each ID listed here must be one that findKnob() knows, since its result is dereferenced
        // directly.
        for (const auto controlId : { 15, 11, 20, 18, 14, 21 })
        {
            const auto& knob = *GrovikKnobTexts::findKnob (controlId);
            const auto highest = geometryOf (knob.type).highestTextIndex;
            // Lowest, middle and highest position. The half is an integer division, so a highest
            // index of 25 gives 0, 12 and 25.
            for (const auto value : { 0, highest / 2, highest })
            {
                VnxRotarySlider slider (knob.type, (uint8_t) controlId, &lookAndFeel, GrovikKnobTexts::forKnob (knob));
                slider.setRange (0.0, highest, 1.0);
                slider.setValue (value);
                // A third of the design size, a little larger than the quarter used in the 100%
                // panel.
                slider.setSize (knob.bounds.width / 3, knob.bounds.height / 3);
                tiles.push_back ({ juce::String (knob.label) + " " + slider.getCurrentValueText().trim(), snapshot (slider) });
                // Only after the snapshot, which still needs the look and feel for painting.
                slider.setLookAndFeel (nullptr);
            }
        }
        return tiles;
    }

    std::vector<Tile> switchTiles (const SwitchImages& images)
    {
        struct State
        {
            int controlId;
            const char* caption;
            bool on, pressed;
        };
        // The control ID decides through SwitchImages::give() which pictures are shown: 1 stands
        // for the ordinary switches, 5 for the one with the second colour and 0 for the large one.
        const State states[] = {
            { 1, "switch off", false, false },
            { 1, "switch pressed", false, true },
            { 1, "switch on", true, false },
            { 5, "expander on", true, false },
            { 0, "hard bypass off", false, false },
            { 0, "hard bypass on", true, false },
        };

        std::vector<Tile> tiles;
        for (const auto& state : states)
        {
            VnxToggleButton button ((uint8_t) state.controlId);
            images.give (button);
            button.setSize (100, 100);
            // JUCE components start out invisible, and this button has no parent that would show
            // it through addAndMakeVisible().
            button.setVisible (true);
            button.setToggleState (state.on, juce::dontSendNotification);
            if (state.pressed)
            {
                // No real pointer is involved: a made-up move to the middle of the 100 by 100
                // button comes first, then the button is put into its down state by hand.
                button.mouseMove (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), { 50.0f, 50.0f }, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                                    &button, &button, {}, { 50.0f, 50.0f }, {}, 1, false));
                button.setState (juce::Button::buttonDown);
            }
            tiles.push_back ({ state.caption, snapshot (button) });
        }
        return tiles;
    }

    std::vector<Tile> meterAndBoxTiles (VnxLookAndFeel& lookAndFeel)
    {
        std::vector<Tile> tiles;
        // Shared by the three meters below and declared outside the loop, so it outlives each of
        // them.
        juce::AudioParameterBool expander (juce::ParameterID { "5", 1 }, "Expander Mode", false);

        const std::tuple<const char*, int, bool> readings[] = { { "meter, no reading", -1, false }, { "meter 255", 255, false }, { "meter 1021, expander", 1021, true } };
        for (const auto& [caption, reading, expanderOn] : readings)
        {
            GrovikGainMeter meter (22, &expander);
            meter.stopTimer();
            meter.setSize (272, 179);
            // Set on every pass, also to off, because the parameter keeps its value from one meter
            // to the next.
            expander.setValueNotifyingHost (expanderOn ? 1.0f : 0.0f);
            // -1 marks a meter that never gets a reading. It must not reach the cast, which would
            // turn it into 65535.
            if (reading >= 0)
                meter.setMeterValue ((uint16_t) reading);
            tiles.push_back ({ caption, snapshot (meter) });
        }

        const std::tuple<const char*, bool, bool> boxes[] = { { "drop-down", false, true }, { "drop-down, hover", true, true }, { "drop-down, disabled", false, false } };
        for (const auto& [caption, hover, enabled] : boxes)
        {
            VnxDropDownBox box (10, &lookAndFeel);
            box.addItemList ({ "Off", "Low", "High" }, 1);
            box.setSelectedId (2, juce::dontSendNotification);
            box.setSize (136, 24);
            box.setEnabled (enabled);
            // The hover state comes from a synthetic mouse-enter event, as there is no pointer
            // over a box that is in no window.
            if (hover)
                box.mouseEnter (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                                  &box, &box, {}, {}, {}, 1, false));
            tiles.push_back ({ caption, snapshot (box) });
            box.setLookAndFeel (nullptr);
        }

        // Only the width and height of the result are used; the position and the 200 by 50 area
        // merely satisfy the call.
        const auto tip = lookAndFeel.getTooltipBounds ("-17.60 dB", { 100, 0 }, { 0, 0, 200, 50 });
        // Has an alpha channel and starts cleared, so whatever the tooltip leaves unpainted stays
        // transparent and shows the sheet's background.
        juce::Image tipImage (juce::Image::ARGB, tip.getWidth(), tip.getHeight(), true);
        {
            juce::Graphics g (tipImage);
            lookAndFeel.drawTooltip (g, "-17.60 dB", tip.getWidth(), tip.getHeight());
        }
        tiles.push_back ({ "tooltip", tipImage });
        return tiles;
    }

    // Pictures that no control of the panel shows: the waiting animation, as the overlay draws
    // it at 100%, and the folder icon of the preset menu.
    std::vector<Tile> otherArtworkTiles()
    {
        std::vector<Tile> tiles;
        const auto animation = VnxImageCache::image (Role::waitingAnimation);
        const auto& entry = VnxArtwork::entry (Role::waitingAnimation);
        for (const auto frame : { 0, 9, 18, 27 })
        {
            juce::Image image (juce::Image::RGB, 128, 128, true);
            juce::Graphics g (image);
            g.fillAll (juce::Colour (0xff000000));
            // The frames lie below each other in one image, so frame n starts at n * frameHeight:
            // with a height of 100, frame 9 would start at row 900. The source frame is scaled to
            // the 128 by 128 target.
            g.drawImage (animation, 0, 0, 128, 128, 0, frame * entry.frameHeight, entry.width, entry.frameHeight);
            tiles.push_back ({ "waiting, frame " + juce::String (frame), image });
        }

        juce::Image folder (juce::Image::RGB, 48, 48, true);
        {
            juce::Graphics g (folder);
            g.fillAll (juce::Colour (0xff4d4d4d));
            // Without an icon the tile stays a plain grey square, and the rest of the output is
            // still made.
            if (const auto icon = VnxImageCache::createFolderIcon())
                icon->drawWithin (g, folder.getBounds().reduced (6).toFloat(), juce::RectanglePlacement::centred, 1.0f);
        }
        tiles.push_back ({ "folder icon", folder });
        return tiles;
    }

    // MinimumCell leaves room for a caption under narrow pictures: the 48-pixel folder icon still
    // takes 110 pixels.
    constexpr int SheetMargin = 16, CaptionHeight = 18, TileGap = 12, MinimumCell = 110;

    // Used for both wrapping and drawing, which must agree on it; otherwise a line could run past
    // the sheet's edge.
    int cellWidth (const Tile& tile)
    {
        return juce::jmax (tile.image.getWidth(), MinimumCell);
    }

    // The groups of tiles broken into lines that fit the sheet's width.
    std::vector<std::vector<const Tile*>> wrapIntoLines (const std::vector<std::vector<Tile>>& groups, int width)
    {
        // The lines hold pointers into the groups, so the groups must stay alive and unchanged for
        // as long as the lines are used.
        std::vector<std::vector<const Tile*>> lines;
        for (const auto& group : groups)
        {
            // Each group starts on a line of its own, even if the previous line has space left.
            lines.emplace_back();
            auto x = SheetMargin;
            for (const auto& tile : group)
            {
                // The empty test lets a tile that is too wide for the sheet have a line to itself
                // instead of leaving a blank one before it. On a 1356-pixel sheet, cells of 110
                // start at 16, 138 and so on; the eleventh would start at 1236 and end at 1346,
                // past the limit of 1340, so ten fit.
                if (! lines.back().empty() && x + cellWidth (tile) > width - SheetMargin)
                {
                    lines.emplace_back();
                    x = SheetMargin;
                }
                lines.back().push_back (&tile);
                x += cellWidth (tile) + TileGap;
            }
        }
        return lines;
    }

    int tallestOf (const std::vector<const Tile*>& line)
    {
        int tallest = 0;
        for (const auto* tile : line)
            tallest = juce::jmax (tallest, tile->image.getHeight());
        return tallest;
    }

    // The panel preview with the tiles in lines under it, each with its caption.
    juce::Image contactSheet (const juce::Image& panel, const std::vector<std::vector<Tile>>& groups)
    {
        const auto width = panel.getWidth() + 2 * SheetMargin;
        const auto lines = wrapIntoLines (groups, width);

        // Adds up the same steps that the drawing loop below takes, so the two must change
        // together. A line whose tallest picture is 100 pixels adds 100 + 18 + 12 = 130.
        auto height = SheetMargin + panel.getHeight() + SheetMargin;
        for (const auto& line : lines)
            height += tallestOf (line) + CaptionHeight + TileGap;

        juce::Image sheet (juce::Image::RGB, width, height, true);
        juce::Graphics g (sheet);
        g.fillAll (juce::Colour (0xff1b1c1e));
        g.drawImageAt (panel, SheetMargin, SheetMargin);

        auto y = SheetMargin + panel.getHeight() + SheetMargin;
        g.setFont (juce::Font (13.0f));
        for (const auto& line : lines)
        {
            const auto tallest = tallestOf (line);
            auto x = SheetMargin;
            for (const auto* tile : line)
            {
                const auto cell = cellWidth (*tile);
                // Centres the picture in its cell and within the line's height: the 48-pixel icon
                // in a 110-pixel cell is set in by 31.
                g.drawImageAt (tile->image, x + (cell - tile->image.getWidth()) / 2, y + (tallest - tile->image.getHeight()) / 2);
                g.setColour (juce::Colour (0xffb9b7b1));
                // The caption may use half the gap on either side, so a 110-pixel cell gives it
                // 122 pixels and neighbouring captions touch without overlapping. Longer text ends
                // in an ellipsis.
                g.drawText (tile->caption, x - TileGap / 2, y + tallest + 2, cell + TileGap, CaptionHeight, juce::Justification::centred, true);
                x += cell + TileGap;
            }
            y += tallest + CaptionHeight + TileGap;
        }
        return sheet;
    }

    bool writeTiles (const std::vector<Tile>& tiles, const juce::File& folder)
    {
        for (const auto& tile : tiles)
        {
            // replaceCharacters() pairs the two strings by position, so they need equal lengths.
            // Each listed character becomes one underscore: "drop-down, hover" is saved as
            // "drop-down__hover.png".
            const auto name = tile.caption.replaceCharacters (" ,:.", "____").removeCharacters ("+") + ".png";
            if (! writePng (tile.image, folder.getChildFile (name)))
                return false;
        }
        return true;
    }

    // Writes the embedded picture data unchanged, byte for byte, under the file names of the
    // table. An entry without data counts as a failure and is caught before anything is written
    // for it.
    bool writeArtwork (const juce::File& folder)
    {
        for (const auto& entry : VnxArtwork::Table)
        {
            const auto resource = VnxImageCache::resource (entry.role);
            if (resource.data == nullptr || ! folder.getChildFile (entry.fileName).replaceWithData (resource.data, (size_t) resource.size))
                return false;
        }
        return true;
    }

    int run (const juce::File& folder, const juce::File& sheetFile)
    {
        // createDirectory() also succeeds for a folder that already exists, so a run can be
        // repeated into the same place.
        if (! folder.createDirectory() || ! folder.getChildFile ("artwork").createDirectory())
            return 1;

        // This and the switch images are shared by everything drawn below, so they are created
        // first and destroyed last.
        VnxLookAndFeel lookAndFeel;
        const SwitchImages images;

        juce::Image panelAtBaseSize;
        for (const auto percent : { 100, 200 })
        {
            // Multiplying before dividing keeps the integers exact: 1324 by 194 at 100% and 2648
            // by 388 at 200%.
            PanelPreview preview (lookAndFeel, images, 1324 * percent / 100, 194 * percent / 100);
            auto picture = snapshot (preview);
            if (! writePng (picture, folder.getChildFile ("panel-" + juce::String (percent) + ".png")))
                return 1;
            if (percent == 100)
                panelAtBaseSize = picture;
        }

        // Kept until the end of the function because contactSheet() works with pointers to these
        // tiles.
        const std::vector<std::vector<Tile>> rows { knobTiles (lookAndFeel), switchTiles (images), meterAndBoxTiles (lookAndFeel), otherArtworkTiles() };
        for (const auto& row : rows)
            if (! writeTiles (row, folder))
                return 1;

        if (! writeArtwork (folder.getChildFile ("artwork")))
            return 1;

        const auto sheet = contactSheet (panelAtBaseSize, rows);
        if (! writePng (sheet, sheetFile))
            return 1;

        std::cout << "wrote " << folder.getFullPathName() << " and " << sheetFile.getFullPathName() << "\n";
        return 0;
    }
} // namespace

int main (int argc, char* argv[])
{
    if (argc < 2 || argc > 3)
    {
        std::cerr << "usage: render-controls <output folder> [contact sheet file]\n";
        return 2;
    }

    // JUCE's GUI parts have to be initialised before the first component or image is made and shut
    // down after the last is gone, so this lives until main() returns. The variable shares its
    // name with the namespace, but a name before :: is never looked up as a variable, so
    // juce::File below still works.
    const juce::ScopedJuceInitialiser_GUI juce;
    // getChildFile() takes a relative path from the working directory and returns an absolute one
    // as it is, so both kinds of argument work.
    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    const auto sheet = argc == 3 ? juce::File::getCurrentWorkingDirectory().getChildFile (argv[2]) : folder.getChildFile ("controls.png");
    return run (folder, sheet);
}
