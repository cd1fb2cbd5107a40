// libFuzzer: what a page can send the bridge. The input is the argument object (JSON) of a command
// whose name is the input's first line; the dispatcher checks it against the compiled permission
// table and a module decodes every kind of argument from it.
#include <QJsonDocument>
#include <QJsonObject>

#include <cstddef>
#include <cstdint>

#include "bridge/bridge.h"
#include "bridge/permissions.h"

using namespace zelto;

namespace {

// Reads each argument the object names in every way a command can ask for one.
class DecodingModule final : public Module {
 public:
  DecodingModule(QString name, QStringList commands)
      : name_(std::move(name)), commands_(std::move(commands)) {}
  QString name() const override { return name_; }
  QStringList commands() const override { return commands_; }
  void invoke(const CallContext&, const QString&, const Args& args, const Reply& reply) override {
    for (const auto& key : args.raw().keys()) {
      auto attempt = [&](auto&& read) {
        try {
          read();
        } catch (const ArgumentError&) {
        }
      };
      attempt([&] { args.boolean(key); });
      attempt([&] { args.string(key); });
      attempt([&] { args.optionalString(key); });
      attempt([&] { args.number(key); });
      attempt([&] { args.integer(key); });
      attempt([&] { args.optionalInteger(key); });
      attempt([&] { args.object(key); });
      attempt([&] { args.array(key); });
      attempt([&] { args.channel(key); });
    }
    reply(CommandResult::success());
  }

 private:
  QString name_;
  QStringList commands_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Dispatcher dispatcher = [] {
    Dispatcher d(QStringLiteral("fuzz-key"), compiledPermissionTable());
    d.addModule(std::make_shared<DecodingModule>(
        QStringLiteral("window"), QStringList{QStringLiteral("minimize"), QStringLiteral("set_badge_count"),
                                              QStringLiteral("monitor_from_point"), QStringLiteral("hide")}));
    d.addModule(std::make_shared<DecodingModule>(
        QStringLiteral("opener"), QStringList{QStringLiteral("open_url"), QStringLiteral("open_path")}));
    d.addCommand(QStringLiteral("set_run_in_background"),
                 [](const CallContext&, const Args& args, const Reply& reply) {
                   args.boolean(QStringLiteral("value"));
                   reply(CommandResult::success());
                 });
    return d;
  }();
  const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  const auto newline = input.indexOf('\n');
  const QString command = QString::fromUtf8(newline < 0 ? input : input.left(newline));
  const QJsonDocument args = QJsonDocument::fromJson(newline < 0 ? QByteArray() : input.mid(newline + 1));
  int answers = 0;
  dispatcher.handle(QStringLiteral("fuzz-key"), CallContext{QStringLiteral("main")}, command, args.object(),
                    [&](const CommandResult&) { ++answers; });
  if (answers != 1) __builtin_trap();  // every request is answered exactly once
  return 0;
}
