/*
 * Gives the host the panel's marking for a step by calling `PanelMarkings::marking`.
 */
#include "plugin/HostValueText.h"

#include "plugin/PanelMarkings.h"

namespace HostValueText
{
    std::string textForStep (int controlId, int step)
    {
        return PanelMarkings::marking (controlId, step);
    }
} // namespace HostValueText
