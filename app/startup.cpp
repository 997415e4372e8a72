#include "app/startup.h"

#include <QApplication>
#include <QFont>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QPainter>
#include <QPixmap>
#include <QTranslator>
#include <cstdio>
#include <exception>

#include "app/idle_probe.h"
#include "app/unit1.h"
#include "controls/prompter.h"
#include "data/unit2.h"

namespace qu {

TForm1* Form1 = nullptr;
const char* const kApplicationTitle = "Quenlow";

namespace {

// The application icon: a white "Q" on a blue rounded square.
QIcon applicationIcon()
{
    QIcon icon;
    for (int size : {16, 32, 48, 64}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0x0f, 0x4c, 0x81));
        painter.drawRoundedRect(QRectF(0, 0, size, size), size / 6.0, size / 6.0);
        QFont font;
        font.setBold(true);
        font.setPixelSize(size * 3 / 4);
        painter.setFont(font);
        painter.setPen(Qt::white);
        painter.drawText(QRect(0, 0, size, size), Qt::AlignCenter, QStringLiteral("Q"));
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

}  // namespace

bool installQtTranslations()
{
    auto* app = QCoreApplication::instance();
    if (!app)
        return false;
    // One translator per application object, owned by it.
    if (auto* loaded = app->findChild<QTranslator*>(QStringLiteral("qtbase_zh_CN"), Qt::FindDirectChildrenOnly))
        return !loaded->isEmpty();
    auto* translator = new QTranslator(app);
    translator->setObjectName(QStringLiteral("qtbase_zh_CN"));
    if (!translator->load(QStringLiteral("qtbase_zh_CN"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        return false;
    return QCoreApplication::installTranslator(translator);
}

void initApplication()
{
    // Dates, numbers and the calendar in Chinese whatever the system's
    // locale; the widgets take the default locale when they are created.
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    installQtTranslations();
    QCoreApplication::setApplicationName(QString::fromLatin1(kApplicationTitle));
    QCoreApplication::setApplicationVersion(QStringLiteral("2.0.0.0"));
    // No display name: Qt would append it to every window title, and the
    // caption of the main window is fixed.
    QApplication::setWindowIcon(applicationIcon());
    installIdleProbe();
}

int startUp(const QString& dbPath)
{
    // The data module first: the piece records' reader threads then read
    // while the window is built (hidden until it is bound to the module).
    TDataModule2* module = nullptr;
    try {
        module = new TDataModule2(nullptr, dbPath);
        DataModule2 = module;
        Form1 = new TForm1;
        Form1->bindDataModule(module);
    } catch (const std::exception& e) {
        const QString description = QString::fromUtf8(e.what());
        delete module;  // null when its constructor failed
        DataModule2 = nullptr;
        std::fprintf(stderr, "%s\n", description.toLocal8Bit().constData());
        std::fflush(stderr);
        prompter().fatal(description);
        delete Form1;
        Form1 = nullptr;
        return 1;
    }
    Form1->showMaximized();
    return 0;
}

void shutDown()
{
    delete DataModule2;
    DataModule2 = nullptr;
    delete Form1;
    Form1 = nullptr;
}

int runProgram(int argc, char** argv)
{
    QApplication app(argc, argv);
    initApplication();
    const int code = startUp(TDataModule2::defaultPath());
    if (code != 0)
        return code;
    app.exec();
    shutDown();
    return 0;
}

}  // namespace qu
