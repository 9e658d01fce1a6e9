#include "plugin/TextConversion.h"
#include "plugin/StateBlob.h"

#include <gtest/gtest.h>
#include <rapidcheck/gtest.h>

#include <algorithm>

namespace
{
    const std::string Replacement = "\xef\xbf\xbd";

    // Walks the string the way the framework's drawing and editing code does.
    size_t charactersWalked (const juce::String& text)
    {
        size_t count = 0;
        for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
            ++count;
        return count;
    }
} // namespace

TEST (ValidUtf8, MalformedBytesBecomeReplacementCharactersAndTheRestStays)
{
    const struct
    {
        std::string bytes, expected;
    } cases[] = {
        { "GRVK000001", "GRVK000001" },
        { "Caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\x9b", "Caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\x9b" },
        { "\xff\xff", Replacement + Replacement },
        { "a\x80z", "a" + Replacement + "z" },                                                         // a stray continuation byte
        { "a\xe2\x82", "a" + Replacement + Replacement },                                              // cut off at the end
        { "\xc0\xaf", Replacement + Replacement },                                                     // an overlong "/"
        { "\xed\xa0\x80", Replacement + Replacement + Replacement },                                   // a surrogate
        { "\xf4\x90\x80\x80", std::string() + Replacement + Replacement + Replacement + Replacement }, // past U+10FFFF
        { std::string ("\xe2\x82") + 'A', Replacement + Replacement + "A" },                           // cut off before a character
    };
    for (const auto& c : cases)
        EXPECT_EQ (validUtf8 (c.bytes), c.expected) << juce::String::toHexString (c.bytes.data(), (int) c.bytes.size());
}

RC_GTEST_PROP (ValidUtf8, AnyBytesGiveTextTheFrameworkWalksWithinItsEnd, (const std::string& bytes))
{
    const auto valid = validUtf8 (bytes);
    RC_ASSERT (juce::CharPointer_UTF8::isValidString (valid.data(), (int) valid.size()));
    // Each malformed byte gives one character, each well-formed character stays one.
    const auto text = toJuceString (bytes);
    RC_ASSERT (charactersWalked (text) <= bytes.size());
    RC_ASSERT (text.toStdString() == valid);
}

RC_GTEST_PROP (ValidUtf8, WellFormedTextIsKeptByteForByte, (const std::vector<uint32_t>& codePoints))
{
    juce::String text;
    for (auto c : codePoints)
    {
        c %= 0x110000;
        if (c == 0 || (c >= 0xd800 && c <= 0xdfff))
            continue;
        text += (juce::juce_wchar) c;
    }
    const auto bytes = text.toStdString();
    RC_ASSERT (validUtf8 (bytes) == bytes);
    RC_ASSERT (toJuceString (bytes) == text);
}

// A saved state whose text was damaged reads as text all the same: the unit's ID and the
// tree's strings are walked by the window and the recall sheets.
TEST (ValidUtf8, DamagedTextInASavedStateReadsAsReplacementCharacters)
{
    juce::ValueTree tree ("Parameters");
    tree.setProperty ("note", "@@@@", nullptr);
    juce::MemoryOutputStream stream;
    tree.writeToStream (stream);
    stream << "GRVK@@@@" << '\0';
    stream.writeByte (0);
    stream << "Lead" << '\0';

    auto bytes = std::string (static_cast<const char*> (stream.getData()), stream.getDataSize());
    std::replace (bytes.begin(), bytes.end(), '@', '\xff');
    const auto contents = StateBlob::read (bytes.data(), bytes.size());

    ASSERT_TRUE (contents.parameters.isValid());
    const auto note = contents.parameters["note"].toString();
    EXPECT_EQ (note.toStdString(), Replacement + Replacement + Replacement + Replacement);
    EXPECT_EQ (charactersWalked (note), 4u);
    EXPECT_EQ (toJuceString (contents.hardwareId), "GRVK" + toJuceString (Replacement + Replacement + Replacement + Replacement));
    EXPECT_EQ (contents.presetName, "Lead");

    // The next state, a good one, reads as it was written.
    juce::MemoryOutputStream good;
    StateBlob::write (good, juce::ValueTree ("Parameters").setProperty ("note", juce::String::fromUTF8 ("Caf\xc3\xa9"), nullptr), "GRVK000001", false, "Lead");
    const auto next = StateBlob::read (good.getData(), good.getDataSize());
    EXPECT_EQ (next.parameters["note"].toString().toStdString(), "Caf\xc3\xa9");
    EXPECT_EQ (next.hardwareId, "GRVK000001");
    EXPECT_EQ (next.presetName, "Lead");
}
