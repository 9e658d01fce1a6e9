#include "plugin/GrovikUnitRecall.h"
#include "recall/RecallFileNames.h"
#include "settings/VnxPresetHandler.h"
#include "settings/VnxPresetLibrary.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace
{
    const std::string UnitId = "GRVK000001";

    GrovikUnitRecall::Values valuesFrom (int first)
    {
        GrovikUnitRecall::Values values {};
        for (size_t i = 0; i < values.size(); ++i)
            values[i] = static_cast<std::uint16_t> (first + (int) i);
        return values;
    }

    std::filesystem::path toPath (const juce::File& file)
    {
        return std::filesystem::path (file.getFullPathName().toStdString());
    }

    // A preset folder of its own, its library, and the recall files that keep earlier settings
    // in it, as GrovikUnitRecall::acquire wires them.
    class EarlierSettingsListing : public ::testing::Test
    {
    protected:
        EarlierSettingsListing()
        {
            root.deleteRecursively();
            root.createDirectory();
        }

        ~EarlierSettingsListing() override
        {
            recall.reset();
            GrovikUnitRecall::presetShown (this, {});
            root.deleteRecursively();
        }

        void keep (int first, const std::string& cause = "unit picked")
        {
            recall->keepEarlierSetting (UnitId, cause, valuesFrom (first));
            ASSERT_TRUE (recall->waitUntilIdle (10s));
        }

        // The unit's earlier settings as the preset menu names them, oldest first.
        std::vector<std::string> earlierPresetNames() const
        {
            std::vector<std::string> names;
            for (const auto& file : earlier.list (UnitId))
                names.push_back (EarlierSettingsFolder::presetNameOf (RecallFileNames::encodeUnitId (UnitId), file.filename().string()));
            return names;
        }

        const juce::File root = TestSupport::homeFolder().getChildFile ("Earlier settings listing");
        const EarlierSettingsFolder earlier { toPath (root) / EarlierSettingsFolder::FolderName };
        const std::shared_ptr<VnxPresetLibrary> library = std::make_shared<VnxPresetLibrary> (root);
        std::unique_ptr<GrovikUnitRecall> recall = std::make_unique<GrovikUnitRecall> (toPath (root.getChildFile ("units")),
                                                                                       toPath (root) / EarlierSettingsFolder::FolderName, library);
    };
} // namespace

// The menu shows the listing last read; the folder is walked again only when it opens, after the
// listing it shows is taken. A kept earlier setting is listed at once, a pruned one unlisted, and
// the listing is what a walk of the folder finds.
TEST_F (EarlierSettingsListing, TheMenusListingFollowsEveryKeepWithoutAWalk)
{
    library->names();
    const auto before = library->listingVersion();

    keep (1);
    ASSERT_EQ (earlierPresetNames().size(), 1u);
    EXPECT_TRUE (library->listing().names.contains (juce::String (earlierPresetNames()[0])));
    EXPECT_GT (library->listingVersion(), before);

    const auto first = earlierPresetNames()[0];
    for (int i = 2; i <= EarlierSettingsFolder::MaxKept + 1; ++i)
        keep (i);
    const auto listed = library->listing().names;
    EXPECT_FALSE (listed.contains (juce::String (first)));
    EXPECT_EQ (listed.size(), EarlierSettingsFolder::MaxKept);
    for (const auto& name : earlierPresetNames())
        EXPECT_TRUE (listed.contains (juce::String (name))) << name;
    EXPECT_EQ (listed, orderPresetNames (library->names()));
}

TEST_F (EarlierSettingsListing, LoadingTheOldestEarlierSettingKeepsItsFile)
{
    for (int i = 0; i < EarlierSettingsFolder::MaxKept; ++i)
        keep (i);
    const auto names = earlierPresetNames();
    const auto oldest = names[0];
    ASSERT_TRUE (library->find (juce::String (oldest)) != nullptr); // the name the menu gives it
    const auto oldestTime = EarlierSettingsFolder::parseName (EarlierSettingsFolder::parsePresetName (oldest)->fileName)->timeOfDay;

    recall->keepEarlierSettingBeforePreset (UnitId, oldest, valuesFrom (50));
    ASSERT_TRUE (recall->waitUntilIdle (10s));

    const auto after = earlierPresetNames();
    ASSERT_EQ (after.size(), (size_t) EarlierSettingsFolder::MaxKept);
    EXPECT_EQ (after[0], oldest);
    EXPECT_EQ (after[1], names[2]); // the next oldest went instead
    EXPECT_TRUE (after.back().ends_with (" before earlier setting " + oldestTime)) << after.back();
}

TEST_F (EarlierSettingsListing, EarlierSettingsShownByAnyInstanceStay)
{
    for (int i = 0; i < EarlierSettingsFolder::MaxKept; ++i)
        keep (i);
    const auto oldest = earlierPresetNames()[0];
    int otherInstance = 0;
    GrovikUnitRecall::presetShown (this, oldest);
    GrovikUnitRecall::presetShown (&otherInstance, "Bass/Deep");

    keep (100);
    EXPECT_EQ (earlierPresetNames()[0], oldest);

    // Shown by none: the next keep prunes it.
    GrovikUnitRecall::presetShown (this, {});
    GrovikUnitRecall::presetShown (&otherInstance, {});
    keep (101);
    EXPECT_NE (earlierPresetNames()[0], oldest);
    EXPECT_FALSE (library->listing().names.contains (juce::String (oldest)));
}

// Two processes' recall files on one computer: the values sent last stay in the unit's memory,
// whichever is written last.
TEST_F (EarlierSettingsListing, TheUnitMemoryKeepsTheValuesSentLast)
{
    GrovikUnitRecall other (toPath (root.getChildFile ("units")), toPath (root) / EarlierSettingsFolder::FolderName);
    const auto now = GrovikUnitRecall::nowMs();

    recall->remember (UnitId, valuesFrom (1), now - 1000);
    ASSERT_TRUE (recall->waitUntilIdle (10s));
    other.remember (UnitId, valuesFrom (2), now - 2000); // sent before, written after
    other.flush();
    ASSERT_TRUE (other.waitUntilIdle (10s));
    EXPECT_EQ (other.readMemory (UnitId), (UnitSnapshot { valuesFrom (1), now - 1000 }));

    other.remember (UnitId, valuesFrom (3)); // now
    other.flush();
    ASSERT_TRUE (other.waitUntilIdle (10s));
    const auto memory = recall->readMemory (UnitId);
    ASSERT_TRUE (memory.has_value());
    EXPECT_EQ (memory->values, valuesFrom (3));
}
