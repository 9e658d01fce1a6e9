// What the window shows of the session: the session view's marked line, its answers and its
// tooltips; the top bar's mark for questions waiting; the waiting notice clear of its animation.

#include "tests/support/MessageLoop.h"
#include "ui/VnxGlobalDimensions.h"
#include "ui/VnxLoadingDialog.h"
#include "ui/VnxQuestionBadge.h"
#include "ui/VnxQuestionOverlay.h"
#include "ui/VnxSessionView.h"

#include <gtest/gtest.h>

#include <tuple>
#include <utility>
#include <vector>

namespace
{
    VnxSessionView::Row row (const char* track, const char* state, const char* preset, const char* instance)
    {
        VnxSessionView::Row r;
        r.track = track;
        r.unit = "GRVK000001";
        r.state = state;
        r.preset = preset;
        r.memory = "matches";
        r.instance = instance;
        return r;
    }
} // namespace

TEST (SessionView, MarksItsOwnLineOffersAnswersOnQuestionLinesAndShowsCutCellsWhole)
{
    const juce::String longPreset { "Earlier settings/GRVK000001/2026-02-14 14-02-11 +0100 before earlier setting 13-00-00*" };
    auto own = row ("1 Vocals", "held", "Lead Comp", "a");
    own.own = true;
    auto asking = row ("2 Bass", "question standing", "-Init-", "b");
    asking.questionStanding = true;
    auto earlier = row ("3 Drums", "held", longPreset.toRawUTF8(), "c");
    std::vector<VnxSessionView::Row> rows { own, asking, earlier };

    std::vector<std::pair<juce::String, bool>> answers;
    VnxSessionView view;
    view.setSize (VnxGlobalDimensions::BaseWidth, VnxGlobalDimensions::BaseHeight);
    view.rows = [&] { return rows; };
    view.onAnswer = [&] (const juce::String& instance, bool sendProject) { answers.emplace_back (instance, sendProject); };
    view.setVisible (true);

    ASSERT_EQ (view.shownRows().size(), 3u);
    EXPECT_EQ (view.shownCells (0)[0], VnxSessionView::OwnMark + "1 Vocals");
    EXPECT_EQ (view.shownCells (1)[0], "2 Bass");

    // One pair of answers, on the asking line, in its state column.
    ASSERT_EQ (view.answerButtons().size(), 1u);
    const auto& pair = view.answerButtons()[0];
    EXPECT_EQ (pair.instance, "b");
    EXPECT_EQ (pair.send->getButtonText(), "Send project");
    EXPECT_EQ (pair.keep->getButtonText(), "Keep unit");
    EXPECT_TRUE (view.cellBounds (1, 2).contains (pair.send->getBounds().getCentre()));
    EXPECT_TRUE (view.cellBounds (1, 2).contains (pair.keep->getBounds().getCentre()));
    pair.keep->triggerClick();
    ASSERT_TRUE (MessageLoop::runUntil ([&] { return ! answers.empty(); }));
    ASSERT_EQ (answers.size(), 1u);
    EXPECT_EQ (answers[0], std::make_pair (juce::String ("b"), false));
    EXPECT_FALSE (pair.send->isEnabled()); // answered once

    // The question answered: its line loses the buttons at the next refresh.
    rows[1].questionStanding = false;
    rows[1].state = "held";
    view.refresh();
    EXPECT_TRUE (view.answerButtons().empty());

    // The cut preset is whole in its tooltip; a cell that fits has none.
    EXPECT_EQ (view.cutCellTextAt (view.cellBounds (2, 3).getCentre()), longPreset);
    EXPECT_EQ (view.cutCellTextAt (view.cellBounds (0, 3).getCentre()), "");
    EXPECT_EQ (view.cutCellTextAt ({ 1, 1 }), "");

    view.setVisible (false);
    EXPECT_TRUE (view.answerButtons().empty());
}

TEST (QuestionBadge, ShowsTheNumberWaitingAndHidesAtNone)
{
    VnxQuestionBadge badge;
    int clicks = 0;
    badge.onClick = [&] { ++clicks; };
    EXPECT_FALSE (badge.isVisible());
    badge.setCount (2);
    EXPECT_TRUE (badge.isVisible());
    EXPECT_EQ (badge.text(), "? 2");
    EXPECT_TRUE (badge.getTooltip().startsWith ("2 recall questions wait"));
    badge.triggerClick();
    EXPECT_TRUE (MessageLoop::runUntil ([&] { return clicks == 1; }));
    badge.setCount (0);
    EXPECT_FALSE (badge.isVisible());
}

// The tick box's text changes while the question stands, and keeps its tick.
TEST (QuestionOverlay, TheTickTextFollowsWithoutLosingTheTick)
{
    VnxQuestionOverlay overlay;
    overlay.setSize (VnxGlobalDimensions::BaseWidth, VnxGlobalDimensions::BaseHeight);
    overlay.ask ({ "GRVK000001 differs", {}, "", "Send project", "Keep unit", "for every instance waiting (1)" }, {});
    overlay.tickBox.setToggleState (true, juce::dontSendNotification);
    overlay.setTickText ("for every instance waiting (2)");
    EXPECT_EQ (overlay.tickBox.getButtonText(), "for every instance waiting (2)");
    EXPECT_TRUE (overlay.tickBox.getToggleState());

    overlay.ask ({ "Take over?", {}, "", "Take over", "Cancel", "" }, {});
    overlay.setTickText ("for every instance waiting (3)"); // a question without the box keeps none
    EXPECT_FALSE (overlay.tickBox.isVisible());
    EXPECT_EQ (overlay.getContent().tickText, "");
}

// The longest notice and detail at every window size: beside the animation, never across it,
// whole, and above the bottom of the window (the overlay starts below the top bar).
TEST (LoadingDialog, TheMessageAndDetailStayClearOfTheAnimationAndWhole)
{
    for (const int percent : { 75, 100, 150, 200 })
    {
        SCOPED_TRACE (percent);
        VnxLoadingDialog dialog;
        const auto width = VnxGlobalDimensions::BaseWidth * percent / 100;
        const auto height = VnxGlobalDimensions::BaseHeight * percent / 100;
        dialog.setSize (width, height);
        dialog.message = "Hardware has been reclaimed. Select another hardware connection.";
        dialog.detail = "Waiting for GRVK000001: claimed by another client";

        const auto animation = dialog.animationBounds();
        for (const auto& [text, box, font] : { std::tuple { dialog.message, dialog.messageBounds(), dialog.messageFont() },
                                               std::tuple { dialog.detail, dialog.detailBounds(), dialog.detailFont() } })
        {
            SCOPED_TRACE (text);
            EXPECT_FALSE (box.intersects (animation));
            EXPECT_LE (font.getStringWidthFloat (text), (float) box.getWidth());
            EXPECT_GE ((float) box.getHeight(), font.getHeight());
            EXPECT_GE (box.getY(), 0);
            const auto visibleHeight = (float) height - 134.0f / 4.0f * (float) percent / 100.0f;
            EXPECT_LE ((float) box.getBottom(), visibleHeight);
        }
    }
}
