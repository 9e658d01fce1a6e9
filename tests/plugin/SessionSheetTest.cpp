// The session's recall sheets: one folder, one picture per instance by track name, one text.

#include "plugin/GrovikSessionSheet.h"
#include "plugin/PluginProcessor.h"

#include <gtest/gtest.h>

namespace
{
    void nameTrack (GrovikControlAudioProcessor& p, const juce::String& name)
    {
        juce::AudioProcessor::TrackProperties properties;
        properties.name = name;
        p.updateTrackProperties (properties);
    }

    juce::Image plainPanel()
    {
        juce::Image panel (juce::Image::RGB, GrovikRecallSheet::PanelWidth, GrovikRecallSheet::PanelHeight, true);
        juce::Graphics (panel).fillAll (juce::Colours::darkgrey);
        return panel;
    }
} // namespace

TEST (SessionSheet, OneFolderWithAPicturePerInstanceByTrackAndOneText)
{
    GrovikControlAudioProcessor bass, vocal, again, unnamed;
    nameTrack (bass, "Bass");
    nameTrack (vocal, "Vocal/Lead");
    nameTrack (again, "Bass"); // the same name twice never collides

    const auto root = juce::File::createTempFile ("session");
    ASSERT_TRUE (root.createDirectory());
    const auto folder = root.getChildFile ("Session");
    ASSERT_EQ (GrovikSessionSheet::write (GrovikSessionSheet::instancesByTrack(), plainPanel(), folder), "");

    juce::StringArray names;
    for (const auto& file : folder.findChildFiles (juce::File::findFiles, false))
        names.add (file.getFileName());
    names.sort (false);
    EXPECT_EQ (names, juce::StringArray ({ "01.png", "02 Bass.png", "03 Bass.png", "04 Vocal-Lead.png", "Session.txt" }));
    EXPECT_TRUE (juce::ImageFileFormat::loadFrom (folder.getChildFile ("04 Vocal-Lead.png")).isValid());

    const auto text = folder.getChildFile ("Session.txt").loadFileAsString();
    EXPECT_LT (text.indexOf ("== 02 Bass"), text.indexOf ("== 04 Vocal-Lead"));
    EXPECT_TRUE (text.contains ("Threshold: "));

    // A folder that exists is never mixed with a new session, and nothing is left behind.
    EXPECT_NE (GrovikSessionSheet::write (GrovikSessionSheet::instancesByTrack(), plainPanel(), folder), "");
    EXPECT_EQ (root.findChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, false).size(), 1);
    EXPECT_EQ (root.findChildFiles (juce::File::findFilesAndDirectories, false).size(), 1); // no hidden leftovers
    root.deleteRecursively();
}

// File systems limit a name to 255 bytes: a track named with emoji still gives a picture.
TEST (SessionSheet, ATrackNamedWithEmojiGivesAFileNameThatFits)
{
    GrovikControlAudioProcessor emoji;
    const auto guitar = juce::String::fromUTF8 ("\xF0\x9F\x8E\xB8");
    nameTrack (emoji, juce::String::repeatedString (guitar, 70));

    const auto root = juce::File::createTempFile ("session");
    ASSERT_TRUE (root.createDirectory());
    const auto folder = root.getChildFile ("Session");
    ASSERT_EQ (GrovikSessionSheet::write (GrovikSessionSheet::instancesByTrack(), plainPanel(), folder), "");

    const auto pictures = folder.findChildFiles (juce::File::findFiles, false, "*.png");
    ASSERT_EQ (pictures.size(), 1);
    EXPECT_EQ (pictures[0].getFileName(), "01 " + juce::String::repeatedString (guitar, 20) + ".png");

    // The next export beside it works as well.
    EXPECT_EQ (GrovikSessionSheet::write (GrovikSessionSheet::instancesByTrack(), plainPanel(), root.getChildFile ("Session 2")), "");
    root.deleteRecursively();
}
