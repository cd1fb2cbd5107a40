/*
 * Tests the path of a page's request through the dispatcher: bridge key, module and command
 * lookup, permission table, argument checks, then the handler. A harness wires a dispatcher with
 * the compiled permission table to recording modules, so a test sees both the answer and whether a
 * command got through. The run-in-background flag is shared between its command and the decision
 * on closing the window. Further tests cover argument conversion, event names, the contents of the
 * table and its glob matching on their own.
 */
#include <gtest/gtest.h>

#include <QJsonObject>

#include <limits>
#include <thread>

#include "bridge/bridge.h"
#include "bridge/permissions.h"
#include "bridge/shellCommands.h"
#include "window/runInBackground.h"

namespace {

using zelto::Args;
using zelto::CallContext;
using zelto::CommandResult;
using zelto::Reply;

// A module that records which commands reached it.
class RecordingModule : public zelto::Module {
 public:
  RecordingModule(QString name, QStringList commands)
      : name_(std::move(name)), commands_(std::move(commands)) {}
  QString name() const override { return name_; }
  QStringList commands() const override { return commands_; }
  void invoke(const CallContext&, const QString& command, const Args& args, const Reply& reply) override {
    // Noted before any argument is read, so a command counts as having arrived even if its
    // arguments are then refused.
    ran << command;
    // Reading the argument here lets an ArgumentError come out of a running module. The reply
    // below is then skipped, and the dispatcher has to turn the exception into the one answer.
    if (command == QLatin1String("listen")) args.integer(QStringLiteral("handler"));
    reply(CommandResult::success());
  }
  QStringList ran;

 private:
  QString name_;
  QStringList commands_;
};

struct Harness {
  // Declared before the dispatcher and therefore destroyed after it, since the command registered
  // below keeps working on this flag.
  zelto::RunInBackground flag{true};
  zelto::Dispatcher dispatcher{QStringLiteral("launch-key"), zelto::compiledPermissionTable()};
  // hide, set_size and show are offered here although the table refuses them. That way their
  // refusal is proven to come from the permission table and not from a command that does not
  // exist.
  std::shared_ptr<RecordingModule> window = std::make_shared<RecordingModule>(
      "window", QStringList{"minimize", "close", "hide", "set_size", "show", "is_maximized"});
  std::shared_ptr<RecordingModule> opener =
      std::make_shared<RecordingModule>("opener", QStringList{"open_url", "open_path"});
  std::shared_ptr<RecordingModule> event = std::make_shared<RecordingModule>("event", QStringList{"listen"});

  Harness() {
    dispatcher.addModule(window);
    dispatcher.addModule(opener);
    dispatcher.addModule(event);
    // A command without a module: it is called by its bare name, with no plugin: prefix.
    dispatcher.addCommand("set_run_in_background", zelto::setRunInBackgroundCommand(flag));
  }

  // Sends one request, by default with the right key and from the main window, and returns its
  // answer. It also checks the rule that every request is answered exactly once, whether it is
  // allowed, refused or malformed.
  CommandResult call(const QString& command, const QJsonObject& args = {}, const QString& key = "launch-key",
                     const QString& label = "main") {
    std::optional<CommandResult> answer;
    int answers = 0;
    // The callback writes to locals of this function, so the answer has to come before handle()
    // returns; a later one would touch dead variables.
    dispatcher.handle(key, CallContext{label}, command, args, [&](const CommandResult& r) {
      answer = r;
      ++answers;
    });
    EXPECT_EQ(answers, 1) << command.toStdString();
    return answer.value_or(CommandResult::failure("no answer"));
  }
};

TEST(Bridge, DecidesEveryRequestInOrder) {
  // The rows pin the order of the checks. A wrong key hides everything else, even that a module is
  // unknown. A command its module does not offer is "not found" rather than "not allowed", and a
  // known command from another window label is refused by the table.
  const struct {
    const char* key;
    const char* label;
    const char* command;
    const char* error;  // nullptr: allowed and run
  } cases[] = {
      {"launch-key", "main", "plugin:window|minimize", nullptr},
      {"launch-key", "main", "plugin:window|is_maximized", nullptr},
      {"launch-key", "main", "plugin:window|hide", "Command plugin:window|hide not allowed by ACL"},
      {"launch-key", "main", "plugin:window|set_size", "Command plugin:window|set_size not allowed by ACL"},
      {"launch-key", "main", "plugin:window|show", "Command plugin:window|show not allowed by ACL"},
      {"launch-key", "main", "plugin:opener|open_path", "Command plugin:opener|open_path not allowed by ACL"},
      {"launch-key", "main", "plugin:window|fly", "Command plugin:window|fly not found"},
      {"launch-key", "main", "plugin:window", "Command plugin:window not found"},
      {"launch-key", "main", "plugin:nope|x", "plugin nope not found"},
      // Modules of the table that this build does not register answer as unknown modules do.
      {"launch-key", "main", "plugin:notification|notify", "plugin notification not found"},
      {"launch-key", "main", "made_up", "Command made_up not found"},
      {"launch-key", "other", "plugin:window|minimize", "Command plugin:window|minimize not allowed by ACL"},
      {"wrong-key", "main", "plugin:window|minimize", "Invalid bridge key"},
      {"", "main", "plugin:window|minimize", "Invalid bridge key"},
      {"wrong-key", "main", "plugin:nope|x", "Invalid bridge key"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    // A new harness for each row, so the record of commands starts empty.
    Harness h;
    const auto result = h.call(c.command, {}, c.key, c.label);
    if (c.error) {
      EXPECT_FALSE(result.ok);
      EXPECT_EQ(result.error.toStdString(), c.error);
      // The error text alone would not show that the handler stayed untouched.
      EXPECT_TRUE(h.window->ran.isEmpty()) << "a refused command reached its handler";
    } else {
      EXPECT_TRUE(result.ok) << result.error.toStdString();
      EXPECT_EQ(h.window->ran.size(), 1);
    }
  }
}

TEST(Bridge, OpenerOnlyOpensItsFourSchemes) {
  // The scheme is compared without regard to case and as a whole, so HTTPS passes and httpsx does
  // not. A space or a trailing newline makes the address invalid even under an allowed scheme.
  const struct {
    const char* url;
    bool allowed;
  } cases[] = {
      {"mailto:someone@example.com", true},
      {"tel:+15551234", true},
      {"http://example.com/a?b=c", true},
      {"https://example.com/", true},
      {"HTTPS://example.com/", true},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"zelto://app/index.html", false},
      {"ftp://example.com/", false},
      {"https://exa mple.com/", false},
      {"https://example.com/\n", false},
      {"httpsx://example.com/", false},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    Harness h;
    const auto result = h.call("plugin:opener|open_url", {{"url", c.url}});
    EXPECT_EQ(result.ok, c.allowed) << result.error.toStdString();
    // The recording module never looks at the address, so a refusal here must come from the
    // dispatcher before the module is called.
    EXPECT_EQ(h.opener->ran.size(), c.allowed ? 1 : 0);
  }
}

TEST(Bridge, ArgumentErrorsNameTheCommandAndTheArgument) {
  // Values are not converted between types: the text "false" and the number 0 are both refused as
  // booleans, and 1.5 is not rounded to an integer. A missing key gets a message of its own.
  const struct {
    const char* command;
    QJsonObject args;
    const char* error;
  } cases[] = {
      {"set_run_in_background",
       {},
       "invalid args `value` for command `set_run_in_background`: command requires key value"},
      {"set_run_in_background",
       {{"value", "false"}},
       "invalid args `value` for command `set_run_in_background`: expected a boolean"},
      {"set_run_in_background",
       {{"value", 0}},
       "invalid args `value` for command `set_run_in_background`: expected a boolean"},
      {"plugin:opener|open_url",
       {},
       "invalid args `url` for command `plugin:opener|open_url`: command requires key url"},
      {"plugin:opener|open_url",
       {{"url", 5}},
       "invalid args `url` for command `plugin:opener|open_url`: expected a string"},
      {"plugin:event|listen",
       {{"handler", 1.5}},
       "invalid args `handler` for command `plugin:event|listen`: expected an integer"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    Harness h;
    const auto result = h.call(c.command, c.args);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error.toStdString(), c.error);
    // The flag starts as true, so reading "false" or 0 loosely as a boolean would turn it off and
    // show up here.
    EXPECT_TRUE(h.flag.get()) << "a refused call changed the flag";
  }
}

// Whole numbers a double carries exactly, and nothing else; the range is checked before any
// conversion (converting 1e300 to an integer is undefined, and the sanitizer run says so).
TEST(Bridge, IntegerArguments) {
  // The limit is 2^53 - 1 = 9007199254740991 on either side of zero. 2^53 itself is refused
  // because 2^53 + 1 rounds to the same double, so the sender's number would be uncertain. 9.3e18
  // lies just above the largest 64-bit integer, about 9.22e18.
  const struct {
    double value;
    bool accepted;
  } cases[] = {{0, true},
               {-42, true},
               {9007199254740991.0, true},
               {-9007199254740991.0, true},
               {9007199254740992.0, false},
               {1.5, false},
               {9.3e18, false},
               {-9.3e18, false},
               {1e300, false},
               {-1e300, false},
               {std::numeric_limits<double>::infinity(), false}};
  for (const auto& c : cases) {
    const Args args("plugin:event|unlisten", QJsonObject{{"eventId", c.value}});
    if (c.accepted) {
      EXPECT_EQ(args.integer("eventId"), static_cast<qint64>(c.value)) << c.value;
    } else {
      EXPECT_THROW(args.integer("eventId"), zelto::ArgumentError) << c.value;
    }
  }
}

TEST(Bridge, ChannelArguments) {
  // A channel id may come wrapped in an object under __channel or as a bare number; text and a
  // missing key are both argument errors.
  const Args args("plugin:updater|download_and_install",
                  QJsonObject{{"onEvent", QJsonObject{{"__channel", 42}}}, {"bare", 7}, {"bad", "x"}});
  EXPECT_EQ(args.channel("onEvent"), 42);
  EXPECT_EQ(args.channel("bare"), 7);
  EXPECT_THROW(args.channel("bad"), zelto::ArgumentError);
  EXPECT_THROW(args.channel("missing"), zelto::ArgumentError);
}

TEST(Bridge, RunInBackgroundDecidesTheClose) {
  Harness h;
  EXPECT_EQ(zelto::decideClose(h.flag), zelto::CloseAction::Hide);  // on from the start
  EXPECT_TRUE(h.call("set_run_in_background", {{"value", false}}).ok);
  EXPECT_EQ(zelto::decideClose(h.flag), zelto::CloseAction::Close);
  // The text "true" is refused and leaves the flag off, so the window still closes.
  EXPECT_FALSE(h.call("set_run_in_background", {{"value", "true"}}).ok);
  EXPECT_EQ(zelto::decideClose(h.flag), zelto::CloseAction::Close);
  // The command may come from another thread than the close handling.
  std::thread other([&] { h.call("set_run_in_background", {{"value", true}}); });
  // Joining first makes sure the other thread's change is done before it is read.
  other.join();
  EXPECT_EQ(zelto::decideClose(h.flag), zelto::CloseAction::Hide);
  // Without a tray to bring it back, the window is minimised rather than hidden.
  EXPECT_EQ(zelto::decideClose(h.flag, false), zelto::CloseAction::Minimize);
  // With the flag off a missing tray makes no difference: the window closes.
  h.flag.set(false);
  EXPECT_EQ(zelto::decideClose(h.flag, false), zelto::CloseAction::Close);
}

TEST(Bridge, EventNames) {
  // Letters, digits and the characters - / : _ are allowed in any position, and an empty name is
  // refused.
  for (const char* good : {"oauth://url", "zelto://resized", "a-b_c/d:e", "X9"}) {
    EXPECT_TRUE(zelto::isValidEventName(good)) << good;
  }
  for (const char* bad : {"", "has space", "dot.ted", "emoji😀", "semi;colon", "q?"}) {
    EXPECT_FALSE(zelto::isValidEventName(QString::fromUtf8(bad))) << bad;
  }
  EXPECT_STREQ(zelto::kEventNameError,
               "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.");
}

TEST(PermissionTable, HoldsExactlyTheCompiledCommands) {
  const auto table = zelto::compiledPermissionTable();
  // The shell's own command, 130 module commands and the two credential-store commands.
  EXPECT_EQ(table.commandCount("main"), 133);
  // Samples beside the count: the total catches an added or lost command, the names catch one
  // swapped for another.
  for (const char* allowed :
       {"set_run_in_background", "plugin:window|start_dragging", "plugin:image|new", "plugin:credentials|set",
        "plugin:credentials|delete", "plugin:updater|download_and_install",
        "plugin:menu|set_as_windows_menu_for_nsapp", "plugin:resources|close"}) {
    EXPECT_TRUE(table.allows("main", allowed)) << allowed;
  }
  // Storing and deleting credentials is allowed above, but reading them back with get is not.
  for (const char* refused :
       {"plugin:window|hide", "plugin:window|show", "plugin:window|set_focus", "plugin:window|unminimize",
        "plugin:window|create", "plugin:window|set_position", "plugin:webview|create_webview",
        "plugin:opener|open_path", "plugin:fs|read_file", "plugin:credentials|get"}) {
    EXPECT_FALSE(table.allows("main", refused)) << refused;
  }
  // A window label the table does not know has no commands at all.
  EXPECT_EQ(zelto::compiledPermissionTable().commandCount("other"), 0);
}

TEST(PermissionTable, GlobMatch) {
  EXPECT_TRUE(zelto::globMatch(u"https://*", u"https://"));
  EXPECT_TRUE(zelto::globMatch(u"a*b*c", u"aXXbYYc"));
  EXPECT_FALSE(zelto::globMatch(u"a*b*c", u"aXXbYY"));
  EXPECT_FALSE(zelto::globMatch(u"http://*", u"https://x"));
  EXPECT_TRUE(zelto::globMatch(u"*", u""));
}

}  // namespace
