#pragma once

#include <cstdint>

// Walks an integer value to a target in a fixed number of equal steps; the last step lands
// exactly on the target. Not thread-safe: the owner guards it.
class LinearIntegerSmoother
{
public:
    void setCurrentAndTarget (int32_t value)
    {
        current = target = value;
        countdown = 0;
    }

    void setTarget (int32_t value)
    {
        if (value == target)
            return;

        if (stepsToTarget < 1)
        {
            setCurrentAndTarget (value);
            return;
        }

        target = value;
        countdown = stepsToTarget;
        step = (target - current) / countdown;
    }

    int32_t getNextValue()
    {
        if (countdown == 0)
            return target;

        --countdown;
        current = countdown > 0 ? current + step : target;
        return current;
    }

    void reset (int32_t numSteps)
    {
        stepsToTarget = numSteps;
        setCurrentAndTarget (target);
    }

    int32_t getCurrentValue() const { return current; }
    int32_t getTargetValue() const { return target; }

private:
    int32_t current = 0;
    int32_t target = 0;
    int32_t countdown = 0;
    int32_t step = 0;
    int32_t stepsToTarget = 0;
};
