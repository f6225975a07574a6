#pragma once
// Commands of the routine debugger:
//   debug_start (async)  {connection, sessionId, block, binds, breakpoints, options} -> DebugState
//   debug_attach (async) {connection, sessionId, debugId, breakpoints} -> DebugState
//   debug_step (async)   {sessionId, action, cursor} -> DebugState
//   debug_stop (async)   {sessionId} -> DebugState
//   debug_sync_breakpoints (async) {sessionId, breakpoints} -> [BreakpointResult]
//   debug_values (async)    {sessionId, names, frame} -> [VariableValue]
//   debug_variables (async) {sessionId, frame} -> [Variable]
//   debug_set_value (async) {sessionId, assignment, frame} -> null
//   debug_backtrace (async) {sessionId} -> [StackFrame]
//   debug_is_active (sync)  {} -> boolean
#include "lib/dispatcher.h"

namespace tazlo::debugger::commands {

Result<Json> debug_start(const lib::Args& args);
Result<Json> debug_attach(const lib::Args& args);
Result<Json> debug_step(const lib::Args& args);
Result<Json> debug_stop(const lib::Args& args);
Result<Json> debug_sync_breakpoints(const lib::Args& args);
Result<Json> debug_values(const lib::Args& args);
Result<Json> debug_variables(const lib::Args& args);
Result<Json> debug_set_value(const lib::Args& args);
Result<Json> debug_backtrace(const lib::Args& args);
Result<Json> debug_is_active(const lib::Args& args);

}  // namespace tazlo::debugger::commands
