#pragma once
// Start-up of the executable before any window exists: the display probe,
// the crash log and its fatal-error hook, and the command-line modes.
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include <version>
#if defined(__cpp_lib_source_location)
#include <source_location>
#endif

namespace tazlo::lib::startup {

// Where a fatal error was raised. clang 14 with libstdc++ 12 has no
// std::source_location; the fuzz build uses that pair.
#if defined(__cpp_lib_source_location)
using SourcePlace = std::source_location;
#else
struct SourcePlace {
    static constexpr SourcePlace current(const char* file = __builtin_FILE(), unsigned line = __builtin_LINE(),
                                         unsigned column = __builtin_COLUMN()) {
        return SourcePlace{file, line, column};
    }
    constexpr const char* file_name() const { return file_; }
    constexpr unsigned line() const { return line_; }
    constexpr unsigned column() const { return column_; }
    const char* file_ = "";
    unsigned line_ = 0;
    unsigned column_ = 0;
};
#endif

// Sets WEBKIT_DISABLE_DMABUF_RENDERER and WEBKIT_DISABLE_COMPOSITING_MODE to
// "1" (unless set) when libEGL.so.1 or libGLESv2.so.2 cannot be loaded; when
// they load but no graphics card has a render node (/dev/dri/renderD*), sets
// LP_NUM_THREADS (unless set) to kSoftwareRasterThreads for the emulated OpenGL
// and WEBKIT_DISABLE_DMABUF_RENDERER (unless set) to "1".
void prepare_display();
inline constexpr const char* kSoftwareRasterThreads = "2";
// The environment step of prepare_display, given whether both libraries load
// and whether a graphics card is there.
void apply_display_fallback(bool graphics_libraries_load, bool gpu);

// Creates the log folder and installs the process-wide fatal-error hook
// (uncaught exceptions, std::terminate, fatal signals) that appends one entry
// to crash.log and echoes it to standard error.
void install_fatal_hook();

// A hook run on every fatal way out just before the process ends: it must be
// safe in a signal handler (the AI engines' groups are killed there).
void on_fatal(void (*hook)() noexcept);

// Appends one crash-log entry and ends the process with `status`.
[[noreturn]] void fatal(std::string_view message, int status = 101,
                        SourcePlace where = SourcePlace::current());

// A failure to start the window (no display, no web view): the crash log
// gets its entry, standard error one plain line for the person at the
// terminal; then the process ends with `status`.
[[noreturn]] void start_failed(std::string_view message, int status = 101,
                               SourcePlace where = SourcePlace::current());

// The source file as an entry names it: from its "src/" folder on, never the
// build machine's own path.
std::string_view source_name(std::string_view file);

// Appends one crash-log entry (without ending the process).
void record_fatal(std::string_view message, SourcePlace where = SourcePlace::current());


}  // namespace tazlo::lib::startup
