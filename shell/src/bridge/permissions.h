// The compiled permission table: which bridge commands each window may call, and the address
// scope of the external opener.
#pragma once

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

namespace zelto {

struct Capability {
  QSet<QString> commands;   // full names: "set_run_in_background", "plugin:window|minimize"
  QStringList openerScope;  // glob patterns, "*" matches any rest
};

class PermissionTable {
 public:
  void grant(const QString& windowLabel, Capability capability);
  bool allows(const QString& windowLabel, const QString& command) const;
  bool openerAllows(const QString& windowLabel, const QString& url) const;
  int commandCount(const QString& windowLabel) const;

 private:
  QHash<QString, Capability> byLabel_;
};

// The table compiled into the program: one capability for the window "main".
PermissionTable compiledPermissionTable();

// Glob match where "*" matches any run of characters (including none).
bool globMatch(QStringView pattern, QStringView text);

// Whether `url` falls in one of the scope patterns. The scheme is compared without regard to case;
// addresses with control characters or whitespace never match.
bool urlInScope(const QStringList& scope, const QString& url);

}  // namespace zelto
