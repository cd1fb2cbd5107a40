// Starting a program that outlives this one (the restart after an update).
#pragma once

#include <QString>
#include <QStringList>

namespace zelto {

// Starts `program` as a process of its own. It inherits only standard input, output and error, no
// blocked or ignored signals: sockets and files this process still holds (a listening socket, say)
// must not stay open in the new copy for as long as it runs.
bool startDetachedProgram(const QString& program, const QStringList& arguments);

}  // namespace zelto
