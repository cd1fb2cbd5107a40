// The login item: the XDG autostart entry and the launch agent, and switching the file on and off.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "platform/loginItem.h"

using namespace zelto;

TEST(LoginItem, QuotesTheProgramSoTheDesktopRunsExactlyIt) {
  // Two layers of escaping apply: quoting for the Exec line, then the escaping of any string in a
  // desktop entry. A quote first becomes \" and then \\", and a single backslash ends up as four.
  // The percent sign is doubled because % starts a field code in Exec.
  const struct {
    const char* path;
    const char* exec;
  } cases[] = {
      {"/usr/bin/zelto-chat", R"("/usr/bin/zelto-chat")"},
      {"/opt/Zelto Chat/zelto-chat", R"("/opt/Zelto Chat/zelto-chat")"},
      {"/opt/a\"b/zelto", R"("/opt/a\\"b/zelto")"},
      {"/opt/$HOME/`id`/zelto", R"("/opt/\\$HOME/\\`id\\`/zelto")"},
      {"/opt/back\\slash/zelto", R"("/opt/back\\\\slash/zelto")"},
      {"/opt/100%/zelto", R"("/opt/100%%/zelto")"},
  };
  for (const auto& c : cases) EXPECT_EQ(desktopExecArgument(c.path), c.exec) << c.path;
  // A line break would end the Exec line early, so such a path is refused outright.
  EXPECT_THROW(desktopExecArgument("/opt/a\nb"), std::invalid_argument);
}

TEST(LoginItem, IsAnAutostartEntryOnLinuxAndALaunchAgentOnMac) {
  const auto entry = xdgAutostartEntry("/home/ada/.config", "Zelto Chat", "/opt/Zelto Chat/zelto-chat");
  EXPECT_EQ(entry.path, "/home/ada/.config/autostart/Zelto Chat.desktop");
  // The whole text is compared, so the order of the keys and the final line break count as well.
  EXPECT_EQ(entry.contents,
            "[Desktop Entry]\nType=Application\nVersion=1.0\nName=Zelto Chat\n"
            "Exec=\"/opt/Zelto Chat/zelto-chat\"\nTerminal=false\nStartupNotify=false\n"
            "X-GNOME-Autostart-enabled=true\n");

  const auto agent =
      launchAgent("/Users/ada", "Zelto Chat", "/Applications/A&B <1>.app/Contents/MacOS/Zelto Chat");
  EXPECT_EQ(agent.path, "/Users/ada/Library/LaunchAgents/Zelto Chat.plist");
  // The path has &, < and > in it on purpose: they must be escaped, or the property list would not
  // be valid XML.
  const QString plist = QString::fromUtf8(agent.contents);
  EXPECT_TRUE(plist.contains("<key>Label</key>\n  <string>Zelto Chat</string>"));
  EXPECT_TRUE(
      plist.contains("<key>ProgramArguments</key>\n  <array>\n"
                     "    <string>/Applications/A&amp;B &lt;1&gt;.app/Contents/MacOS/Zelto Chat</string>\n"
                     "  </array>"));
  EXPECT_TRUE(plist.contains("<key>RunAtLoad</key>\n  <true/>"));
}

TEST(LoginItem, ExistsExactlyWhileEnabled) {
  // Everything happens under a temporary home, so the tester's own login items stay untouched.
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  const auto item = xdgAutostartEntry(home.path() + "/config", "Zelto Chat", "/usr/bin/zelto-chat");

  EXPECT_FALSE(loginItemEnabled(item));
  // Turning it off twice is not an error, so callers need not check the state first.
  EXPECT_NO_THROW(disableLoginItem(item));  // already off
  enableLoginItem(item);                    // creates the missing folders
  EXPECT_TRUE(loginItemEnabled(item));

  // A changed file is replaced whole.
  QFile stale(item.path);
  ASSERT_TRUE(stale.open(QIODevice::WriteOnly | QIODevice::Truncate));
  stale.write("[Desktop Entry]\nExec=/somewhere/else --with-arguments and more than before\n");
  // Closed before enabling again, so the old text is on disk and not still waiting in a buffer.
  stale.close();
  enableLoginItem(item);
  QFile written(item.path);
  ASSERT_TRUE(written.open(QIODevice::ReadOnly));
  // Comparing the complete contents shows that nothing of the old entry is left, neither its Exec
  // line nor a tail.
  EXPECT_EQ(written.readAll(), item.contents);

  disableLoginItem(item);
  EXPECT_FALSE(loginItemEnabled(item));

  // A folder that cannot be written is an error for the page, not a silent no.
  const auto blocked = xdgAutostartEntry(home.path() + "/file", "Zelto Chat", "/usr/bin/zelto-chat");
  QFile file(home.path() + "/file");
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.close();
  EXPECT_THROW(enableLoginItem(blocked), std::runtime_error);
}
