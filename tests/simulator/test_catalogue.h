// SPDX-License-Identifier: MIT
#pragma once

#include "catalogue.h"

namespace simulator_test {

// Small durations make the arithmetic of the tests easy to follow.
//   1 Alpha: 1 One (10 s), 2 Two (20 s), 3 Three (65 s, no genre)
//   2 Beta:  1 Four (5 s), 2 Five (7 s)
//   3 Gamma: 1 Six (4 s)
inline simulator::Catalogue test_catalogue() {
    using simulator::Track;
    return simulator::Catalogue({
        {"Alpha",
         {Track{"One", "Ann", "First", "Pop", "/m/Alpha/01 One.mp3", 10},
          Track{"Two", "Bob", "First", "Pop", "/m/Alpha/02 Two.mp3", 20},
          Track{"Three", "Ann", "Second", "", "/m/Alpha/03 Three.mp3", 65}}},
        {"Beta",
         {Track{"Four", "Cid", "Third", "Jazz", "/m/Beta/01 Four.mp3", 5},
          Track{"Five", "Cid", "Third", "Jazz", "/m/Beta/02 Five.mp3", 7}}},
        {"Gamma", {Track{"Six", "Dee", "Fourth", "Rock", "/m/Gamma/01 Six.mp3", 4}}},
    });
}

}  // namespace simulator_test
