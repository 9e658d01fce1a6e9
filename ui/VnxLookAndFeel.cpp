/*
 * Paints buttons, text editors, menus, drop-down boxes, labels, knobs and tooltips in flat
 * colours. JUCE calls the draw methods with the component or area to be painted. Text heights
 * outside buttons start from scaledHeight, which reads the window's width from the shared
 * dimensions on each call, so they follow a resize without being told. Drop-down boxes and knobs
 * are recognised by their type, and other combo boxes and sliders take a separate path. Tooltip
 * measuring and drawing go through one layout method, so that both wrap the text alike.
 */
#include "ui/VnxLookAndFeel.h"

#include "ui/VnxGlobalDimensions.h"
#include "ui/VnxPalette.h"
#include "ui/VnxTooltipWindow.h"
#include "ui/controls/VnxDropDownBox.h"
#include "ui/controls/VnxRotarySlider.h"

const juce::Colour VnxLookAndFeel::backgroundColorNormal { VnxPalette::restingGrey };

namespace
{
    using VnxPalette::highlightGrey;
    using VnxPalette::pressedGrey;
    using VnxPalette::restingGrey;
    const juce::Colour& disabledVeil = VnxPalette::veil;

    // Alpha scaled on the byte, rounded and capped, the other channels kept.
    juce::Colour withAlphaTimes (juce::Colour colour, float factor)
    {
        // Half of an alpha of 255 becomes 128. The cap matters for factors above 1, where the cast
        // to a byte would otherwise wrap round to a faint colour.
        return colour.withAlpha ((juce::uint8) juce::jmin (255, juce::roundToInt (colour.getAlpha() * factor)));
    }

    float scaledHeight (float heightAt100Percent)
    {
        // In a window one and a half times the base width, 12 becomes 18.
        return heightAt100Percent * (float) VnxGlobalDimensions::get().width / (float) VnxGlobalDimensions::BaseWidth;
    }
} // namespace

float VnxLookAndFeel::popupMenuFontHeight()
{
    return scaledHeight (12.0f);
}

float VnxLookAndFeel::comboBoxFontHeight (int boxHeight)
{
    // A low box wins over the window's scale: at the base width a box 20 pixels high gets 12, as
    // 85% of it would be 17, but one 10 pixels high gets 8.5.
    return juce::jmin (0.85f * (float) boxHeight, scaledHeight (12.0f));
}

float VnxLookAndFeel::labelFontHeight (int labelHeight)
{
    return juce::jmin (0.85f * (float) labelHeight, scaledHeight (14.0f));
}

float VnxLookAndFeel::tooltipFontHeight()
{
    return scaledHeight (12.0f);
}

void VnxLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                           bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    // Pressed is tested first, as a pressed button is usually under the mouse too. The background
    // colour passed in is not used, so a button's own colour setting has no effect here.
    const auto colour = shouldDrawButtonAsDown ? pressedGrey : (shouldDrawButtonAsHighlighted ? highlightGrey : restingGrey);
    g.setColour (colour);
    g.fillRect (button.getLocalBounds());
}

void VnxLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    const auto width = button.getWidth();
    const auto height = button.getHeight();

    g.setFont (juce::Font (0.4f * (float) height));
    const auto colourId = button.getToggleState() ? juce::TextButton::textColourOnId : juce::TextButton::textColourOffId;
    g.setColour (withAlphaTimes (button.findColour (colourId), button.isEnabled() ? 1.0f : 0.5f));

    // A button of 60 by 20 gets a yIndent of 2 and a cornerSize of 10, hence 10 / 2 = 5 pixels
    // free on each side and 50 for the text. A side joined to another button gets 10 / 4 = 2.
    // These are integer divisions, so a yIndent of zero has to be caught before them.
    const auto yIndent = juce::roundToInt ((float) height * 0.1f);
    const auto cornerSize = juce::jmin (width, height) / 2;

    // Buttons too low for an indent (below 5 pixels) use their whole width.
    const auto leftIndent = yIndent == 0 ? 0 : cornerSize / (button.isConnectedOnLeft() ? yIndent * 2 : yIndent);
    const auto rightIndent = yIndent == 0 ? 0 : cornerSize / (button.isConnectedOnRight() ? yIndent * 2 : yIndent);
    const auto textWidth = width - leftIndent - rightIndent;

    if (textWidth > 0)
        g.drawFittedText (button.getButtonText(), leftIndent, yIndent, textWidth, height - yIndent * 2,
                          juce::Justification::centred, 2, 0.5f);
}

void VnxLookAndFeel::fillTextEditorBackground (juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    // An editor placed directly in an alert window keeps its own background colour and gets a line
    // one pixel high along its bottom edge. Other editors take the fixed grey, whatever their own
    // background colour is.
    if (dynamic_cast<juce::AlertWindow*> (editor.getParentComponent()) != nullptr)
    {
        g.setColour (editor.findColour (juce::TextEditor::backgroundColourId));
        g.fillRect (0, 0, width, height);

        if (width > 0)
        {
            g.setColour (editor.findColour (juce::TextEditor::outlineColourId));
            g.fillRect (0, height - 1, width, 1);
        }
        return;
    }

    g.setColour (backgroundColorNormal);
    g.fillRect (0, 0, width, height);
}

void VnxLookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    g.setColour (restingGrey);
    g.fillRect (0, 0, width, height);
}

void VnxLookAndFeel::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area,
                                        bool isSeparator, bool isActive, bool isHighlighted, bool, bool hasSubMenu,
                                        const juce::String& text, const juce::String&,
                                        const juce::Drawable* icon, const juce::Colour* textColour)
{
    if (isSeparator)
    {
        auto line = area.reduced (5, 0);
        // Drops the rows above the middle one: of 9 rows it removes 4 and the line takes the
        // fifth. An area without height leaves nothing to draw.
        line.removeFromTop (juce::jmin (area.getHeight(), juce::roundToInt (0.5f * (float) area.getHeight() - 0.5f)));
        if (line.getHeight() > 0)
        {
            g.setColour (findColour (juce::PopupMenu::textColourId).withAlpha ((juce::uint8) 0x4c));
            g.fillRect (line.removeFromTop (1));
        }
        return;
    }

    const auto baseColour = textColour != nullptr ? *textColour : findColour (juce::PopupMenu::textColourId);
    auto r = area.reduced (1);

    // An inactive item under the mouse gets no bar, only its dimmed text. On the bar the
    // highlighted text colour replaces the item's own colour.
    if (isHighlighted && isActive)
    {
        g.setColour (highlightGrey);
        g.fillRect (area);
        g.setColour (findColour (juce::PopupMenu::highlightedTextColourId));
    }
    else
    {
        g.setColour (withAlphaTimes (baseColour, isActive ? 1.0f : 0.5f));
    }

    // Insets the content by a twentieth of the width on each side, at most 5 pixels: 3 for a menu
    // 60 wide, 5 from 100 upwards. The highlight above has already filled the full area.
    r.reduce (juce::jmin (5, area.getWidth() / 20), 0);

    auto fontHeight = popupMenuFontHeight();
    // Keeps the text inside a low row: a row of 20 leaves 18 after the inset, which allows 18 /
    // 1.3, about 13.8 pixels, so the 12 of the base width fits.
    if (fontHeight > (float) r.getHeight() / 1.3f)
        fontHeight = (float) r.getHeight() / 1.3f;
    g.setFont (juce::Font (fontHeight));

    // Taken off even when there is no icon, so that the texts of rows of equal height start at the
    // same place. A content height of 18 gives a column of 18 + 4 = 22.
    const auto iconArea = r.removeFromLeft (juce::jmin (r.getWidth(), r.getHeight() + r.getHeight() / 4));

    if (icon != nullptr)
        icon->drawWithin (g, iconArea.reduced (3).toFloat(),
                          juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize, 1.0f);

    if (hasSubMenu)
    {
        const auto arrowHeight = 0.6f * getPopupMenuFont().getAscent();
        // The arrow's strip leaves r before the text is drawn, so a long text cannot run under the
        // arrow.
        const auto arrowArea = r.removeFromRight (juce::jmin (r.getWidth(), (int) arrowHeight));
        const auto x = (float) arrowArea.getX();
        const auto centreY = (float) (r.getY() + r.getHeight() / 2);

        juce::Path arrow;
        arrow.addTriangle (x, centreY - arrowHeight * 0.5f, x, centreY + arrowHeight * 0.5f, x + 0.6f * arrowHeight, centreY);
        g.fillPath (arrow);
    }

    r.removeFromRight (juce::jmin (3, r.getWidth()));
    g.drawFittedText (text, r, juce::Justification::centredLeft, 1);
}

void VnxLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool, int, int, int, int, juce::ComboBox& box)
{
    // The colours and the mouse-over state come from VnxDropDownBox, so another kind of combo box
    // has none to offer and is filled with plain pink.
    const auto* dropDown = dynamic_cast<VnxDropDownBox*> (&box);
    if (dropDown == nullptr)
    {
        g.setColour (juce::Colours::pink);
        g.fillRect (0, 0, width, height);
        return;
    }

    const auto h = (float) height;
    // The arrow is laid out in a square at the right end, 80% of the height: for a height of 20
    // the square is 16 wide and its centre lies at 2 + 8 = 10, half way down.
    const auto size = 0.8f * h;
    const auto left = (float) width - size;
    const auto centreY = 0.1f * h + 0.5f * size;

    juce::Path arrow;
    // The triangle points right while the list is open and down while it is closed. Here it is
    // only built; the colour set in either branch is the one for the background fill below, which
    // must come before the arrow.
    if (box.isPopupActive())
    {
        g.setColour (VnxDropDownBox::backgroundColorNormal);
        arrow.addTriangle (left + 0.33f * size, centreY - 0.22f * size,
                           left + 0.72f * size, centreY,
                           left + 0.33f * size, centreY + 0.22f * size);
    }
    else
    {
        g.setColour (dropDown->isMouseOverBox() ? VnxDropDownBox::backgroundColorHover : VnxDropDownBox::backgroundColorNormal);
        arrow.addTriangle (left + 0.3f * size, centreY - 0.16f * size,
                           left + 0.5f * size, centreY + 0.22f * size,
                           left + 0.7f * size, centreY - 0.16f * size);
    }
    g.fillRect (0, 0, width, height);

    g.setColour (VnxDropDownBox::arrowColor);
    g.fillPath (arrow);

    if (! box.isEnabled())
    {
        // Drawn last, so that the veil dims the arrow as well as the background.
        g.setColour (disabledVeil);
        g.fillRect (box.getLocalBounds());
    }
}

juce::Font VnxLookAndFeel::getComboBoxFont (juce::ComboBox& box)
{
    return juce::Font (comboBoxFontHeight (box.getHeight()));
}

juce::String VnxLookAndFeel::withMarkKept (const juce::String& text, const juce::Font& font, float width)
{
    // A long modified preset's name is shortened before its "*", which would otherwise be the
    // first thing an ellipsis at the end takes away.
    if (! text.endsWithChar ('*') || font.getStringWidthFloat (text) <= width)
        return text;

    const auto ellipsis = juce::String::fromUTF8 ("\u2026");
    // Starts with the mark and one more character gone and cuts from the end until the text fits,
    // so the longest fitting name wins. "Warm Pad 2*" is first tried as "Warm Pad" with the
    // ellipsis and the mark; trimEnd takes away the space that would stand before the ellipsis.
    for (auto kept = text.length() - 2; kept > 0; --kept)
    {
        const auto shortened = text.substring (0, kept).trimEnd() + ellipsis + "*";
        if (font.getStringWidthFloat (shortened) <= width)
            return shortened;
    }
    // Reached when no shortened name fits or the name has at most one character. This shortest
    // form is returned even if it is wider than the space given.
    return ellipsis + "*";
}

void VnxLookAndFeel::drawLabel (juce::Graphics& g, juce::Label& label)
{
    g.fillAll (label.findColour (juce::Label::backgroundColourId));

    const auto text = label.getText();
    // A modified preset's name carries a trailing "*" and is shown in italics.
    const auto style = text.containsChar ('*') ? juce::Font::italic : juce::Font::plain;
    // The label's own font supplies the typeface, but its height is replaced by one that follows
    // the window and the label.
    const auto font = getLabelFont (label).withStyle (style).withHeight (labelFontHeight (label.getHeight()));

    g.setColour (withAlphaTimes (label.findColour (juce::Label::textColourId), label.isEnabled() ? 1.0f : 0.5f));
    g.setFont (font);

    const auto textArea = getLabelBorderSize (label).subtractedFrom (label.getLocalBounds());
    // An area 40 high with a font of 14 allows two lines; a lower one still gets one. A text
    // ending in the mark is nevertheless shortened to the width of a single line before it gets
    // here.
    const auto maxLines = juce::jmax (1, (int) ((float) textArea.getHeight() / font.getHeight()));
    g.drawFittedText (withMarkKept (text, font, (float) textArea.getWidth()), textArea, label.getJustificationType(), maxLines, label.getMinimumHorizontalScale());
}

void VnxLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height,
                                       float sliderPosProportional, float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider)
{
    auto* knob = dynamic_cast<VnxRotarySlider*> (&slider);
    if (knob == nullptr)
    {
        juce::LookAndFeel_V4::drawRotarySlider (g, x, y, width, height, sliderPosProportional, rotaryStartAngle, rotaryEndAngle, slider);
        return;
    }

    // Until its frame can be had the knob draws nothing, and the panel shows through.
    const auto frame = knob->getFrame (knob->frameForValue (knob->getValue()));
    if (! frame.isValid())
        return;

    // The frame covers the knob's whole bounds. The area and angles passed in are not used, as the
    // knob's value has already chosen the frame.
    g.drawImage (frame, 0, 0, knob->getWidth(), knob->getHeight(), 0, 0, frame.getWidth(), frame.getHeight());
}

juce::TextLayout VnxLookAndFeel::layoutTooltipText (const juce::String& text, juce::Colour colour)
{
    juce::AttributedString attributed;
    attributed.setJustification (juce::Justification::centred);
    attributed.setWordWrap (juce::AttributedString::byWord);
    attributed.append (text, juce::Font (tooltipFontHeight()), colour);

    juce::TextLayout layout;
    layout.createLayoutWithBalancedLineLengths (attributed, 400.0f);
    return layout;
}

juce::Rectangle<int> VnxLookAndFeel::getTooltipBounds (const juce::String& tipText, juce::Point<int> anchor, juce::Rectangle<int> parentArea)
{
    // Only the size is wanted here, so the colour does not matter.
    const auto layout = layoutTooltipText (tipText, juce::Colours::black);
    // The centred text gets about 7 pixels free on either side; the height has no such margin.
    const auto w = (int) (layout.getWidth() + 14.0f);
    const auto h = (int) layout.getHeight();

    // Centred under the anchor, then moved the least that keeps it inside the parent.
    const auto width = juce::jmin (w, parentArea.getWidth());
    // Width and height are capped to the parent first, as otherwise the upper limits below could
    // fall under the lower ones. In a parent from 0 to 300, a tip 100 wide anchored at 280 would
    // start at 230 and is moved to 200.
    const auto height = juce::jmin (h, parentArea.getHeight());
    const auto left = juce::jlimit (parentArea.getX(), parentArea.getRight() - width, anchor.x - w / 2);
    const auto top = juce::jlimit (parentArea.getY(), parentArea.getBottom() - height, anchor.y);
    return { left, top, width, height };
}

void VnxLookAndFeel::drawTooltip (juce::Graphics& g, const juce::String& text, int width, int height)
{
    g.setColour (VnxTooltipWindow::backGroundColour);
    g.fillRect (0, 0, width, height);

    g.setColour (VnxTooltipWindow::outlineColour);
    g.drawRect (0, 0, width, height, 1);

    layoutTooltipText (text, VnxTooltipWindow::textColour).draw (g, juce::Rectangle<int> (0, 0, width, height).toFloat());
}
