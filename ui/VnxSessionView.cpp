#include "ui/VnxSessionView.h"

#include "ui/VnxGlobalDimensions.h"

namespace
{
    // The columns' shares of the width, after the margin.
    constexpr float ColumnShares[] = { 0.22f, 0.14f, 0.22f, 0.22f, 0.20f };
} // namespace

VnxSessionView::VnxSessionView (juce::LookAndFeel* lookAndFeel)
{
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
    closeButton.setLookAndFeel (nullptr);
    exportButton.setLookAndFeel (nullptr);
}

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
        exportButton.setVisible (onExport != nullptr);
        refresh();
        startTimer (RefreshMs);
    }
    else
    {
        stopTimer();
        current.clear();
    }
}

void VnxSessionView::refresh()
{
    auto latest = rows ? rows() : std::vector<Row>();
    if (latest == current)
        return;
    current = std::move (latest);
    repaint();
}

void VnxSessionView::resized()
{
    closeButton.setBoundsRelative (0.94f, 0.76f, 0.05f, 0.18f);
    exportButton.setBoundsRelative (0.76f, 0.76f, 0.17f, 0.18f);
}

void VnxSessionView::paint (juce::Graphics& g)
{
    // Opaque: a question or notice below must not show through its lines.
    g.fillAll (VnxPalette::veil.withAlpha (1.0f));

    const auto scale = (float) getWidth() / (float) VnxGlobalDimensions::BaseWidth;
    const auto margin = 20.0f * scale;
    const auto lineHeight = 15.0f * scale;
    auto area = getLocalBounds().toFloat().reduced (margin, 8.0f * scale);
    area.removeFromRight (0.07f * (float) getWidth()); // the Close button's column

    g.setColour (VnxPalette::lightText);
    g.setFont (juce::Font (13.0f * scale, juce::Font::bold));
    g.drawText (Title, area.removeFromTop (lineHeight * 1.3f), juce::Justification::centredLeft);

    const auto drawLine = [&] (const juce::StringArray& cells, juce::Rectangle<float> line) {
        const auto width = line.getWidth();
        for (int i = 0; i < cells.size(); ++i)
            g.drawFittedText (cells[i], line.removeFromLeft (width * ColumnShares[i]).toNearestInt(), juce::Justification::centredLeft, 1, 0.8f);
    };

    g.setFont (juce::Font (11.0f * scale, juce::Font::bold));
    drawLine (ColumnTitles, area.removeFromTop (lineHeight));
    g.setFont (juce::Font (11.0f * scale));
    if (current.empty())
        g.drawText ("No instance.", area.removeFromTop (lineHeight), juce::Justification::centredLeft);

    // As many lines as the panel holds; the last one says how many more there are.
    const auto fitting = juce::jmax (1, (int) (area.getHeight() / lineHeight));
    for (size_t i = 0; i < current.size(); ++i)
    {
        if ((int) i == fitting - 1 && current.size() > (size_t) fitting)
        {
            g.drawText ("and " + juce::String ((int) (current.size() - i)) + " more", area.removeFromTop (lineHeight), juce::Justification::centredLeft);
            break;
        }
        const auto& row = current[i];
        drawLine ({ row.track, row.unit, row.state, row.preset, row.memory }, area.removeFromTop (lineHeight));
    }
}
