#pragma once
// The engine's one system-prompt watch: made with the engine, started by the
// engine's start sequence, and given the least forms of the engine's answers
// (the people to consider and the channel's send). Operations another part of
// the engine serves later (prompt tabs, relayed menus, known file panels) are
// left empty, which the watch treats as inert.
namespace corvane {

class Engine;

// Builds the watch over the engine's window-verdict book and adopts it as a
// component; fills the start hook.
void adoptPromptWatch(Engine& engine);

}  // namespace corvane
