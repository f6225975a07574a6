#include "lib/paths.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "support/fixtures.h"

namespace tazlo::lib::paths {
namespace {

// The folder is chosen once per process, so each case runs in a child of its own.
int in_child(void (*body)()) {
    pid_t pid = ::fork();
    if (pid == 0) {
        body();
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
}

TEST(SettingsFolder, DefaultThenTheFirstChoiceWins) {
    test::ScopedHome home;
    EXPECT_EQ(in_child([] {
                  auto before = settings_folder();
                  if (!before || *before != *settings_dir() || chosen_settings_folder()) ::_exit(1);
                  if (!set_settings_folder("/first") || set_settings_folder("/second")) ::_exit(2);
                  auto after = settings_folder();
                  if (!after || *after != "/first" || *chosen_settings_folder() != "/first") ::_exit(3);
              }),
              0);
    EXPECT_EQ(in_child([] {
                  ::unsetenv("HOME");
                  ::unsetenv("XDG_DATA_HOME");
                  // Without HOME the password database still gives a home; only a chosen folder is certain.
                  if (!settings_dir()) {
                      auto none = settings_folder();
                      if (none.ok() || none.message() !=
                                           "The settings folder cannot be determined: neither XDG_DATA_HOME nor "
                                           "HOME is set.")
                          ::_exit(4);
                  }
                  (void)set_settings_folder("/chosen");
                  if (auto chosen = settings_folder(); !chosen || *chosen != "/chosen") ::_exit(5);
              }),
              0);
}

}  // namespace
}  // namespace tazlo::lib::paths
