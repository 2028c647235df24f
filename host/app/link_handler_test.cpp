#include "host/app/link_handler.h"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

#include "host/app/paths.h"
#include "host/app/testing/temp_home.h"

namespace velna::host {
namespace {

using testing::TempHome;

// GLib reads the user folders once per process, so this test keeps one home
// for the whole process and must be the first to make GLib read them (CTest
// runs each test in a process of its own).
const TempHome& processHome() {
  static const TempHome home;
  return home;
}

TEST(LinkHandler, BecomesTheDefaultHandlerOfTheScheme) {
  const TempHome& home = processHome();
  ASSERT_EQ(std::filesystem::path(g_get_user_config_dir()), home.config())
      << "GLib had read the user folders before this test; run it on its own";

  registerLinkScheme("Velna");

  GAppInfo* handler = g_app_info_get_default_for_type("x-scheme-handler/velna", FALSE);
  ASSERT_NE(handler, nullptr);
  EXPECT_STREQ(g_app_info_get_id(handler), "com.dunmarrow.velna-handler-velna.desktop");
  EXPECT_EQ(g_app_info_get_commandline(handler), quoteExecArgument(programPath().string()) + " %u");
  EXPECT_TRUE(g_app_info_supports_uris(handler));
  EXPECT_FALSE(g_app_info_should_show(handler));  // not listed among the user's applications
  g_object_unref(handler);
}

// The launcher badge names this entry: docks show the count only for an
// entry they can find.
TEST(LinkHandler, TheProgramsOwnEntryIsTheOneTheLauncherBadgeNames) {
  const TempHome& home = processHome();
  ASSERT_EQ(std::filesystem::path(g_get_user_data_dir()), home.data())
      << "GLib had read the user folders before this test; run it on its own";

  installAppEntry();

  GDesktopAppInfo* app = g_desktop_app_info_new("com.dunmarrow.velna.desktop");
  ASSERT_NE(app, nullptr);
  EXPECT_STREQ(g_app_info_get_name(G_APP_INFO(app)), "Velna");
  EXPECT_EQ(g_app_info_get_commandline(G_APP_INFO(app)), quoteExecArgument(programPath().string()));
  EXPECT_TRUE(g_app_info_should_show(G_APP_INFO(app)));  // listed among the user's applications
  g_object_unref(app);
}

TEST(LinkHandler, RefusesWhatIsNotAScheme) {
  for (const char* scheme : {"", "1velna", "vel na", "../velna", "velna/x", "velna:"}) {
    EXPECT_THROW(registerLinkScheme(scheme), std::runtime_error) << scheme;
  }
}

}  // namespace
}  // namespace velna::host
