#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The framework (7.0.5) on Windows redraws a window only when the screen's vertical blank is
// reported, which it reads from the graphics adapter. Where no adapter reports one (a virtual
// machine, a remote session, wine on a virtual screen) nothing is redrawn after the window first
// shows: no meter, no knob moved by automation, no panel finished in the background. While no
// blank has come for a moment, this hands the window's pending repaints over itself, about 60
// times a second. Elsewhere it does nothing.
//
// Message thread. Promises: it never touches a peer that has gone, and never repaints in place
// of blanks that arrive.
class VnxRepaintFallback : private juce::Timer, private juce::ComponentPeer::VBlankListener
{
public:
    explicit VnxRepaintFallback (juce::Component& componentToWatch);
    ~VnxRepaintFallback() override;

    VnxRepaintFallback (const VnxRepaintFallback&) = delete;
    VnxRepaintFallback& operator= (const VnxRepaintFallback&) = delete;

private:
    void timerCallback() override;
    void onVBlank() override;
    void listenTo (juce::ComponentPeer* peer);

    juce::Component& component;
    juce::ComponentPeer* listenedPeer = nullptr;
    juce::uint32 lastBlankMs = 0;
};
