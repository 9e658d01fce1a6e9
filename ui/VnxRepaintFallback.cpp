/*
 * Checks the watched component's window every 16 ms and, once more than 100 ms pass without a
 * vertical blank, performs its pending repaints directly.
 */
#include "ui/VnxRepaintFallback.h"

namespace
{
    constexpr int TickMs = 16;
    // Blanks come every 7 to 17 ms on a real screen: this long without one means none come.
    constexpr juce::uint32 SilenceMs = 100;
} // namespace

VnxRepaintFallback::VnxRepaintFallback (juce::Component& componentToWatch)
    : component (componentToWatch)
{
#if JUCE_WINDOWS
    startTimer (TickMs);
#endif
}

VnxRepaintFallback::~VnxRepaintFallback()
{
    stopTimer();
    listenTo (nullptr);
}

void VnxRepaintFallback::listenTo (juce::ComponentPeer* peer)
{
    if (peer == listenedPeer)
        return;
    // The stored peer may have been destroyed since the last tick, so it is looked up among the
    // live peers before it is used.
    if (juce::ComponentPeer::isValidPeer (listenedPeer))
        listenedPeer->removeVBlankListener (this);
    listenedPeer = peer;
    if (listenedPeer != nullptr)
        listenedPeer->addVBlankListener (this);
    lastBlankMs = juce::Time::getMillisecondCounter();
}

void VnxRepaintFallback::onVBlank()
{
    lastBlankMs = juce::Time::getMillisecondCounter();
}

void VnxRepaintFallback::timerCallback()
{
    auto* peer = component.getPeer();
    listenTo (peer);
    // The unsigned difference stays right when the millisecond counter wraps round to zero.
    if (peer != nullptr && juce::Time::getMillisecondCounter() - lastBlankMs > SilenceMs)
        peer->performAnyPendingRepaintsNow();
}
