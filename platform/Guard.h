#pragma once

#include <functional>

namespace hetong {

// Runs a command handler; any exception it throws ends the handler there and its text goes
// to the general error report. What the handler did before the throw stays done.
// Returns false when the handler threw.
bool guarded(const std::function<void()>& handler);

}  // namespace hetong
