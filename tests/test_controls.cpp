// Our own controls driven as the clerk drives them: the combo box with its
// completion and its change and enter signals, the numeric box with its
// filter and its rewrite on focus, and the message boxes.
#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QCompleter>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QtTest>
#include <memory>
#include <stdexcept>

#include "controls/combo_box.h"
#include "controls/numeric_edit.h"
#include "data/decimal.h"
#include "tests/scripted_prompter.h"

using namespace qu;

namespace {

// A shown, active top-level window holding the widget under test and a
// plain line edit to move the focus to.
struct Window {
    // The window owns what it shows: the layout makes the widget under test and the line edit
    // children of this member, so both are deleted with it. A widget handed to the constructor
    // must therefore come from new and must not be deleted by the test.
    QWidget top;
    QLineEdit* other = nullptr;

    explicit Window(QWidget* under)
    {
        auto* layout = new QVBoxLayout(&top);
        layout->addWidget(under);
        other = new QLineEdit;
        other->setObjectName("other");
        layout->addWidget(other);
        top.show();
        // Focus changes take effect in an active window, so it is activated here, before a test
        // calls setFocus().
        activate();
    }
    bool activate()
    {
        // activateWindow() only asks the window system, while setActiveWindow() tells Qt directly.
        // The wait runs the event loop until the window is active and returns false if that takes
        // too long.
        top.activateWindow();
        QApplication::setActiveWindow(&top);
        return QTest::qWaitForWindowActive(&top);
    }
};

// Sends text as the clerk's keyboard would, Chinese characters included.
void typeText(QWidget* w, const QString& text)
{
    // Characters without a key of their own travel as the text of an unknown key. Each QChar is
    // one press and release, which is why the tests can expect typed.size() change signals.
    for (QChar c : text) QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

void commitInputMethod(QWidget* w, const QString& text)
{
    QInputMethodEvent e;
    // A commit string with no pre-edit text is what an input method sends when the clerk accepts a
    // word. sendEvent() delivers it at once, so the result can be checked on the next line.
    e.setCommitString(text);
    QApplication::sendEvent(w, &e);
}

ComboBox* fruitBox()
{
    auto* box = new ComboBox;
    // The tests rely on this order and these spellings: Banana is 0, apple 1, Apricot 2, APPLE pie
    // 3. Several entries share a beginning apart from case, and one name is the beginning of the
    // other.
    box->addItems({"Banana", "apple", "Apricot", "APPLE pie", "张三", "张三丰"});
    // Emptied after filling, so that what a test later finds in the box comes from its own typing.
    box->setEditText(QString());
    return box;
}

}  // namespace

// QtTest runs each private slot as a test. A slot ending in _data fills a table first, and its
// namesake then runs once for each row. All share one application, so a test that sets another
// prompter has to put the former one back.
class TestControls : public QObject {
    Q_OBJECT
private slots:
    // ---- combo box ----
    void comboCompletesToFirstEntry_data();
    void comboCompletesToFirstEntry();
    void comboBackspaceRemovesCompletion();
    void comboInputMethodCommitCompletes();
    void comboPasteIsAUserEdit();
    void comboProgramChangesAreSilent();
    void comboPickFromListIsAChange();
    void comboArrowKeyAndWheelArePicks();
    void comboLeavingKeepsTextAndCase_data();
    void comboLeavingKeepsTextAndCase();
    void comboReturnInsertsNothing();
    void comboEnteredOnFocusFromElsewhere();
    void comboClearAllAndSelectFirst();
    void comboAutoDropDownKeepsTyping();

    // ---- numeric box ----
    void numericCreationText_data();
    void numericCreationText();
    void numericReadingRule_data();
    void numericReadingRule();
    void numericFocusRewrite_data();
    void numericFocusRewrite();
    void numericFocusInRewritesEmptyBox();
    void numericChangedOnlyForDifferentText();
    void numericQuantityFilter_data();
    void numericQuantityFilter();
    void numericSignOverSelection();
    void numericPriceBoxFilter();
    void numericPasteNotFiltered();
    void numericTooLongNumberKeptAsTyped();
    void numericTypingReplacesStartValue_data();
    void numericTypingReplacesStartValue();
    void numericFullWidthForms_data();
    void numericFullWidthForms();

    // ---- message boxes ----
    void errorBoxText_data();
    void errorBoxText();
    void scriptedPrompterAnswersAndRecords();
    void realBoxes_data();
    void realBoxes();
    void realBoxKeptAndShownAsNew();
    void realBoxRightAfterABoxIsTheWindows();
    void boxLinesBreakWhereChineseMay_data();
    void boxLinesBreakWhereChineseMay();
    void guardedShowsEscapedErrors_data();
    void guardedShowsEscapedErrors();
};

// ---------------------------------------------------------------- combo box

void TestControls::comboCompletesToFirstEntry_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("selected");
    // With case ignored, "ap" begins apple, Apricot and APPLE pie. The order of the list decides,
    // so apple is shown with the untyped "ple" selected.
    QTest::newRow("first of two matches") << "ap" << "apple" << "ple";
    // The typed part is respelled as well: "APR" becomes the "Apr" of the entry, and only "icot"
    // is selected.
    QTest::newRow("the entry's own spelling") << "APR" << "Apricot" << "icot";
    QTest::newRow("entry in other case") << "b" << "Banana" << "anana";
    QTest::newRow("a whole entry in other case") << "BANANA" << "Banana" << "";
    QTest::newRow("exact entry") << "apple" << "apple" << "";
    // The blank rules out apple, which is shorter than the typed text, and leaves APPLE pie as the
    // only match.
    QTest::newRow("longer entry after blank") << "apple " << "APPLE pie" << "pie";
    QTest::newRow("no match") << "x" << "x" << "";
    QTest::newRow("chinese") << "张" << "张三" << "三";
    // Typed key by key: the first character is completed to 张三, the second replaces the selected 三
    // by itself, and the third makes the longer entry whole, with nothing left to select.
    QTest::newRow("chinese longer") << "张三丰" << "张三丰" << "";
}

void TestControls::comboCompletesToFirstEntry()
{
    QFETCH(QString, typed);
    QFETCH(QString, text);
    QFETCH(QString, selected);
    QStringList seen;  // outlives the window, whose closing may move the focus
    auto* box = fruitBox();
    Window win(box);
    box->setFocus();
    QSignalSpy changed(box, &ComboBox::changed);
    connect(box, &ComboBox::changed, box, [&] { seen << box->currentText(); });

    typeText(box, typed);

    QCOMPARE(box->currentText(), text);
    QCOMPARE(box->lineEdit()->selectedText(), selected);
    // One change per keystroke, and the handler already sees the completion.
    QCOMPARE(changed.count(), typed.size());
    QCOMPARE(seen.last(), text);
    // Typing must not add entries: the six from fruitBox() are still all there are.
    QCOMPARE(box->count(), 6);
}

void TestControls::comboBackspaceRemovesCompletion()
{
    auto* box = fruitBox();
    Window win(box);
    box->setFocus();
    typeText(box, "ap");
    QCOMPARE(box->currentText(), QString("apple"));
    QSignalSpy changed(box, &ComboBox::changed);

    // The first Backspace deletes only the selected "ple". Completing the remaining "ap" again
    // would bring it straight back, and the clerk could never shorten the text.
    QTest::keyClick(box, Qt::Key_Backspace);
    QCOMPARE(box->currentText(), QString("ap"));  // not completed again
    QCOMPARE(changed.count(), 1);
    QTest::keyClick(box, Qt::Key_Backspace);
    QCOMPARE(box->currentText(), QString("a"));
    QCOMPARE(changed.count(), 2);
}

void TestControls::comboInputMethodCommitCompletes()
{
    auto* box = fruitBox();
    Window win(box);
    box->setFocus();
    QSignalSpy changed(box, &ComboBox::changed);

    // The event goes to whatever holds the focus, as a real input method's would. That is the box
    // itself and not its line edit, as other tests here check.
    commitInputMethod(QApplication::focusWidget(), QString("张"));
    QCOMPARE(box->currentText(), QString("张三"));
    QCOMPARE(box->lineEdit()->selectedText(), QString("三"));
    QCOMPARE(changed.count(), 1);

    // Composing (pre-edit only) is no change yet.
    QTest::keyClick(box, Qt::Key_End);
    // End has just dropped the selection. With 三 still selected, the 丰 committed below would
    // replace it and give 张丰 instead of 张三丰.
    QInputMethodEvent preedit(QString("zhang"), {});
    QApplication::sendEvent(QApplication::focusWidget(), &preedit);
    QCOMPARE(box->currentText(), QString("张三"));
    QCOMPARE(changed.count(), 1);
    commitInputMethod(QApplication::focusWidget(), QString("丰"));
    QCOMPARE(box->currentText(), QString("张三丰"));
    QCOMPARE(changed.count(), 2);
}

void TestControls::comboPasteIsAUserEdit()
{
    auto* box = fruitBox();
    Window win(box);
    box->setFocus();
    QApplication::clipboard()->setText("Kiwi");
    // The text is read back because a platform may offer no working clipboard, and the pastes
    // below would then prove nothing.
    if (QApplication::clipboard()->text() != "Kiwi") QSKIP("no clipboard on this platform");
    QSignalSpy changed(box, &ComboBox::changed);

    QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(box->currentText(), QString("Kiwi"));
    QCOMPARE(changed.count(), 1);

    // Paste from the context menu arrives outside any key event.
    box->lineEdit()->selectAll();
    box->lineEdit()->paste();
    // Kiwi was pasted over a selected Kiwi, so the text is the same as before, and it still
    // counts. This box reports the user's edits, while NumericEdit reports only a text that
    // differs.
    QCOMPARE(changed.count(), 2);

    box->lineEdit()->selectAll();
    QTest::keyClick(box, Qt::Key_X, Qt::ControlModifier);
    // An empty text begins every entry, so it must not be completed, or the clerk could not empty
    // the box.
    QCOMPARE(box->currentText(), QString());
    QCOMPARE(changed.count(), 3);
}

void TestControls::comboProgramChangesAreSilent()
{
    auto* box = fruitBox();
    Window win(box);
    box->setFocus();
    QSignalSpy changed(box, &ComboBox::changed);

    // Each call below changes the text or the list by another route, and none may look like an
    // edit by the clerk. The signal is counted once at the end, so to find the call that broke the
    // rule, move that check upwards.
    box->setEditText("typed by program");
    box->setCurrentIndex(2);
    QCOMPARE(box->currentText(), QString("Apricot"));
    box->setCurrentText("apple");
    box->lineEdit()->setText("other");
    box->selectFirst();
    QCOMPARE(box->currentText(), QString("Banana"));
    box->addItem("Cherry");
    // Emptying and refilling the list can move the current entry as a side effect, which must stay
    // silent too.
    box->clear();
    box->addItem("Date");
    box->clearAll();
    box->selectFirst();
    QCOMPARE(changed.count(), 0);
}

void TestControls::comboPickFromListIsAChange()
{
    auto* box = fruitBox();
    Window win(box);
    box->setFocus();
    // Typed before the spies exist, so these keys are not counted. "zz" begins no entry, so the
    // later pick is sure to change the text.
    typeText(box, "zz");
    QSignalSpy changed(box, &ComboBox::changed);
    QSignalSpy entered(box, &ComboBox::entered);

    box->showPopup();
    QAbstractItemView* list = box->view();
    QTRY_VERIFY(list->isVisible());
    // visualRect() gives viewport coordinates, so the click goes to the viewport and not to the
    // view. Row 2 is Apricot.
    const QRect r = list->visualRect(list->model()->index(2, 0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, r.center());

    // The list closes through the event loop, so the test waits for that before it looks at the
    // text and the signals.
    QTRY_VERIFY(!list->isVisible());
    QCOMPARE(box->currentText(), QString("Apricot"));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(entered.count(), 0);  // the list is part of the box
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(box));
}

void TestControls::comboArrowKeyAndWheelArePicks()
{
    auto* box = fruitBox();
    Window win(box);
    box->setFocus();
    // Starts on Banana, so that one step down gives apple and the next one Apricot.
    box->setCurrentIndex(0);
    QSignalSpy changed(box, &ComboBox::changed);

    QTest::keyClick(box, Qt::Key_Down);
    QCOMPARE(box->currentText(), QString("apple"));
    QCOMPARE(changed.count(), 1);

    // The wheel picks too, but only in the box that has the focus.
    const QPointF at = box->rect().center();
    // A vertical angle of -120 is one notch towards the user, which moves one entry on, from apple
    // to Apricot.
    QWheelEvent down(at, box->mapToGlobal(at), {}, QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                     Qt::NoScrollPhase, false);
    QApplication::sendEvent(box, &down);
    QCOMPARE(box->currentText(), QString("Apricot"));
    QCOMPARE(changed.count(), 2);
    win.other->setFocus();
    // A fresh event, since delivery may have altered the accepted flag of the first. If the box
    // obeyed the wheel without the focus, it would now move on to APPLE pie.
    QWheelEvent again(at, box->mapToGlobal(at), {}, QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(box, &again);
    QCOMPARE(box->currentText(), QString("Apricot"));
    QCOMPARE(changed.count(), 2);
}

void TestControls::comboLeavingKeepsTextAndCase_data()
{
    QTest::addColumn<QString>("typed");
    QTest::newRow("other case") << "PEAR";
    QTest::newRow("same case") << "Pear";
}

void TestControls::comboLeavingKeepsTextAndCase()
{
    QFETCH(QString, typed);
    // A small list of its own, in which "PEAR" differs from an entry only in case and "Pear" not
    // at all.
    auto* box = new ComboBox;
    box->addItems({"Apple", "Pear"});
    Window win(box);
    box->setFocus();
    // Typing would complete to the entry's spelling; the text is put in as
    // a paste or the program would leave it.
    box->setEditText(typed);
    QCOMPARE(box->currentText(), typed);
    QSignalSpy changed(box, &ComboBox::changed);

    // Both ways of ending an edit are tried, leaving the box and pressing Return. A plain editable
    // QComboBox can take over the spelling of a matching entry at that moment; here PEAR has to
    // stay PEAR.
    win.other->setFocus();
    QCOMPARE(box->currentText(), typed);
    box->setFocus();
    QTest::keyClick(box, Qt::Key_Return);
    QCOMPARE(box->currentText(), typed);
    win.other->setFocus();
    QCOMPARE(box->currentText(), typed);
    QCOMPARE(changed.count(), 0);
}

void TestControls::comboReturnInsertsNothing()
{
    auto* box = fruitBox();
    Window win(box);
    box->setFocus();
    typeText(box, "Mango");
    QSignalSpy changed(box, &ComboBox::changed);
    QTest::keyClick(box, Qt::Key_Return);
    // An editable QComboBox by default adds an unknown text to its list on Return. This box must
    // not, so Mango stays in the edit and the list stays at six.
    QCOMPARE(box->count(), 6);
    QCOMPARE(box->currentText(), QString("Mango"));
    QCOMPARE(changed.count(), 0);
}

void TestControls::comboEnteredOnFocusFromElsewhere()
{
    auto* box = fruitBox();
    Window win(box);
    win.other->setFocus();
    QSignalSpy entered(box, &ComboBox::entered);

    // The window has just two widgets that take the focus, so Tab from the line edit wraps round
    // to the box.
    QTest::keyClick(win.other, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(box));
    QCOMPARE(entered.count(), 1);

    // Its own list and line edit are no elsewhere.
    box->showPopup();
    QTRY_VERIFY(box->view()->isVisible());
    box->hidePopup();
    QTRY_VERIFY(!box->view()->isVisible());
    // The click lands on a part of the box that already has the focus, so it is no new entry.
    QTest::mouseClick(box->lineEdit(), Qt::LeftButton);
    QCOMPARE(entered.count(), 1);

    // Another window taking over and giving back is no entry either.
    QWidget second;
    second.show();
    second.activateWindow();
    QApplication::setActiveWindow(&second);
    // The other window must really become active. Otherwise the box would never lose the focus,
    // and the unchanged count below would say nothing.
    QVERIFY(QTest::qWaitForWindowActive(&second));
    second.hide();
    QVERIFY(win.activate());
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(box));
    QCOMPARE(entered.count(), 1);

    // A real leave and return inside the same window counts again, even when the program moves the
    // focus.
    win.other->setFocus();
    box->setFocus();
    QCOMPARE(entered.count(), 2);
}

void TestControls::comboClearAllAndSelectFirst()
{
    auto* box = fruitBox();
    Window win(box);
    box->setFocus();
    box->selectFirst();
    QCOMPARE(box->currentText(), QString("Banana"));
    // The whole entry is selected, so that the next key replaces it.
    QCOMPARE(box->lineEdit()->selectedText(), QString("Banana"));

    box->clearAll();
    QCOMPARE(box->count(), 0);
    QCOMPARE(box->currentText(), QString());
    box->selectFirst();  // empty list: nothing happens
    QCOMPARE(box->currentText(), QString());
    // Repeated with a text in the box: on an empty list selectFirst() leaves the text alone and
    // does not blank it.
    box->setEditText("kept");
    box->selectFirst();
    QCOMPARE(box->currentText(), QString("kept"));

    // Refilling the list does not show an entry by itself.
    box->clearAll();
    // A plain QComboBox makes the first entry added to an empty list current. Here the text has to
    // stay empty until selectFirst() asks for M1.
    box->addItems({"M1", "M2"});
    QCOMPARE(box->currentText(), QString());
    box->selectFirst();
    QCOMPARE(box->currentText(), QString("M1"));
}

void TestControls::comboAutoDropDownKeepsTyping()
{
    auto* box = fruitBox();
    box->setAutoDropDown(true);
    Window win(box);
    box->setFocus();
    QSignalSpy changed(box, &ComboBox::changed);

    typeText(box, "a");
    // The drop-down list belongs to a QCompleter that is a child of the box and is found by its
    // type. A second QCompleter under the box could be found in its place.
    QCompleter* dropDown = box->findChild<QCompleter*>();
    QVERIFY(dropDown);
    QTRY_VERIFY(dropDown->popup()->isVisible());
    QCOMPARE(box->currentText(), QString("apple"));

    // The keyboard stays with the box while the list is open.
    typeText(QApplication::focusWidget(), "pr");
    // "a" gave apple, "p" keeps it, and "r" makes "apr", which only Apricot begins with. That
    // makes three changes so far.
    QCOMPARE(box->currentText(), QString("Apricot"));
    QCOMPARE(box->lineEdit()->selectedText(), QString("icot"));
    QVERIFY(dropDown->popup()->isVisible());
    // The highlighted row of the open list follows the completion in the edit.
    QCOMPARE(dropDown->popup()->currentIndex().data().toString(), QString("Apricot"));
    commitInputMethod(QApplication::focusWidget(), QString("x"));
    // The x replaces the selected "icot" and matches nothing, so no completion follows. The typed
    // part keeps the spelling of Apricot. This is the fourth change: one for "a", two for "pr",
    // one for the commit.
    QCOMPARE(box->currentText(), QString("Aprx"));
    QCOMPARE(changed.count(), 4);

    // Down and Return pick from the list; the Return then reaches the box,
    // as one without a list open (where it changes nothing more).
    QSignalSpy returned(box->lineEdit(), &QLineEdit::returnPressed);
    QTest::keyClick(dropDown->popup(), Qt::Key_Down);
    QTest::keyClick(dropDown->popup(), Qt::Key_Return);
    QTRY_VERIFY(!dropDown->popup()->isVisible());
    QCOMPARE(returned.count(), 1);
    // The test leaves open which entry Down reaches. It asks only that the typed text is gone, and
    // below, that the current index agrees with the text shown.
    QVERIFY(box->currentText() != QString("Aprx"));
    QCOMPARE(box->findText(box->currentText()), box->currentIndex());
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(box));
    // How many signals Down and Return give together is not fixed, only that there is at least one
    // beyond the four. The last check therefore counts from this number.
    const int afterPick = changed.count();
    QVERIFY(afterPick >= 5);

    // Escape closes the list and keeps the text.
    box->setEditText(QString());
    typeText(box, "b");
    QTRY_VERIFY(dropDown->popup()->isVisible());
    QTest::keyClick(dropDown->popup(), Qt::Key_Escape);
    QTRY_VERIFY(!dropDown->popup()->isVisible());
    QCOMPARE(box->currentText(), QString("Banana"));
    QCOMPARE(changed.count(), afterPick + 1);
}

// ------------------------------------------------------------- numeric box

void TestControls::numericCreationText_data()
{
    QTest::addColumn<bool>("integersOnly");
    // A format has two parts: the one before the semicolon is for zero and above, the other for
    // negative numbers. With "0;(0)", 5 is shown as 5 and -5 as (5).
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("text");
    QTest::newRow("quantity") << true << "0;(0)" << "0";
    QTest::newRow("price") << false << "0.000;(0.000)" << "0.000";
}

void TestControls::numericCreationText()
{
    QFETCH(bool, integersOnly);
    QFETCH(QString, format);
    QFETCH(QString, text);
    // No window is needed, since the text, the alignment and the number are set before the box is
    // shown or has the focus.
    NumericEdit box(integersOnly, format);
    QCOMPARE(box.text(), text);
    QVERIFY(box.alignment() & Qt::AlignRight);
    QCOMPARE(box.number(), Decimal());
}

void TestControls::numericReadingRule_data()
{
    // The text goes through readNumber() directly and also through a box. The number column holds
    // the expected value in plain digits.
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("number");
    QTest::newRow("parentheses") << "(1.500)" << "-1.5";
    QTest::newRow("parenthesised whole") << "(5)" << "-5";
    QTest::newRow("exponent") << "1e3" << "1000";
    QTest::newRow("negative exponent") << "2.5E-2" << "0.025";
    QTest::newRow("letters") << "abc" << "0";
    QTest::newRow("empty") << "" << "0";
    QTest::newRow("minus") << "-5" << "-5";
    QTest::newRow("plus") << "+7" << "7";
    QTest::newRow("minus alone") << "-" << "0";
    // A minus counts as a sign only in front; behind the digits it is dropped, and the number
    // stays positive.
    QTest::newRow("trailing minus dropped") << "5-" << "5";
    // The comma is dropped as a grouping mark and never read as a decimal point, so this is 1234.5
    // and not 1.2345.
    QTest::newRow("grouping dropped") << "1,234.5" << "1234.5";
    QTest::newRow("digits among letters") << "12abc3" << "123";
    QTest::newRow("two points") << "1.2.3" << "0";
    // Other letters are dropped, but an e is read as the start of an exponent. With no digits
    // after it the whole text is unreadable and gives 0, not 1.
    QTest::newRow("dangling exponent") << "1e" << "0";
    QTest::newRow("blanks") << " 12 " << "12";
    QTest::newRow("loaded price") << "2.5" << "2.5";
    // Fifty digits are more than can be read as a Decimal. The reading then gives 0 and does not
    // fail.
    QTest::newRow("too large") << QString(50, u'9') << "0";
}

void TestControls::numericReadingRule()
{
    QFETCH(QString, text);
    QFETCH(QString, number);
    // The result of parse() is dereferenced without a check, so the number column may hold only
    // text that parse() accepts.
    const Decimal expected = *Decimal::parse(number.toStdString());
    // Compared as text, so that a failure prints both numbers. The check of the box below uses the
    // equality of Decimal itself.
    QCOMPARE(QString::fromStdString(NumericEdit::readNumber(text).toPlain()),
             QString::fromStdString(expected.toPlain()));
    NumericEdit box(false, "0.000;(0.000)");
    box.setText(text);
    QVERIFY(box.number() == expected);
}

void TestControls::numericFocusRewrite_data()
{
    QTest::addColumn<bool>("integersOnly");
    QTest::addColumn<QString>("typed");
    // The left column is the text after the focus has gone: the typed text read by the reading
    // rule and written again in the format of the box.
    QTest::addColumn<QString>("left");
    QTest::newRow("minus five") << true << "-5" << "(5)";
    QTest::newRow("plus seven") << true << "+7" << "7";
    QTest::newRow("leading zeros") << true << "007" << "7";
    QTest::newRow("emptied") << true << "" << "0";
    // The one row whose typed text is already in the format, so leaving the box changes nothing
    // and no signal is expected.
    QTest::newRow("parentheses kept") << true << "(12)" << "(12)";
    QTest::newRow("price") << false << "2.5" << "2.500";
    // At three decimals -1.2345 lies halfway between -1.234 and -1.235. The value farther from
    // zero is taken, and the negative part of the format puts it in parentheses.
    QTest::newRow("price rounded half away") << false << "-1.2345" << "(1.235)";
    QTest::newRow("price exponent") << false << "1e3" << "1000.000";
    // Two points make the text unreadable, which counts as 0 and is written as 0.000. A number
    // that is merely too long is treated differently, see numericTooLongNumberKeptAsTyped().
    QTest::newRow("price unreadable") << false << "1.2.3" << "0.000";
}

void TestControls::numericFocusRewrite()
{
    QFETCH(bool, integersOnly);
    QFETCH(QString, typed);
    QFETCH(QString, left);
    auto* box = new NumericEdit(integersOnly, integersOnly ? "0;(0)" : "0.000;(0.000)");
    Window win(box);
    box->setFocus();
    // Emptied first, so that the box holds just what the row types, which for one row is nothing
    // at all.
    box->clear();
    QTest::keyClicks(box, typed);
    // Shows that the key filter let every character through. A row with a character that the box
    // refuses would fail here and not at the rewrite.
    QCOMPARE(box->text(), typed);
    QSignalSpy changed(box, &NumericEdit::changed);

    QTest::keyClick(box, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(win.other));
    QCOMPARE(box->text(), left);
    // One signal for the rewrite, as from -5 to (5), and none where the text stays as typed, as
    // with (12).
    QCOMPARE(changed.count(), typed == left ? 0 : 1);

    // Taking the focus again keeps a text that is already in the format.
    box->setFocus();
    QCOMPARE(box->text(), left);
    QCOMPARE(changed.count(), typed == left ? 0 : 1);
}

void TestControls::numericFocusInRewritesEmptyBox()
{
    auto* box = new NumericEdit(true, "0;(0)");
    Window win(box);
    win.other->setFocus();
    // Emptying by the program is not undone at once: without the focus the box stays empty and
    // does not fall back to 0.
    box->clear();
    QCOMPARE(box->text(), QString());  // until it takes the focus
    QSignalSpy changed(box, &NumericEdit::changed);

    QTest::keyClick(win.other, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(box));
    QCOMPARE(box->text(), QString("0"));
    // The rewrite on taking the focus changes the text from empty to 0, so it is reported like any
    // other change.
    QCOMPARE(changed.count(), 1);
    // Entered by Tab, the rewritten text is selected, so typing replaces it.
    QTest::keyClicks(box, "12");
    QCOMPARE(box->text(), QString("12"));
}

void TestControls::numericChangedOnlyForDifferentText()
{
    NumericEdit box(false, "0.000;(0.000)");
    box.setEnabled(false);  // the price box: the program sets its text
    QSignalSpy changed(&box, &NumericEdit::changed);
    // The text set by the program is kept as given, not brought into three decimals. It differs
    // from the 0.000 the box starts with, hence one signal.
    box.setText("1.5");
    QCOMPARE(changed.count(), 1);
    box.setText("1.5");
    QCOMPARE(changed.count(), 1);
    box.setText(QString());
    QCOMPARE(changed.count(), 2);
    box.clear();  // already empty
    QCOMPARE(changed.count(), 2);
    box.setText("0.125");
    box.clear();
    // The count so far: 1.5 is one, the empty text two, 0.125 three and this clear() four. The
    // repeated 1.5 and the clear() of an empty box added none.
    QCOMPARE(changed.count(), 4);
    QCOMPARE(box.text(), QString());
}

void TestControls::numericQuantityFilter_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("text");
    QTest::newRow("letters refused") << "12a3" << "123";
    // Only the refused key is lost and the digits around it stay, so the result is 15, neither 1
    // nor a rounded 2.
    QTest::newRow("point refused") << "1.5" << "15";
    QTest::newRow("exponent refused") << "1e3" << "13";
    QTest::newRow("leading minus") << "-5" << "-5";
    QTest::newRow("minus not first") << "5-" << "5";
    // The first minus takes the front place. The cursor then stands behind it, where no sign is
    // accepted.
    QTest::newRow("second minus") << "--5" << "-5";
    QTest::newRow("leading plus") << "+7" << "+7";
    QTest::newRow("parentheses") << "(5)" << "(5)";
    QTest::newRow("blank refused") << "1 2" << "12";
}

void TestControls::numericQuantityFilter()
{
    QFETCH(QString, typed);
    QFETCH(QString, text);
    auto* box = new NumericEdit(true, "0;(0)");
    Window win(box);
    box->setFocus();
    box->clear();
    QTest::keyClicks(box, typed);
    QCOMPARE(box->text(), text);

    // Editing keys still work.
    QTest::keyClick(box, Qt::Key_Home);
    QTest::keyClick(box, Qt::Key_Delete);
    // Home and Delete have removed the first character, so "-5" leaves "5". Keys that move or
    // delete must pass the filter untouched.
    QCOMPARE(box->text(), text.mid(1));
    QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(box, Qt::Key_Backspace);
    QCOMPARE(box->text(), QString());
}

void TestControls::numericSignOverSelection()
{
    auto* box = new NumericEdit(true, "0;(0)");
    Window win(box);
    box->setFocus();
    box->setText("12");
    box->selectAll();  // the selection starts at 0: the sign may go there
    QTest::keyClicks(box, "-");
    QCOMPARE(box->text(), QString("-"));
    // A committed text is filtered character by character like keys: behind the minus already
    // there, 5 is taken, x is refused, and the last minus is refused because it is not in front.
    commitInputMethod(box, QString("5x-"));
    QCOMPARE(box->text(), QString("-5"));
}

void TestControls::numericPriceBoxFilter()
{
    auto* box = new NumericEdit(false, "0.000;(0.000)");
    Window win(box);
    box->setFocus();
    box->clear();
    // A price also takes the point, the exponent letter and a minus right after that letter; the x
    // is refused.
    QTest::keyClicks(box, "-1.5e-2x");
    QCOMPARE(box->text(), QString("-1.5e-2"));
    win.other->setFocus();
    // -1.5e-2 is -0.015, which three decimals show exactly, in parentheses because it is negative.
    QCOMPARE(box->text(), QString("(0.015)"));
}

void TestControls::numericPasteNotFiltered()
{
    auto* box = new NumericEdit(true, "0;(0)");
    Window win(box);
    box->setFocus();
    QApplication::clipboard()->setText("12.7kg");
    if (QApplication::clipboard()->text() != "12.7kg") QSKIP("no clipboard on this platform");
    box->selectAll();
    QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
    // The filter works on keys and commits only. A paste comes in whole, and the reading rule
    // sorts it out when the box loses the focus.
    QCOMPARE(box->text(), QString("12.7kg"));
    win.other->setFocus();
    QCOMPARE(box->text(), QString("13"));  // read as 12.7, shown rounded
}

void TestControls::numericTooLongNumberKeptAsTyped()
{
    auto* box = new NumericEdit(false, "0.000;(0.000)");
    Window win(box);
    box->setFocus();
    box->clear();
    // Sixty digits are too many to read. Reading such a text gives 0, so a rewrite would put 0.000
    // in place of the clerk's number; the box has to leave the text as it is.
    const QString digits(60, u'8');
    QTest::keyClicks(box, digits);
    win.other->setFocus();
    QCOMPARE(box->text(), digits);
    // A number that is read but does not fit three decimals stays too.
    box->setText(QString(37, u'9'));
    // This time taking the focus is what would rewrite the text. With three decimals, 37 digits
    // become 40, which is more than the number can hold.
    box->setFocus();
    QCOMPARE(box->text(), QString(37, u'9'));
}

void TestControls::numericTypingReplacesStartValue_data()
{
    QTest::addColumn<bool>("integersOnly");
    QTest::addColumn<double>("clickAt");  // share of the box's width
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("text");
    QTest::newRow("quantity, click at the left") << true << 0.02 << "12" << "12";
    QTest::newRow("quantity, click in the middle") << true << 0.5 << "12" << "12";
    QTest::newRow("quantity, click at the right") << true << 0.98 << "12" << "12";
    QTest::newRow("quantity, minus first") << true << 0.02 << "-5" << "-5";
    // The start value gives way only to a character that is accepted. Removing it before the
    // filter decides would leave this box empty.
    QTest::newRow("quantity, refused key keeps the start value") << true << 0.02 << "x" << "0";
    QTest::newRow("price, click at the left") << false << 0.02 << "2.5" << "2.5";
    // The text is right-aligned, so this click puts the cursor inside 0.000. Plain insertion there
    // would mix the typed digits with the zeros.
    QTest::newRow("price, click between the zeros") << false << 0.9 << "2.5" << "2.5";
}

// A box that shows only its start value takes what is typed instead of it,
// wherever a click put the cursor; once the clerk has typed, the cursor
// counts again.
void TestControls::numericTypingReplacesStartValue()
{
    QFETCH(bool, integersOnly);
    QFETCH(double, clickAt);
    QFETCH(QString, typed);
    QFETCH(QString, text);
    auto* box = new NumericEdit(integersOnly, integersOnly ? "0;(0)" : "0.000;(0.000)");
    Window win(box);
    win.other->setFocus();
    const QString start = box->text();

    // A click, unlike Tab, sets a cursor and selects nothing, so the replacement has to come from
    // the box and not from a selection.
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(int(box->width() * clickAt), box->height() / 2));
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(box));
    QCOMPARE(box->text(), start);
    QTest::keyClicks(box, typed);
    QCOMPARE(box->text(), text);

    // After a refused key the start value still stands, and the steps below are about a text the
    // clerk has typed.
    if (text == start)
        return;
    QTest::keyClick(box, Qt::Key_Home);
    QTest::keyClicks(box, "3");
    // The 3 goes in at the cursor, so 12 becomes 312. Even -5 becomes 3-5, since a digit is
    // accepted in front of a sign.
    QCOMPARE(box->text(), "3" + text);
    // A start value typed by the clerk is no start value: the next key goes
    // where the cursor is.
    box->selectAll();
    QTest::keyClicks(box, "0");
    QTest::keyClick(box, Qt::Key_Home);
    QTest::keyClicks(box, "7");
    // Were the typed 0 still taken for a start value, the 7 would replace it and leave just 7.
    QCOMPARE(box->text(), QString("70"));
}

void TestControls::numericFullWidthForms_data()
{
    QTest::addColumn<bool>("integersOnly");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("text");
    QTest::newRow("digits") << true << "１２" << "12";
    QTest::newRow("minus") << true << "－５" << "-5";
    QTest::newRow("minus not first stays refused") << true << "５－" << "5";
    QTest::newRow("point in the quantity stays refused") << true << "１．５" << "15";
    QTest::newRow("point in the price") << false << "１．５" << "1.5";
    QTest::newRow("full-width letters stay refused") << true << "１ａ２" << "12";
    // The ASCII plus is taken in front, as numericQuantityFilter() shows. The full-width one is
    // not converted and is refused, so only the digit is left.
    QTest::newRow("full-width plus stays refused") << true << "＋７" << "7";
    QTest::newRow("ideographic blank stays refused") << true << "１　２" << "12";
}

// Full-width digits, minus and point, as a Chinese input method types them
// in full-width mode, are taken as ASCII, by key and by input-method
// commit alike, into an empty box and over the start value.
void TestControls::numericFullWidthForms()
{
    QFETCH(bool, integersOnly);
    QFETCH(QString, typed);
    QFETCH(QString, text);
    const QString format = integersOnly ? "0;(0)" : "0.000;(0.000)";
    for (int way = 0; way < 2; ++way) {
        // Each way gets a new box, because only a box nobody has typed in still shows its start
        // value.
        auto* box = new NumericEdit(integersOnly, format);
        Window win(box);
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(2, box->height() / 2));
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(box));
        if (way == 0)
            typeText(box, typed);
        else
            commitInputMethod(box, typed);
        QCOMPARE(box->text(), text);
        win.other->setFocus();
        // The expected text is made by the box's own formatted(), so this checks that the rewrite
        // on leaving agrees with reading the filtered text: 1.5 in a price box becomes 1.500.
        QCOMPARE(box->text(), box->formatted(NumericEdit::readNumber(text)));
    }
    // Pasted full-width digits are read as the number they show.
    QCOMPARE(NumericEdit::readNumber("１２").toFixed(0).value_or(""), std::string("12"));
}

// ----------------------------------------------------------- message boxes

void TestControls::errorBoxText_data()
{
    // The rows fit a rule by character code. No full stop is added after a last character up to
    // the full stop itself, U+002E, such as the blank, the exclamation mark or the minus. The
    // slash is the next code, U+002F, and gets one, as do letters and Chinese marks. An empty text
    // stays empty.
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("shown");
    QTest::newRow("chinese") << "数据库错误" << "数据库错误.";
    QTest::newRow("letter") << "Disk full" << "Disk full.";
    QTest::newRow("full stop") << "Disk full." << "Disk full.";
    QTest::newRow("exclamation") << "Stop!" << "Stop!";
    QTest::newRow("chinese exclamation") << "失败！" << "失败！.";
    QTest::newRow("slash after full stop") << "a/" << "a/.";
    QTest::newRow("minus before full stop") << "a-" << "a-";
    QTest::newRow("blank") << "a " << "a ";
    QTest::newRow("empty") << "" << "";
}

void TestControls::errorBoxText()
{
    QFETCH(QString, description);
    QFETCH(QString, shown);
    QCOMPARE(qu::errorBoxText(description), shown);
}

void TestControls::scriptedPrompterAnswersAndRecords()
{
    ScriptedPrompter scripted;
    Prompter* previous = setPrompter(&scripted);
    // The prompter in place at the start must be the one with real boxes. This also fails if an
    // earlier test left its own behind.
    QVERIFY(dynamic_cast<MessageBoxPrompter*>(previous));
    QCOMPARE(&prompter(), static_cast<Prompter*>(&scripted));

    // Answers are handed out in order, and only to questions: the info below uses none, so the
    // first confirm gets false and okCancel gets true.
    scripted.answers = {false, true};
    scripted.defaultAnswer = false;
    prompter().info("保存成功！");
    QCOMPARE(prompter().confirm("删除?"), false);
    QCOMPARE(prompter().okCancel("Delete record?"), true);
    QCOMPARE(prompter().confirm("again?"), false);  // script used up: the default
    prompter().error("boom");
    prompter().fatal("cannot open");

    // Messages are recorded as passed in. "boom" has no full stop here, since adding one is the
    // work of the real error box.
    QCOMPARE(scripted.texts(),
             QStringList({"保存成功！", "删除?", "Delete record?", "again?", "boom", "cannot open"}));
    QCOMPARE(scripted.shown[0].kind, ScriptedPrompter::Shown::Info);
    QCOMPARE(scripted.shown[1].kind, ScriptedPrompter::Shown::Confirm);
    QCOMPARE(scripted.shown[2].kind, ScriptedPrompter::Shown::OkCancel);
    QCOMPARE(scripted.shown[4].kind, ScriptedPrompter::Shown::Error);
    QCOMPARE(scripted.shown[5].kind, ScriptedPrompter::Shown::Fatal);
    QCOMPARE(scripted.last(), QString("cannot open"));

    // An info box with its second line.
    prompter().infoWithDetail("单价表导出失败，请检查。", "磁盘已满");
    QCOMPARE(scripted.shown.back().kind, ScriptedPrompter::Shown::Info);
    QCOMPARE(scripted.last(), QString("单价表导出失败，请检查。"));
    QCOMPARE(scripted.shown.back().detail, QString("磁盘已满"));
    QCOMPARE(scripted.shown[0].detail, QString());

    // A prompter that knows no second line shows it under the text.
    struct OneLine : Prompter {
        QStringList infos;
        void info(const QString& t) override { infos << t; }
        bool confirm(const QString&) override { return false; }
        bool okCancel(const QString&) override { return false; }
        void error(const QString&) override {}
        void fatal(const QString&) override {}
    } oneLine;
    oneLine.infoWithDetail("a", "b");
    oneLine.infoWithDetail("c", QString());
    // The detail follows after a line break. An empty detail adds no break, so "c" stays as it is.
    QCOMPARE(oneLine.infos, QStringList({"a\nb", "c"}));

    // A null pointer brings back the built-in prompter, the same object as at the start. It has to
    // happen before the local scripted one is destroyed.
    QCOMPARE(setPrompter(nullptr), static_cast<Prompter*>(&scripted));
    QCOMPARE(&prompter(), previous);
}

void TestControls::boxLinesBreakWhereChineseMay_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("characters");  // the width, in Chinese characters
    QTest::addColumn<QString>("lines");
    QTest::newRow("fits") << "数据库正被另一个副本使用，请稍后再试。" << 24 << "数据库正被另一个副本使用，请稍后再试。";
    // The part up to and including the comma is 13 characters and fits into 14, while the whole
    // text of 19 does not.
    QTest::newRow("after the comma") << "数据库正被另一个副本使用，请稍后再试。" << 14
                                     << "数据库正被另一个副本使用，\n请稍后再试。";
    // Breaks are possible after 5, 10 and 17 characters. With room for 20 the last of them is
    // taken, and the remaining 10 form the second line.
    QTest::newRow("the last place that fits")
        << "导出失败：磁盘已满，文件没有写完，原来的文件保持不变。" << 20
        << "导出失败：磁盘已满，文件没有写完，\n原来的文件保持不变。";
    // The first part with its closing quote is 7 characters long. The two parts after it have 4
    // and 5, too many together for one line of 7.
    QTest::newRow("after a closing quote") << "文件“工资表”已存在，要替换吗？" << 7 << "文件“工资表”\n已存在，\n要替换吗？";
    // Seven characters fit, but the eighth is the comma, which may not start a line. The only
    // place to break lies behind it, beyond the width, so the text stays whole.
    QTest::newRow("never before a pausing mark") << "好的好的好的好，再见" << 7 << "好的好的好的好，再见";
    QTest::newRow("each line on its own") << "信息保存失败！\n数据库正被另一个副本使用，请稍后再试。" << 14
                                          << "信息保存失败！\n数据库正被另一个副本使用，\n请稍后再试。";
    // Fifteen characters with no mark between them: the line is left too long and is not cut
    // inside a phrase.
    QTest::newRow("no place: whole") << "一二三四五六七八九十一二三四五" << 10 << "一二三四五六七八九十一二三四五";
}

void TestControls::boxLinesBreakWhereChineseMay()
{
    QFETCH(QString, text);
    QFETCH(int, characters);
    QFETCH(QString, lines);
    const QFontMetrics fm(QApplication::font());
    // The width is measured in the same font as the text, so the rows count characters and do not
    // depend on which font a machine has.
    QCOMPARE(boxLines(text, fm, fm.horizontalAdvance(QString(characters, QChar(0x4E2D)))), lines);
}

void TestControls::realBoxes_data()
{
    // The kind selects the call in the switch of realBoxes(): 0 confirm, 1 info, 2 error, 3
    // okCancel, 4 infoWithDetail. Click is the button to press, and result the expected answer,
    // true for the kinds that return none.
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("click");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("icon");
    QTest::addColumn<int>("defaultButton");
    const QString q = "您确定要删除该单价信息数据记录？";
    // confirm() opens with No as its default, so a Return pressed by reflex answers no. okCancel()
    // opens with OK instead.
    QTest::newRow("confirm no") << 0 << int(QMessageBox::No) << false << "系统提示" << q
                                << int(QMessageBox::Critical) << int(QMessageBox::No);
    QTest::newRow("confirm yes") << 0 << int(QMessageBox::Yes) << true << "系统提示" << q
                                 << int(QMessageBox::Critical) << int(QMessageBox::No);
    QTest::newRow("info") << 1 << int(QMessageBox::Ok) << true << "Quenlow" << "保存成功！"
                          << int(QMessageBox::NoIcon) << int(QMessageBox::Ok);
    QTest::newRow("error") << 2 << int(QMessageBox::Ok) << true << "Quenlow" << "磁盘已满."
                           << int(QMessageBox::Critical) << int(QMessageBox::Ok);
    QTest::newRow("ok cancel") << 3 << int(QMessageBox::Cancel) << false << "确认" << "删除这条记录？"
                               << int(QMessageBox::Question) << int(QMessageBox::Ok);
    QTest::newRow("info with detail")
        << 4 << int(QMessageBox::Ok) << true << "Quenlow" << "单价表导出失败，请检查。"
        << int(QMessageBox::NoIcon) << int(QMessageBox::Ok);
}

void TestControls::realBoxes()
{
    QFETCH(int, kind);
    QFETCH(int, click);
    QFETCH(bool, result);
    QFETCH(QString, title);
    QFETCH(QString, text);
    QFETCH(int, icon);
    QFETCH(int, defaultButton);

    QWidget owner;
    owner.show();
    QVERIFY(QTest::qWaitForWindowActive(&owner));

    // A box blocks its caller until it is answered and may be changed afterwards, so the timer
    // copies what it shows while it is open.
    QString seenTitle, seenText, seenDetail;
    int seenIcon = -1, seenDefault = -1;
    bool answered = false;
    QTimer timer;
    timer.setInterval(20);
    connect(&timer, &QTimer::timeout, &timer, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // Ticks that come before the box is on the screen are passed over, and the timer tries
        // again.
        if (!box || !box->isVisible()) return;
        timer.stop();
        seenTitle = box->windowTitle();
        seenText = box->text();
        seenDetail = box->informativeText();
        seenIcon = int(box->icon());
        seenDefault = int(box->standardButton(box->defaultButton()));
        QAbstractButton* button = box->button(QMessageBox::StandardButton(click));
        // Without the expected button the box is closed all the same. The test then fails at the
        // check of answered and does not hang in the open box.
        if (!button) return box->done(-1);
        answered = true;
        button->click();
    });
    timer.start();

    MessageBoxPrompter boxes;
    // Starts as true, because the calls that return nothing leave it alone and their rows expect
    // true.
    bool got = true;
    switch (kind) {
    case 0: got = boxes.confirm(text); break;
    case 1: boxes.info(text); break;
    // The text is given without its full stop. The row expects one, which shows that the real box
    // passes the message through errorBoxText().
    case 2: boxes.error("磁盘已满"); break;
    case 3: got = boxes.okCancel(text); break;
    case 4: boxes.infoWithDetail(text, "无法创建文件 /home/li/单价表.xls：权限不够"); break;
    }
    timer.stop();
    QVERIFY(answered);
    QCOMPARE(got, result);
    QCOMPARE(seenTitle, title);
    QCOMPARE(seenText, text);
    QCOMPARE(seenDetail, kind == 4 ? QStringLiteral("无法创建文件 /home/li/单价表.xls：权限不够") : QString());
    QCOMPARE(seenIcon, icon);
    QCOMPARE(seenDefault, defaultButton);
}

void TestControls::guardedShowsEscapedErrors_data()
{
    // 0 throws nothing, 1 a std::runtime_error, and 2 a plain int, which has no message and must
    // give the general text.
    QTest::addColumn<int>("thrown");
    QTest::addColumn<QStringList>("shown");
    QTest::newRow("nothing") << 0 << QStringList();
    QTest::newRow("std exception, utf-8") << 1 << QStringList({"员工表 读取失败"});
    QTest::newRow("other exception") << 2 << QStringList({"未知错误"});
}

void TestControls::guardedShowsEscapedErrors()
{
    QFETCH(int, thrown);
    QFETCH(QStringList, shown);
    ScriptedPrompter scripted;
    Prompter* previous = setPrompter(&scripted);
    bool after = false;
    // guarded() runs the function and turns whatever escapes from it into an error message through
    // the current prompter, so the test goes on after the call.
    guarded([&] {
        if (thrown == 1) throw std::runtime_error("员工表 读取失败");
        if (thrown == 2) throw 42;
        after = true;
    });
    // Put back before the checks, because a failing check leaves the function at once and would
    // leave a pointer to a destroyed prompter.
    setPrompter(previous);
    // Set as the last step inside, so it stays false whenever an exception cut the function short.
    QCOMPARE(after, thrown == 0);
    QCOMPARE(scripted.texts(), shown);
    for (const auto& s : scripted.shown) QCOMPARE(s.kind, ScriptedPrompter::Shown::Error);
}

// A window's second box of a kind is the first one shown again, and shows
// as a new box would: its own text, no detail left from before, the focus
// on the default button even where the last answer moved it; a box asked
// while one shows is a box of its own.
void TestControls::realBoxKeptAndShownAsNew()
{
    QWidget owner;
    owner.show();
    QVERIFY(QTest::qWaitForWindowActive(&owner));
    MessageBoxPrompter boxes;
    // The boxes as numbers: a box made for one message alone is gone after it.
    struct Seen {
        quintptr box = 0;
        QString text, detail;
        bool focusOnDefault = false;
        bool shownBefore = false;
    };
    QList<Seen> seen;
    bool nested = false;
    // A timer does not fire again while its own slot runs: the box asked
    // from within a box is answered by the second.
    QTimer timer, inner;
    // Runs in the event loop of the open box, since each call below returns only when its box is
    // answered. It notes what the box shows, then moves the focus and clicks.
    auto answer = [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible()) return;
        // Both timers tick, so a box already noted can be met again while it is being answered.
        // The text is compared too, because a kept box comes back at the same address. Each
        // message in this test therefore needs a text of its own.
        for (const Seen& s : seen)
            if (s.box == quintptr(box) && s.text == box->text()) return;
        // A mark on the box itself tells a box shown again from a new one
        // that happens to lie at the same address.
        seen.append({quintptr(box), box->text(), box->informativeText(), box->focusWidget() == box->defaultButton(),
                     box->property("shownBefore").toBool()});
        box->setProperty("shownBefore", true);
        if (nested) {
            // Cleared before asking, or the inner box would in turn ask for another one. The call
            // returns when the other timer has answered it, and the outer box is answered after
            // that.
            nested = false;
            boxes.info(QStringLiteral("框中之框"));
        }
        // Tab moves the focus from No to Yes before the answer.
        QTest::keyClick(box, Qt::Key_Tab);
        // A confirm box has a No button and is answered with it, hence the negated checks below.
        // An info box has only OK.
        QAbstractButton* no = box->button(QMessageBox::No);
        (no ? no : box->button(QMessageBox::Ok))->click();
    };
    for (QTimer* t : {&timer, &inner}) {
        t->setInterval(20);
        connect(t, &QTimer::timeout, t, answer);
        t->start();
    }
    // The window active again after each box, as a window manager makes it.
    auto active = [&] {
        owner.activateWindow();
        return QTest::qWaitForWindowActive(&owner);
    };
    QVERIFY(!boxes.confirm(QStringLiteral("确实要删除吗？")));
    QVERIFY(active());
    QVERIFY(!boxes.confirm(QStringLiteral("确实要保存吗？")));
    QVERIFY(active());
    boxes.infoWithDetail(QStringLiteral("保存失败"), QStringLiteral("磁盘已满"));
    QVERIFY(active());
    boxes.info(QStringLiteral("保存成功"));
    QVERIFY(active());
    nested = true;
    boxes.info(QStringLiteral("外面的框"));
    timer.stop();
    inner.stop();
    // In order: two confirms, the info with detail, the plain info, the outer info and the info
    // asked from within it.
    QCOMPARE(seen.size(), 6);
    QCOMPARE(seen[1].box, seen[0].box);
    // The first confirm and the first info are new boxes; those after them are the same ones shown
    // again. The box from within a box is new, because the kept one is still open.
    QVERIFY(!seen[0].shownBefore && seen[1].shownBefore && !seen[2].shownBefore && seen[3].shownBefore);
    QVERIFY(seen[4].shownBefore && !seen[5].shownBefore);
    QCOMPARE(seen[1].text, QStringLiteral("确实要保存吗？"));
    for (const Seen& s : seen) QVERIFY(s.focusOnDefault);
    // An info with a detail and one without share a single kept box, so the old detail has to be
    // taken out before the next message.
    QCOMPARE(seen[3].box, seen[2].box);
    QCOMPARE(seen[2].detail, QStringLiteral("磁盘已满"));
    QCOMPARE(seen[3].detail, QString());
    QCOMPARE(seen[3].text, QStringLiteral("保存成功"));
    QCOMPARE(seen[4].box, seen[2].box);
    // Both boxes were open at the same time, so different addresses really do mean two boxes.
    QVERIFY(seen[5].box != seen[4].box);
    QCOMPARE(seen[5].text, QStringLiteral("框中之框"));
}

// A box asked right after another was answered, before the window manager
// made the window active again (no window is active then), is the window's:
// its kept box of that kind, over the window, not a box of its own.
void TestControls::realBoxRightAfterABoxIsTheWindows()
{
    QWidget owner;
    owner.show();
    QVERIFY(QTest::qWaitForWindowActive(&owner));
    MessageBoxPrompter boxes;
    QList<QMessageBox*> seen;
    QList<QWidget*> parents;
    QTimer timer;
    timer.setInterval(20);
    connect(&timer, &QTimer::timeout, &timer, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // Only the box answered last is skipped. The third box is the first one again with the
        // same text, so a search through all the earlier ones would leave it open and the test
        // would hang.
        if (!box || !box->isVisible() || (!seen.isEmpty() && seen.back() == box && box->text() == box->property("seen")))
            return;
        box->setProperty("seen", box->text());
        seen << box;
        parents << box->parentWidget();
        QAbstractButton* yes = box->button(QMessageBox::Yes);
        (yes ? yes : box->button(QMessageBox::Ok))->click();
    });
    timer.start();
    QVERIFY(boxes.confirm(QStringLiteral("您确定要删除该信息数据记录？")));
    // States the situation under test: the box is gone and no window is active yet. The test must
    // not wait for the window between the calls, as realBoxKeptAndShownAsNew() does.
    QCOMPARE(QApplication::activeWindow(), nullptr);
    boxes.info(QStringLiteral("删除信息数据成功!"));
    QVERIFY(boxes.confirm(QStringLiteral("您确定要删除该信息数据记录？")));
    boxes.info(QStringLiteral("删除信息数据成功!"));
    timer.stop();
    QCOMPARE(seen.size(), 4);
    // Each box has the window as its parent, even those asked while no window was active.
    for (QWidget* parent : parents) QCOMPARE(parent, &owner);
    QCOMPARE(seen[2], seen[0]);
    QCOMPARE(seen[3], seen[1]);
}

// Creates the application object and runs all the tests. The class is declared in a source file,
// so the code that moc generates for it has to be included after it.
QTEST_MAIN(TestControls)
#include "test_controls.moc"
