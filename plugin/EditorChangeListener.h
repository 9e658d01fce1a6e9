#pragma once

#include <cstdint>
#include <string>

// What the editor tells the processor, and the link's status it asks about. Called on the
// message thread.
class EditorChangeListener
{
public:
    virtual ~EditorChangeListener() = default;

    // From the editor's destructor, before its members go away.
    virtual void currentEditorIsBeingDeleted() = 0;

    // The plain hardware ID the user picked in the hardware selector.
    virtual void hardwareSelectionChanged (const std::string& hardwareId) = 0;

    // The unit the hub has granted this instance, or empty: the unit its changes reach.
    virtual std::string heldHardwareId() const { return {}; }

    // Whether a request for this unit still waits for the hub's answer.
    virtual bool isHardwareRequestPending (const std::string&) const { return false; }

    // Where the link is looking for the hub ("127.0.0.1, port 33017"), or empty.
    virtual std::string hubConnectionTarget() const { return {}; }

    // Why the link cannot reach a remote hub ("No answer from 10.0.0.5"), or empty.
    virtual std::string hubConnectionProblem() const { return {}; }

    // The unit this instance waits for and why it does not have it yet; an empty unit when it
    // waits for none.
    struct WaitedUnit
    {
        enum class Why
        {
            Waiting,          // asked for, or to be asked for once the hub offers it
            ClaimedByAnother, // another client holds it
            NotListed         // the hub does not list it now
        };

        std::string unit;
        Why why = Why::Waiting;
    };
    virtual WaitedUnit waitedUnit() const { return {}; }

    // The answer to the question a project restore asked before overwriting the unit.
    virtual void recallQuestionAnswered (bool /*sendProject*/, bool /*forEveryInstanceWaiting*/) {}

    // A/B compare: the preset bar's switch and copies; the active setting's letter ("A", "B").
    virtual void compareSwitched() {}
    virtual void compareCopied (bool /*aToB*/) {}
    virtual std::string activeSetting() const { return "A"; }

    // The window's undo history: a knob drag or a switch click ended with a change, undo, redo.
    virtual void windowControlEdited (int /*controlId*/, std::uint16_t /*before*/, std::uint16_t /*after*/) {}
    virtual void undoWindowEdit() {}
    virtual void redoWindowEdit() {}
    virtual bool canUndoWindowEdit() const { return false; }
    virtual bool canRedoWindowEdit() const { return false; }

    // The "Link" choice: Off (0) or a group of this process's instances that move together.
    virtual int linkGroup() const { return 0; }
    virtual void linkGroupPicked (int /*group*/) {}
};
