#pragma once
// Commands of saved tasks:
//   tasks_load (sync)        {} -> [Task]
//   tasks_save (sync)        {tasks} -> null
//   task_run (async)         {taskId, events} -> TaskRun (events: {text})
//   task_log (sync)          {taskId} -> text
//   task_schedule (async)    {taskId, schedule} -> message
#include "lib/dispatcher.h"

namespace tazlo::tasks::commands {

Result<Json> tasks_load(const lib::Args& args);
Result<Json> tasks_save(const lib::Args& args);
Result<Json> task_run(const lib::Args& args);
Result<Json> task_log(const lib::Args& args);
Result<Json> task_schedule(const lib::Args& args);

}  // namespace tazlo::tasks::commands
