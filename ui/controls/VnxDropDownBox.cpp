/*
 * Builds a nested pop-up menu from path texts and tells the user's picks apart from other
 * selection changes. Texts are first stored, then turned into a temporary node tree, which is
 * sorted at the top level and converted into menu items with IDs and a map from ID to full path.
 * When a pick handler is set, the box shows a copy of its menu and routes the result through its
 * own handler; otherwise the framework's pop-up is used.
 */
#include "ui/controls/VnxDropDownBox.h"

#include "ui/VnxImageCache.h"
#include "ui/VnxPalette.h"

#include <algorithm>

const juce::Colour VnxDropDownBox::backgroundColorNormal { VnxPalette::restingGrey };
const juce::Colour VnxDropDownBox::backgroundColorHover { VnxPalette::highlightGrey };
const juce::Colour VnxDropDownBox::arrowColor { VnxPalette::pressedGrey };

// The loop walks down nodes that already exist, and recursion starts only where a new child is
// needed. For "A/B/C" on a new node, A is named and made a folder, B is created below it and C
// becomes the leaf. Adding "A/B/D" later walks to B and adds only D; repeating a path ends at its
// existing leaf and adds nothing.
void GenerateRecursiveBranch (const std::unique_ptr<RecursiveMenuItem>& start, int startIndex, const juce::StringArray& parts)
{
    auto* node = start.get();
    for (int index = startIndex;; ++index)
    {
        node->name = parts[index];

        if (index + 1 == parts.size())
        {
            node->isFolder = false;
            return;
        }

        const auto existing = std::find_if (node->children.begin(), node->children.end(), [&] (const auto& child) { return child->name == parts[index + 1]; });

        if (existing == node->children.end())
        {
            auto child = std::make_unique<RecursiveMenuItem>();
            // The raw parent pointer stays valid while the tree lives, because nodes are held by
            // unique_ptr and do not move when a vector grows or is sorted.
            child->parent = node;
            node->isFolder = true;
            // The branch is completed before the push, since the move leaves child empty.
            GenerateRecursiveBranch (child, index + 1, parts);
            node->children.push_back (std::move (child));
            return;
        }

        node = existing->get();
    }
}

VnxDropDownBox::VnxDropDownBox (uint8_t id, juce::LookAndFeel* lookAndFeel)
    : controlId (id)
{
    setLookAndFeel (lookAndFeel);
}

// Stores the texts only; the menu stays as it was until generateMenuItemTree runs.
void VnxDropDownBox::setItemTexts (const juce::StringArray& texts)
{
    itemTexts.clear();
    itemTexts.addArray (texts);
}

juce::StringArray VnxDropDownBox::splitText (const juce::String& text)
{
    juce::StringArray parts;
    parts.addTokens (text.replaceCharacter ('\\', '/'), "/", "");
    parts.trim();

    // Runs backwards so that a removal does not shift the entries still to be checked.
    for (int i = parts.size(); --i >= 0;)
        if (parts[i].trim().isEmpty())
            parts.remove (i);

    return parts;
}

void VnxDropDownBox::generateMenuItemTree()
{
    // IDs are handed out anew on each build, so the menu and the path map must be cleared
    // together. They start at 1 because 0 means no selection or a dismissed menu.
    int nextItemId = 1;
    getRootMenu()->clear();
    itemPaths.clear();

    std::vector<std::unique_ptr<RecursiveMenuItem>> topLevel;

    for (const auto& text : itemTexts)
    {
        const auto parts = splitText (text);

        if (parts.size() < 2)
        {
            auto leaf = std::make_unique<RecursiveMenuItem>();
            leaf->name = parts[0];
            leaf->isTopLevel = true;
            topLevel.push_back (std::move (leaf));
            continue;
        }

        const auto folder = std::find_if (topLevel.begin(), topLevel.end(), [&] (const auto& node) { return node->isTopLevel && node->name == parts[0]; });

        if (folder != topLevel.end())
        {
            GenerateRecursiveBranch (*folder, 0, parts);
        }
        else
        {
            auto node = std::make_unique<RecursiveMenuItem>();
            node->isTopLevel = true;
            GenerateRecursiveBranch (node, 0, parts);
            topLevel.push_back (std::move (node));
        }
    }

    // Sorting comes before the IDs are given, so they follow the displayed order: "Zed/One",
    // "beta" and "Alpha" give Alpha 1, beta 2 and One 3 inside Zed. Items within folders keep
    // their order of first appearance.
    std::stable_sort (topLevel.begin(), topLevel.end(), [] (const auto& a, const auto& b) {
        if (a->isFolder != b->isFolder)
            return ! a->isFolder;
        return a->name.compareIgnoreCase (b->name) < 0; });

    for (const auto& node : topLevel)
        getRootMenu()->addItem (generateRecursiveMenuTree (node, nextItemId));
}

// nextItemId is passed by reference so that numbering runs on through the sub-menus without
// repeating an ID.
juce::PopupMenu::Item VnxDropDownBox::generateRecursiveMenuTree (const std::unique_ptr<RecursiveMenuItem>& node, int& nextItemId)
{
    juce::PopupMenu::Item item (node->name);

    if (node->isFolder)
    {
        // ID 0 keeps a folder out of the box's item count and indexes.
        item.itemID = 0;
        item.image = VnxImageCache::createFolderIcon();
    }
    else
    {
        item.itemID = nextItemId++;

        // Climbs the parents to rebuild the path, so it is stored with "/" and trimmed parts
        // whatever separators the text had.
        auto path = node->name;
        for (auto* ancestor = node->parent; ancestor != nullptr; ancestor = ancestor->parent)
            path = ancestor->name + "/" + path;

        itemPaths.emplace (item.itemID, path);
    }

    if (! node->children.empty())
    {
        juce::PopupMenu subMenu;
        for (const auto& child : node->children)
            subMenu.addItem (generateRecursiveMenuTree (child, nextItemId));
        item.subMenu = std::make_unique<juce::PopupMenu> (std::move (subMenu));
    }

    return item;
}

juce::String VnxDropDownBox::getItemPath (int itemIndex) const
{
    if (const auto found = itemPaths.find (getItemId (itemIndex)); found != itemPaths.end())
        return found->second;
    return getItemText (itemIndex);
}

void VnxDropDownBox::mouseEnter (const juce::MouseEvent&)
{
    mouseOver = true;
    repaint();
}

void VnxDropDownBox::mouseExit (const juce::MouseEvent&)
{
    mouseOver = false;
    repaint();
}

void VnxDropDownBox::showPopup()
{
    // As the framework's own pop-up, but with a result handler that also hears a pick of the
    // selected item.
    const auto selectedId = getSelectedId();
    const bool hearsPicks = onSelectedItemPickedAgain || onPickedByUser;
    if (! hearsPicks || ! showMenu (menuWithSelectionTicked(), [selectedId] (VnxDropDownBox& box, int result) { box.pickedFromMenu (result, selectedId); }))
        juce::ComboBox::showPopup();
}

void VnxDropDownBox::pickedFromMenu (int result, int selectedBefore)
{
    if (result == 0)
        return;
    // With 3 selected at opening, picking 5 selects it and reports (3, 5), while picking 3 counts
    // as picked again. If the selection became 7 meanwhile, picking 3 selects it and reports (7,
    // 3); picking 7 reports nothing, as it is already shown.
    if (result != selectedBefore || getSelectedId() != selectedBefore)
    {
        const auto shownBefore = getSelectedId();
        setSelectedId (result);
        if (onPickedByUser && result != shownBefore)
            onPickedByUser (shownBefore, result);
    }
    else if (onSelectedItemPickedAgain)
    {
        onSelectedItemPickedAgain();
    }
}

juce::PopupMenu VnxDropDownBox::menuWithSelectionTicked() const
{
    // Works on a copy, so the ticks and the placeholder line do not reach the box's own menu. The
    // iterator also enters sub-menus.
    auto menu = *const_cast<VnxDropDownBox*> (this)->getRootMenu();
    const auto selectedId = getSelectedId();

    for (juce::PopupMenu::MenuItemIterator iterator (menu, true); iterator.next();)
        if (auto& item = iterator.getItem(); item.itemID != 0)
            item.isTicked = item.itemID == selectedId;

    if (menu.getNumItems() == 0)
        menu.addItem (1, getTextWhenNoChoicesAvailable(), false, false);

    return menu;
}

bool VnxDropDownBox::showMenu (juce::PopupMenu menu, std::function<void (VnxDropDownBox&, int)> finished)
{
    // The box's own label anchors the menu, as the framework's pop-up does.
    juce::Label* label = nullptr;
    // Each failed cast sets label back to null, so it is null after the loop if no child is a
    // label.
    for (auto* child : getChildren())
        if ((label = dynamic_cast<juce::Label*> (child)) != nullptr)
            break;

    if (label == nullptr)
        return false;

    auto& lookAndFeel = getLookAndFeel();
    menu.setLookAndFeel (&lookAndFeel);
    // The menu runs asynchronously and the box may be deleted while it is open, hence the
    // SafePointer. A dismissal also arrives here, with result 0, so that the box's pop-up state is
    // closed in that case too.
    menu.showMenuAsync (lookAndFeel.getOptionsForComboBoxPopupMenu (*this, *label),
                        [safe = juce::Component::SafePointer<VnxDropDownBox> (this), finished = std::move (finished)] (int result) {
                            if (auto* box = safe.getComponent())
                            {
                                box->hidePopup();
                                finished (*box, result);
                            }
                        });
    return true;
}
