/*
 * Checks how settings are stored, looked up and read back, using a real XML file under the test's
 * home folder. The cases share one settings object, so the fixture empties both the disk and that
 * object before each. Values go in through setValue, saveIfNeeded puts them on disk, and reload
 * makes the object look at the disk again. Cases that change the file from outside therefore call
 * reload before they expect new values.
 */
#include "settings/VnxApplicationSettings.h"
#include "settings/VnxSettingsConstants.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace
{
    // Each case starts from no settings file at all.
    class ApplicationSettingsTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            // Closing comes before deleting: a JUCE PropertiesFile with unsaved values writes them
            // when it is destroyed, which would bring the deleted file back.
            VnxApplicationSettings::get().closeFiles();
            TestSupport::settingsFile().deleteFile();
            VnxApplicationSettings::reload();
        }

        static juce::String read (const juce::String& key, const juce::String& fallback)
        {
            // A missing key yields the fallback, so a case that proves a value was stored passes a
            // fallback that differs from it.
            return VnxApplicationSettings::get().getUserSettings()->getValue (key, fallback);
        }
    };
} // namespace

TEST_F (ApplicationSettingsTest, FileLivesInTheVendorFolderUnderTheTemporaryHome)
{
    const auto file = TestSupport::settingsFile();
    EXPECT_EQ (file.getFileName(), "Grovik Control.xml");
    EXPECT_EQ (file.getParentDirectory().getFileName(), "Vinnex Pro Audio");
    EXPECT_TRUE (file.isAChildOf (TestSupport::homeFolder()));
}

TEST_F (ApplicationSettingsTest, DefaultsWithoutAFile)
{
    // SetUp has already reloaded by now, so this also shows that loading alone creates no file.
    EXPECT_FALSE (TestSupport::settingsFile().exists());
    EXPECT_EQ (read (VnxSettingsConstants::HubLocation, "Local"), "Local");
    EXPECT_EQ (read (VnxSettingsConstants::MasterIpAddress, "127.0.0.1"), "127.0.0.1");
    EXPECT_EQ (VnxApplicationSettings::getValue (VnxSettingsConstants::WindowResolution, "100%"), "100%");
}

TEST_F (ApplicationSettingsTest, ValuesRoundTripThroughTheFile)
{
    VnxApplicationSettings::setValue (VnxSettingsConstants::HubLocation, "Remote");
    VnxApplicationSettings::setValue (VnxSettingsConstants::MasterIpAddress, "10.0.0.25");
    ASSERT_TRUE (VnxApplicationSettings::get().saveIfNeeded());

    auto xml = juce::XmlDocument::parse (TestSupport::settingsFile());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "PROPERTIES");
    int found = 0;
    for (auto* value : xml->getChildWithTagNameIterator ("VALUE"))
    {
        // The key is spelled out rather than taken from the constant, so a renamed constant fails
        // here even though the round trip would still work. Each match adds 1; a wrong or missing
        // value leaves the sum below 2.
        if (value->getStringAttribute ("name") == "HubLocation")
            found += value->getStringAttribute ("val") == "Remote";
        if (value->getStringAttribute ("name") == "MasterIpAddress")
            found += value->getStringAttribute ("val") == "10.0.0.25";
    }
    EXPECT_EQ (found, 2);

    // As after reopening the host: the file is read again.
    VnxApplicationSettings::reload();
    EXPECT_EQ (read (VnxSettingsConstants::HubLocation, "Local"), "Remote");
    EXPECT_EQ (read (VnxSettingsConstants::MasterIpAddress, "127.0.0.1"), "10.0.0.25");
}

TEST_F (ApplicationSettingsTest, KeysMatchWithoutRegardToCase)
{
    VnxApplicationSettings::setValue ("MasterIpAddress", "10.1.1.1");
    VnxApplicationSettings::setValue ("masteripaddress", "10.2.2.2");

    EXPECT_EQ (read ("MasterIpAddress", {}), "10.2.2.2");
    EXPECT_EQ (VnxApplicationSettings::get().getUserSettings()->getAllProperties().size(), 1);
}

TEST_F (ApplicationSettingsTest, EmptyKeyIsIgnoredAndEqualValueChangesNothing)
{
    VnxApplicationSettings::setValue ({}, "x");
    EXPECT_EQ (VnxApplicationSettings::get().getUserSettings()->getAllProperties().size(), 0);

    VnxApplicationSettings::setValue (VnxSettingsConstants::HubLocation, "Local");
    // Saving clears the unsaved mark, so a mark found below could only come from the second
    // setValue.
    ASSERT_TRUE (VnxApplicationSettings::get().saveIfNeeded());
    VnxApplicationSettings::setValue (VnxSettingsConstants::HubLocation, "Local");
    EXPECT_FALSE (VnxApplicationSettings::get().getUserSettings()->needsToBeSaved());
}

TEST_F (ApplicationSettingsTest, TwoReadersShareOneInstanceAndItsValues)
{
    auto& first = VnxApplicationSettings::get();
    auto& second = VnxApplicationSettings::get();
    EXPECT_EQ (&first, &second);

    VnxApplicationSettings::setValue (VnxSettingsConstants::WindowResolution, "150%");
    EXPECT_EQ (second.getUserSettings()->getValue (VnxSettingsConstants::WindowResolution, "100%"), "150%");
}

TEST_F (ApplicationSettingsTest, ReloadSeesWhatAnotherWriterStored)
{
    // Another host process writes the file while this one has it open.
    juce::PropertiesFile other (VnxApplicationSettings::storageOptions());
    other.setValue (VnxSettingsConstants::MasterIpAddress, "192.168.1.7");
    ASSERT_TRUE (other.save());

    // The fallback still comes back although the file holds the address, which proves that the
    // reload below makes the difference.
    EXPECT_EQ (read (VnxSettingsConstants::MasterIpAddress, "127.0.0.1"), "127.0.0.1");
    VnxApplicationSettings::reload();
    EXPECT_EQ (read (VnxSettingsConstants::MasterIpAddress, "127.0.0.1"), "192.168.1.7");
}

TEST_F (ApplicationSettingsTest, UnreadableFileBehavesAsEmpty)
{
    VnxApplicationSettings::get().closeFiles();
    auto file = TestSupport::settingsFile();
    ASSERT_TRUE (file.getParentDirectory().createDirectory());
    // The text breaks off inside an attribute, so it cannot be parsed as XML.
    ASSERT_TRUE (file.replaceWithText ("<PROPERTIES><VALUE name=\"HubLoc"));
    VnxApplicationSettings::reload();

    EXPECT_EQ (read (VnxSettingsConstants::HubLocation, "Local"), "Local");
}
