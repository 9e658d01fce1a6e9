// One sample per process of the built VST3's window in a host made of JUCE's hosting classes:
//
//   vst3_editor_probe open PERCENT
//     loads the plug-in, sets its state and at once opens the window at PERCENT (the worst case:
//     nothing had time to be prepared), then watches the screen. Prints the time createEditor
//     took, when the window first showed, when it was complete (every probe point of the panel
//     and the knobs as it finally is), the longest stretch the message thread was away, and the
//     process's resident memory before the window and once it is complete.
//
//   vst3_editor_probe idle CASE SECONDS [HUB_ADDRESS UNIT]
//     CPU time of the whole process per second of wall time while a window stands open:
//     CASE "none" (the plug-in loaded, no window), "minimal" (a plain JUCE window of the same
//     size), "editor" (the plug-in's window). With HUB_ADDRESS and UNIT the project names that
//     unit, and the probe waits until the unit is held.
//
// The HOME is a fresh temporary folder. bench/plugin/measure-editor.sh runs the series.

#include "tests/host/PluginHost.h"
#include "tests/host/ScreenCapture.h"
#include "ui/GrovikPanelLayout.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <sys/resource.h>
#include <time.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <thread>

namespace
{
    using Clock = std::chrono::steady_clock;

    double msSince (Clock::time_point start)
    {
        return std::chrono::duration<double, std::milli> (Clock::now() - start).count();
    }

    double residentMb()
    {
        std::ifstream statm ("/proc/self/statm");
        long pages = 0, resident = 0;
        statm >> pages >> resident;
        return (double) resident * (double) sysconf (_SC_PAGESIZE) / (1024.0 * 1024.0);
    }

    double cpuSeconds()
    {
        rusage usage {};
        getrusage (RUSAGE_SELF, &usage);
        return (double) usage.ru_utime.tv_sec + (double) usage.ru_utime.tv_usec * 1e-6 + (double) usage.ru_stime.tv_sec + (double) usage.ru_stime.tv_usec * 1e-6;
    }

    double threadCpuMs()
    {
        timespec t {};
        clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
        return (double) t.tv_sec * 1e3 + (double) t.tv_nsec * 1e-6;
    }

    // Single pixels of the screen, over one connection of the probe's own.
    struct ScreenReader
    {
        ScreenReader()
            : display (XOpenDisplay (nullptr))
        {
        }
        ~ScreenReader()
        {
            if (display != nullptr)
                XCloseDisplay (display);
        }

        juce::uint32 pixel (juce::Point<int> p)
        {
            if (display == nullptr)
                return 0;
            auto* image = XGetImage (display, DefaultRootWindow (display), p.x, p.y, 1, 1, AllPlanes, ZPixmap);
            if (image == nullptr)
                return 0;
            const auto value = (juce::uint32) XGetPixel (image, 0, 0) | 0xff000000u;
            XDestroyImage (image);
            return value;
        }

        Display* display;
    };

    // Runs the host's real message loop, which sleeps until there is work (runDispatchLoopUntil
    // polls every millisecond, which would be the host's own idle cost), and returns the CPU
    // seconds and wall seconds of the process between settleMs and settleMs + measureMs. The
    // loop can be run only once.
    std::pair<double, double> measureMessageLoop (int settleMs, int measureMs)
    {
        double cpuStart = 0.0, cpu = 0.0, wall = 0.0;
        auto start = Clock::now();
        juce::Timer::callAfterDelay (settleMs, [&] {
            cpuStart = cpuSeconds();
            start = Clock::now();
            juce::Timer::callAfterDelay (measureMs, [&] {
                cpu = cpuSeconds() - cpuStart;
                wall = msSince (start) / 1000.0;
                juce::MessageManager::getInstance()->stopDispatchLoop();
            });
        });
        juce::MessageManager::getInstance()->runDispatchLoop();
        return { cpu, wall };
    }

    struct Window
    {
        juce::Component frame;

        void show (juce::Component& content)
        {
            frame.setOpaque (true);
            frame.addAndMakeVisible (content);
            frame.setBounds (0, 0, content.getWidth(), content.getHeight());
            frame.addToDesktop (0);
            frame.setVisible (true);
        }
    };

    // Points inside the panel's top bar corner and at the knobs' centres, in window pixels.
    std::vector<juce::Point<int>> probePoints (int width, int height)
    {
        const auto sx = (float) width / 5296.0f;
        const auto sy = (float) height / 776.0f;
        std::vector<juce::Point<int>> points { { (int) (16 * sx), (int) (16 * sy) }, { (int) (5280 * sx), (int) (760 * sy) } };
        for (const auto& knob : GrovikPanelLayout::Knobs)
            points.emplace_back ((int) (knob.bounds.centreX() * sx), (int) ((knob.bounds.centreY() - (float) knob.bounds.height * 0.3f) * sy));
        return points;
    }

    std::vector<juce::uint32> readProbes (ScreenReader& screen, const juce::Component& window, const std::vector<juce::Point<int>>& points)
    {
        std::vector<juce::uint32> values;
        const auto origin = window.getScreenPosition();
        for (const auto& p : points)
            values.push_back (screen.pixel (origin + p));
        return values;
    }

    int open (int percent)
    {
        PluginHost::storeSettings ({ { "MasterIpAddress", "127.77.0.1" }, { "WindowResolution", juce::String (percent) + "%" } });

        juce::String error;
        auto plugin = PluginHost::loadInstance (error);
        if (plugin == nullptr)
        {
            std::cerr << error << "\n";
            return 1;
        }
        juce::MemoryBlock state;
        plugin->getStateInformation (state);
        plugin->setStateInformation (state.getData(), (int) state.getSize());
        const auto residentBefore = residentMb();

        ScreenReader screen;
        const auto cpuStart = cpuSeconds();
        const auto threadStart = threadCpuMs();
        const auto start = Clock::now();
        auto* editor = plugin->createEditorIfNeeded();
        const auto createMs = msSince (start);
        const auto createCpuMs = threadCpuMs() - threadStart;
        Window window;
        window.show (*editor);

        const auto points = probePoints (editor->getWidth(), editor->getHeight());
        struct Sample
        {
            double ms;
            std::vector<juce::uint32> values;
            double processCpuSeconds;
        };
        std::vector<Sample> samples;
        double longestGapMs = createMs;
        auto last = Clock::now();
        while (msSince (start) < 3000.0)
        {
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
            const auto now = Clock::now();
            longestGapMs = std::max (longestGapMs, std::chrono::duration<double, std::milli> (now - last).count());
            samples.push_back ({ msSince (start), readProbes (screen, window.frame, points), cpuSeconds() - cpuStart });
            last = Clock::now(); // the probes' own time is not the message thread's
        }

        const auto& final = samples.back().values;
        double shownMs = -1.0, completeMs = -1.0, completeCpuMs = -1.0;
        for (const auto& s : samples)
            if (shownMs < 0.0 && std::any_of (s.values.begin(), s.values.end(), [] (auto v) { return v != 0u && v != 0xff000000u; }))
                shownMs = s.ms;
        for (auto it = samples.rbegin(); it != samples.rend() && it->values == final; ++it)
        {
            completeMs = it->ms;
            completeCpuMs = it->processCpuSeconds * 1000.0;
        }

        std::cout << "percent " << percent << " create_ms " << createMs << " create_thread_cpu_ms " << createCpuMs << " shown_ms " << shownMs
                  << " complete_ms " << completeMs << " process_cpu_to_complete_ms " << completeCpuMs
                  << " longest_gap_ms " << longestGapMs << " rss_before_mb " << residentBefore << " rss_complete_mb " << residentMb() << std::endl;

        window.frame.removeChildComponent (editor);
        delete editor;
        plugin.reset();
        return 0;
    }

    int idle (const std::string& mode, double seconds, const std::string& hubAddress, const std::string& unit)
    {
        PluginHost::storeHubAddress (hubAddress.empty() ? "127.77.0.1" : hubAddress);

        juce::String error;
        auto plugin = PluginHost::loadInstance (error);
        if (plugin == nullptr)
        {
            std::cerr << error << "\n";
            return 1;
        }
        if (! unit.empty())
        {
            const auto project = PluginHost::stateNaming (*plugin, unit, false, "");
            plugin->setStateInformation (project.getData(), (int) project.getSize());
        }

        Window window;
        juce::AudioProcessorEditor* editor = nullptr;
        struct Plain : juce::Component
        {
            void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::darkgrey); }
        } plain;
        if (mode == "editor")
        {
            editor = plugin->createEditorIfNeeded();
            window.show (*editor);
        }
        else if (mode == "minimal")
        {
            plain.setSize (1324, 194);
            window.show (plain);
        }

        // First the link comes up, the unit is taken and the window paints; then the measurement.
        const auto [cpu, wall] = measureMessageLoop (3000, (int) (seconds * 1000.0));
        std::cout << "idle " << mode << (unit.empty() ? "" : " unit " + unit) << " cpu_percent " << 100.0 * cpu / wall << " over_s " << wall << " rss_mb " << residentMb() << std::endl;

        if (editor != nullptr)
        {
            window.frame.removeChildComponent (editor);
            delete editor;
        }
        plugin.reset();
        return 0;
    }
} // namespace

int main (int argc, char** argv)
{
    auto home = (std::filesystem::temp_directory_path() / "grovik-probe-home-XXXXXX").string();
    if (mkdtemp (home.data()) == nullptr)
        return 1;
    setenv ("HOME", home.c_str(), 1);

    int result = 2;
    {
        const juce::ScopedJuceInitialiser_GUI juce;
        ScreenCapture::ignoreXErrors();
        const std::string mode = argc > 1 ? argv[1] : "";
        if (mode == "open" && argc == 3)
            result = open (std::atoi (argv[2]));
        else if (mode == "idle" && (argc == 4 || argc == 6))
            result = idle (argv[2], std::atof (argv[3]), argc == 6 ? argv[4] : "", argc == 6 ? argv[5] : "");
        else
            std::cerr << "usage: vst3_editor_probe open PERCENT | idle none|minimal|editor SECONDS [HUB_ADDRESS UNIT]\n";
    }

    std::error_code ignored;
    std::filesystem::remove_all (home, ignored);
    return result;
}
