/*
 * Checks how VnxDropDownBox turns a flat list of texts into a menu tree, and how item IDs, paths
 * and the selected value belong together. The tree cases walk the finished menu, look up each
 * item's path in the box by its ID, and compare the result as text. Texts set with setItemTexts
 * are followed by generateMenuItemTree before the menu or the paths are read.
 */
#include "ui/VnxLookAndFeel.h"
#include "ui/controls/VnxDropDownBox.h"

#include <gtest/gtest.h>

namespace
{
    // One line of a menu as it is shown: depth, text, item ID (0 for a folder without one),
    // whether it has a folder icon, and the path getItemPath reports for it.
    struct Line
    {
        int depth;
        juce::String text;
        int itemId;
        bool folderIcon;
        juce::String path;

        bool operator== (const Line&) const = default;
    };

    // Adds a line for each item before the lines of its sub-menu, so the result reads from top to
    // bottom like a fully opened menu.
    void describe (const juce::PopupMenu& menu, int depth, const VnxDropDownBox& box, std::vector<Line>& lines)
    {
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        {
            const auto& item = it.getItem();
            juce::String path;
            // ID 0 marks a folder that cannot be chosen, and its path stays empty. For other items
            // the index is searched by ID, since getItemPath takes an index.
            if (item.itemID != 0)
                for (int i = 0; i < box.getNumItems(); ++i)
                    if (box.getItemId (i) == item.itemID)
                        path = box.getItemPath (i);

            lines.push_back ({ depth, item.text, item.itemID, item.image != nullptr, path });
            if (item.subMenu != nullptr)
                describe (*item.subMenu, depth + 1, box, lines);
        }
    }

    // Comparing text makes a failure print both trees in full. The line { 1, "x", 4, false,
    // "Folder/x" } becomes 'x' id 4 path 'Folder/x', indented by two spaces.
    std::string toString (const std::vector<Line>& lines)
    {
        std::string text;
        for (const auto& line : lines)
            text += std::string ((size_t) line.depth * 2, ' ') + "'" + line.text.toStdString() + "' id " + std::to_string (line.itemId) + (line.folderIcon ? " [folder]" : "") + " path '" + line.path.toStdString() + "'\n";
        return text;
    }

    struct TreeCase
    {
        const char* what;
        juce::StringArray texts;
        std::vector<Line> expected;
    };
} // namespace

TEST (DropDownBox, MenuTrees)
{
    // IDs start at 1 and follow the finished menu, not the input: in the first case a, B and c get
    // 1 to 3, Folder gets 0, and x and y get 4 and 5. A name that is both leaf and folder depends
    // on level and order. At the top, "A" then "A/B" leaves only the folder, while "A/B" then "A"
    // gives two entries. Inside X, "X/A/B" then "X/A" gives one entry that has both an ID and a
    // sub-menu.
    const TreeCase cases[] = {
        { "leaves first, case-insensitive, IDs depth first",
          { "B", "a", "Folder/x", "Folder/y", "c" },
          { { 0, "a", 1, false, "a" }, { 0, "B", 2, false, "B" }, { 0, "c", 3, false, "c" }, { 0, "Folder", 0, true, "" }, { 1, "x", 4, false, "Folder/x" }, { 1, "y", 5, false, "Folder/y" } } },
        { "backslashes and spaces around parts",
          { "Factory\\Bass", " Factory / Lead " },
          { { 0, "Factory", 0, true, "" }, { 1, "Bass", 1, false, "Factory/Bass" }, { 1, "Lead", 2, false, "Factory/Lead" } } },
        { "a leaf that later becomes a folder",
          { "A", "A/B" },
          { { 0, "A", 0, true, "" }, { 1, "B", 1, false, "A/B" } } },
        { "a folder and a leaf of the same name",
          { "A/B", "A" },
          { { 0, "A", 1, false, "A" }, { 0, "A", 0, true, "" }, { 1, "B", 2, false, "A/B" } } },
        { "a folder that becomes a leaf keeps its sub-menu",
          { "X/A/B", "X/A" },
          { { 0, "X", 0, true, "" }, { 1, "A", 1, false, "X/A" }, { 2, "B", 2, false, "X/A/B" } } },
        { "equal paths merge, equal top-level texts do not",
          { "F/A", "F/A", "A", "A" },
          { { 0, "A", 1, false, "A" }, { 0, "A", 2, false, "A" }, { 0, "F", 0, true, "" }, { 1, "A", 3, false, "F/A" } } },
        { "only separators and spaces",
          { " / \\ " },
          { { 0, "", 1, false, "" } } },
        { "folders match exactly and sort next to each other",
          { "bass/1", "Bass/2", "Alpha/3" },
          { { 0, "Alpha", 0, true, "" }, { 1, "3", 1, false, "Alpha/3" }, { 0, "bass", 0, true, "" }, { 1, "1", 2, false, "bass/1" }, { 0, "Bass", 0, true, "" }, { 1, "2", 3, false, "Bass/2" } } },
        { "sub-menus keep the order of appearance",
          { "F/z", "F/a" },
          { { 0, "F", 0, true, "" }, { 1, "z", 1, false, "F/z" }, { 1, "a", 2, false, "F/a" } } },
    };

    // Declared outside the loop so that it outlives every box that uses it.
    VnxLookAndFeel lookAndFeel;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        VnxDropDownBox box (0, &lookAndFeel);
        box.setItemTexts (c.texts);
        box.generateMenuItemTree();

        std::vector<Line> lines;
        describe (*box.getRootMenu(), 0, box, lines);
        EXPECT_EQ (toString (lines), toString (c.expected));
        // Detaches the box before it is destroyed at the end of this pass.
        box.setLookAndFeel (nullptr);
    }
}

TEST (DropDownBox, RebuildingReplacesTheMenuAndPaths)
{
    VnxDropDownBox box (0, nullptr);
    box.setItemTexts ({ "Old/One", "Two" });
    box.generateMenuItemTree();
    box.setItemTexts ({ "New" });
    box.generateMenuItemTree();

    // The second build must leave nothing of "Old/One" or "Two" behind. The assertion also makes
    // sure that index 0 exists for the next check.
    ASSERT_EQ (box.getNumItems(), 1);
    EXPECT_EQ (box.getItemPath (0), "New");
}

TEST (DropDownBox, SplitText)
{
    // Both slashes separate, parts are trimmed and empty parts are dropped. In the third case the
    // gap between the two slashes and the end after the last one vanish, leaving a, b and c.
    const std::pair<juce::String, juce::StringArray> cases[] = {
        { "Factory/Bass", { "Factory", "Bass" } },
        { "Factory\\Bass", { "Factory", "Bass" } },
        { "  a // b\\ c  /", { "a", "b", "c" } },
        { "", {} },
        { " / ", {} },
        { "Lead", { "Lead" } },
    };
    for (const auto& [text, parts] : cases)
        EXPECT_EQ (VnxDropDownBox::splitText (text), parts) << text;
}

TEST (DropDownBox, PlainItemsAndSelection)
{
    VnxDropDownBox box (10, nullptr);
    box.addItem ("Off", 1);
    box.addItem ("Low", 2);

    EXPECT_EQ (box.getControlId(), 10);
    EXPECT_EQ (box.getName(), juce::String());
    // 65535 is -1 in 16 unsigned bits, so it cannot be confused with the first item, whose value
    // is 0.
    EXPECT_EQ (box.getCurrentValue(), 65535); // nothing selected
    // Items added one by one have their text as path, without a call to generateMenuItemTree.
    EXPECT_EQ (box.getItemPath (1), "Low");

    box.setSelectedId (2, juce::dontSendNotification);
    // The value is one less than the ID: ID 2 gives 1.
    EXPECT_EQ (box.getCurrentValue(), 1);
    // The text stays empty even though "Low" is selected.
    EXPECT_EQ (box.getCurrentValueText(), juce::String());
}
