#pragma once

namespace vessora::ui {

/// Handles every event waiting for this thread (window-system input, close requests, queued
/// repaints and calls, timers that are due) until none is left, then returns. Never waits for
/// new events. Called by a long operation on the window thread at its chosen points; an event
/// handled here may itself start such an operation, which runs to its end inside this call.
void pumpMessages();

} // namespace vessora::ui
