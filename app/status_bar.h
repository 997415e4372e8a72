// The main window's status bar: the maker's advertisement panel, a note
// field and the field telling where the data is, side by side.
//
// Notes go through QStatusBar's own showMessage / clearMessage /
// currentMessage, timed or until cleared, as before; they show in the note
// field and, unlike QStatusBar's own message, never hide the panels.
#pragma once

#include <QStatusBar>

class QLabel;

namespace qu {

// The data-location field's text: `where` ("本机文件 /folder" or
// "服务器 host:port/database"), followed by "只读" while the database is
// open for viewing only.
QString dataLocationText(const QString& where, bool readOnly);

class StatusBar : public QStatusBar {
    Q_OBJECT
public:
    // `advertisement` is the maker's panel, 500 pixels wide, first on the bar.
    StatusBar(QLabel* advertisement, QWidget* parent);

    QLabel* note() const { return note_; }
    QLabel* location() const { return location_; }
    // Shows dataLocationText(where, readOnly) in the location field; a text
    // too long for the field is shortened in the middle, whole as its tip.
    void setDataLocation(const QString& where, bool readOnly);

protected:
    // The bar's face only: the note field draws the message.
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* note_;
    QLabel* location_;
};

}  // namespace qu
