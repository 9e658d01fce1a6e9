#pragma once

#include "plugin/TypedValue.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <utility>

// A host parameter whose typed texts are read by `TypedValue`: a text that names no value of the
// control gives the host the current value back, so that the unit does not move.
template <typename Parameter>
class TypedTextParameter final : public Parameter
{
public:
    template <typename... Arguments>
    explicit TypedTextParameter (TypedValue::BareNumber bareNumberMeaning, Arguments&&... arguments)
        : Parameter (std::forward<Arguments> (arguments)...)
        , bareNumber (bareNumberMeaning)
    {
    }

    float getValueForText (const juce::String& text) const override
    {
        const auto controlId = this->getParameterID().getIntValue();
        if (const auto step = TypedValue::read (controlId, text.toStdString(), bareNumber))
            return this->convertTo0to1 ((float) *step);
        // The framework's parameters keep getValue private; the base class offers it.
        return static_cast<const juce::AudioProcessorParameter&> (*this).getValue();
    }

private:
    const TypedValue::BareNumber bareNumber;
};
