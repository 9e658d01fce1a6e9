// A knob's texts in the host when it shows the panel's markings, and the typed texts read back.

#include "plugin/HostValueText.h"
#include "plugin/ParameterMapping.h"
#include "settings/VnxApplicationSettings.h"
#include "settings/VnxSettingsConstants.h"
#include "tests/plugin/ProcessorTestSupport.h"

#include <gtest/gtest.h>

TEST (HostValueText, TypedTextsGoToTheNearestStepATieToTheLowerOne)
{
    struct Case
    {
        int control;
        const char* typed;
        int step;
    };
    const Case cases[] = {
        { 16, "30", 5 },      // a bare number is a physical value: 30 ms, not step 30
        { 16, "30 ms", 5 },   // the unit is ignored
        { 16, "30ms", 5 },    //
        { 16, "25", 4 },      // between 20 and 30 ms: the lower step
        { 16, "1000", 5 },    // beyond the scale: its end
        { 14, "-8", 0 },      // bandpass gain: -3.0 dB is the nearest
        { 14, "+1.4 dB", 9 }, // 1.5 dB
        { 19, "4 : 1", 3 },   // ratio
        { 21, "-8.50 dB", 96 },
        { 21, "0", 127 },       // the panel marks step 127 "0.00 dB"
        { 17, "no number", 0 }, // nothing to read: the step nearest to zero
    };
    for (const auto& c : cases)
        EXPECT_EQ (HostValueText::stepForText (c.control, c.typed), c.step) << c.control << " " << c.typed;

    EXPECT_EQ (HostValueText::textForStep (16, 5), "30 ms");
    EXPECT_EQ (HostValueText::textForStep (21, 96), "-8.50 dB");
}

// The setting is read when an instance is made: the default keeps the framework's step texts.
TEST (HostValueText, InstancesMadeWithTheSettingShowAndReadMarkings)
{
    using namespace VnxSettingsConstants;
    for (const auto& stored : { ValuesInHostSteps, ValuesInHostMarkings })
    {
        SCOPED_TRACE (stored);
        VnxApplicationSettings::setValue (ValuesInHost, stored);
        GrovikControlAudioProcessor processor;
        auto& attack = *processor.getParameterState().getParameter ("16");
        const auto stepFive = ParameterMapping::normalisedFromHardwareValue (attack, 5);
        const bool markings = stored == ValuesInHostMarkings;

        EXPECT_EQ (attack.getText (stepFive, 64), markings ? "30 ms" : "5");
        EXPECT_FLOAT_EQ (attack.getValueForText (markings ? "30 ms" : "5"), stepFive);
        EXPECT_EQ (processor.getParameterState().getParameter ("0")->getText (1.0f, 64), "On"); // switches as before
    }
    VnxApplicationSettings::setValue (ValuesInHost, DefaultValuesInHost);
}
