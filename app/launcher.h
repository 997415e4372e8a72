// The installed program's launcher: starts the program in a data folder
// and, on the very first start, offers to create an empty database there
// with the database tool (the program itself never creates one).
#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace qu {

// The data folder: the first argument, else $QUENLOW_DATA, else ~/Quenlow.
QString launcherDataFolder(const QStringList& arguments, const QProcessEnvironment& env);

// Makes sure `dir` holds db/db.mdb, or db/server.conf naming the server
// database. When it holds neither, asks (through the prompter) whether to
// create an empty database there and, on Yes, runs `dbTool init dir`. When
// the program is not to start, a box says why (No, or the tool's reason).
// True when the program is to start.
bool prepareDataFolder(const QString& dir, const QString& dbTool);

// The whole launcher: Chinese boxes and dates (initApplication), the data
// folder prepared, then quenlow from the launcher's own folder started in
// it, in this process's place where the system allows. When it does not
// start the program, a box says why. Returns the exit code.
int runLauncher(int argc, char** argv);

}  // namespace qu
