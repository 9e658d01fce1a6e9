#pragma once

#include "ui/VnxPalette.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

// The session at a glance: one line per plug-in instance of this host process (its track, the
// unit it holds or waits for, where it stands, its preset, and whether its values differ from
// the unit's memory), over the panel in the window's veil. It reads its lines from `rows` when
// shown and four times a second while shown; closed, it costs nothing (no timer runs).
//
// Message thread only; `rows` must not block (the processor's rows take short locks and read no
// file).
class VnxSessionView : public juce::Component,
                       private juce::Timer,
                       private juce::Button::Listener
{
public:
    struct Row
    {
        juce::String track, unit, state, preset, memory;
        bool operator== (const Row&) const = default;
    };
    using RowSource = std::function<std::vector<Row>()>;

    explicit VnxSessionView (juce::LookAndFeel* lookAndFeel = nullptr);
    ~VnxSessionView() override;

    RowSource rows;

    // "Export Session Recall Sheet...": shown when set.
    std::function<void()> onExport;

    // The lines shown now.
    const std::vector<Row>& shownRows() const { return current; }
    void refresh();

    static inline const juce::String Title { "Session in this process" };
    static inline const juce::StringArray ColumnTitles { "Track", "Unit", "State", "Preset", "Unit memory" };
    static constexpr int RefreshMs = 250;

    juce::TextButton closeButton { "Close" };
    juce::TextButton exportButton { "Export Session Recall Sheet..." };

private:
    void paint (juce::Graphics& g) override;
    void resized() override;
    void visibilityChanged() override;
    void timerCallback() override { refresh(); }
    void buttonClicked (juce::Button* button) override;

    std::vector<Row> current;
};
