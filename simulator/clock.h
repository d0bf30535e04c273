// SPDX-License-Identifier: MIT
// Time as the player sees it: milliseconds on a monotonic scale. The program
// reads the steady clock; tests drive a manual one.
#pragma once

#include <chrono>
#include <cstdint>

namespace simulator {

class Clock {
  public:
    virtual ~Clock() = default;
    virtual int64_t now_ms() const = 0;
};

class SteadyClock final : public Clock {
  public:
    int64_t now_ms() const override {
        using namespace std::chrono;
        return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    }
};

class ManualClock final : public Clock {
  public:
    int64_t now_ms() const override { return now_; }
    void advance_ms(int64_t step) { now_ += step; }

  private:
    int64_t now_ = 0;
};

}  // namespace simulator
