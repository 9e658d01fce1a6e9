/*
 * Makes a recall sheet of the current settings: a PNG of the panel with a strip of values under
 * it, and a text file beside it. Export::Job waits for the prepared panel picture, then makes one
 * header, renders the picture, composes the notes and passes both to writeFiles. render draws a
 * temporary editor into an image and adds the strip. drawStrip and text both walk sections(), so
 * picture and notes list the same controls in the same order. The writing functions report errors
 * as strings, and an empty string means success.
 */
#include "plugin/GrovikRecallSheet.h"

#include "plugin/PanelMarkings.h"
#include "plugin/ParameterMapping.h"
#include "plugin/PluginEditor.h"
#include "plugin/PluginProcessor.h"
#include "plugin/PresetDisplayName.h"
#include "plugin/TextConversion.h"
#include "ui/VnxGlobalDimensions.h"
#include "ui/VnxPalette.h"
#include "ui/VnxPanelPreparation.h"

namespace GrovikRecallSheet
{
    namespace
    {
        const juce::String Title { "Grovik Control Recall Sheet" };
        const juce::String NoneText { "none" };
        juce::String presetText (const Header& header)
        {
            return toJuceString (PresetDisplayName::text (header.presetName.toStdString(), header.presetModified));
        }

        juce::String timeText (juce::Time time)
        {
            return time.formatted ("%Y-%m-%d %H:%M:%S");
        }

        // The header's lines as label and value; the track only when the host told it.
        std::vector<std::pair<juce::String, juce::String>> headerFields (const Header& header)
        {
            std::vector<std::pair<juce::String, juce::String>> fields {
                { "Unit", header.unitId.isNotEmpty() ? header.unitId : NoneText },
                { "Date", timeText (header.time) },
                { "Preset", presetText (header) },
                { "Setting", header.setting },
            };
            if (header.trackName.isNotEmpty())
                fields.emplace_back ("Track", header.trackName);
            return fields;
        }

        // The picture's header has four places: the active setting goes with the preset there, as
        // the session view shows it.
        std::vector<std::pair<juce::String, juce::String>> stripFields (const Header& header)
        {
            std::vector<std::pair<juce::String, juce::String>> fields;
            for (const auto& field : headerFields (header))
            {
                // headerFields puts Setting directly after Preset, so fields.back() is the preset
                // here: "Warm" with setting "A" becomes "Warm (A)". With Setting moved elsewhere
                // in that list, the letter would be attached to another field.
                if (field.first != "Setting")
                    fields.push_back (field);
                else if (field.second.isNotEmpty() && ! fields.empty())
                    fields.back().second << " (" << field.second << ")";
            }
            return fields;
        }

        const juce::RangedAudioParameter* parameterFor (const juce::AudioProcessorValueTreeState& parameters, int controlId)
        {
            // Parameters are found by their text ID, so control 11 is looked up as "11". The
            // result is null when no parameter has that ID, and callers must test for it.
            return parameters.getParameter (juce::String (controlId));
        }

        // The parameter's ID is its control ID; its value, the step the unit is sent.
        int controlIdOf (const juce::RangedAudioParameter& parameter)
        {
            return parameter.getParameterID().getIntValue();
        }

        int stepOf (const juce::RangedAudioParameter& parameter)
        {
            // getValue gives the host's value from 0 to 1, which has to be mapped to the unit's
            // step before a marking can be looked up.
            return ParameterMapping::hardwareValueFromNormalised (parameter, parameter.getValue());
        }

        juce::String valueText (const juce::RangedAudioParameter& parameter)
        {
            return toJuceString (PanelMarkings::marking (controlIdOf (parameter), stepOf (parameter)));
        }

        // The window the sheet's picture is taken from tells nobody anything: it must never ask
        // the hub for a unit or change what the processor's own window shows.
        struct SilentListener : EditorChangeListener
        {
            explicit SilentListener (std::string held)
                : heldId (std::move (held))
            {
            }
            void currentEditorIsBeingDeleted() override {}
            void hardwareSelectionChanged (const std::string&) override {}
            // The one query answered here; the others keep the base class defaults, such as no
            // pending request and no unit waited for.
            std::string heldHardwareId() const override { return heldId; }

            std::string heldId;
        };

        // The look and feel sizes its texts by the process-wide window width. The picture is
        // always drawn at 100 %, so the width is set to the base for the (synchronous) drawing
        // and put back before anything else can run on the message thread.
        class ScopedBaseDimensions
        {
        public:
            // The whole object is copied before the body changes it, and the destructor assigns it
            // back however the scope is left.
            ScopedBaseDimensions()
                : saved (VnxGlobalDimensions::get())
            {
                VnxGlobalDimensions::get().width = VnxGlobalDimensions::BaseWidth;
                VnxGlobalDimensions::get().height = VnxGlobalDimensions::BaseHeight;
            }
            ~ScopedBaseDimensions() { VnxGlobalDimensions::get() = saved; }

        private:
            const VnxGlobalDimensions saved;
        };

        juce::Image panelSnapshot (GrovikControlAudioProcessor& processor, const Header& header, const juce::Image& panel)
        {
            const auto unitId = header.unitId.toStdString();
            // This is a copy, so the entry added below stays with this snapshot. The header's unit
            // is added when the list lacks it, so that the editor is given a list holding the unit
            // it is told to show.
            auto hardware = processor.getAvailableHardware();
            if (! unitId.empty() && hardware.find (unitId) == hardware.end())
                hardware.emplace (unitId, AvailableHardwareCommand::AvailableHardwareState::Available);

            // The order of these locals matters. They are destroyed in reverse, so the listener is
            // still there when the editor's destructor calls it, and the base dimensions apply
            // from the editor's construction until it is gone.
            SilentListener listener { unitId };
            const ScopedBaseDimensions baseSize;
            // Preset name and modified mark come from the header rather than from the processor,
            // so the panel and the strip below it agree.
            GrovikControlAudioProcessorEditor editor (processor, processor.getPresetHandler(), listener, processor.getParameterState(),
                                                      hardware, unitId, processor.getMasterIpAddress(), PanelWidth, PanelHeight,
                                                      true, header.presetName.toStdString(), header.presetModified);

            // The prepared picture is passed in, so the window shows it even if the shared
            // preparation has dropped this size meanwhile.
            if (! editor.getBackground().isComplete() && panel.isValid())
                editor.getBackground().setImage (panel, juce::RectanglePlacement::stretchToFit);

            // What covers the panel is about the link or the window, not the unit's settings.
            editor.getLoadingDialog().setVisible (false);
            editor.getSettingsDialog().setVisible (false);
            editor.getNoticeBanner().setVisible (false);
            editor.getQuestion().setVisible (false);

            // Scale 1 gives one picture pixel per editor pixel, whatever the scale of the display.
            return editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f);
        }

        void drawStrip (juce::Graphics& g, juce::Rectangle<int> area, const juce::AudioProcessorValueTreeState& parameters, const Header& header)
        {
            constexpr float margin = 12.0f;
            constexpr float gutter = 14.0f;
            const auto columns = (int) sections().size();
            // The sections share the width between the two margins evenly. An area 1224 wide gives
            // (1224 - 24) / 6 = 200 for each of the six columns, of which 186 hold text once the
            // gutter is taken off.
            const auto columnWidth = ((float) area.getWidth() - 2.0f * margin) / (float) columns;
            const auto top = (float) area.getY();
            const auto columnX = [&] (int column) { return (float) area.getX() + margin + (float) column * columnWidth; };

            g.setColour (VnxPalette::restingGrey);
            g.fillRect (area);

            // The header row: the title, then unit, date, preset (two columns wide) and track.
            const juce::Font titleFont (13.0f, juce::Font::bold);
            const juce::Font labelFont (11.0f);
            const juce::Font valueFont (12.0f, juce::Font::bold);
            const juce::Font nameFont (11.5f);
            const auto headerY = top + 8.0f;
            const auto headerHeight = 18.0f;

            g.setColour (VnxPalette::pressedGrey);
            g.setFont (titleFont);
            g.drawText (Title, juce::Rectangle<float> (columnX (0), headerY, columnWidth - gutter, headerHeight), juce::Justification::centredLeft, true);

            // Column 0 holds the title, so the fields start at 1; the preset covers columns 3 and
            // 4, which puts the track at 5. These places rely on sections() having six entries:
            // with five, the track would start at the right margin.
            const int fieldColumns[] = { 1, 2, 3, 5 };
            const int fieldSpans[] = { 1, 1, 2, 1 };
            const auto fields = stripFields (header);
            // Without a track name there are only three fields, and the last place stays empty.
            for (size_t i = 0; i < fields.size() && i < std::size (fieldColumns); ++i)
            {
                const auto x = columnX (fieldColumns[i]);
                const auto width = columnWidth * (float) fieldSpans[i] - gutter;
                // The label is measured so that the value can start 6 px after it. The label is
                // drawn whole, and a value too long for the rest is shortened with an ellipsis.
                const auto labelWidth = labelFont.getStringWidthFloat (fields[i].first) + 6.0f;
                g.setColour (VnxPalette::lightText.withMultipliedAlpha (0.75f));
                g.setFont (labelFont);
                g.drawText (fields[i].first, juce::Rectangle<float> (x, headerY, labelWidth, headerHeight), juce::Justification::centredLeft, false);
                g.setColour (VnxPalette::pressedGrey);
                g.setFont (valueFont);
                g.drawText (fields[i].second, juce::Rectangle<float> (x + labelWidth, headerY, width - labelWidth, headerHeight), juce::Justification::centredLeft, true);
            }

            g.setColour (VnxPalette::highlightGrey);
            g.fillRect (juce::Rectangle<float> ((float) area.getX() + margin, top + 31.0f, (float) area.getWidth() - 2.0f * margin, 1.0f));

            // One column per section: its title, then one line per control.
            const auto sectionY = top + 37.0f;
            const auto lineHeight = 15.0f;
            for (int column = 0; column < columns; ++column)
            {
                const auto& section = sections()[(size_t) column];
                const auto x = columnX (column);
                const auto width = columnWidth - gutter;

                g.setColour (VnxPalette::pressedGrey);
                g.setFont (valueFont);
                g.drawText (juce::String (section.title).toUpperCase(), juce::Rectangle<float> (x, sectionY, width, 16.0f), juce::Justification::centredLeft, true);

                // Lines are placed downwards from here without a check against the strip's height.
                // The longest section, the compressor with nine controls, ends 37 + 17 + 9 * 15 =
                // 189 px below the strip's top, so StripHeight has to cover at least that.
                auto y = sectionY + 17.0f;
                for (const auto id : section.controlIds)
                {
                    const auto* parameter = parameterFor (parameters, id);
                    // Skipped before y moves on, so a missing parameter leaves no gap in the
                    // column.
                    if (parameter == nullptr)
                        continue;
                    const auto value = valueText (*parameter);
                    // The value is measured first and keeps its full width at the right edge; the
                    // name gets what remains and is shortened if it does not fit.
                    const auto valueWidth = valueFont.getStringWidthFloat (value) + 4.0f;
                    g.setColour (VnxPalette::lightText);
                    g.setFont (nameFont);
                    g.drawText (parameter->getName (64), juce::Rectangle<float> (x, y, width - valueWidth, lineHeight), juce::Justification::centredLeft, true);
                    g.setColour (VnxPalette::pressedGrey);
                    g.setFont (valueFont);
                    g.drawText (value, juce::Rectangle<float> (x + width - valueWidth, y, valueWidth, lineHeight), juce::Justification::centredRight, false);
                    y += lineHeight;
                }
            }
        }

        // File systems count a name's length in bytes (255 at most): a part is cut by its UTF-8
        // bytes, between two characters, so that names of emoji fit as well as plain ones.
        constexpr size_t MaxFileNamePartBytes = 80;

        juce::String cutToBytes (const juce::String& text, size_t maxBytes)
        {
            juce::String result;
            size_t bytes = 0;
            for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
            {
                // A character's bytes are added before the test, so one that would cross the limit
                // is left out whole: with 78 of 80 bytes used, a 4-byte emoji ends the text at 78.
                bytes += juce::CharPointer_UTF8::getBytesRequiredFor (*p);
                if (bytes > maxBytes)
                    break;
                result += *p;
            }
            return result;
        }

        // Characters that cannot stand in a file name on one system or another.
        juce::String fileNamePart (const juce::String& text)
        {
            // Bad characters are replaced one for one and the ends are tidied afterwards:
            // "Bass/Drum: Hot." becomes "Bass-Drum- Hot". A text of nothing but dots and spaces
            // comes out empty, which proposedFileName leaves out.
            juce::String result;
            for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
            {
                const auto c = *p;
                // Control characters, line breaks included, become spaces, so the words on either
                // side stay apart.
                if (c < 32 || c == 127)
                    result += ' ';
                else
                    result += juce::String ("/\\:*?\"<>|").containsChar (c) ? juce::juce_wchar ('-') : c;
            }
            // No hidden file, no "." or "..", and no trailing dot or space (which one system
            // drops silently).
            result = result.trim();
            while (result.startsWithChar ('.'))
                result = result.substring (1);
            while (result.endsWithChar ('.') || result.endsWithChar (' '))
                result = result.dropLastCharacters (1);
            // Trimmed once more, because removing a leading dot can uncover a space and the cut
            // can end just after one.
            return cutToBytes (result, MaxFileNamePartBytes).trim();
        }

        juce::String writeText (const juce::File& file, const juce::String& text)
        {
            juce::FileOutputStream stream (file);
            // The arguments ask for UTF-8 without a byte order mark, with the line ends written as
            // they are in the text.
            if (! stream.openedOk() || ! stream.writeText (text, false, false, nullptr))
                return "Could not write \"" + file.getFullPathName() + "\".";
            // The stream buffers what it is given, so an error such as a full disk may show only
            // now; the status must be read after the flush.
            stream.flush();
            return stream.getStatus().wasOk() ? juce::String() : "Could not write \"" + file.getFullPathName() + "\": " + stream.getStatus().getErrorMessage();
        }

        juce::String writePng (const juce::File& file, const juce::Image& picture)
        {
            juce::FileOutputStream stream (file);
            if (! stream.openedOk() || ! juce::PNGImageFormat().writeImageToStream (picture, stream))
                return "Could not write \"" + file.getFullPathName() + "\".";
            // As in writeText, the status counts only once the buffered bytes have gone out.
            stream.flush();
            return stream.getStatus().wasOk() ? juce::String() : "Could not write \"" + file.getFullPathName() + "\": " + stream.getStatus().getErrorMessage();
        }
    } // namespace

    Header headerFor (GrovikControlAudioProcessor& processor, const juce::String& trackName, juce::Time time)
    {
        // Reads the processor as it is at the time of the call. A caller that needs the picture
        // and the notes to agree makes one header and passes it to both, as tryToFinish does.
        return { toJuceString (processor.getSelectedHardwareId()), toJuceString (processor.getCurrentPresetName()),
                 processor.isPresetModified(), trackName, time, toJuceString (processor.activeSetting()) };
    }

    // The list is built on the first call and then kept, so references into it stay valid. Each
    // control ID from 0 to 21 stands in exactly one section; an ID left out here would be missing
    // from both the picture and the notes. A new section also narrows the strip's columns and
    // shifts the header fields placed on them.
    const std::vector<Section>& sections()
    {
        // In the order the panel shows them, left to right; the hard bypass, which sits beside
        // the meter in the middle of the compressor, gets a section of its own at the end.
        static const std::vector<Section> all {
            { "Highpass", { 1, 2, 11 } },
            { "Bandpass", { 12, 13, 14 } },
            { "Crossover", { 15, 3 } },
            { "Compressor", { 21, 4, 5, 7, 6, 18, 19, 16, 17 } },
            { "Saturation", { 8, 9, 10, 20 } },
            { "Bypass", { 0 } },
        };
        return all;
    }

    juce::String valueLine (const juce::RangedAudioParameter& parameter)
    {
        // The notes use markingWithStep where the picture uses marking, so the two texts for one
        // control need not be the same.
        return parameter.getName (64) + ": " + toJuceString (PanelMarkings::markingWithStep (controlIdOf (parameter), stepOf (parameter)));
    }

    juce::String text (const juce::AudioProcessorValueTreeState& parameters, const Header& header)
    {
        juce::StringArray lines { Title };
        for (const auto& [label, value] : headerFields (header))
            lines.add (label + ": " + value);

        for (const auto& section : sections())
        {
            // An empty line separates each section from what comes before it. The title is added
            // even if none of the section's parameters is found.
            lines.add ({});
            lines.add (section.title);
            for (const auto id : section.controlIds)
                if (const auto* parameter = parameterFor (parameters, id))
                    lines.add (valueLine (*parameter));
        }
        return lines.joinIntoString ("\n") + "\n";
    }

    juce::String settingsText (GrovikControlAudioProcessor& processor, const juce::String& trackName)
    {
        return text (processor.getParameterState(), headerFor (processor, trackName));
    }

    juce::Image render (GrovikControlAudioProcessor& processor, const Header& header, const juce::Image& panel)
    {
        // By the time this returns, the temporary editor is gone and the window dimensions are
        // restored. The strip does not need them, since its sizes are fixed in pixels.
        const auto window = panelSnapshot (processor, header, panel);

        // RGB has no alpha channel, so the sheet is opaque. The software image type keeps the
        // pixels in ordinary memory instead of a native image of the platform.
        juce::Image sheet (juce::Image::RGB, PanelWidth, PanelHeight + StripHeight, true, juce::SoftwareImageType());
        juce::Graphics g (sheet);
        g.drawImageAt (window, 0, 0);
        drawStrip (g, { 0, PanelHeight, PanelWidth, StripHeight }, processor.getParameterState(), header);
        return sheet;
    }

    juce::File textFileFor (const juce::File& pngFile)
    {
        // "take.png" gives "take.txt", while a file already ending in ".txt" gives itself, the
        // case writeFiles refuses.
        return pngFile.withFileExtension ("txt");
    }

    juce::String proposedFileName (const juce::String& presetName, const juce::String& unitId, juce::Time date)
    {
        // Preset "Warm" on unit "Unit 1" gives "Warm Unit 1", the date and ".png"; with neither
        // name, "Recall Sheet" takes their place. Two parts of at most 80 bytes, two spaces, ten
        // bytes of date and four of extension make 176 bytes at most, which leaves room under 255
        // for the longer names of temporary files.
        juce::StringArray parts;
        parts.add (fileNamePart (presetName));
        parts.add (fileNamePart (unitId));
        parts.removeEmptyStrings();
        if (parts.isEmpty())
            parts.add ("Recall Sheet");
        parts.add (date.formatted ("%Y-%m-%d"));
        return parts.joinIntoString (" ") + ".png";
    }

    // These three forward to helpers in the unnamed namespace, which code outside this source
    // cannot call.
    juce::String safeFileNamePart (const juce::String& text) { return fileNamePart (text); }
    juce::String writePicture (const juce::File& file, const juce::Image& picture) { return writePng (file, picture); }
    juce::String writeNotes (const juce::File& file, const juce::String& notes) { return writeText (file, notes); }

    juce::String writeFiles (const juce::Image& picture, const juce::String& notes, const juce::File& pngFile)
    {
        const auto textFile = textFileFor (pngFile);
        // With equal names the notes would replace the picture. This check and the two after it
        // come before the first write, so a refused name leaves the folder untouched.
        if (pngFile.getFileName().isEmpty() || textFile == pngFile)
            return "A recall sheet needs a picture file name that does not end in \".txt\".";
        if (pngFile.isDirectory() || textFile.isDirectory())
            return "\"" + (pngFile.isDirectory() ? pngFile : textFile).getFullPathName() + "\" is a folder.";
        if (! pngFile.getParentDirectory().isDirectory())
            return "The folder \"" + pngFile.getParentDirectory().getFullPathName() + "\" does not exist.";

        // Both written beside their targets first, then moved over them: a failure on the way
        // leaves no half-written file and no picture without its notes. A picture being replaced
        // is copied aside first and put back if the notes cannot follow, so that such a failure
        // leaves the earlier sheet as it was rather than without its picture.
        const juce::TemporaryFile pngTemp (pngFile, juce::TemporaryFile::useHiddenFile);
        // A TemporaryFile deletes its own file when it goes out of scope, so the early returns
        // below need no cleaning up. earlierPng has the same target as pngTemp, which lets the
        // same call put the old picture back.
        const juce::TemporaryFile textTemp (textFile, juce::TemporaryFile::useHiddenFile);
        const juce::TemporaryFile earlierPng (pngFile, juce::TemporaryFile::useHiddenFile);
        if (auto error = writePng (pngTemp.getFile(), picture); error.isNotEmpty())
            return error;
        if (auto error = writeText (textTemp.getFile(), notes); error.isNotEmpty())
            return error;
        // Must be asked before the new picture is moved into place. Afterwards the file exists
        // either way, and the failure branch could not tell whether to restore a picture or delete
        // one.
        const bool replacesAPicture = pngFile.existsAsFile();
        if (replacesAPicture && ! pngFile.copyFileTo (earlierPng.getFile()))
            return "Could not write \"" + pngFile.getFullPathName() + "\".";
        if (! pngTemp.overwriteTargetFileWithTemporary())
            return "Could not write \"" + pngFile.getFullPathName() + "\".";
        if (! textTemp.overwriteTargetFileWithTemporary())
        {
            if (replacesAPicture)
                earlierPng.overwriteTargetFileWithTemporary();
            else
                pngFile.deleteFile();
            return "Could not write \"" + textFile.getFullPathName() + "\".";
        }
        return {};
    }

    //==============================================================================
    struct Export::Job : private juce::Timer,
                         private VnxPanelPreparation::Listener
    {
        Job (GrovikControlAudioProcessor& p, const juce::String& track, const juce::File& file, Completion completion)
            : processor (&p)
            , trackName (track)
            , pngFile (file)
            , done (std::move (completion))
        {
            // done also serves as the job's state, with null meaning finished. A missing callback
            // is replaced by one that does nothing; otherwise the job would count as finished from
            // the start and write no sheet.
            if (done == nullptr)
                done = [] (bool, const juce::String&) {};
            // The listener is added before prepare, so no notice can fall between the two calls.
            // The timer is needed as well: it also notices a closed plug-in, the time limit and a
            // picture that was ready all along.
            lease.addListener (this);
            lease.prepare();
            startTimer (PollMs); // the first look comes after exportAsync has returned
        }

        ~Job() override
        {
            // Both sources of calls are cut off before the members are destroyed, so neither can
            // reach tryToFinish in a half-destroyed job.
            stopTimer();
            lease.removeListener (this);
        }

        bool finished() const { return done == nullptr; }

    private:
        void panelReady() override { tryToFinish(); }
        void timerCallback() override { tryToFinish(); }

        void tryToFinish()
        {
            // The timer and the listener both lead here. A call that comes after the end must not
            // write the files or run the callback again.
            if (finished())
                return;

            // The weak reference turns null when the processor is deleted, which can happen while
            // the job waits, so it is tested on each call before anything uses it.
            if (processor == nullptr)
                return finish ("The plug-in was closed before the recall sheet was made.");

            const auto panel = lease.panelAt (PanelWidth, PanelHeight);
            if (! panel.isValid())
            {
                // The unsigned subtraction stays right when the millisecond counter wraps round:
                // started at 4294967000 and now at 704, it gives 1000. Until the limit of 60
                // seconds has passed, the job simply waits for the next call.
                if (juce::Time::getMillisecondCounter() - startedAt > TimeoutMs)
                    finish ("The panel picture could not be prepared.");
                return;
            }

            auto& p = *processor;
            // One header serves the picture and the notes, so both show the same time, preset and
            // setting.
            const auto header = headerFor (p, trackName);
            const auto picture = render (p, header, panel);
            finish (writeFiles (picture, text (p.getParameterState(), header), pngFile));
        }

        void finish (const juce::String& error)
        {
            stopTimer();
            // The caller may drop the handle (and this job) from within its callback.
            const auto completion = std::exchange (done, nullptr);
            // No member may be used after this call, which is why tryToFinish does nothing more
            // once finish returns. done is already null, so isFinished is true inside the
            // callback.
            completion (error.isEmpty(), error);
        }

        static constexpr int PollMs = 20;
        static constexpr juce::uint32 TimeoutMs = 60000;

        juce::WeakReference<GrovikControlAudioProcessor> processor;
        const juce::String trackName;
        const juce::File pngFile;
        Completion done;
        VnxPanelPreparation::Lease lease;
        const juce::uint32 startedAt = juce::Time::getMillisecondCounter();
    };

    Export::Export (GrovikControlAudioProcessor& processor, const juce::String& trackName, const juce::File& pngFile, Completion done)
        : job (std::make_unique<Job> (processor, trackName, pngFile, std::move (done)))
    {
    }

    // Defined here because unique_ptr needs the complete Job to delete it. Destroying the handle
    // of an unfinished export ends it without calling done.
    Export::~Export() = default;

    bool Export::isFinished() const
    {
        return job->finished();
    }

    std::unique_ptr<Export> exportAsync (GrovikControlAudioProcessor& processor, const juce::String& trackName,
                                         const juce::File& pngFile, Completion done)
    {
        // The caller has to keep the returned handle until done has run, since dropping it earlier
        // means that no sheet is written.
        return std::make_unique<Export> (processor, trackName, pngFile, std::move (done));
    }
} // namespace GrovikRecallSheet
