#pragma once
// The devices' and the assistant's accessibility requests (`ax`): the
// dispatcher settles the target (a tab's window, the front app or a named
// app), keeps menu commands to the device that drives the Mac, hands Close
// Window aimed at a tab to that tab's window and follows the window a menu
// item opens; the reads run on the engine's accessibility queue, tied to the
// tab's look ledger, logged and answered by request id.
namespace corvane {

class Engine;

// Routes `ax`. Call once the tabs, input and follow components exist.
void adoptAccessibility(Engine& engine);

}  // namespace corvane
