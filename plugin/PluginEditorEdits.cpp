// The window's side of A/B compare and undo: the preset bar's switch, copies and buttons, the
// knobs' drags, the switches' clicks and the selector's picks handed to the processor's history,
// and Ctrl+Z.

#include "plugin/ParameterMapping.h"
#include "plugin/PluginEditor.h"

std::uint16_t GrovikControlAudioProcessorEditor::controlValue (int controlId) const
{
    const auto* parameter = valueTreeState.getParameter (juce::String (controlId));
    return parameter != nullptr ? (std::uint16_t) ParameterMapping::hardwareValueFromNormalised (*parameter, parameter->getValue()) : 0;
}

void GrovikControlAudioProcessorEditor::setupEditActions()
{
    const auto afterEdit = [this] (auto&& edit) {
        return [this, edit] {
            edit();
            showEditState();
        };
    };
    presetComponent.onSwitchSetting = afterEdit ([this] { changeListener.compareSwitched(); });
    presetComponent.onCopyAToB = afterEdit ([this] { changeListener.compareCopied (true); });
    presetComponent.onCopyBToA = afterEdit ([this] { changeListener.compareCopied (false); });
    presetComponent.onUndo = afterEdit ([this] { changeListener.undoWindowEdit(); });
    presetComponent.onRedo = afterEdit ([this] { changeListener.redoWindowEdit(); });

    // A drag is one step, from where it started to where it ended.
    for (auto& k : knobs)
    {
        const int controlId = k->getControlId();
        k->onDragStart = [this, controlId] { dragStartValues[controlId] = controlValue (controlId); };
        k->onDragEnd = [this, controlId] {
            const auto start = dragStartValues.find (controlId);
            if (start == dragStartValues.end())
                return;
            changeListener.windowControlEdited (controlId, start->second, controlValue (controlId));
            dragStartValues.erase (start);
            showEditState();
        };
    }

    // A click toggles the switch's parameter; the attachment has set it before onClick runs.
    for (auto& s : switches)
    {
        const int controlId = s->getControlId();
        s->onClick = [this, controlId] {
            const auto now = controlValue (controlId);
            changeListener.windowControlEdited (controlId, (std::uint16_t) (now == 0 ? 1 : 0), now);
            showEditState();
        };
    }

    // The selector's items count from 1, its values from 0.
    saturationDropDown.onPickedByUser = [this] (int idBefore, int idAfter) {
        if (idBefore > 0 && idAfter > 0)
            changeListener.windowControlEdited (GrovikParameters::SaturationSecondId, (std::uint16_t) (idBefore - 1), (std::uint16_t) (idAfter - 1));
        showEditState();
    };

    setWantsKeyboardFocus (true);
    showEditState();
}

void GrovikControlAudioProcessorEditor::showEditState()
{
    presetComponent.showEditState (changeListener.activeSetting() == "B", changeListener.canUndoWindowEdit(), changeListener.canRedoWindowEdit());
}

bool GrovikControlAudioProcessorEditor::keyPressed (const juce::KeyPress& key)
{
    const auto modifiers = key.getModifiers();
    if (key.getKeyCode() != 'Z' || ! modifiers.isCommandDown() || modifiers.isAltDown())
        return false;

    if (modifiers.isShiftDown())
        changeListener.redoWindowEdit();
    else
        changeListener.undoWindowEdit();
    showEditState();
    return true;
}
