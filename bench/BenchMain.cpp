#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <cstdlib>
#include <filesystem>

// Benchmarks that load the plug-in get an empty HOME of their own and the framework's runtime.
int main (int argc, char** argv)
{
    auto home = (std::filesystem::temp_directory_path() / "grovik-bench-home-XXXXXX").string();
    if (mkdtemp (home.data()) == nullptr)
        return 1;
    setenv ("HOME", home.c_str(), 1);

    benchmark::Initialize (&argc, argv);
    {
        const juce::ScopedJuceInitialiser_GUI juce;
        benchmark::RunSpecifiedBenchmarks();
    }
    benchmark::Shutdown();

    std::error_code ignored;
    std::filesystem::remove_all (home, ignored);
    return 0;
}
