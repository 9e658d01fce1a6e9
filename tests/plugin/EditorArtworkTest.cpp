#include "plugin/PluginEditor.h"
#include "tests/plugin/ProcessorTestSupport.h"
#include "ui/VnxImageCache.h"
#include "ui/VnxPanelPreparation.h"

#include <gtest/gtest.h>

using namespace ProcessorTestSupport;
using namespace std::chrono_literals;

namespace
{
    juce::Image snapshot (juce::Component& c)
    {
        return c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f);
    }

    int differentPixels (const juce::Image& a, const juce::Image& b)
    {
        if (a.getBounds() != b.getBounds())
            return -1;
        int different = 0;
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                different += a.getPixelAt (x, y) != b.getPixelAt (x, y) ? 1 : 0;
        return different;
    }

    // A knob as the window must show it: its value's frame stretched over what lies behind it.
    juce::Image expectedKnob (GrovikControlAudioProcessorEditor& editor, int controlId, const juce::Image& behind)
    {
        auto& knob = *editor.knob (controlId);
        const auto frame = VnxImageCache::decodeFrame (geometryOf (knob.getType()).filmStrip, knob.frameForValue (knob.getValue()));
        juce::Image image (juce::Image::RGB, knob.getWidth(), knob.getHeight(), true);
        juce::Graphics g (image);
        g.drawImageAt (behind, 0, 0);
        g.drawImage (frame, 0, 0, knob.getWidth(), knob.getHeight(), 0, 0, frame.getWidth(), frame.getHeight());
        return image;
    }

    juce::Image plain (int width, int height, juce::Colour colour)
    {
        juce::Image image (juce::Image::RGB, width, height, false);
        image.clear (image.getBounds(), colour);
        return image;
    }

    class EditorArtwork : public ::testing::Test
    {
    protected:
        void SetUp() override { useHubAddress (addressForCurrentTest()); }
    };
} // namespace

TEST_F (EditorArtwork, WindowShowsAtOnceWithAPlaceholderAndCompletesItself)
{
    GrovikControlAudioProcessor processor;
    setPlainValue (processor, "21", 201.0f); // the threshold strip's frame 100
    setPlainValue (processor, "14", 3.0f);

    std::unique_ptr<juce::AudioProcessorEditor> window;
    GrovikControlAudioProcessorEditor* editor = nullptr;
    {
        const VnxPanelPreparation::ScopedHoldForTesting hold;
        window.reset (processor.createEditorIfNeeded());
        editor = dynamic_cast<GrovikControlAudioProcessorEditor*> (window.get());
        ASSERT_NE (editor, nullptr);
        settle (30ms);
        editor->getLoadingDialog().setVisible (false); // the link is down; look under the veil

        // While the panel is prepared: the placeholder behind controls that already show
        // their current frames; nothing blocks and nothing random is drawn.
        ASSERT_FALSE (editor->getBackground().isComplete());
        const auto waiting = snapshot (*editor);
        EXPECT_EQ (waiting.getPixelAt (4, 4), VnxPanelBackground::PlaceholderColour);
        EXPECT_EQ (waiting.getPixelAt (1320, 190), VnxPanelBackground::PlaceholderColour);
        for (const auto id : { 21, 14, 11 })
        {
            const auto bounds = editor->knob (id)->getBounds();
            EXPECT_EQ (differentPixels (waiting.getClippedImage (bounds), expectedKnob (*editor, id, plain (bounds.getWidth(), bounds.getHeight(), VnxPanelBackground::PlaceholderColour))), 0) << "knob " << id;
        }

        // A knob turned meanwhile shows its new frame.
        setPlainValue (processor, "21", 40.0f);
        settle (20ms);
        const auto bounds = editor->knob (21)->getBounds();
        EXPECT_EQ (differentPixels (snapshot (*editor).getClippedImage (bounds), expectedKnob (*editor, 21, plain (bounds.getWidth(), bounds.getHeight(), VnxPanelBackground::PlaceholderColour))), 0);
    }

    ASSERT_TRUE (eventually ([&] { return editor->getBackground().isComplete(); }));
    const auto panel = VnxPanelPreparation::scaleForWindow (VnxImageCache::decodeFrame (VnxArtwork::Role::panel, 0), 1324, 194);
    const auto done = snapshot (*editor);
    EXPECT_EQ (done.getPixelAt (4, 4), panel.getPixelAt (4, 4));
    EXPECT_EQ (done.getPixelAt (1320, 190), panel.getPixelAt (1320, 190));
    for (const auto id : { 21, 14, 11 })
    {
        const auto bounds = editor->knob (id)->getBounds();
        EXPECT_EQ (differentPixels (done.getClippedImage (bounds), expectedKnob (*editor, id, panel.getClippedImage (bounds))), 0) << "knob " << id;
    }

    // A second window at the same size has its panel at once.
    window.reset();
    window.reset (processor.createEditorIfNeeded());
    EXPECT_TRUE (dynamic_cast<GrovikControlAudioProcessorEditor&> (*window).getBackground().isComplete());
}

TEST_F (EditorArtwork, ClosingTheWindowOrDestroyingThePluginWhilePreparingIsSafe)
{
    {
        // Everything goes while the preparation thread is held with work waiting.
        const VnxPanelPreparation::ScopedHoldForTesting hold;
        GrovikControlAudioProcessor processor;
        startHubLink (processor);
        delete processor.createEditorIfNeeded();
    }

    for (int i = 0; i < 8; ++i)
    {
        // ... and while it runs: state restored, window opened and everything gone at once.
        auto processor = std::make_unique<GrovikControlAudioProcessor>();
        juce::MemoryBlock state;
        processor->getStateInformation (state);
        processor->setStateInformation (state.getData(), (int) state.getSize());
        std::unique_ptr<juce::AudioProcessorEditor> window (processor->createEditorIfNeeded());
        if (i % 2 == 0)
            window.reset();
        else
            settle (std::chrono::milliseconds (i));
        window.reset();
        processor.reset();
    }
    settle (20ms); // announcements posted by a thread that is gone find nobody

    // With the last instance gone the thread is joined and the decoded pictures are released.
    EXPECT_EQ (VnxImageCache::bytesHeld(), 0u);
}
