#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// Makes the panel picture at the window's size on a thread of its own, so that opening a window
// never waits for the full-size picture to be decoded and scaled on the message thread. There is
// one preparation per process, shared by every plug-in instance and window through leases: it
// starts its thread on the first request and, when the last lease goes, stops and joins it and
// drops the cached pictures.
class VnxPanelPreparation
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        // A panel picture that was asked for is ready (message thread).
        virtual void panelReady() = 0;
    };

    class Lease
    {
    public:
        Lease(); // no thread and no work until the first request
        ~Lease();

        // Decodes the full-size panel and warms the small pictures in the background, once per
        // process. Not from the audio callback: the first call starts a thread.
        void prepare();

        // The panel scaled to exactly this size, or a null image until it has been prepared; the
        // first call for a size asks for it. Message thread.
        juce::Image panelAt (int width, int height);

        // Message thread.
        void addListener (Listener* listener);
        void removeListener (Listener* listener);

        struct Shared;

    private:
        std::shared_ptr<Shared> shared;

        JUCE_DECLARE_NON_COPYABLE (Lease)
    };

    // While one exists, the preparation thread waits before its next job, so that a test can
    // look at a window whose artwork is not ready yet.
    class ScopedHoldForTesting
    {
    public:
        ScopedHoldForTesting();
        ~ScopedHoldForTesting();
    };

    // The picture as the window shows it at this size: the full-size panel stretched over it,
    // drawn as the framework draws a stretched image. Any thread.
    static juce::Image scaleForWindow (const juce::Image& fullSize, int width, int height);
};
