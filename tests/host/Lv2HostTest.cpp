#include "plugin/ParameterTable.h"
#include "tests/host/Lv2PluginHost.h"
#include "tests/host/PluginHost.h"
#include "tests/host/ScreenCapture.h"
#include "tests/support/MessageLoop.h"
#include "tools/hub-emulator/HubEmulator.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

using namespace std::chrono_literals;

// The built LV2 bundle in JUCE's LV2 host, beside the built VST3 in JUCE's VST3 host: the same
// plug-in in both formats.
namespace
{
    const std::string Unit = "GRVK000001";

    std::unique_ptr<juce::AudioPluginInstance> loadLv2()
    {
        juce::String error;
        auto instance = Lv2PluginHost::loadInstance (error);
        EXPECT_NE (instance, nullptr) << error;
        return instance;
    }

    std::unique_ptr<juce::AudioPluginInstance> loadVst3()
    {
        juce::String error;
        auto instance = PluginHost::loadInstance (error);
        EXPECT_NE (instance, nullptr) << error;
        return instance;
    }

    // An LV2 host and its plug-in exchange parameter changes as events of the audio blocks: a
    // host's change reaches the plug-in, and the plug-in's (a restore's) the host, with the next
    // block.
    void playBlocks (juce::AudioPluginInstance& instance, int count = 2)
    {
        instance.enableAllBuses();
        instance.prepareToPlay (48000.0, 512);
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        for (int block = 0; block < count; ++block)
        {
            buffer.clear();
            instance.processBlock (buffer, midi);
        }
    }

    juce::MemoryBlock hostState (juce::AudioPluginInstance& instance)
    {
        juce::MemoryBlock state;
        instance.getStateInformation (state);
        return state;
    }

    // Plays blocks of silence on a thread of its own, as a host's audio thread does, until stopped.
    class AudioThread
    {
    public:
        explicit AudioThread (juce::AudioPluginInstance& instance)
            : plugin (instance)
        {
            plugin.enableAllBuses();
            plugin.prepareToPlay (48000.0, 512);
            thread = std::thread ([this] {
                juce::AudioBuffer<float> buffer (2, 512);
                juce::MidiBuffer midi;
                while (! stopped)
                {
                    buffer.clear();
                    plugin.processBlock (buffer, midi);
                    std::this_thread::sleep_for (1ms);
                }
            });
        }

        ~AudioThread()
        {
            stopped = true;
            thread.join();
            plugin.releaseResources();
        }

    private:
        juce::AudioPluginInstance& plugin;
        std::atomic<bool> stopped { false };
        std::thread thread;
    };

    class Lv2Host : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            ASSERT_TRUE (Lv2PluginHost::bundle().isDirectory()) << Lv2PluginHost::bundle().getFullPathName();
            PluginHost::storeHubAddress ("127.3.7.1"); // nothing listens there
            plugin = loadLv2();
            ASSERT_NE (plugin, nullptr);
        }

        std::unique_ptr<juce::AudioPluginInstance> plugin;
    };
} // namespace

TEST_F (Lv2Host, SeesNameStereoBusesAndTheSameParametersAsTheVst3)
{
    EXPECT_EQ (plugin->getName(), "Grovik Control");
    EXPECT_FALSE (plugin->acceptsMidi());
    ASSERT_EQ (plugin->getBusCount (true), 1);
    ASSERT_EQ (plugin->getBusCount (false), 1);
    EXPECT_EQ (plugin->getBus (true, 0)->getDefaultLayout(), juce::AudioChannelSet::stereo());
    EXPECT_EQ (plugin->getBus (false, 0)->getDefaultLayout(), juce::AudioChannelSet::stereo());
    EXPECT_TRUE (plugin->hasEditor());

    auto vst3 = loadVst3();
    ASSERT_NE (vst3, nullptr);
    for (const auto& definition : GrovikParameters::Table)
    {
        SCOPED_TRACE (definition.name);
        auto* lv2Parameter = PluginHost::findParameter (*plugin, definition.name);
        auto* vst3Parameter = PluginHost::findParameter (*vst3, definition.name);
        ASSERT_NE (lv2Parameter, nullptr);
        ASSERT_NE (vst3Parameter, nullptr);
        EXPECT_TRUE (lv2Parameter->isAutomatable());
        EXPECT_NEAR (lv2Parameter->getDefaultValue(), vst3Parameter->getDefaultValue(), 1.0e-6f);
        EXPECT_NEAR (lv2Parameter->getValue(), vst3Parameter->getDefaultValue(), 1.0e-6f);
    }
}

TEST_F (Lv2Host, AudioPassesThroughBitIdentical)
{
    plugin->enableAllBuses();
    plugin->prepareToPlay (48000.0, 512);

    juce::AudioBuffer<float> buffer (2, 512);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 512; ++i)
            buffer.setSample (ch, i, std::sin ((float) i * 0.05f * (float) (ch + 1)) * 0.5f);
    const juce::AudioBuffer<float> original (buffer);
    juce::MidiBuffer midi;

    for (int block = 0; block < 4; ++block)
    {
        plugin->processBlock (buffer, midi);
        for (int ch = 0; ch < 2; ++ch)
            ASSERT_EQ (std::memcmp (buffer.getReadPointer (ch), original.getReadPointer (ch), 512 * sizeof (float)), 0) << "block " << block << ", channel " << ch;
    }
    plugin->releaseResources();
}

TEST_F (Lv2Host, StateRoundTripsIntoANewInstance)
{
    PluginHost::findParameter (*plugin, "Bandpass Gain")->setValueNotifyingHost (9.0f / 12.0f);
    PluginHost::findParameter (*plugin, "Threshold")->setValueNotifyingHost (200.0f / 255.0f);
    playBlocks (*plugin);

    const auto state = hostState (*plugin);
    ASSERT_GT (Lv2PluginHost::pluginOwnState (state).getSize(), 0u);

    auto restored = loadLv2();
    ASSERT_NE (restored, nullptr);
    restored->setStateInformation (state.getData(), (int) state.getSize());
    playBlocks (*restored);

    EXPECT_NEAR (PluginHost::findParameter (*restored, "Bandpass Gain")->getValue(), 9.0f / 12.0f, 1.0e-6f);
    EXPECT_NEAR (PluginHost::findParameter (*restored, "Threshold")->getValue(), 200.0f / 255.0f, 1.0e-6f);
    EXPECT_EQ (Lv2PluginHost::pluginOwnState (hostState (*restored)), Lv2PluginHost::pluginOwnState (state));
}

// A project moved between hosts of the two formats: the plug-in's own state, taken out of one
// format's wrapping and put into the other's, restores the same values and the same unit.
TEST_F (Lv2Host, ThePluginsOwnStateCrossesBetweenVst3AndLv2)
{
    auto vst3 = loadVst3();
    ASSERT_NE (vst3, nullptr);
    PluginHost::findParameter (*vst3, "Attack")->setValueNotifyingHost (4.0f / 5.0f);
    PluginHost::findParameter (*vst3, "Threshold")->setValueNotifyingHost (33.0f / 255.0f);
    const auto vst3Project = PluginHost::stateNaming (*vst3, Unit, true, "Vocals");
    vst3->setStateInformation (vst3Project.getData(), (int) vst3Project.getSize());
    const auto vst3Own = PluginHost::pluginOwnState (hostState (*vst3));
    ASSERT_GT (vst3Own.getSize(), 0u);

    // VST3 to LV2.
    const auto lv2Project = Lv2PluginHost::withPluginOwnState (hostState (*plugin), vst3Own);
    ASSERT_GT (lv2Project.getSize(), 0u);
    plugin->setStateInformation (lv2Project.getData(), (int) lv2Project.getSize());
    playBlocks (*plugin);
    EXPECT_NEAR (PluginHost::findParameter (*plugin, "Attack")->getValue(), 4.0f / 5.0f, 1.0e-6f);
    EXPECT_NEAR (PluginHost::findParameter (*plugin, "Threshold")->getValue(), 33.0f / 255.0f, 1.0e-6f);
    const auto lv2Own = Lv2PluginHost::pluginOwnState (hostState (*plugin));
    EXPECT_EQ (lv2Own, vst3Own) << "the unit, the preset and the values as the VST3 saved them";

    // And back: LV2 to a fresh VST3.
    PluginHost::findParameter (*plugin, "Attack")->setValueNotifyingHost (1.0f / 5.0f);
    playBlocks (*plugin);
    const auto changedOwn = Lv2PluginHost::pluginOwnState (hostState (*plugin));
    auto freshVst3 = loadVst3();
    ASSERT_NE (freshVst3, nullptr);
    const auto backProject = hostState (*freshVst3);
    juce::MemoryBlock vst3Wrapped;
    {
        // The VST3 host's document with the component's bytes replaced: the plug-in's own, then
        // the wrapper's section as the fresh instance wrote it.
        auto xml = juce::AudioProcessor::getXmlFromBinary (backProject.getData(), (int) backProject.getSize());
        ASSERT_NE (xml, nullptr);
        auto* component = xml->getChildByName ("IComponent");
        ASSERT_NE (component, nullptr);
        juce::MemoryBlock bytes;
        bytes.fromBase64Encoding (component->getAllSubText());
        const auto freshOwn = PluginHost::pluginOwnState (backProject);
        juce::MemoryOutputStream stream;
        stream.write (changedOwn.getData(), changedOwn.getSize());
        stream.write (static_cast<const char*> (bytes.getData()) + freshOwn.getSize(), bytes.getSize() - freshOwn.getSize());
        component->deleteAllTextElements();
        component->addTextElement (stream.getMemoryBlock().toBase64Encoding());
        juce::AudioProcessor::copyXmlToBinary (*xml, vst3Wrapped);
    }
    freshVst3->setStateInformation (vst3Wrapped.getData(), (int) vst3Wrapped.getSize());
    EXPECT_EQ (PluginHost::findParameter (*freshVst3, "Attack")->getCurrentValueAsText(), "1");
    EXPECT_EQ (PluginHost::findParameter (*freshVst3, "Threshold")->getCurrentValueAsText(), "33");
    EXPECT_EQ (PluginHost::pluginOwnState (hostState (*freshVst3)), changedOwn);
}

// Through a hub: the restored unit is taken, the host's automation reaches the hub, and a knob
// turned on the unit reaches the host's parameter.
TEST (Lv2HostWithHub, AutomationReachesTheHubAndTheUnitsChangeReachesTheHost)
{
    HubEmulator::Options options;
    options.address = "127.3.7.2";
    options.units = { Unit };
    HubEmulator hub (options);
    ASSERT_TRUE (hub.start());
    PluginHost::storeHubAddress (options.address);

    auto plugin = loadLv2();
    ASSERT_NE (plugin, nullptr);
    auto vst3 = loadVst3(); // only for its state's wrapping
    ASSERT_NE (vst3, nullptr);
    const auto own = PluginHost::pluginOwnState (PluginHost::stateNaming (*vst3, Unit, false, ""));
    vst3.reset();
    const auto project = Lv2PluginHost::withPluginOwnState (hostState (*plugin), own);
    plugin->setStateInformation (project.getData(), (int) project.getSize());

    ASSERT_TRUE (MessageLoop::runUntil ([&] { return hub.unit (Unit)->holder.has_value(); }));
    const auto client = *hub.unit (Unit)->holder;
    ASSERT_TRUE (MessageLoop::runUntil ([&] { return hub.messagesFrom (client, "CTRL").size() == 22; }));

    auto* threshold = PluginHost::findParameter (*plugin, "Threshold");
    auto* attack = PluginHost::findParameter (*plugin, "Attack");
    ASSERT_NE (threshold, nullptr);
    ASSERT_NE (attack, nullptr);
    {
        AudioThread audio (*plugin);
        threshold->setValueNotifyingHost (200.0f / 255.0f); // sent to the plug-in with the next block
        EXPECT_TRUE (hub.waitUntil ([&] { return hub.unit (Unit)->values[21] == 200; }, 5s));

        ASSERT_TRUE (hub.turnKnob (Unit, 16, 4));
        EXPECT_TRUE (MessageLoop::runUntil ([&] { return std::abs (attack->getValue() - 4.0f / 5.0f) < 1.0e-6f; }))
            << "the host sees Attack at " << attack->getValue();
    }
    plugin.reset();
    hub.stop();
}

// The plug-in's window in the LV2 host: it opens and shows the panel.
namespace
{
    struct EditorView
    {
        bool shown = false;
        juce::Rectangle<int> view;
        juce::Image picture;
    };

    // Opens the editor in a window on screen, as a host does (the window is showing before the
    // editor goes in, which is when the host's editor embeds the plug-in's own view), and waits
    // for the plug-in's view to show the panel.
    EditorView openAndPhotograph (juce::AudioPluginInstance& plugin, std::chrono::milliseconds timeout)
    {
        EditorView result;
        std::unique_ptr<juce::AudioProcessorEditor> editor (plugin.createEditorIfNeeded());
        EXPECT_NE (editor, nullptr);
        if (editor == nullptr)
            return result;

        juce::Component window;
        window.setOpaque (true);
        window.setBounds (0, 0, editor->getWidth(), editor->getHeight());
        window.addToDesktop (0);
        window.setVisible (true);
        window.addAndMakeVisible (editor.get());

        result.shown = MessageLoop::runUntil ([&] {
            if (editor->getWidth() != 1324 || editor->getHeight() != 194)
                return false;
            window.setSize (editor->getWidth(), editor->getHeight());
            result.view = ScreenCapture::innermostWindowBounds (window.getWindowHandle());
            if (result.view.getWidth() != 1324 || result.view.getHeight() != 194)
                return false;
            result.picture = ScreenCapture::capture (result.view);
            return ScreenCapture::showsDetailedPicture (result.picture);
        },
                                              timeout, 50);

        window.removeChildComponent (editor.get());
        editor.reset();
        return result;
    }
} // namespace

TEST (Lv2HostEditor, OpensAndShowsThePanel)
{
    PluginHost::storeSettings ({ { "MasterIpAddress", "127.3.7.3" }, { "WindowResolution", "100%" } });
    auto plugin = loadLv2();
    ASSERT_NE (plugin, nullptr);
    ScreenCapture::ignoreXErrors();

    // JUCE's LV2 host embeds the plug-in's view in a holder window that now and then misses the
    // view's first size and stays 1 x 1 pixels, showing nothing (the plug-in's view inside it
    // has its size and is drawn). A user closes and opens the window again; so does the test,
    // a few times, before it fails.
    EditorView opened;
    for (int attempt = 0; attempt < 4 && ! opened.shown; ++attempt)
        opened = openAndPhotograph (*plugin, 8s);
    EXPECT_TRUE (opened.shown) << "the plug-in's view: " << opened.view.toString();

    if (opened.picture.isValid())
    {
        const auto file = juce::File (GROVIK_SNAPSHOT_DIR).getChildFile ("lv2-editor-100.png");
        file.getParentDirectory().createDirectory();
        EXPECT_TRUE (ScreenCapture::writePng (opened.picture, file));
        std::cout << "Snapshot: " << file.getFullPathName() << std::endl;
    }
    plugin.reset();
}
