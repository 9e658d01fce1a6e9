#include "ui/Icons.h"

namespace Icons
{
    // Outline of the case with a cut corner, the shutter and the label as holes (even-odd fill).
    const std::string DiskIconSvg =
        R"(<svg xmlns="http://www.w3.org/2000/svg" width="48" height="48" viewBox="0 0 48 48">)"
        R"(<path fill="#DEDEDE" fill-rule="evenodd" d="M8 5 H35 L43 13 V40 A3 3 0 0 1 40 43 H8 A3 3 0 0 1 5 40 V8 A3 3 0 0 1 8 5 Z )"
        R"(M13 9 V18 H31 V9 Z M25 10.5 V16.5 H29 V10.5 Z M11 25 V39 H37 V25 Z"/>)"
        R"(</svg>)";

    // A head pointing back and a band that turns round below it.
    const std::string UndoIconSvg =
        R"(<svg xmlns="http://www.w3.org/2000/svg" width="48" height="48" viewBox="0 0 48 48">)"
        R"(<path fill="#DEDEDE" d="M20 10 L6 20 L20 30 V23 H30 A8 8 0 0 1 30 39 H18 V44 H30 A13 13 0 0 0 30 18 H20 Z"/>)"
        R"(</svg>)";

    // The undo arrow mirrored.
    const std::string RedoIconSvg =
        R"(<svg xmlns="http://www.w3.org/2000/svg" width="48" height="48" viewBox="0 0 48 48">)"
        R"(<path fill="#DEDEDE" d="M28 10 L42 20 L28 30 V23 H18 A8 8 0 0 0 18 39 H30 V44 H18 A13 13 0 0 1 18 18 H28 Z"/>)"
        R"(</svg>)";

    // Eight teeth around a round hub hole.
    const std::string GearIconSvg =
        R"(<svg xmlns="http://www.w3.org/2000/svg" width="48" height="48" viewBox="0 96 960 960">)"
        R"(<path fill="#DEDEDE" fill-rule="evenodd" d="M781 504 L876 523 L876 629 L781 648 L744 738 L798 819 L723 894 L642 840 )"
        R"(L552 877 L533 972 L427 972 L408 877 L318 840 L237 894 L162 819 L216 738 L179 648 L84 629 L84 523 L179 504 L216 414 )"
        R"(L162 333 L237 258 L318 312 L408 275 L427 180 L533 180 L552 275 L642 312 L723 258 L798 333 L744 414 Z )"
        R"(M610 576 A130 130 0 1 0 350 576 A130 130 0 1 0 610 576 Z"/>)"
        R"(</svg>)";

    std::unique_ptr<juce::Drawable> createDrawable (const std::string& svg)
    {
        if (auto xml = juce::XmlDocument (juce::String (svg)).getDocumentElement())
            return juce::Drawable::createFromSVG (*xml);
        return nullptr;
    }
} // namespace Icons
