#pragma once

#include "ui/VnxPalette.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <utility>
#include <vector>

// A question over the panel that waits for the user's answer: a title, optional lines laid out
// in columns, an optional note, two buttons and an optional tick box. It veils the panel below
// the top bar as the waiting overlay does, and answers once through onAnswer.
class VnxQuestionOverlay : public juce::Component
{
public:
    struct Content
    {
        juce::String title;
        juce::StringArray lines;
        juce::String note;
        juce::String acceptText;
        juce::String declineText;
        juce::String tickText; // empty: no tick box
    };

    // accepted: the first button; ticked: the tick box's state when the button was pressed.
    using Answer = std::function<void (bool accepted, bool ticked)>;

    explicit VnxQuestionOverlay (juce::LookAndFeel* lookAndFeel = nullptr);
    ~VnxQuestionOverlay() override;

    // Shows the question, replacing one shown now (whose answer is then never given).
    void ask (const Content& content, Answer onAnswer);
    void withdraw();
    // Changes the tick box's text of the question shown, keeping its state.
    void setTickText (const juce::String& text);
    bool isAsking() const noexcept { return isVisible(); }
    const Content& getContent() const noexcept { return content; }

    // For tests and tools: answers as the buttons do.
    void answer (bool accepted);

    juce::TextButton acceptButton;
    juce::TextButton declineButton;
    juce::ToggleButton tickBox;

    static constexpr int LinesPerColumn = 6;
    static inline const juce::Colour veilColour { VnxPalette::veil };
    static inline const juce::Colour textColour { VnxPalette::lightText };

    void paint (juce::Graphics& g) override;
    void resized() override;

    // Where each line goes at the current size: its text (a control's name shortened only when
    // nothing else makes it fit, never its values), its box and its font.
    struct PlacedLine
    {
        juce::String text;
        juce::Rectangle<float> box;
        juce::Font font;
    };
    std::vector<PlacedLine> placeLines() const;

    // Lines that fit their column: the font from baseHeight down to minHeight in small steps
    // until the widest line fits, and only then each line still too wide has the part before
    // its first ": " shortened.
    static std::pair<juce::Font, juce::StringArray> fitLines (const juce::StringArray& lines, juce::Font font, float baseHeight, float minHeight, float width);

private:
    Content content;
    Answer pendingAnswer;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VnxQuestionOverlay)
};
