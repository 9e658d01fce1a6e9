/*
 * Exercises the recall sheet: a PNG of the panel with a strip of notes below it, and a text file
 * beside it. Most tests start an asynchronous export, pump the message loop until its callback
 * fills an Outcome, then look at what landed in a temporary folder. Panel preparation can be held
 * back, which lets a test observe an export while it waits. Header text, file writing and proposed
 * file names are also tested directly, without an export.
 */
#include "plugin/GrovikRecallSheet.h"
#include "plugin/PanelMarkings.h"
#include "plugin/PluginEditor.h"
#include "plugin/PresetDisplayName.h"
#include "plugin/TextConversion.h"
#include "tests/plugin/ProcessorTestSupport.h"
#include "ui/VnxGlobalDimensions.h"
#include "ui/VnxPanelPreparation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <unordered_map>

using namespace ProcessorTestSupport;
using namespace std::chrono_literals;

namespace
{
    // A panel has thousands of colours and none of them on half of it; the placeholder, a
    // blank frame or a veil has a handful, one of them nearly everywhere.
    bool showsDetailedPicture (const juce::Image& image)
    {
        std::unordered_map<uint32_t, int> counts;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                ++counts[image.getPixelAt (x, y).getARGB()];
        int mostCommon = 0;
        for (const auto& entry : counts)
            mostCommon = std::max (mostCommon, entry.second);
        // For a 1324 x 194 panel of 256856 pixels, the commonest colour must cover fewer than
        // 128428 of them. An empty image has no colours and fails the first condition.
        return counts.size() >= 500 && mostCommon * 2 < image.getWidth() * image.getHeight();
    }

    int differentPixels (const juce::Image& a, const juce::Image& b)
    {
        // A size mismatch gives -1, which fails both kinds of check made here: equal to 0 and
        // greater than 5000.
        if (a.getBounds() != b.getBounds())
            return -1;
        int different = 0;
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                different += a.getPixelAt (x, y).getARGB() != b.getPixelAt (x, y).getARGB() ? 1 : 0;
        return different;
    }

    juce::Image panelPart (const juce::Image& sheet)
    {
        // A clipped image still refers to the sheet's pixels; the copy stands alone, with its
        // bounds starting at 0, 0 like those of an editor snapshot.
        return sheet.getClippedImage ({ 0, 0, GrovikRecallSheet::PanelWidth, GrovikRecallSheet::PanelHeight }).createCopy();
    }

    // The lines of a sheet's text without the date, which moves on between two readings.
    juce::StringArray linesWithoutDate (const juce::String& text)
    {
        juce::StringArray lines;
        lines.addLines (text);
        // Going backwards keeps the indexes still to be visited valid after a removal.
        for (int i = lines.size(); --i >= 0;)
            if (lines[i].startsWith ("Date: "))
                lines.remove (i);
        return lines;
    }

    class RecallSheet : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            // The address is stored before the test body constructs a processor, so its link never
            // starts out with another test's hub.
            useHubAddress (addressForCurrentTest());
            folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("recall-sheet", "");
            ASSERT_TRUE (folder.createDirectory());
        }

        void TearDown() override { folder.deleteRecursively(); }

        struct Outcome
        {
            // Tells "not called yet" from "called and failed", as ok is false in both cases.
            bool called = false;
            bool ok = false;
            juce::String error;
        };

        // The caller must keep the returned handle, because dropping it cancels the export. The
        // outcome is captured by reference, so it has to outlive the export as well.
        std::unique_ptr<GrovikRecallSheet::Export> startExport (GrovikControlAudioProcessor& processor, const juce::File& png, Outcome& outcome,
                                                                const juce::String& track = {})
        {
            return GrovikRecallSheet::exportAsync (processor, track, png, [&outcome] (bool ok, const juce::String& error) {
                outcome = { true, ok, error };
            });
        }

        // Gives an invalid image when the file cannot be opened, so callers check isValid before
        // measuring it.
        static juce::Image readPng (const juce::File& file)
        {
            juce::FileInputStream stream (file);
            return stream.openedOk() ? juce::PNGImageFormat().decodeImage (stream) : juce::Image();
        }

        juce::File folder;
    };
} // namespace

TEST_F (RecallSheet, PictureIsTheWindowAt100PercentWithTheNotesBelowAndTheTextBeside)
{
    GrovikControlAudioProcessor processor;
    setPlainValue (processor, "21", 201.0f);
    setPlainValue (processor, "10", 1.0f); // "Low"
    setPlainValue (processor, "0", 1.0f);
    setPlainValue (processor, "5", 1.0f);
    setPlainValue (processor, "14", 3.0f);

    // The window the user has open is at 200 %; the sheet is drawn at 100 % all the same, and
    // the process-wide size is left as it was.
    auto& dimensions = VnxGlobalDimensions::get();
    // The size lives in one object for the whole process. It is set to 200 % here, compared after
    // the export to show that drawing the sheet did not disturb it, and then put back to the base
    // size for whatever runs next.
    const auto before = VnxGlobalDimensions::sizeForItemId (200);
    dimensions.width = before.width;
    dimensions.height = before.height;

    const auto png = folder.getChildFile ("Sheet.png");
    Outcome outcome;
    auto pending = startExport (processor, png, outcome, "Lead Vocal");
    EXPECT_FALSE (outcome.called) << "done only after exportAsync has returned";
    ASSERT_TRUE (eventually ([&] { return outcome.called; }, 30s));
    EXPECT_TRUE (outcome.ok) << outcome.error;
    EXPECT_TRUE (pending->isFinished());
    EXPECT_EQ (dimensions.width, before.width);
    EXPECT_EQ (dimensions.height, before.height);
    dimensions.width = VnxGlobalDimensions::BaseWidth;
    dimensions.height = VnxGlobalDimensions::BaseHeight;

    const auto sheet = readPng (png);
    ASSERT_TRUE (sheet.isValid());
    EXPECT_EQ (sheet.getWidth(), 1324);
    EXPECT_EQ (sheet.getHeight(), 194 + GrovikRecallSheet::StripHeight);
    EXPECT_TRUE (showsDetailedPicture (panelPart (sheet)));

    // Pixel for pixel what a window at 100 % shows over the prepared panel, with no overlay.
    {
        // The editor needs a listener to report to; nothing in this comparison depends on the
        // calls, so they do nothing.
        struct : EditorChangeListener
        {
            void currentEditorIsBeingDeleted() override {}
            void hardwareSelectionChanged (const std::string&) override {}
        } listener;
        GrovikControlAudioProcessorEditor editor (processor, processor.getPresetHandler(), listener, processor.getParameterState(), {}, {},
                                                  processor.getMasterIpAddress(), 1324, 194, true, processor.getCurrentPresetName(),
                                                  processor.isPresetModified());
        // The editor's background may still be in preparation after construction, and a snapshot
        // taken too early would show the placeholder instead of the panel.
        ASSERT_TRUE (eventually ([&] { return editor.getBackground().isComplete(); }));
        // The dialog would be drawn into the snapshot on top of the panel, while the sheet has no
        // overlay.
        editor.getLoadingDialog().setVisible (false);
        EXPECT_EQ (differentPixels (panelPart (sheet), editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f)), 0);
    }

    // The strip is drawn, not left blank.
    const auto strip = sheet.getClippedImage ({ 0, 194, 1324, GrovikRecallSheet::StripHeight }).createCopy();
    EXPECT_GT (differentPixels (strip, juce::Image (juce::Image::RGB, 1324, GrovikRecallSheet::StripHeight, true)), 5000);

    // The text: the header, and one line per control in the panel's markings, a knob's step
    // after it.
    const auto text = GrovikRecallSheet::textFileFor (png).loadFileAsString();
    juce::StringArray lines;
    lines.addLines (text);
    EXPECT_EQ (lines[0], "Grovik Control Recall Sheet");
    EXPECT_EQ (lines[1], "Unit: none");
    // The date comes from the clock, so just the start of the year is fixed.
    EXPECT_TRUE (lines[2].startsWith ("Date: 20")) << lines[2];
    EXPECT_TRUE (lines[3].startsWith ("Preset: ")) << lines[3];
    EXPECT_EQ (lines[4], "Setting: A");
    EXPECT_EQ (lines[5], "Track: Lead Vocal");
    EXPECT_TRUE (lines.contains ("Threshold: 11.60 dB (step 201)"));
    EXPECT_TRUE (lines.contains ("Bandpass Gain: -1.5 dB (step 3)"));
    EXPECT_TRUE (lines.contains ("Release: 30 ms (step 2)"));
    EXPECT_TRUE (lines.contains ("Saturation Level: 1 (step 0)"));
    EXPECT_TRUE (lines.contains ("Saturation 2nd: Low"));
    EXPECT_TRUE (lines.contains ("Hard Bypass: On"));
    int valueLines = 0;
    for (int id = 0; id < GrovikParameters::Count; ++id)
    {
        // A control's plain value is its step number, which is what the markings are looked up by.
        // For the threshold, step 201 leads to the line "Threshold: 11.60 dB (step 201)".
        const auto step = (int) plainValue (processor, juce::String (id));
        const auto expected = juce::String (GrovikParameters::Table[(size_t) id].name) + ": " + juce::String (PanelMarkings::markingWithStep (id, step));
        // Counting instead of searching also catches a control that is listed twice.
        const auto count = std::count (lines.begin(), lines.end(), expected);
        EXPECT_EQ (count, 1) << expected;
        valueLines += (int) count;
    }
    EXPECT_EQ (valueLines, 22);
    for (const auto& section : GrovikRecallSheet::sections())
        EXPECT_TRUE (lines.contains (section.title)) << section.title;
    lines.removeEmptyStrings();
    // The title, five header lines, six section titles and 22 controls make 34. This catches
    // surplus lines, which the searches above would let through.
    EXPECT_EQ (lines.size(), 1 + 5 + 6 + 22);

    // What "Copy Settings as Text" gives is the same text.
    EXPECT_EQ (linesWithoutDate (GrovikRecallSheet::settingsText (processor, "Lead Vocal")), linesWithoutDate (text));
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 2) << "no temporary file is left";
}

TEST_F (RecallSheet, HeaderNamesUnitPresetSettingAndTrackWhenKnown)
{
    GrovikControlAudioProcessor processor;
    const juce::Time time (2024, 4, 1, 14, 2, 33);
    struct Case
    {
        GrovikRecallSheet::Header header;
        const char* expected;
    };
    // The first three headers leave out the last member and so get setting A. An empty unit reads
    // "none", an empty preset "-Init-", and a modified preset gains a star.
    const Case cases[] = {
        { { "GRVK000001", "Bass/Deep", true, "Kick In", time }, "Unit: GRVK000001|Date: 2024-05-01 14:02:33|Preset: Bass/Deep*|Setting: A|Track: Kick In|" },
        { { "GRVK000001", "Lead", false, "", time }, "Unit: GRVK000001|Date: 2024-05-01 14:02:33|Preset: Lead|Setting: A||" },
        { { "", "", false, "", time }, "Unit: none|Date: 2024-05-01 14:02:33|Preset: -Init-|Setting: A||" },
        { { "GRVK000001", "Lead", false, "", time, "B" }, "Unit: GRVK000001|Date: 2024-05-01 14:02:33|Preset: Lead|Setting: B||" },
    };
    for (const auto& c : cases)
    {
        juce::StringArray lines;
        lines.addLines (GrovikRecallSheet::text (processor.getParameterState(), c.header));
        // Six lines are joined from index 1, which skips the title. With a track, the sixth line
        // is blank and leaves one bar at the end. Without one, the fifth is already blank and
        // anything from "Highpass" on in the sixth is cut off, which leaves two bars.
        EXPECT_EQ (lines.joinIntoString ("|", 1, 6).upToFirstOccurrenceOf ("Highpass", false, false), c.expected);
    }
}

TEST_F (RecallSheet, ExportRequestedBeforeThePanelIsReadyWaitsForIt)
{
    const auto png = folder.getChildFile ("Early.png");
    Outcome outcome;
    // Declared outside the block below because the handle must survive the end of the hold; losing
    // it there would cancel the export.
    std::unique_ptr<GrovikRecallSheet::Export> pending;
    GrovikControlAudioProcessor processor;
    {
        // While this object lives the panel does not become ready. Leaving the block releases it,
        // and the waiting export can go on.
        const VnxPanelPreparation::ScopedHoldForTesting hold;
        pending = startExport (processor, png, outcome);
        settle (300ms);
        EXPECT_FALSE (outcome.called);
        EXPECT_FALSE (png.exists());
    }
    ASSERT_TRUE (eventually ([&] { return outcome.called; }, 30s));
    EXPECT_TRUE (outcome.ok) << outcome.error;
    const auto sheet = readPng (png);
    ASSERT_TRUE (sheet.isValid());
    // These two points lie near opposite corners of the 1324 x 194 panel, so a picture that is
    // only partly drawn is caught as well.
    EXPECT_NE (sheet.getPixelAt (4, 4), VnxPanelBackground::PlaceholderColour);
    EXPECT_NE (sheet.getPixelAt (1320, 190), VnxPanelBackground::PlaceholderColour);
    EXPECT_TRUE (showsDetailedPicture (panelPart (sheet)));
}

TEST_F (RecallSheet, CancelledOrOrphanedExportWritesNothing)
{
    // Held for the whole test, so neither export can finish by succeeding before its handle or its
    // processor is gone.
    const VnxPanelPreparation::ScopedHoldForTesting hold;

    // The handle dropped before the panel is ready: no call, no file, ever.
    auto processor = std::make_unique<GrovikControlAudioProcessor>();
    Outcome dropped;
    // The reset acts on the temporary handle and destroys it at once, before the message loop has
    // run again.
    startExport (*processor, folder.getChildFile ("Dropped.png"), dropped).reset();

    // The plug-in gone while its export waits: told so.
    Outcome orphaned;
    auto pending = startExport (*processor, folder.getChildFile ("Orphaned.png"), orphaned);
    // Unlike a dropped handle, a lost processor must be reported: the handle is still held, so its
    // owner is waiting for an answer.
    processor.reset();
    ASSERT_TRUE (eventually ([&] { return orphaned.called; }));
    EXPECT_FALSE (orphaned.ok);
    EXPECT_TRUE (orphaned.error.isNotEmpty());
    // Gives a late call for the dropped export the chance to arrive before its absence is checked.
    settle (50ms);
    EXPECT_FALSE (dropped.called);
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 0);
}

TEST_F (RecallSheet, FailedWriteSaysWhyAndLeavesNothingBehind)
{
    juce::Image picture (juce::Image::RGB, 8, 8, true);
    const auto blocked = folder.getChildFile ("Blocked");
    blocked.createDirectory();
    // A folder now occupies the name that the notes for Blocked.png would need, which makes the
    // text fail while the picture alone could be written.
    blocked.getChildFile ("Blocked.txt").createDirectory(); // the text cannot go where it belongs
    const auto existing = folder.getChildFile ("Existing.png");
    existing.replaceWithText ("old picture");
    GrovikRecallSheet::textFileFor (existing).replaceWithText ("old notes");

    struct Case
    {
        const char* what;
        juce::File png;
        bool ok;
    };
    // "Notes.txt" is refused because picture and notes would claim the same name. The last case
    // shows that files already present are no error.
    const Case cases[] = {
        { "folder missing", folder.getChildFile ("Missing/Sheet.png"), false },
        { "picture name is a folder", blocked, false },
        { "notes cannot be written", blocked.getChildFile ("Blocked.png"), false },
        { "picture named like the notes", folder.getChildFile ("Notes.txt"), false },
        { "existing files are replaced", existing, true },
    };
    for (const auto& c : cases)
    {
        const auto error = GrovikRecallSheet::writeFiles (picture, "notes\n", c.png);
        // writeFiles reports through its return value: an empty string means success, anything
        // else is the reason for the failure.
        EXPECT_EQ (error.isEmpty(), c.ok) << c.what << ": " << error;
    }

    EXPECT_FALSE (folder.getChildFile ("Missing").exists());
    EXPECT_FALSE (blocked.getChildFile ("Blocked.png").exists()) << "no picture without its notes";
    // The one entry is the Blocked.txt folder made above.
    EXPECT_EQ (blocked.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1) << "no temporary file is left";
    EXPECT_FALSE (folder.getChildFile ("Notes.txt").exists());
    EXPECT_TRUE (readPng (existing).isValid());
    EXPECT_EQ (GrovikRecallSheet::textFileFor (existing).loadFileAsString(), "notes\n");
    // What remains is the Blocked folder, Existing.png and its Existing.txt; a stray temporary
    // file would raise the count.
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 3);

    // Through an export, the error reaches the callback.
    GrovikControlAudioProcessor processor;
    Outcome outcome;
    auto pending = startExport (processor, folder.getChildFile ("Missing/Sheet.png"), outcome);
    ASSERT_TRUE (eventually ([&] { return outcome.called; }, 30s));
    EXPECT_FALSE (outcome.ok);
    EXPECT_TRUE (outcome.error.contains ("Missing")) << outcome.error;
}

TEST_F (RecallSheet, ProposedFileNameStaysInItsFolder)
{
    const juce::Time date (2024, 4, 1, 14, 2); // months count from 0
    struct Case
    {
        juce::String preset, unit, expected;
    };
    // Separators, colons, quotes and question marks turn into dashes, and dots at the start of a
    // part go: "../../../x" becomes "..-..-..-x" and then "-..-..-x". A part with nothing left is
    // omitted, and with both gone the name falls back to "Recall Sheet". The preset is limited to
    // 80 bytes: after 79 letters a two-byte accent would reach 81, so it is dropped whole along
    // with the z behind it.
    const Case cases[] = {
        { "Lead", "GRVK000001", "Lead GRVK000001 2024-05-01.png" },
        { "Bass/Deep", "GRVK000001", "Bass-Deep GRVK000001 2024-05-01.png" },
        { "Drums\\Kick: \"big\"?", "", "Drums-Kick- -big-- 2024-05-01.png" },
        { "..", "../../../x", "-..-..-x 2024-05-01.png" },
        { "", "", "Recall Sheet 2024-05-01.png" },
        { " . ", "\t", "Recall Sheet 2024-05-01.png" },
        { juce::String::repeatedString ("a", 300), "GRVK000001", juce::String::repeatedString ("a", 80) + " GRVK000001 2024-05-01.png" },
        // Cut by bytes between two characters: 20 guitars of 4 bytes, and the accent kept whole.
        { juce::String::repeatedString (juce::String::fromUTF8 ("\xF0\x9F\x8E\xB8"), 100), "GRVK000001",
          juce::String::repeatedString (juce::String::fromUTF8 ("\xF0\x9F\x8E\xB8"), 20) + " GRVK000001 2024-05-01.png" },
        { juce::String::repeatedString ("a", 79) + juce::String::fromUTF8 ("\xC3\xA9z"), "", juce::String::repeatedString ("a", 79) + " 2024-05-01.png" },
    };
    for (const auto& c : cases)
    {
        const auto name = GrovikRecallSheet::proposedFileName (c.preset, c.unit, date);
        EXPECT_EQ (name, c.expected) << c.preset;
        // getChildFile resolves separators and parent references, so a name that could climb out
        // of the folder or go below it would show a different parent here.
        EXPECT_EQ (folder.getChildFile (name).getParentDirectory(), folder) << name;
    }

    // Bytes that are no valid text come through the unit ID's conversion as replacement
    // characters at worst, never as a separator.
    const char invalid[] = "\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff";
    // The explicit length takes the ten bytes without the terminating zero of the array.
    const auto name = GrovikRecallSheet::proposedFileName ("Lead", toJuceString (std::string (invalid, 10)), date);
    EXPECT_EQ (folder.getChildFile (name).getParentDirectory(), folder) << name;
    EXPECT_FALSE (name.containsAnyOf ("/\\"));
}

// One name for the preset everywhere: the bar, the session view, the copied text and the sheets.
TEST (PresetDisplayName, InitBeforeAnyPresetAndTheMarkOnceChanged)
{
    // The star follows the changed flag alone, so even the initial name gets one. A slash stays as
    // it is here, while a proposed file name turns it into a dash.
    EXPECT_EQ (PresetDisplayName::text ("", false), "-Init-");
    EXPECT_EQ (PresetDisplayName::text ("", true), "-Init-*");
    EXPECT_EQ (PresetDisplayName::text ("Bass/Deep", false), "Bass/Deep");
    EXPECT_EQ (PresetDisplayName::text ("Bass/Deep", true), "Bass/Deep*");
}
