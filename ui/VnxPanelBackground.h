#pragma once

#include "ui/VnxPanelPreparation.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The panel picture behind the controls, held at exactly the component's size. The picture is
// prepared off the message thread; until it is ready the component shows a plain placeholder,
// and it completes itself as soon as the picture arrives.
class VnxPanelBackground : public juce::ImageComponent,
                           private VnxPanelPreparation::Listener
{
public:
    VnxPanelBackground();
    ~VnxPanelBackground() override;

    // True once the picture for the current size is shown.
    bool isComplete() const;

    void paint (juce::Graphics& g) override;
    void resized() override;

    static inline const juce::Colour PlaceholderColour { 0xff2a2a2a };

private:
    void panelReady() override;
    void takePanel();

    VnxPanelPreparation::Lease lease;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VnxPanelBackground)
};
