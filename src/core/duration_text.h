// A time bound as the error texts name it: "20 min", "30 s", "300 ms", in the largest unit that
// states it exactly.
#pragma once

#include <chrono>
#include <string>

namespace core {

std::string duration_text(std::chrono::milliseconds d);

}  // namespace core
