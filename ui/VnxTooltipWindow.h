#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class VnxIdControl;

// Shows a hardware-bound control's tooltip while the mouse button is held on it, and follows
// the control's text while it is dragged. No hover tips, no delay. It hears every mouse event
// of the application through the desktop's global listener list.
class VnxTooltipWindow : public juce::Component
{
public:
    static const juce::Colour backGroundColour;
    static const juce::Colour outlineColour;
    static const juce::Colour textColour;

    // Adds itself to the parent as a hidden child.
    explicit VnxTooltipWindow (juce::Component* parent);
    ~VnxTooltipWindow() override;

    void mouseDown (const juce::MouseEvent& event) override;
    void mouseDrag (const juce::MouseEvent& event) override;
    void mouseUp (const juce::MouseEvent& event) override;
    void mouseWheelMove (const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel) override;

    // Shows a text with its top centre at an anchor in the parent's coordinates.
    void displayTipInternal (juce::Point<int> anchor, const juce::String& tip);

    const juce::String& getTipShowing() const { return tipShowing; }

    void paint (juce::Graphics& g) override;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

protected:
    // The component under the desktop's main mouse source; tests substitute their own.
    virtual juce::Component* findComponentUnderMouse() const;

private:
    bool isInOwnWindow (const juce::Component* component) const;
    static juce::String tipFor (juce::Component* component);
    static juce::Point<int> anchorOf (const juce::Component& component);
    void showTipOfComponentUnderMouse();
    void hideTip();

    VnxIdControl* activeControl = nullptr;
    juce::String tipShowing;
    bool reentrant = false;
    bool listensGlobally = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VnxTooltipWindow)
};
