/*
 * Answers two build-time settings as strings; each macro keeps the default given here unless the
 * build defines it first.
 */
#include "ai/engine/engine.h"

#ifndef TAZLO_AI_DOWNLOAD_PAGE
#define TAZLO_AI_DOWNLOAD_PAGE "https://www.halvane.com/tazlo/ai"
#endif
#ifndef TAZLO_AI_ENGINE_DIR
#define TAZLO_AI_ENGINE_DIR ""
#endif

namespace tazlo::ai::engine {

std::string download_page() { return TAZLO_AI_DOWNLOAD_PAGE; }
std::string engine_dir_setting() { return TAZLO_AI_ENGINE_DIR; }

}  // namespace tazlo::ai::engine
