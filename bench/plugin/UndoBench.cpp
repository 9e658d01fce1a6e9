#include "plugin/EditUndo.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

namespace
{
    struct NoTarget : EditUndo::Target
    {
        void applyControl (int, std::uint16_t) override {}
        void applySetting (const EditUndo::Setting&) override {}
    };

    std::size_t heapInUse()
    {
        return mallinfo2().uordblks;
    }

    // The window's undo history at its bound, filled with its largest steps (whole settings: a
    // preset load, an A/B switch): the heap it holds, reported as "bytes", and the cost of one
    // more step once full (the oldest is dropped).
    void undoHistoryAtItsBound (benchmark::State& state)
    {
        NoTarget target;
        std::size_t bytes = 0;
        for (auto _ : state)
        {
            state.PauseTiming();
            const auto before = heapInUse();
            auto undo = std::make_unique<EditUndo> (target);
            EditUndo::Setting setting;
            for (int step = 0; step < EditUndo::MaxSteps; ++step)
            {
                auto next = setting;
                next.values[0] = (std::uint16_t) (step + 1);
                next.compare.other[1] = (std::uint16_t) step;
                undo->recordSetting (setting, next);
                setting = next;
            }
            bytes = heapInUse() - before;
            state.ResumeTiming();

            auto next = setting;
            next.values[0] = 0;
            undo->recordSetting (setting, next);
            benchmark::DoNotOptimize (undo->canUndo());

            state.PauseTiming();
            undo.reset();
            state.ResumeTiming();
        }
        state.counters["bytes"] = (double) bytes;
        state.counters["steps"] = EditUndo::MaxSteps;
    }
    BENCHMARK (undoHistoryAtItsBound)->Unit (benchmark::kMicrosecond);
} // namespace
