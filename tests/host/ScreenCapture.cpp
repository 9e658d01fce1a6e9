#include "tests/host/ScreenCapture.h"

#include <algorithm>
#include <unordered_map>

namespace ScreenCapture
{
    bool showsDetailedPicture (const juce::Image& image)
    {
        if (! image.isValid())
            return false;

        std::unordered_map<uint32_t, int> counts;
        const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                ++counts[pixels.getPixelColour (x, y).getARGB()];

        int mostCommon = 0;
        for (const auto& entry : counts)
            mostCommon = std::max (mostCommon, entry.second);

        // A panel at any size has thousands of colours and no colour on half of it; a blank
        // frame or a plain placeholder has a handful, one of them nearly everywhere.
        const auto area = image.getWidth() * image.getHeight();
        return counts.size() >= 500 && mostCommon * 2 < area;
    }

    bool writePng (const juce::Image& image, const juce::File& file)
    {
        file.deleteFile();
        juce::FileOutputStream stream (file);
        return stream.openedOk() && juce::PNGImageFormat().writeImageToStream (image, stream);
    }
} // namespace ScreenCapture
