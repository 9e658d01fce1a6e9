#include "plugin/HostParameters.h"

#include "plugin/HostValueText.h"
#include "plugin/ParameterMapping.h"
#include "plugin/TypedTextParameter.h"
#include "settings/VnxApplicationSettings.h"
#include "settings/VnxSettingsConstants.h"

#include <charconv>
#include <cmath>

namespace
{
    // With "Values in the host" set to the panel's markings, a knob's texts in the host are the
    // panel's ("30 ms"), and a typed bare number is read as a physical value.
    bool hostShowsMarkings()
    {
        using namespace VnxSettingsConstants;
        return VnxApplicationSettings::getValue (ValuesInHost, DefaultValuesInHost) == ValuesInHostMarkings;
    }

    std::unique_ptr<juce::RangedAudioParameter> makeParameter (int index, bool markings)
    {
        using namespace GrovikParameters;
        const auto& definition = Table[(size_t) index];
        const juce::ParameterID id { juce::String (index), VersionHint };
        const auto bareNumber = markings ? TypedValue::BareNumber::Marking : TypedValue::BareNumber::Step;

        switch (definition.kind)
        {
            case Kind::Switch:
                return std::make_unique<TypedTextParameter<juce::AudioParameterBool>> (bareNumber, id, definition.name, definition.defaultValue != 0);
            case Kind::Selector:
                return std::make_unique<TypedTextParameter<juce::AudioParameterChoice>> (
                    bareNumber, id, definition.name, juce::StringArray (SelectorChoices, (int) std::size (SelectorChoices)), definition.defaultValue);
            case Kind::Stepped:
                break;
        }
        auto attributes = juce::AudioParameterIntAttributes();
        if (markings)
            attributes = attributes.withStringFromValueFunction ([index] (int step, int) { return juce::String (HostValueText::textForStep (index, step)); });
        return std::make_unique<TypedTextParameter<juce::AudioParameterInt>> (bareNumber, id, definition.name, 0, definition.maximum, definition.defaultValue, attributes);
    }

    // The plain value a parameter holds, clamped into its range, as the hardware gets it.
    double heldPlainValue (const juce::RangedAudioParameter& parameter)
    {
        const auto normalised = parameter.getValue();
        return ParameterMapping::hardwareValueFromNormalised (parameter, normalised > 0.0f ? std::min (normalised, 1.0f) : 0.0f);
    }

    // Whether a stored value reads as exactly this number: a number, a bool or a text such as a
    // preset file's "4.0". NaN, other texts and other kinds do not.
    bool holdsExactly (const juce::var& stored, double value)
    {
        if (stored.isInt() || stored.isInt64() || stored.isDouble() || stored.isBool())
            return (double) stored == value;
        if (! stored.isString())
            return false;

        const auto text = stored.toString().toStdString();
        double parsed = 0.0;
        const auto [end, error] = std::from_chars (text.data(), text.data() + text.size(), parsed);
        return error == std::errc() && end == text.data() + text.size() && parsed == value;
    }
} // namespace

namespace HostParameters
{
    juce::AudioProcessorValueTreeState::ParameterLayout createLayout (juce::AudioProcessorParameter::Listener* listener, bool markingsAllowed)
    {
        juce::AudioProcessorValueTreeState::ParameterLayout layout;

        const bool markings = markingsAllowed && hostShowsMarkings();
        for (int index = 0; index < GrovikParameters::Count; ++index)
        {
            auto parameter = makeParameter (index, markings);
            parameter->addListener (listener);
            layout.add (std::move (parameter));
        }
        return layout;
    }

    juce::ValueTree treeToSave (juce::AudioProcessorValueTreeState& state, const Array& parameters)
    {
        // copyState() writes the parameters' latest values into the tree before copying it; the
        // tree alone lags behind a change made less than a timer tick ago.
        auto tree = state.copyState();
        for (auto* parameter : parameters)
        {
            auto child = tree.getChildWithProperty ("id", parameter->getParameterID());
            if (! child.isValid())
                continue;
            const auto held = heldPlainValue (*parameter);
            if (! holdsExactly (child["value"], held))
                child.setProperty ("value", held, nullptr);
        }
        return tree;
    }

    UnitSnapshot::Values valuesOfState (const juce::ValueTree& tree, const Array& parameters, const UnitSnapshot::Values& current)
    {
        auto values = current;
        for (size_t id = 0; id < parameters.size(); ++id)
        {
            const auto child = tree.getChildWithProperty ("id", parameters[id]->getParameterID());
            if (! child.isValid())
                continue;
            const auto normalised = parameters[id]->convertTo0to1 ((float) (double) child["value"]);
            values[id] = ParameterMapping::hardwareValueFromNormalised (*parameters[id], std::isfinite (normalised) ? juce::jlimit (0.0f, 1.0f, normalised) : 0.0f);
        }
        return values;
    }
} // namespace HostParameters
