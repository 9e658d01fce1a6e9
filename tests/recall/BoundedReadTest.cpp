// The one bounded reader, with each of its link rules, over everything that can sit where a
// small file should be.

#include "settings/BoundedRead.h"
#include "settings/Utf8Path.h"
#include "tests/recall/RecallTestSupport.h"

#include <gtest/gtest.h>

using namespace RecallTestSupport;
using Outcome = BoundedRead::Outcome;
using Links = BoundedRead::Links;

TEST (BoundedRead, OnlyARegularFileWithinTheBoundIsReadAndOnlyTheFollowingRuleTakesALinkToOne)
{
    constexpr size_t Bound = 64;
    const std::string text = "small and valid";

    for (const auto kind : AllHostileKinds)
    {
        SCOPED_TRACE (describe (kind));
        TempFolder folder;
        const auto path = folder / "file";
        if (! make (kind, path, Bound, text))
            continue;

        const bool readable = kind == Hostile::Garbled;
        const bool readableThroughALink = kind == Hostile::LinkToGoodFile;
        for (const auto links : { Links::Follow, Links::Refuse })
        {
            const bool expectRead = readable || (readableThroughALink && links == Links::Follow);
            const auto result = BoundedRead::read (Utf8Path::toUtf8 (path), Bound, links);
            EXPECT_EQ (result.outcome, expectRead ? Outcome::Read : Outcome::Refused) << (links == Links::Follow ? "follow" : "refuse");
            EXPECT_EQ (BoundedRead::look (Utf8Path::toUtf8 (path), Bound, links), result.outcome);
            if (! expectRead)
            {
                EXPECT_TRUE (result.data.empty());
            }
        }
    }

    // A folder whose name is not ASCII, as a user's may be.
    TempFolder folder;
    const auto good = folder.path() / Utf8Path::fromUtf8 ("J\xC3\xB6rg");
    writeFile (good, text);
    for (const auto links : { Links::Follow, Links::Refuse })
    {
        EXPECT_EQ (BoundedRead::read (Utf8Path::toUtf8 (good), Bound, links).data, text);
        EXPECT_EQ (BoundedRead::read (Utf8Path::toUtf8 (folder / "missing"), Bound, links).outcome, Outcome::Missing);
    }
}

// A device reads as an empty or endless file; it is never read, whatever the name looks like.
TEST (BoundedRead, ADeviceIsNeverRead)
{
    TempFolder folder;
    // Whether the device surely answers to the name (else it may also be Missing).
#if defined(_WIN32)
    // Before Windows 11 the device answers in any folder and behind any extension too.
    const std::pair<std::string, bool> devices[] = {
        { "NUL", true },
        { "nul", true },
        { "\\\\.\\NUL", true },
        { "CON", true },
        { Utf8Path::toUtf8 (folder / "NUL"), false },
        { Utf8Path::toUtf8 (folder / "nul.vpf"), false },
    };
#else
    const std::pair<std::string, bool> devices[] = { { "/dev/null", true }, { "/dev/zero", true } };
#endif
    for (const auto& [device, there] : devices)
    {
        for (const auto links : { Links::Follow, Links::Refuse })
        {
            const auto result = BoundedRead::read (device, 64, links);
            if (there)
            {
                EXPECT_EQ (result.outcome, Outcome::Refused) << device;
            }
            EXPECT_NE (result.outcome, Outcome::Read) << device;
            EXPECT_TRUE (result.data.empty()) << device;
            EXPECT_EQ (BoundedRead::look (device, 64, links), result.outcome) << device;
        }
    }
}
