// Start-up and shutdown of the program: the application's title, the main
// window Form1 created hidden, then the data module DataModule2, the message
// loop, and on the way out the data module destroyed before the window.
#pragma once

#include <QString>

namespace qu {

class TForm1;

// The program-wide main window, set from start-up until shutdown.
extern TForm1* Form1;

// Application title, the caption of every message box and the name of the
// taskbar entry.
extern const char* const kApplicationTitle;  // "Quenlow"

// Names the running application (title "Quenlow", version 2.0.0.0), makes
// Chinese (China) the default locale of dates, numbers and calendars and
// loads Qt's Chinese texts (installQtTranslations), whatever the system's
// locale. Needs the application object; call it before the first widget.
// Starts the idle probe when it is asked for (app/idle_probe.h).
void initApplication();

// Loads Qt's own translation of its standard texts for Simplified Chinese,
// whatever the system locale: the buttons of the message boxes (是/否,
// 确定/取消), the line edits' context menus. The program's own texts are not
// affected. Loaded once per application object; false when the translation
// files are not installed (the texts stay English).
bool installQtTranslations();

// Creates Form1 hidden, then DataModule2 on the database file `dbPath`, binds
// the window's grids to the module and shows the window maximised, which
// runs FormShow once. Returns 0.
// When the data module cannot be created, writes the error's description to
// standard error, shows it in the fatal-error box, destroys the window
// without ever showing it and returns the exit code 1.
int startUp(const QString& dbPath);

// Destroys DataModule2 (closing its datasets and the connection), then Form1.
void shutDown();

// The whole program: application object, start-up on db/db.mdb below the
// working directory, the message loop until the main window has closed,
// shutdown. Returns the process exit code.
int runProgram(int argc, char** argv);

}  // namespace qu
