// The one bounded reader, with each of its link rules, over everything that can sit where a
// small file should be.

#include "settings/BoundedRead.h"
#include "RecallTestSupport.h"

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
            const auto result = BoundedRead::read (path.string(), Bound, links);
            EXPECT_EQ (result.outcome, expectRead ? Outcome::Read : Outcome::Refused) << (links == Links::Follow ? "follow" : "refuse");
            EXPECT_EQ (BoundedRead::look (path.string(), Bound, links), result.outcome);
            if (! expectRead)
            {
                EXPECT_TRUE (result.data.empty());
            }
        }
    }

    TempFolder folder;
    writeFile (folder / "good", text);
    for (const auto links : { Links::Follow, Links::Refuse })
    {
        EXPECT_EQ (BoundedRead::read ((folder / "good").string(), Bound, links).data, text);
        EXPECT_EQ (BoundedRead::read ((folder / "missing").string(), Bound, links).outcome, Outcome::Missing);
    }
}
