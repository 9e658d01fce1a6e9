/*
 * Asks one question at a time over the panel and hands the answer to a callback. ask stores the
 * content and the callback and shows the component; a button leads to answer, which hides it and
 * calls back, while withdraw hides it without an answer. Being visible is what counts as asking.
 * Sizes scale with the width relative to BaseWidth, and paint draws the lines where placeLines
 * puts them, which uses fitLines to shrink the font before names are cut.
 */
#include "ui/VnxQuestionOverlay.h"

#include "ui/VnxGlobalDimensions.h"

namespace
{
    // Fractions of the overlay: text on the left, the answer on the right.
    constexpr float TextLeft = 0.03f;
    constexpr float TextRight = 0.80f;
    constexpr float ButtonLeft = 0.82f;
    constexpr float ButtonWidth = 0.075f;
    constexpr float ButtonGap = 0.01f;
} // namespace

VnxQuestionOverlay::VnxQuestionOverlay (juce::LookAndFeel* lookAndFeel)
{
    for (juce::Component* c : std::initializer_list<juce::Component*> { &acceptButton, &declineButton, &tickBox })
    {
        c->setLookAndFeel (lookAndFeel);
        addAndMakeVisible (c);
    }
    tickBox.setColour (juce::ToggleButton::textColourId, textColour);
    tickBox.setColour (juce::ToggleButton::tickColourId, textColour);
    tickBox.setColour (juce::ToggleButton::tickDisabledColourId, textColour.withAlpha (0.6f));
    acceptButton.onClick = [this] { answer (true); };
    declineButton.onClick = [this] { answer (false); };
    setVisible (false);
}

VnxQuestionOverlay::~VnxQuestionOverlay()
{
    for (juce::Component* c : std::initializer_list<juce::Component*> { &acceptButton, &declineButton, &tickBox })
        c->setLookAndFeel (nullptr);
}

void VnxQuestionOverlay::ask (const Content& newContent, Answer onAnswer)
{
    content = newContent;
    pendingAnswer = std::move (onAnswer);
    acceptButton.setButtonText (content.acceptText);
    declineButton.setButtonText (content.declineText);
    tickBox.setButtonText (content.tickText);
    // Each question starts unticked, whatever the last one left.
    tickBox.setToggleState (false, juce::dontSendNotification);
    tickBox.setVisible (content.tickText.isNotEmpty());
    setVisible (true);
    toFront (false);
    resized();
    repaint();
}

void VnxQuestionOverlay::setTickText (const juce::String& text)
{
    if (content.tickText.isEmpty() || content.tickText == text)
        return;
    content.tickText = text;
    tickBox.setButtonText (text);
}

void VnxQuestionOverlay::withdraw()
{
    pendingAnswer = nullptr;
    setVisible (false);
}

void VnxQuestionOverlay::answer (bool accepted)
{
    // Taken out first: the answer may ask the next question.
    auto onAnswer = std::move (pendingAnswer);
    // A moved-from std::function may still hold something, so it is emptied explicitly; a second
    // call then finds no callback.
    pendingAnswer = nullptr;
    // Read before the callback, since a question asked from there clears the tick. A hidden tick
    // box counts as unticked.
    const auto ticked = tickBox.isVisible() && tickBox.getToggleState();
    // Hiding after the callback instead would also hide a question it had just asked.
    setVisible (false);

    if (onAnswer)
        onAnswer (accepted, ticked);
}

void VnxQuestionOverlay::resized()
{
    const auto h = (float) getHeight();
    const auto w = (float) getWidth();
    const auto scale = w / (float) VnxGlobalDimensions::BaseWidth;
    const auto buttonHeight = 22.0f * scale;

    // The buttons span 0.82 to 0.895 and 0.905 to 0.98 of the width; the tick box below runs under
    // both, 0.16 wide.
    acceptButton.setBounds (juce::Rectangle<float> (ButtonLeft * w, 0.25f * h, ButtonWidth * w, buttonHeight).toNearestInt());
    declineButton.setBounds (juce::Rectangle<float> ((ButtonLeft + ButtonWidth + ButtonGap) * w, 0.25f * h, ButtonWidth * w, buttonHeight).toNearestInt());
    // The framework draws a tick box's text at three quarters of its height: a lower box keeps
    // it as large as the buttons' text.
    tickBox.setBounds (juce::Rectangle<float> (ButtonLeft * w, 0.25f * h + buttonHeight + 8.0f * scale, (2 * ButtonWidth + ButtonGap) * w, 15.0f * scale).toNearestInt());
}

namespace
{
    float widest (const juce::StringArray& lines, const juce::Font& font)
    {
        float width = 0.0f;
        for (const auto& line : lines)
            width = juce::jmax (width, font.getStringWidthFloat (line));
        return width;
    }

    // The line with the part before its first ": " shortened, with an ellipsis, until the whole
    // fits; a line without a name, or whose values alone are too wide, stays as it is.
    juce::String withShortenedName (const juce::String& line, const juce::Font& font, float width)
    {
        // With colon at -1 there is no name, at 0 it is empty; both leave the line alone. A
        // "Drive: 5" that is too wide is tried as "Driv…: 5", then "Dri…: 5", down to "D…: 5", the
        // values untouched.
        const auto colon = line.indexOf (": ");
        if (colon <= 0 || font.getStringWidthFloat (line) <= width)
            return line;

        const auto values = line.substring (colon);
        for (auto kept = colon - 1; kept > 0; --kept)
        {
            const auto shortened = line.substring (0, kept).trimEnd() + juce::String::fromUTF8 ("\u2026") + values;
            if (font.getStringWidthFloat (shortened) <= width)
                return shortened;
        }
        return line;
    }
} // namespace

std::pair<juce::Font, juce::StringArray> VnxQuestionOverlay::fitLines (const juce::StringArray& lines, juce::Font font, float baseHeight, float minHeight, float width)
{
    auto height = baseHeight;
    font = font.withHeight (height);
    // The step is 1/22 of the base: from 11 down to 8 it goes 10.5, 10 and so on, six steps at
    // most. Clamping to minHeight ends the loop even when the lines never fit.
    while (widest (lines, font) > width && height > minHeight)
    {
        height = juce::jmax (minHeight, height - baseHeight / 22.0f);
        font = font.withHeight (height);
    }

    juce::StringArray fitted;
    for (const auto& line : lines)
        fitted.add (withShortenedName (line, font, width));
    return { font, fitted };
}

std::vector<VnxQuestionOverlay::PlacedLine> VnxQuestionOverlay::placeLines() const
{
    const auto w = (float) getWidth();
    const auto scale = w / (float) VnxGlobalDimensions::BaseWidth;
    const auto lineHeight = 15.0f * scale;
    const auto left = TextLeft * w;
    const auto textWidth = (TextRight - TextLeft) * w;
    // Has to match where paint's y stands after the title, 34 at scale 1; the note is placed below
    // the lines from that y.
    const auto top = 10.0f * scale + lineHeight * 1.6f;

    // The lines run down in columns, so that all 22 controls fit the panel's height; the font
    // shrinks (at most to 8/11 of its size) before a control's name is shortened.
    const auto columns = juce::jmax (1, (content.lines.size() + LinesPerColumn - 1) / LinesPerColumn);
    // Columns are rounded up: 22 lines give (22 + 5) / 6 = 4, and no lines still give 1. The width
    // is divided by at least 3, so a short list keeps narrow columns instead of spreading over the
    // whole text area.
    const auto columnWidth = textWidth / (float) juce::jmax (columns, 3);
    const auto lineWidth = columnWidth - 6.0f * scale;
    const auto [font, fitted] = fitLines (content.lines, juce::Font (11.0f * scale), 11.0f * scale, 8.0f * scale, lineWidth);

    std::vector<PlacedLine> placed;
    for (int i = 0; i < fitted.size(); ++i)
    {
        // Filled downwards first: index 7 lands in column 1, row 1, all counted from 0.
        const auto column = i / LinesPerColumn;
        const auto row = i % LinesPerColumn;
        placed.push_back ({ fitted[i], { left + (float) column * columnWidth, top + (float) row * lineHeight, lineWidth, lineHeight }, font });
    }
    return placed;
}

void VnxQuestionOverlay::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto scale = w / (float) VnxGlobalDimensions::BaseWidth;
    const auto lineHeight = 15.0f * scale;
    const auto left = TextLeft * w;
    const auto textWidth = (TextRight - TextLeft) * w;

    g.fillAll (veilColour);
    g.setColour (textColour);

    auto y = 10.0f * scale;
    g.setFont (g.getCurrentFont().withHeight (13.0f * scale).boldened());
    g.drawText (content.title, juce::Rectangle<float> (left, y, textWidth, lineHeight * 1.3f), juce::Justification::centredLeft, true);
    y += lineHeight * 1.6f;

    for (const auto& line : placeLines())
    {
        g.setFont (line.font);
        g.drawText (line.text, line.box, juce::Justification::centredLeft, true);
    }
    // The font in use is the title's bold one or the last line's; the note goes back to plain at
    // the base size.
    g.setFont (g.getCurrentFont().withHeight (11.0f * scale).withStyle (juce::Font::plain));

    if (content.note.isNotEmpty())
    {
        // The first column is the fullest, so its rows, at most 6, set where the note goes: 4
        // lines put it below the fourth row.
        const auto rows = (float) juce::jmin (content.lines.size(), LinesPerColumn);
        g.setColour (textColour.withMultipliedAlpha (0.8f));
        g.drawText (content.note, juce::Rectangle<float> (left, y + rows * lineHeight + 4.0f * scale, textWidth, lineHeight),
                    juce::Justification::centredLeft, true);
    }
}
