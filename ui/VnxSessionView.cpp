/*
 * Draws a table of session rows and lays answer buttons over the state cell of the rows that ask a
 * question. refresh() pulls the rows from the `rows` callback, and only when they differ from
 * `current` does it place the buttons again and repaint. Painting, button placement and tooltips
 * all take their geometry from layout() and cell(), which keeps text, buttons and hit areas in
 * agreement. Showing the view fills it and starts the timer; hiding it stops the timer and drops
 * rows and buttons.
 */
#include "ui/VnxSessionView.h"

#include "ui/VnxGlobalDimensions.h"
#include "ui/VnxLookAndFeel.h"

#include <algorithm>

namespace
{
    // The columns' shares of the width, after the margin.
    constexpr float ColumnShares[] = { 0.22f, 0.14f, 0.22f, 0.22f, 0.20f };
    // An index into the order in which cellsOf() returns the cells; ColumnShares and ColumnTitles
    // must keep that same order.
    constexpr int StateColumn = 2;
    constexpr int ColumnCount = 5;
    constexpr float HorizontalScale = 0.8f; // how far drawFittedText squeezes a cell before cutting it

    juce::StringArray cellsOf (const VnxSessionView::Row& row)
    {
        const auto unit = row.link.isEmpty() ? row.unit : row.unit + ", " + row.link;
        return { (row.own ? VnxSessionView::OwnMark : juce::String()) + row.track, unit, row.state, row.preset, row.memory };
    }

    bool fits (const juce::String& text, const juce::Font& font, float width)
    {
        // Uses the same squeeze as the drawing, so that a tooltip appears just for text that gets
        // cut: a text 100 px wide needs 80 px, so it fits a cell of 85 px but not one of 75 px.
        return font.getStringWidthFloat (text) * HorizontalScale <= width;
    }

    // The window's buttons, whose text is sized for a dialog's taller buttons: on a line's
    // height it is drawn as large as the line's own text.
    struct AnswerButtonLook : VnxLookAndFeel
    {
        void drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool) override
        {
            g.setFont (juce::Font (0.75f * (float) button.getHeight()));
            g.setColour (button.findColour (juce::TextButton::textColourOffId).withMultipliedAlpha (button.isEnabled() ? 1.0f : 0.5f));
            g.drawFittedText (button.getButtonText(), button.getLocalBounds().reduced (2, 0), juce::Justification::centred, 1, HorizontalScale);
        }
    };
} // namespace

VnxSessionView::VnxSessionView (juce::LookAndFeel* lookAndFeel)
    : answerLook (std::make_unique<AnswerButtonLook>())
{
    // An opaque component gets nothing painted beneath it, which obliges paint() to fill the whole
    // area.
    setOpaque (true);
    for (auto* button : { &closeButton, &exportButton })
    {
        button->setLookAndFeel (lookAndFeel);
        button->addListener (this);
        addAndMakeVisible (button);
    }
}

VnxSessionView::~VnxSessionView()
{
    stopTimer();
    // These buttons point at answerLook, so they are destroyed while it still exists.
    answers.clear();
    // The look belongs to the caller, and these two buttons are members that live on past this
    // body, so they let go of it here.
    closeButton.setLookAndFeel (nullptr);
    exportButton.setLookAndFeel (nullptr);
}

// Close only hides the view; visibilityChanged() does the cleaning up that follows.
void VnxSessionView::buttonClicked (juce::Button* button)
{
    if (button == &exportButton && onExport)
        onExport();
    else if (button == &closeButton)
        setVisible (false);
}

void VnxSessionView::visibilityChanged()
{
    if (isVisible())
    {
        // onExport is looked at only here: set while the view is open, it brings up the button at
        // the next showing.
        exportButton.setVisible (onExport != nullptr);
        refresh();
        startTimer (RefreshMs);
    }
    else
    {
        stopTimer();
        // With `current` empty, the next showing finds any row at all to be a difference, and so
        // builds the buttons and repaints.
        current.clear();
        answers.clear();
    }
}

void VnxSessionView::refresh()
{
    auto latest = rows ? rows() : std::vector<Row>();
    // Row's == compares every field, so a change in a preset name alone is enough to redraw, while
    // an unchanged list costs no repaint.
    if (latest == current)
        return;
    current = std::move (latest);
    placeAnswerButtons();
    repaint();
}

VnxSessionView::Layout VnxSessionView::layout() const
{
    Layout l;
    l.scale = (float) getWidth() / (float) VnxGlobalDimensions::BaseWidth;
    // Lengths follow the width alone: at twice BaseWidth a line is 30 px high, whatever the height
    // of the view.
    l.lineHeight = 15.0f * l.scale;
    const auto margin = 20.0f * l.scale;
    auto area = getLocalBounds().toFloat().reduced (margin, 8.0f * l.scale);
    area.removeFromRight (0.07f * (float) getWidth()); // the Close button's column
    l.title = area.removeFromTop (l.lineHeight * 1.3f);
    l.header = area.removeFromTop (l.lineHeight);
    l.lines = area;
    // Counts whole lines: 100 px of room at 15 px a line gives 6. The minimum of 1 keeps `fitting
    // - 1` a valid line index.
    l.fitting = juce::jmax (1, (int) (area.getHeight() / l.lineHeight));
    return l;
}

juce::Rectangle<float> VnxSessionView::cell (juce::Rectangle<float> line, int column)
{
    const auto width = line.getWidth();
    for (int i = 0; i < column; ++i)
        line.removeFromLeft (width * ColumnShares[i]);
    return line.withWidth (width * ColumnShares[column]);
}

juce::Font VnxSessionView::lineFont (bool own) const
{
    const auto scale = (float) getWidth() / (float) VnxGlobalDimensions::BaseWidth;
    return juce::Font (11.0f * scale, own ? juce::Font::bold : juce::Font::plain);
}

// Builds the new list in `placed`, moving over the pairs that can stay, then lets go of what is
// left in `answers`. Runs after a change of rows and after a change of size.
void VnxSessionView::placeAnswerButtons()
{
    // The buttons of a line that keeps its question and its place stay as they are, so that a
    // press under way is not lost to a refresh.
    const auto l = layout();
    std::vector<AnswerButtons> placed;
    for (size_t i = 0; i < current.size() && (int) i < l.fitting; ++i)
    {
        const auto& row = current[i];
        // When rows overflow, the last line that fits holds the "and N more" text and gets no
        // buttons: with 8 rows and room for 6, that is index 5.
        if (! row.questionStanding || ((int) i == l.fitting - 1 && current.size() > (size_t) l.fitting))
            continue;

        AnswerButtons pair;
        // A pair already moved out in this pass leaves null buttons behind; the null check keeps a
        // later row from taking that empty entry.
        if (auto kept = std::find_if (answers.begin(), answers.end(), [&] (const auto& a) { return a.instance == row.instance && a.send != nullptr; });
            kept != answers.end())
        {
            pair = std::move (*kept);
        }
        else
        {
            pair.instance = row.instance;
            pair.send = std::make_unique<juce::TextButton> (SendProjectText);
            pair.keep = std::make_unique<juce::TextButton> (KeepUnitText);
            for (const auto& [button, sendProject] : { std::pair { pair.send.get(), true }, std::pair { pair.keep.get(), false } })
            {
                // The handler below keeps raw pointers to both buttons. They stay valid when the
                // pair moves from one vector to another, since only the unique_ptrs move and not
                // the buttons they own.
                button->setLookAndFeel (answerLook.get());
                // Answered once: the line loses its buttons at the next refresh.
                button->onClick = [this, instance = row.instance, sendProject = sendProject, send = pair.send.get(), keep = pair.keep.get()] {
                    send->setEnabled (false);
                    keep->setEnabled (false);
                    if (onAnswer)
                        onAnswer (instance, sendProject);
                };
                addAndMakeVisible (button);
            }
        }

        // At scale 1 a line of 15 px gives buttons 13 px high; a state cell 200 px wide gives two
        // halves of 100 px, each holding a button 98 px wide.
        auto box = cell (l.lines.withHeight (l.lineHeight).translated (0.0f, l.lineHeight * (float) i), StateColumn).reduced (0.0f, 1.0f * l.scale);
        const auto half = box.getWidth() * 0.5f;
        pair.send->setBounds (box.removeFromLeft (half).reduced (1.0f * l.scale, 0.0f).toNearestInt());
        pair.keep->setBounds (box.reduced (1.0f * l.scale, 0.0f).toNearestInt());
        placed.push_back (std::move (pair));
    }

    // Pairs that were kept are null here, so only the buttons about to be destroyed lose their
    // look.
    for (auto& gone : answers)
        for (auto* button : { gone.send.get(), gone.keep.get() })
            if (button != nullptr)
                button->setLookAndFeel (nullptr);
    answers = std::move (placed);
}

void VnxSessionView::resized()
{
    closeButton.setBoundsRelative (0.94f, 0.76f, 0.05f, 0.18f);
    exportButton.setBoundsRelative (0.76f, 0.76f, 0.17f, 0.18f);
    // Line height and cell widths change with the size, so the buttons must be moved along with
    // the lines.
    placeAnswerButtons();
}

juce::String VnxSessionView::cutCellTextAt (juce::Point<int> position) const
{
    const auto l = layout();
    const auto point = position.toFloat();
    if (! l.lines.contains (point))
        return {};
    // The check above guarantees an offset of zero or more, which the unsigned cast needs. A point
    // 50 px down, with lines of 15 px, lies on index 3.
    const auto index = (size_t) ((point.y - l.lines.getY()) / l.lineHeight);
    if (index >= current.size() || (int) index >= l.fitting)
        return {};

    const auto line = l.lines.withHeight (l.lineHeight).translated (0.0f, l.lineHeight * (float) index);
    const auto cells = cellsOf (current[index]);
    for (int column = 0; column < ColumnCount; ++column)
    {
        const auto box = cell (line, column);
        // Measured in the font the row is drawn with: the own row is bold, which can make the same
        // text too wide for its cell.
        if (box.contains (point))
            return fits (cells[column], lineFont (current[index].own), box.getWidth()) ? juce::String() : cells[column];
    }
    return {};
}

juce::StringArray VnxSessionView::shownCells (size_t line) const
{
    return line < current.size() ? cellsOf (current[line]) : juce::StringArray();
}

// Pure geometry: `line` is not compared with the number of rows or of lines that fit.
juce::Rectangle<int> VnxSessionView::cellBounds (size_t line, int column) const
{
    const auto l = layout();
    return cell (l.lines.withHeight (l.lineHeight).translated (0.0f, l.lineHeight * (float) line), column).toNearestInt();
}

juce::String VnxSessionView::getTooltip()
{
    return cutCellTextAt (getMouseXYRelative());
}

void VnxSessionView::paint (juce::Graphics& g)
{
    // Opaque: a question or notice below must not show through its lines.
    g.fillAll (VnxPalette::veil.withAlpha (1.0f));

    const auto l = layout();
    g.setColour (VnxPalette::lightText);
    g.setFont (juce::Font (13.0f * l.scale, juce::Font::bold));
    g.drawText (Title, l.title, juce::Justification::centredLeft);

    // Without withState the state cell stays blank, leaving its place to the answer buttons.
    const auto drawLine = [&] (const juce::StringArray& cells, juce::Rectangle<float> line, bool withState) {
        for (int i = 0; i < cells.size(); ++i)
            if (i != StateColumn || withState)
                g.drawFittedText (cells[i], cell (line, i).toNearestInt(), juce::Justification::centredLeft, 1, HorizontalScale);
    };

    g.setFont (juce::Font (11.0f * l.scale, juce::Font::bold));
    drawLine (ColumnTitles, l.header, true);
    if (current.empty())
        g.drawText ("No instance.", l.lines.withHeight (l.lineHeight), juce::Justification::centredLeft);

    // As many lines as the panel holds; the last one says how many more there are.
    for (size_t i = 0; i < current.size(); ++i)
    {
        const auto line = l.lines.withHeight (l.lineHeight).translated (0.0f, l.lineHeight * (float) i);
        // Set anew for each line, because the own row leaves the bold font behind.
        g.setFont (lineFont (false));
        // This line stands for its own row as well as those after it: with 8 rows and room for 6,
        // five are drawn and index 5 reads "and 3 more".
        if ((int) i == l.fitting - 1 && current.size() > (size_t) l.fitting)
        {
            g.drawText ("and " + juce::String ((int) (current.size() - i)) + " more", line, juce::Justification::centredLeft);
            break;
        }
        const auto& row = current[i];
        if (row.own)
        {
            // The window's own instance: a lighter band and bold text.
            g.setColour (VnxPalette::restingGrey);
            g.fillRect (line.expanded (4.0f * l.scale, 0.0f));
            g.setColour (VnxPalette::lightText);
            g.setFont (lineFont (true));
        }
        // The state text is left out only when the row really has buttons; a standing question
        // without a pair in `answers` still shows its state.
        drawLine (cellsOf (row), line, ! row.questionStanding || std::none_of (answers.begin(), answers.end(), [&] (const auto& a) { return a.instance == row.instance; }));
    }
}
