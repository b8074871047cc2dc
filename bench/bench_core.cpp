// Costs of the clock's own work per tick, on the headless platform. An armed
// clock must cost next to nothing while it waits; these figures show what a
// tick costs before any window system is involved.
//
//   cmake -S . -B build -DVMKT_BENCH=ON && cmake --build build --target vmkt-bench
//   build/bench/vmkt-bench
#include "app/program.h"
#include "platform/headless/platform_headless.h"

#include <benchmark/benchmark.h>

namespace vmkt {
namespace {

// One second of an armed 整点 clock: its tick writes the time into the
// status label and compares the minute.
void HourlyArmedSecond(benchmark::State& state) {
    HeadlessPlatform world;
    Program program(world.platform());
    world.attach(program);
    program.start();
    program.组合框1.userChoose(2);
    world.settle();
    program.分1.setText("59");
    program.超级按钮开始.userClick();
    for (auto _ : state)
        world.advance(1000);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(HourlyArmedSecond);

// A second of ringing: four flash ticks, a monitor tick and a looping player.
void RingingSecond(benchmark::State& state) {
    HeadlessPlatform world;
    Program program(world.platform());
    world.attach(program);
    program.start();
    program.无操作时长鸣.setChecked(true);
    program.分1.setText("0");
    program.秒1.setText("1");
    program.超级按钮开始.userClick();
    world.advance(1000);
    if (program.时钟闪烁.period() != 250 || world.sound().sounding() != 1)
        state.SkipWithError("the alarm is not ringing");
    for (auto _ : state)
        world.advance(1000);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(RingingSecond);

// The 指定 ticks that do the most: the one that finds the set second and
// fires (the sound, the flashing, the ring monitor, the fields hidden, the
// wake-up cleared), and the one that finds it missed by more than a minute
// (the balloon, the wake-up moved to the next day). Each round arms the alarm
// afresh, untimed; the benchmark fails when the tick did not do its work.
// Every round adds to what the headless world records, so the rounds are
// counted.
void SpecifiedTick(benchmark::State& state, std::int64_t late, bool fires) {
    HeadlessPlatform world;
    Program program(world.platform());
    world.attach(program);
    program.start();
    program.组合框1.userChoose(1);
    world.settle();
    program.时1.setText("8");
    program.分1.setText("0");
    program.秒1.setText("1");
    const std::int64_t set = (8 * 3600 + 1) * 1000;
    for (auto _ : state) {
        state.PauseTiming();
        if (program.超级按钮开始.caption() != "开始")
            program.超级按钮开始.userClick();
        world.setTimeOfDay(set - 1000);
        program.超级按钮开始.userClick();
        world.setTimeOfDay(set + late);
        const std::size_t balloons = world.balloons().size();
        state.ResumeTiming();
        program.tick(TimerId::指定);
        state.PauseTiming();
        const bool fired = program.时钟指定.period() == 0;
        const bool missed = world.balloons().size() == balloons + 1;
        if (fired != fires || missed == fires) {
            state.SkipWithError("the tick did not do its work");
            break;
        }
        state.ResumeTiming();
    }
}
BENCHMARK_CAPTURE(SpecifiedTick, Fires, 0, true)->Iterations(20000);
BENCHMARK_CAPTURE(SpecifiedTick, Missed, 61000, false)->Iterations(20000);

} // namespace
} // namespace vmkt

BENCHMARK_MAIN();
