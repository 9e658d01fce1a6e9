#pragma once

#include "ui/VnxPalette.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

// The session at a glance: one line per plug-in instance of this host process (its track, the
// unit it holds or waits for, where it stands, its preset, and whether its values differ from
// the unit's memory), over the panel. The line of the window's own instance is marked; a line
// whose instance asks the recall question offers its two answers in place of its state; a cell
// cut to fit shows its whole text as the tooltip. It reads its lines from `rows` when shown and
// four times a second while shown; closed, it costs nothing (no timer runs).
//
// Message thread only; `rows` must not block (the processor's rows take short locks and read no
// file).
class VnxSessionView : public juce::Component,
                       public juce::TooltipClient,
                       private juce::Timer,
                       private juce::Button::Listener
{
public:
    struct Row
    {
        juce::String track, unit, state, preset, memory;
        juce::String instance {};      // who answers from this line
        bool own = false;              // the instance whose window shows the view
        bool questionStanding = false; // offers "Send project" and "Keep unit"
        juce::String link {};          // the link group, shown after the unit; empty when Off
        bool operator== (const Row&) const = default;
    };
    using RowSource = std::function<std::vector<Row>()>;

    explicit VnxSessionView (juce::LookAndFeel* lookAndFeel = nullptr);
    ~VnxSessionView() override;

    RowSource rows;

    // "Export Session Recall Sheet...": shown when set.
    std::function<void()> onExport;

    // An answer picked on the line of `instance` (sendProject: "Send project").
    std::function<void (const juce::String& instance, bool sendProject)> onAnswer;

    // The lines shown now.
    const std::vector<Row>& shownRows() const { return current; }
    void refresh();

    static inline const juce::String Title { "Session in this process" };
    static inline const juce::StringArray ColumnTitles { "Track", "Unit", "State", "Preset", "Unit memory" };
    static constexpr int RefreshMs = 250;
    static inline const juce::String SendProjectText { "Send project" };
    static inline const juce::String KeepUnitText { "Keep unit" };
    static inline const juce::String OwnMark { "> " }; // before the track of the window's own instance

    // The answer buttons of the lines shown, in line order (two per line with a question).
    struct AnswerButtons
    {
        juce::String instance;
        std::unique_ptr<juce::TextButton> send, keep;
    };
    const std::vector<AnswerButtons>& answerButtons() const { return answers; }

    // The whole text of the cell at a point of the view, when it is cut to fit; empty otherwise.
    juce::String getTooltip() override;
    juce::String cutCellTextAt (juce::Point<int> position) const;

    // A shown line's cells as drawn (the own instance's track after OwnMark), and where a cell is.
    juce::StringArray shownCells (size_t line) const;
    juce::Rectangle<int> cellBounds (size_t line, int column) const;

    juce::TextButton closeButton { "Close" };
    juce::TextButton exportButton { "Export Session Recall Sheet..." };

private:
    struct Layout
    {
        float scale, lineHeight;
        juce::Rectangle<float> title, header, lines; // lines: where the first line starts
        int fitting;                                 // lines that fit, the last one may say "and N more"
    };
    Layout layout() const;
    static juce::Rectangle<float> cell (juce::Rectangle<float> line, int column);
    juce::Font lineFont (bool own) const;
    void placeAnswerButtons();

    void paint (juce::Graphics& g) override;
    void resized() override;
    void visibilityChanged() override;
    void timerCallback() override { refresh(); }
    void buttonClicked (juce::Button* button) override;

    std::unique_ptr<juce::LookAndFeel> answerLook; // the window's buttons, with text for a line's height
    std::vector<Row> current;
    std::vector<AnswerButtons> answers;
};
