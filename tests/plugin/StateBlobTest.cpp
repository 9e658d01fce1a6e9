/*
 * Checks the state that a plugin instance gives its host and takes back: an encoded parameter
 * tree, the unit's ID as terminated text, one byte for the modified mark, then the preset name as
 * terminated text. The fixture's tests send such blobs through a real processor and look at its
 * parameters, preset and hub link, while the StateBlobWalk tests call the measuring and reading
 * functions directly. The fields have no offset of their own, so each of them is found only if the
 * tree's length is measured exactly. Damaged, huge and random input must end in a defined state,
 * with 22 parameters still there.
 */
#include "plugin/StateBlob.h"
#include "tests/plugin/ProcessorTestSupport.h"
#include "tests/support/LargeStateBlob.h"

#include <gtest/gtest.h>

#include <random>

using namespace ProcessorTestSupport;

namespace
{
    // Saving appends to the block it is given, so starting from an empty one returns exactly one
    // state.
    juce::MemoryBlock stateOf (GrovikControlAudioProcessor& processor)
    {
        juce::MemoryBlock block;
        processor.getStateInformation (block);
        return block;
    }

    // Builds a state without a processor, so a test can pair a tree with an ID, mark and preset
    // name that no instance currently holds.
    juce::MemoryBlock blob (const juce::ValueTree& tree, const std::string& hardwareId, bool modified, const std::string& preset)
    {
        juce::MemoryBlock block;
        juce::MemoryOutputStream stream (block, false);
        StateBlob::write (stream, tree, hardwareId, modified, preset);
        // The stream may grow the block beyond what was written; flushing trims it to the exact
        // size before it is returned. Without this, spare bytes could follow the preset name and
        // upset the size checks.
        stream.flush();
        return block;
    }

    // Each case has its own hub address with nothing listening, so starting the link is harmless.
    class SavedStateTest : public ::testing::Test
    {
    protected:
        // Runs before the test body, so the address is in place before a processor is constructed
        // or its link started.
        void SetUp() override { useHubAddress (addressForCurrentTest()); }
    };
} // namespace

TEST_F (SavedStateTest, FreshInstanceBlobByteForByte)
{
    GrovikControlAudioProcessor processor;
    const auto state = stateOf (processor);

    // The tree exactly as the framework encodes it, then no unit, a clear flag and no preset.
    juce::MemoryOutputStream expected;
    // The expected bytes come from the framework's own writer, so this pins the format itself: a
    // change in StateBlob's writing and reading together would still fail here.
    processor.getParameterState().copyState().writeToStream (expected);
    expected.writeByte (0);
    expected.writeByte (0);
    expected.writeByte (0);

    ASSERT_EQ (state.getSize(), expected.getDataSize());
    EXPECT_EQ (std::memcmp (state.getData(), expected.getData(), state.getSize()), 0);
    // Eleven bytes are the ten letters of the type name and its terminator, which open the blob
    // with no header before them.
    EXPECT_EQ (std::memcmp (state.getData(), "Parameters\0", 11), 0);

    // The tree is "Parameters" with "version" and 22 PARAM children holding doubles.
    const auto tree = juce::ValueTree::readFromData (state.getData(), state.getSize());
    EXPECT_EQ (tree["version"].toString(), "1.2.2");
    ASSERT_EQ (tree.getNumChildren(), 22);
    EXPECT_TRUE (tree.getChild (0)["value"].isDouble());
    EXPECT_EQ (tree.getChildWithProperty ("id", "21")["value"].toString(), "127.0");
}

TEST_F (SavedStateTest, GetStateAppendsToWhatTheBlockHolds)
{
    GrovikControlAudioProcessor processor;
    juce::MemoryBlock block ("abc", 3);
    processor.getStateInformation (block);

    EXPECT_EQ (block.getSize(), 3 + stateOf (processor).getSize());
    // Thirteen bytes cover the three that were there and the ten letters of the tree's type, so
    // the state starts right after the old contents.
    EXPECT_EQ (std::memcmp (block.getData(), "abcParameters", 13), 0);
}

TEST_F (SavedStateTest, RoundTripWithUnitPresetAndModifiedFlag)
{
    // The blob holds only the name "Lead", so restoring needs this file to find the values to
    // compare with.
    const auto presetFile = VnxPresetHandler::DefaultDirectory().getChildFile ("Lead.vpf");
    presetFile.getParentDirectory().createDirectory();
    presetFile.replaceWithText (R"(<Parameters version="1.2.2"><PARAM id="16" value="4.0"/><PARAM id="21" value="90.0"/></Parameters>)");

    juce::MemoryBlock state;
    {
        // An instance whose unit, preset and modified mark came from a project: what it saves
        // again must bring all of them back.
        GrovikControlAudioProcessor original;
        setPlainValue (original, "16", 5.0f);
        setPlainValue (original, "21", 90.0f);
        // The copy is taken after both values were set, so it holds "16" at 5 and "21" at 90.
        // Against the preset's 4 and 90 only "16" differs, which agrees with the modified mark of
        // true.
        const auto project = blob (original.getParameterState().copyState(), "GRVK000001", true, "Lead");
        original.setStateInformation (project.getData(), (int) project.getSize());
        state = stateOf (original);
    }

    GrovikControlAudioProcessor restored;
    restored.setStateInformation (state.getData(), (int) state.getSize());

    EXPECT_EQ (restored.getSelectedHardwareId(), "GRVK000001");
    EXPECT_EQ (restored.getCurrentPresetName(), "Lead");
    EXPECT_TRUE (restored.isPresetModified());
    EXPECT_FLOAT_EQ (plainValue (restored, "16"), 5.0f);
    EXPECT_FLOAT_EQ (plainValue (restored, "21"), 90.0f);
    EXPECT_TRUE (restored.isHubLinkRunning());

    // The named preset became the reference: moving "16" back to 4 clears the mark.
    setPlainValue (restored, "16", 4.0f);
    // Were the reference still the initial preset, whose "21" is 127, the 90 held here would keep
    // the mark set.
    EXPECT_FALSE (restored.isPresetModified());
}

TEST_F (SavedStateTest, RestoreWithoutPresetNameSelectsInitAndStartsTheLinkAtTheEnd)
{
    GrovikControlAudioProcessor processor;
    const auto state = blob (processor.getParameterState().copyState(), "", false, "");
    // Constructing a processor must not start the link; this makes the check after the restore
    // prove that restoring did it.
    ASSERT_FALSE (processor.isHubLinkRunning());

    processor.setStateInformation (state.getData(), (int) state.getSize());

    EXPECT_EQ (processor.getCurrentPresetName(), "-Init-");
    EXPECT_EQ (processor.getSelectedHardwareId(), "");
    EXPECT_FALSE (processor.isPresetModified());
    EXPECT_TRUE (processor.isHubLinkRunning());

    // One step away from the initial 127 is enough to set the mark, which shows that the initial
    // preset is the reference and not just the name on display.
    setPlainValue (processor, "21", 128.0f);
    EXPECT_TRUE (processor.isPresetModified());
}

TEST_F (SavedStateTest, UnknownPresetKeepsThePreviousReference)
{
    GrovikControlAudioProcessor processor;
    startHubLink (processor);
    // This first restore, with an empty preset name, makes the initial preset the reference that
    // the second one must leave alone.
    const auto init = blob (processor.getParameterState().copyState(), "", false, "");
    processor.setStateInformation (init.getData(), (int) init.getSize());

    // No preset file is written for this name here. The name is still kept for display, but it
    // brings no values to compare with.
    const auto gone = blob (processor.getParameterState().copyState(), "", false, "Deleted Preset");
    processor.setStateInformation (gone.getData(), (int) gone.getSize());

    EXPECT_EQ (processor.getCurrentPresetName(), "Deleted Preset");
    setPlainValue (processor, "14", 0.0f);
    EXPECT_TRUE (processor.isPresetModified()); // still compared with the init preset
    setPlainValue (processor, "14", 6.0f);
    EXPECT_FALSE (processor.isPresetModified());
}

namespace
{
    // One damaged input with the unit ID and preset name that must result; the label names the
    // case in a failure message.
    struct BadBlobCase
    {
        const char* what;
        std::vector<uint8_t> bytes;
        std::string hardwareId;
        std::string presetName;
    };

    std::vector<uint8_t> bytesOf (const juce::MemoryBlock& block)
    {
        const auto* data = static_cast<const uint8_t*> (block.getData());
        return { data, data + block.getSize() };
    }
} // namespace

TEST_F (SavedStateTest, DamagedBlobsGiveDefinedResults)
{
    GrovikControlAudioProcessor reference;
    const auto good = bytesOf (blob (reference.getParameterState().copyState(), "GRVK000002", false, "Lead"));
    // The offset at which the unit's ID begins, used below to cut the blob exactly at, or inside,
    // its tree.
    const auto treeSize = StateBlob::measureValueTree (good.data(), good.size());
    ASSERT_GT (treeSize, 0u);

    // An intact tree followed by 100000 letters and no zero byte. The ID then runs to the end of
    // the data, which leaves nothing for the mark or the preset name.
    std::vector<uint8_t> hugeName (treeSize + 100000, 'x');
    std::copy (good.begin(), good.begin() + (long) treeSize, hugeName.begin());

    const BadBlobCase cases[] = {
        { "empty", {}, "", "-Init-" },
        { "one zero byte", { 0 }, "", "-Init-" },
        { "tree cut short", { good.begin(), good.begin() + (long) treeSize / 2 }, "", "-Init-" },
        { "tree only", { good.begin(), good.begin() + (long) treeSize }, "", "-Init-" },
        { "name without terminator", hugeName, std::string (100000, 'x'), "-Init-" },
        { "whole blob", good, "GRVK000002", "Lead" },
        { "random", { 0x13, 0x80, 0xff, 0x00, 0x42, 0x05 }, "", "-Init-" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // A new processor for each case, so that no result is left over from the one before.
        GrovikControlAudioProcessor processor;
        processor.setStateInformation (c.bytes.data(), (int) c.bytes.size());

        EXPECT_EQ (processor.getSelectedHardwareId(), c.hardwareId);
        EXPECT_EQ (processor.getCurrentPresetName(), c.presetName);
        EXPECT_EQ (processor.getParameters().size(), 22);
        EXPECT_FLOAT_EQ (plainValue (processor, "21"), 127.0f); // the parameters stay as they were
    }

    GrovikControlAudioProcessor processor;
    processor.setStateInformation (nullptr, 0);
    // Converted to an unsigned size, -5 would become an enormous length. The preset stays "-Init-"
    // and not the blob's "Lead", so none of these bytes were used.
    processor.setStateInformation (good.data(), -5);
    EXPECT_EQ (processor.getCurrentPresetName(), "-Init-");
}

// A result of 0 means that no tree could be measured. Even a missing tree takes three bytes, so 0
// can't be mistaken for a length.
TEST_F (SavedStateTest, MeasureRejectsImpossibleCountsAndDeepNesting)
{
    // Type "P", a property count far beyond the data.
    const uint8_t hugeCount[] = { 'P', 0, 4, 0xff, 0xff, 0xff, 0x7f, 0 };
    // A count is stored as the number of its bytes, then the bytes, lowest first. Here 4 announces
    // ff ff ff 7f, or 2147483647 properties, with a single byte left to hold them.
    EXPECT_EQ (StateBlob::measureValueTree (hugeCount, sizeof (hugeCount)), 0u);

    // A negative child count.
    const uint8_t negative[] = { 'P', 0, 0, 0x81, 1 };
    // The top bit of the length byte is the sign, so 0x81 followed by 1 reads as -1.
    EXPECT_EQ (StateBlob::measureValueTree (negative, sizeof (negative)), 0u);

    // Children nested a thousand deep.
    std::vector<uint8_t> deep;
    // Each level takes five bytes: the name "T" with its terminator, no properties, and a child
    // count of one. The counts all agree with the data, so depth alone is the ground for refusal.
    for (int i = 0; i < 1000; ++i)
        deep.insert (deep.end(), { 'T', 0, 0, 1, 1 });
    deep.insert (deep.end(), { 'T', 0, 0, 0 });
    EXPECT_EQ (StateBlob::measureValueTree (deep.data(), deep.size()), 0u);

    // A small, well-formed tree is measured exactly.
    const uint8_t small[] = { 'T', 0, 1, 1, 'a', 0, 1, 5, 2 /* bool true */, 0, 'x' };
    // The value's length field says 5, but a bool ends at its marker whatever that field says. The
    // next 0 is therefore the child count, and the tree ends after 10 of the 11 bytes; skipping by
    // the stated length would run past the end.
    EXPECT_EQ (StateBlob::measureValueTree (small, sizeof (small)), 10u);
}

TEST_F (SavedStateTest, ThousandsOfRandomAndMutatedBlobsNeverCrash)
{
    GrovikControlAudioProcessor reference;
    const auto good = bytesOf (blob (reference.getParameterState().copyState(), "GRVK000001", true, "Bass/Deep"));

    // One processor takes all 3000 blobs, so whatever a damaged one leaves behind is also the
    // starting point of the next.
    GrovikControlAudioProcessor processor;
    // A fixed seed repeats the same blobs on each run with the same standard library, so a failing
    // round can be found again.
    std::mt19937 random (20261216);
    std::uniform_int_distribution<int> byte (0, 255);

    // Rounds take turns: 0, 3, 6 and so on are pure noise of up to 599 bytes, 1, 4, 7 are the good
    // blob with one to eight bytes overwritten, and 2, 5, 8 are overwritten and then cut short.
    for (int round = 0; round < 3000; ++round)
    {
        std::vector<uint8_t> bytes;
        if (round % 3 == 0)
        {
            bytes.resize ((size_t) (random() % 600));
            for (auto& b : bytes)
                b = (uint8_t) byte (random);
        }
        else
        {
            bytes = good;
            const auto flips = 1 + random() % 8;
            for (size_t i = 0; i < flips; ++i)
                bytes[random() % bytes.size()] = (uint8_t) byte (random);
            // Cutting comes after the overwriting because the new length can be 0, and the index
            // above would then divide by zero.
            if (round % 3 == 2)
                bytes.resize (random() % bytes.size());
        }

        processor.setStateInformation (bytes.data(), (int) bytes.size());
        ASSERT_EQ (processor.getParameters().size(), 22);
    }

    // It still works afterwards.
    processor.setStateInformation (good.data(), (int) good.size());
    EXPECT_EQ (processor.getSelectedHardwareId(), "GRVK000001");
    EXPECT_EQ (processor.getCurrentPresetName(), "Bass/Deep");
}

namespace
{
    // Random trees with every kind of value the framework writes, in nodes of random shape.
    class RandomTrees
    {
    public:
        explicit RandomTrees (uint32_t seed)
            : random (seed)
        {
        }

        juce::ValueTree tree (int depth, bool withEmptyNames)
        {
            // The root always gets a name, because an empty type at the top is how a missing tree
            // is written.
            juce::ValueTree node (name (withEmptyNames && depth > 0));
            const auto properties = pick (0, 8);
            for (int i = 0; i < properties; ++i)
            {
                const auto id = name (withEmptyNames);
                const auto v = value (0);
                // Setting a name twice makes the framework compare the two values, and its
                // comparison of empty binary values passes a null pointer to memcmp.
                if (! node.hasProperty (id))
                    node.setProperty (id, v, nullptr);
            }
            // Nodes exist at depths 0 to 4 with up to three children each, so a tree has at most 1
            // + 3 + 9 + 27 + 81 = 121 nodes.
            const auto children = depth < 4 ? pick (0, 3) : 0;
            for (int i = 0; i < children; ++i)
                node.appendChild (tree (depth + 1, withEmptyNames), nullptr);
            return node;
        }

    private:
        // Both ends are included, so a choice among seven entries is pick (0, 6).
        int pick (int low, int high) { return std::uniform_int_distribution<int> (low, high) (random); }

        // A short ASCII or non-ASCII name; now and then an empty one, which the framework's
        // writer puts out as it is (it only asserts in debug builds).
        juce::Identifier name (bool mayBeEmpty)
        {
            if (mayBeEmpty && pick (0, 5) == 0)
                return juce::Identifier (juce::String());
            static const char* const parts[] = { "a", "id", "value", "PARAM", "x\xc3\xa9", "long_name_", "7" };
            juce::String text;
            // The count is drawn once, when the loop starts. One to three parts are joined, so
            // "id" and "7" give "id7", and equal names within a node are possible.
            for (int i = pick (1, 3); i > 0; --i)
                text += juce::String::fromUTF8 (parts[pick (0, 6)]);
            return text;
        }

        juce::var value (int depth)
        {
            // The ninth choice, an array, is offered only at depths 0 to 2. Arrays therefore nest
            // at most three deep and the recursion ends.
            switch (pick (0, depth < 3 ? 9 : 8))
            {
                // Reaches the whole int range without overflow: -1073741824 * 2 + 0 is the
                // smallest int and 1073741823 * 2 + 1 the largest.
                case 0: return pick (INT32_MIN / 2, INT32_MAX / 2) * 2 + pick (0, 1);
                // The cast applies before the multiplication, so the product is formed in 64 bits;
                // most such values need more than 32.
                case 1: return (juce::int64) pick (INT32_MIN, INT32_MAX) * 1000003;
                case 2: return pick (0, 1) == 1;
                case 3: return std::uniform_real_distribution<double> (-1e9, 1e9) (random);
                case 4: return juce::String::repeatedString (juce::String::fromUTF8 ("v\xc3\xa9"), pick (0, 300)); // up to 900 bytes
                case 5: return juce::String();
                case 6:
                {
                    juce::MemoryBlock block ((size_t) pick (0, 400));
                    for (size_t i = 0; i < block.getSize(); ++i)
                        block[i] = (char) pick (0, 255); // zero bytes among them
                    return block;
                }
                case 7: return juce::MemoryBlock();
                case 8: return {};
                default:
                {
                    juce::Array<juce::var> array;
                    // Forty elements at the top and four further down limit one property to 40 * 4
                    // * 4 = 640 innermost values.
                    for (int i = pick (0, depth == 0 ? 40 : 4); i > 0; --i)
                        array.add (value (depth + 1));
                    return array;
                }
            }
        }

        // All draws share this engine, so adding or removing one changes every tree generated
        // after it.
        std::mt19937 random;
    };

    // The framework's encoding of the tree alone, without the ID, mark and preset name that blob()
    // adds.
    std::vector<uint8_t> encoded (const juce::ValueTree& tree)
    {
        juce::MemoryOutputStream stream;
        tree.writeToStream (stream);
        const auto* data = static_cast<const uint8_t*> (stream.getData());
        return { data, data + stream.getDataSize() };
    }
} // namespace

TEST (StateBlobWalk, MeasuresRandomTreesOfEveryValueKindExactly)
{
    RandomTrees trees (1216);
    for (int round = 0; round < 200; ++round)
    {
        SCOPED_TRACE (round);
        const auto withEmptyNames = round % 3 == 0;
        const auto tree = trees.tree (0, withEmptyNames);
        auto bytes = encoded (tree);
        // Taken before the fields are appended, so it is the length that measuring must find with
        // 14 more bytes behind the tree.
        const auto size = bytes.size();

        // The fields that follow the tree must not count.
        bytes.insert (bytes.end(), { 'G', 'R', 'V', 'K', '0', '0', '0', '0', '0', '7', 0, 1, 'P', 0 });
        ASSERT_EQ (StateBlob::measureValueTree (bytes.data(), bytes.size()), size);

        // Holds in the rounds with empty names too, where only the fields are checked: they must
        // be found whatever became of the tree's contents.
        const auto contents = StateBlob::read (bytes.data(), bytes.size());
        EXPECT_EQ (contents.hardwareId, "GRVK000007");
        EXPECT_TRUE (contents.presetModified);
        EXPECT_EQ (contents.presetName, "P");

        // Without empty names the tree read back is the tree written. Compared by its bytes:
        // the framework's own comparison of empty binary values passes a null pointer to memcmp.
        if (! withEmptyNames)
        {
            EXPECT_EQ (encoded (contents.parameters), encoded (tree));
        }
    }
}

TEST (StateBlobWalk, TreeThatDoesNotExistIsFollowedByTheFields)
{
    // The framework writes a missing tree as an empty type and two zero counts.
    auto bytes = bytesOf (blob (juce::ValueTree(), "GRVK000003", true, "Lead"));
    // Three bytes, the terminator of the empty type and two zero counts, are a valid length.
    // Taking this for a failure would lose the fields that follow.
    ASSERT_EQ (StateBlob::measureValueTree (bytes.data(), bytes.size()), 3u);

    const auto contents = StateBlob::read (bytes.data(), bytes.size());
    EXPECT_FALSE (contents.parameters.isValid());
    EXPECT_EQ (contents.hardwareId, "GRVK000003");
    EXPECT_TRUE (contents.presetModified);
    EXPECT_EQ (contents.presetName, "Lead");
}

TEST_F (SavedStateTest, LargeForeignTreeIsReadWithTheFieldsAfterIt)
{
    GrovikControlAudioProcessor processor;
    auto parameters = processor.getParameterState().copyState();
    // The child shares its data with the tree it came from, so this changes the tree that is
    // written below. 90 differs from the default 127, so a restore that did nothing can't pass.
    parameters.getChildWithProperty ("id", "21").setProperty ("value", 90.0, nullptr);
    const auto state = largeForeignState (parameters, 180000);
    // Makes sure that the state really is over 10 MiB, or 10485760 bytes, so the test can't
    // quietly turn into one of a small tree.
    ASSERT_GT (state.getSize(), 10u << 20);

    processor.setStateInformation (state.getData(), (int) state.getSize());

    EXPECT_EQ (processor.getSelectedHardwareId(), "GRVK000002");
    EXPECT_TRUE (processor.isPresetModified());
    EXPECT_EQ (processor.getCurrentPresetName(), "Lead");
    EXPECT_FLOAT_EQ (plainValue (processor, "21"), 90.0f);

    // The parameters and the version survive; the foreign properties beyond a node's limit do not.
    const auto restored = processor.getParameterState().copyState();
    EXPECT_EQ (restored["version"].toString(), "1.2.2");
    EXPECT_EQ (restored.getNumChildren(), 22);
    EXPECT_LT (restored.getNumProperties(), 1000);
}

TEST_F (SavedStateTest, ParametersAfterThousandsOfForeignNodesAreRestored)
{
    GrovikControlAudioProcessor processor;
    const auto ours = processor.getParameterState().copyState();
    juce::ValueTree tree (ours.getType());
    // The foreign nodes come first, so a reader that kept just the first so many children would
    // lose the parameters behind them.
    for (int i = 0; i < 3000; ++i)
        tree.appendChild (juce::ValueTree ("Foreign", { { "n", i } }), nullptr);
    for (const auto& child : ours)
        tree.appendChild (child.createCopy(), nullptr);
    tree.getChildWithProperty ("id", "21").setProperty ("value", 90.0, nullptr);
    const auto state = blob (tree, "GRVK000002", false, "");

    processor.setStateInformation (state.getData(), (int) state.getSize());

    EXPECT_FLOAT_EQ (plainValue (processor, "21"), 90.0f);
    EXPECT_EQ (processor.getSelectedHardwareId(), "GRVK000002");
    // 3022 children went in, so a count below 3000 shows that foreign nodes were dropped while the
    // parameters got through.
    EXPECT_LT (processor.getParameterState().copyState().getNumChildren(), 3000);
}

TEST_F (SavedStateTest, SaveHoldsWhatTheParametersHold)
{
    GrovikControlAudioProcessor processor;
    auto damaged = processor.getParameterState().copyState();
    // Edits the copied tree and not the processor, so the odd values reach the parameters only
    // through the restore.
    const auto setValue = [&] (const char* id, const juce::var& value) {
        damaged.getChildWithProperty ("id", id).setProperty ("value", value, nullptr);
    };
    setValue ("21", std::numeric_limits<double>::quiet_NaN());
    setValue ("14", "loud");
    setValue ("16", 5000.0); // beyond the range
    setValue ("11", "3.0");  // text as a preset file has it, and a value the parameter holds
    setValue ("18", 3.5);    // between two steps
    const auto state = blob (damaged, "", false, "");
    processor.setStateInformation (state.getData(), (int) state.getSize());

    const auto saved = stateOf (processor);
    const auto tree = StateBlob::read (saved.getData(), saved.getSize()).parameters;
    const auto savedValue = [&] (const char* id) { return tree.getChildWithProperty ("id", id)["value"]; };

    // "11" is missing from this list because its text already stands for the value the parameter
    // holds. The other four must be saved as numbers equal to the live parameter, not as they
    // arrived.
    for (const auto* id : { "21", "14", "16", "18" })
    {
        SCOPED_TRACE (id);
        EXPECT_TRUE (savedValue (id).isDouble());
        EXPECT_EQ ((double) savedValue (id), (double) plainValue (processor, id));
    }
    // NaN equals nothing, not even itself, so had it been saved the comparison in the loop would
    // have failed as well.
    EXPECT_EQ (savedValue ("21"), juce::var (0.0));
    EXPECT_EQ ((double) savedValue ("16"), (double) processor.getParameterState().getParameter ("16")->getNormalisableRange().end);
    EXPECT_TRUE (savedValue ("11").isString()); // left as it was

    // A valid state saves byte for byte as it was restored.
    GrovikControlAudioProcessor again;
    // Saving has already put the values right, so a second restore and save must find nothing to
    // change; otherwise a project could differ after each load.
    again.setStateInformation (saved.getData(), (int) saved.getSize());
    const auto resaved = stateOf (again);
    ASSERT_EQ (resaved.getSize(), saved.getSize());
    EXPECT_EQ (std::memcmp (resaved.getData(), saved.getData(), saved.getSize()), 0);
}
