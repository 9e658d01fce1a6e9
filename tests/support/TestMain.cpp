#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cstdlib>
#include <filesystem>
#include <string>

// Every test process gets its own empty HOME, set before JUCE looks at any user folder. (Under
// wine the profile folder is the test run's own wine prefix instead.)
static std::filesystem::path makeTemporaryHome()
{
#if defined(_WIN32)
    return {};
#else
    auto pattern = (std::filesystem::temp_directory_path() / "grovik-test-home-XXXXXX").string();
    if (mkdtemp (pattern.data()) == nullptr)
        std::abort();
    setenv ("HOME", pattern.c_str(), 1);
    return pattern;
#endif
}

int main (int argc, char** argv)
{
    const auto home = makeTemporaryHome();
    ::testing::InitGoogleTest (&argc, argv);

    int result = 0;
    {
        const juce::ScopedJuceInitialiser_GUI juce;
        result = RUN_ALL_TESTS();
    }

    std::error_code ignored;
    if (! home.empty())
        std::filesystem::remove_all (home, ignored);
    return result;
}
