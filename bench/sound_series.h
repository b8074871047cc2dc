// The timing rounds of the sound benchmarks: the events a PulseWatch reports,
// waited for one kind at a time, and a series of times with its Markdown row.
#pragma once

#include "bench/pulse_watch.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace vmkt::bench {

class Events {
public:
    void push(const PulseWatch::Event& e) {
        std::lock_guard lock(mutex_);
        events_.push_back(e);
        changed_.notify_all();
    }
    void clear() {
        std::lock_guard lock(mutex_);
        events_.clear();
    }
    // The first event of the kind, waiting up to the timeout for it.
    std::optional<PulseWatch::Event> first(PulseWatch::Kind kind, int timeoutMs) {
        std::unique_lock lock(mutex_);
        std::optional<PulseWatch::Event> found;
        changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
            for (const auto& e : events_)
                if (e.kind == kind) {
                    found = e;
                    return true;
                }
            return false;
        });
        return found;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<PulseWatch::Event> events_;
};

// Starts the watch, every event of it going into `events`; says on stderr,
// as `program`, why not when the server cannot be reached.
inline bool startWatching(PulseWatch& watch, Events& events, const char* program) {
    watch.onEvent = [&events](const PulseWatch::Event& e) {
        events.push(e);
    };
    std::string error;
    if (!watch.start(error)) {
        std::fprintf(stderr, "%s: no sound server: %s\n", program, error.c_str());
        return false;
    }
    return true;
}

inline void sleepMs(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

struct Series {
    const char* name;
    const char* target;
    std::vector<double> ms;
    int missing = 0;
    void add(std::optional<PulseWatch::Event> e, std::int64_t fromNs, double offsetMs = 0) {
        if (e)
            ms.push_back(static_cast<double>(e->ns - fromNs) / 1e6 - offsetMs);
        else
            ++missing;
    }
    double median() const {
        std::vector<double> v = ms;
        std::sort(v.begin(), v.end());
        return v.empty() ? 0 : v[v.size() / 2];
    }
    void print(double limitMs) const {
        if (ms.empty()) {
            std::printf("| %s | 0 of %d | – | – | – | %s | missed |\n", name, missing, target);
            return;
        }
        std::vector<double> v = ms;
        std::sort(v.begin(), v.end());
        double sum = 0;
        for (double x : v)
            sum += x;
        const char* verdict = limitMs <= 0 ? "" : (v.back() <= limitMs ? "met" : "missed");
        std::printf("| %s | %zu of %zu | %.1f ms | %.1f ms | %.1f ms | %s | %s |\n", name, v.size(),
                    v.size() + static_cast<std::size_t>(missing), median(),
                    sum / static_cast<double>(v.size()), v.back(), target, verdict);
    }
    // "median / max ms" for a cell of a side-by-side table, with the rounds
    // that saw nothing and a missed target.
    std::string cell(double limitMs) const {
        if (ms.empty())
            return "none seen";
        const double max = *std::max_element(ms.begin(), ms.end());
        char text[160];
        std::snprintf(text, sizeof text, "%.1f / %.1f ms%s%s", median(), max,
                      missing > 0 ? (", " + std::to_string(missing) + " not seen").c_str() : "",
                      limitMs > 0 && max > limitMs ? " (missed)" : "");
        return text;
    }
};

// Threads that spin until the object goes, as on a machine busy with other
// work.
class Spinners {
public:
    explicit Spinners(int count) {
        for (int i = 0; i < count; ++i)
            threads_.emplace_back([this] {
                while (spinning_.load(std::memory_order_relaxed)) {
                }
            });
    }
    ~Spinners() {
        spinning_ = false;
        for (std::thread& t : threads_)
            t.join();
    }
    Spinners(const Spinners&) = delete;
    Spinners& operator=(const Spinners&) = delete;

private:
    std::atomic<bool> spinning_{true};
    std::vector<std::thread> threads_;
};

} // namespace vmkt::bench
