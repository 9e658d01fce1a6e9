#pragma once

#include <string>

// What the editor tells the processor. Called on the message thread.
class EditorChangeListener
{
public:
    virtual ~EditorChangeListener() = default;

    // From the editor's destructor, before its members go away.
    virtual void currentEditorIsBeingDeleted() = 0;

    // The plain hardware ID the user picked in the hardware selector.
    virtual void hardwareSelectionChanged (const std::string& hardwareId) = 0;
};
