#pragma once

#include "ui/controls/VnxControl.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <map>
#include <memory>
#include <vector>

// One node of the menu tree built from "/"-separated texts.
struct RecursiveMenuItem
{
    std::vector<std::unique_ptr<RecursiveMenuItem>> children; // in order of first appearance
    juce::String name;                                        // this node's path component
    RecursiveMenuItem* parent = nullptr;                      // empty at the top level
    bool isFolder = false;
    bool isTopLevel = false;
};

// Inserts the path parts[index..] below node, reusing children whose names match exactly.
void GenerateRecursiveBranch (const std::unique_ptr<RecursiveMenuItem>& node, int index, const juce::StringArray& parts);

// The program's combo box: it lights up under the mouse, carries a hardware control ID, and
// can build a nested menu from texts with "/"-separated paths (folders become sub-menus).
class VnxDropDownBox : public juce::ComboBox,
                       public VnxIdControl
{
public:
    VnxDropDownBox (uint8_t controlId, juce::LookAndFeel* lookAndFeel);

    static const juce::Colour backgroundColorNormal;
    static const juce::Colour backgroundColorHover;
    static const juce::Colour arrowColor;

    uint8_t getControlId() const override { return controlId; }

    // The selected index; 65535 when nothing is selected.
    uint16_t getCurrentValue() const override { return (uint16_t) getSelectedItemIndex(); }

    void setItemTexts (const juce::StringArray& texts);

    // Rebuilds the pop-up menu from the item texts: top-level leaves first, then folders, each
    // group in case-insensitive order; IDs from 1, depth first.
    void generateMenuItemTree();

    juce::PopupMenu::Item generateRecursiveMenuTree (const std::unique_ptr<RecursiveMenuItem>& node, int& nextItemId);

    // "Factory\ Bass /x" gives "Factory", "Bass", "x": separators are "/" or "\", parts are
    // trimmed, and empty parts dropped.
    static juce::StringArray splitText (const juce::String& text);

    // The full path of the item at a menu index, or its text when it was added by addItem.
    juce::String getItemPath (int itemIndex) const;

    bool isMouseOverBox() const { return mouseOver; }

    // Called when the user picks the item that is already selected, which a combo box otherwise
    // ignores: a pick that must always reach its listener (asking for a unit again) sets it.
    std::function<void()> onSelectedItemPickedAgain;

    // Called after the user picked another item in the pop-up (item IDs before and after): the
    // window's undo history hears of the user's picks only, never of the parameter's own changes.
    std::function<void (int idBefore, int idAfter)> onPickedByUser;

    // What a pick in the pop-up does (0: dismissed).
    void pickedFromMenu (int result, int selectedBefore);

    void showPopup() override;
    void mouseEnter (const juce::MouseEvent& event) override;
    void mouseExit (const juce::MouseEvent& event) override;

protected:
    // The items as the framework's pop-up shows them: the selected one ticked, and a disabled
    // line when there are none.
    juce::PopupMenu menuWithSelectionTicked() const;

    // Shows menu anchored and styled as the framework's pop-up, and hands its result to
    // finished (after the box has closed its pop-up); false when the box has no label to
    // anchor it to.
    bool showMenu (juce::PopupMenu menu, std::function<void (VnxDropDownBox&, int result)> finished);

private:
    std::map<int, juce::String> itemPaths;
    uint8_t controlId;
    juce::StringArray itemTexts;
    bool mouseOver = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VnxDropDownBox)
};
