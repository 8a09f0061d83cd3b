// The job editor on the offscreen platform: filling the form, saving and reading back,
// a file saved unchanged coming back byte for byte, the checks as the user types, a
// refused file shown as text, and the main window opening the editor where it used to do
// nothing. Message boxes, file choosers and the desktop's "open" go through their test
// hooks, so nothing here waits for a person.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTextBlock>
#include <QTimer>

#include "app/JobEditor.h"
#include "app/QuillmereApp.h"
#include "app/QuillmereDlg.h"
#include "config/JobName.h"
#include "engine/QuillmereJob.h"
#include "platform/qt/FileChooser.h"
#include "platform/qt/MessageBox.h"
#include "platform/qt/Shell.h"
#include "tests/support/RecordingHost.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"

namespace quillmere {
namespace {

using test::CScopedTempDir;

template <typename T>
T* Control(const QWidget& window, const char* pszName) {
  T* pControl = window.findChild<T*>(QString::fromLatin1(pszName));
  if (!pControl) qFatal("no control %s", pszName);
  return pControl;
}

QTableWidget* Pairs(const CJobEditor& editor) {
  return Control<QTableWidget>(editor, "IDC_JOB_PAIRS");
}

QLineEdit* Field(const CJobEditor& editor, int nRow, int nColumn) {
  QWidget* pCell = Pairs(editor)->cellWidget(nRow, nColumn);
  if (auto* pEdit = qobject_cast<QLineEdit*>(pCell)) return pEdit;
  return pCell->findChild<QLineEdit*>();
}

QCheckBox* Box(const CJobEditor& editor, int nRow, int nColumn) {
  return Pairs(editor)->cellWidget(nRow, nColumn)->findChild<QCheckBox*>();
}

// Types strText over what the field holds, as a user does.
void Type(QLineEdit* pEdit, const std::string& strText) {
  pEdit->setFocus();
  pEdit->selectAll();
  QTest::keyClick(pEdit, Qt::Key_Delete);
  QTest::keyClicks(pEdit, QString::fromStdString(strText));
}

void MakeFolder(const std::string& strPath) { QVERIFY(::mkdir(strPath.c_str(), 0777) == 0); }

// Calls fn with the job editor once a window has opened it (modally): fn fills it in and
// closes it, and the window's code goes on.
class CWhenEditorOpens {
 public:
  explicit CWhenEditorOpens(std::function<void(CJobEditor&)> fn) : m_fn(std::move(fn)) {
    m_timer.setInterval(5);
    QObject::connect(&m_timer, &QTimer::timeout, [this] {
      for (QWidget* pWidget : QApplication::topLevelWidgets()) {
        auto* pEditor = qobject_cast<CJobEditor*>(pWidget);
        if (!pEditor || !pEditor->isVisible()) continue;
        m_timer.stop();
        m_bRan = true;
        m_fn(*pEditor);
        return;
      }
    });
    m_timer.start();
  }
  bool Ran() const { return m_bRan; }

 private:
  std::function<void(CJobEditor&)> m_fn;
  QTimer m_timer;
  bool m_bRan = false;
};

class TestJobEditor : public QObject {
  Q_OBJECT

 private:
  std::vector<CMessageBox::SBox> m_arrBoxes;
  bool m_bDesktopOpens = true;
  std::vector<QString> m_arrOpened;

 private slots:
  void init() {
    m_arrBoxes.clear();
    m_arrOpened.clear();
    CMessageBox::Reset();
    CMessageBox::SetObserver([this](const CMessageBox::SBox& box) { m_arrBoxes.push_back(box); });
    CFileChooser::Reset();
    m_bDesktopOpens = true;
    CShell::SetOpenHook([this](const QString& strPath) {
      m_arrOpened.push_back(strPath);
      return m_bDesktopOpens;
    });
  }

  // A new job filled in the form: two pairs, a filter, the run options; saved in the
  // loader's format, read back by a second editor and by the loader as the same job.
  void fillSaveAndReadBack() {
    CScopedTempDir dir;
    for (const char* pszFolder : {"notes", "photos", "usb", "backup", "logs"}) {
      MakeFolder(dir.Sub(pszFolder));
    }
    test::WriteFile(dir.Sub("notes/todo.txt"), "t");
    test::WriteFile(dir.Sub("photos/harbour.jpg"), "p");
    const std::string strPath = dir.Sub("photos-and-notes.txt");

    CJobEditor editor(strPath);
    QVERIFY(editor.Open());
    editor.show();
    QVERIFY(QTest::qWaitForWindowExposed(&editor));
    QVERIFY(!editor.IsTextMode());
    QCOMPARE(Pairs(editor)->rowCount(), 1);  // a new job starts with a pair to fill in
    QVERIFY(!editor.IsModified());
    QVERIFY(editor.windowTitle().startsWith(QStringLiteral("photos-and-notes.txt")));
    // Typing starts in the first source; Tab goes on to its chooser, then the destination.
    QVERIFY(QTest::qWaitForWindowActive(&editor));
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(Field(editor, 0, COL_SOURCE)));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(Field(editor, 0, COL_DESTINATION)));

    Type(Field(editor, 0, COL_SOURCE), dir.Sub("notes"));
    Type(Field(editor, 0, COL_DESTINATION), dir.Sub("usb"));
    Type(Field(editor, 0, COL_FILTER), "*.txt;*.md");
    QTest::mouseClick(Control<QPushButton>(editor, "IDC_JOB_ADD"), Qt::LeftButton);
    QCOMPARE(Pairs(editor)->rowCount(), 2);
    // A new pair after the current one starts with its source.
    QCOMPARE(Field(editor, 1, COL_SOURCE)->text(), QString::fromStdString(dir.Sub("notes")));
    Type(Field(editor, 1, COL_SOURCE), dir.Sub("photos"));
    // The folder chooser fills the destination.
    CFileChooser::SetNextResult(QString::fromStdString(dir.Sub("backup")));
    QTest::mouseClick(Pairs(editor)->cellWidget(1, COL_DESTINATION)->findChild<QAbstractButton*>(),
                      Qt::LeftButton);
    QCOMPARE(Field(editor, 1, COL_DESTINATION)->text(), QString::fromStdString(dir.Sub("backup")));
    QTest::mouseClick(Box(editor, 1, COL_SUBFOLDERS), Qt::LeftButton);
    QVERIFY(!Box(editor, 1, COL_SUBFOLDERS)->isChecked());
    QTest::mouseClick(Control<QCheckBox>(editor, "IDC_JOB_CREATELOG"), Qt::LeftButton);
    Type(Control<QLineEdit>(editor, "IDC_JOB_LOGFILE"), dir.Sub("logs/run.log"));
    QTest::mouseClick(Control<QCheckBox>(editor, "IDC_JOB_AUTOEXIT"), Qt::LeftButton);
    QVERIFY(Control<QCheckBox>(editor, "IDC_JOB_AUTOEXIT")->isChecked());
    QVERIFY(editor.IsModified());
    QVERIFY(editor.isWindowModified());
    QCOMPARE(editor.Checks(), std::vector<SJobCheck>());
    QCOMPARE(Control<QListWidget>(editor, "IDC_JOB_CHECKS")->item(0)->text(),
             QStringLiteral("No problems found."));

    QTest::mouseClick(Control<QPushButton>(editor, "IDC_JOB_SAVE"), Qt::LeftButton);
    QVERIFY(m_arrBoxes.empty());
    QCOMPARE(test::ReadFile(strPath),
             "COPYFROM=" + dir.Sub("notes") + "\r\nFILTER=*.txt;*.md\r\nCOPYTO=" + dir.Sub("usb") +
                 "\r\nCOPYFROM=" + dir.Sub("photos") + "\r\nFILTER=*\r\nPROCESSSUBFOLDERS=FALSE" +
                 "\r\nCOPYTO=" + dir.Sub("backup") + "\r\nCREATELOG=TRUE\r\nLOGFILE=" +
                 dir.Sub("logs/run.log") + "\r\nAUTOEXIT=TRUE\r\n");
    QVERIFY(!editor.IsModified());
    QVERIFY(!editor.isWindowModified());

    CJobEditor second(strPath);
    QVERIFY(second.Open());
    QVERIFY(second.FormJob() == editor.FormJob());
    QCOMPARE(Box(second, 1, COL_SUBFOLDERS)->isChecked(), false);
    QCOMPARE(Control<QLineEdit>(second, "IDC_JOB_LOGFILE")->text(),
             QString::fromStdString(dir.Sub("logs/run.log")));

    test::CRecordingHost host;
    CQuillmereJob job(host);
    job.m_strCfgFile = strPath;
    QVERIFY(job.LoadConfig());
    QCOMPARE(job.m_arrFolders.size(), size_t(2));
    QCOMPARE(job.m_arrFolders[0]->m_arrFilters, (std::vector<std::string>{"*.txt", "*.md"}));
    QCOMPARE(job.m_arrFolders[1]->m_strCopyFrom, dir.Sub("photos"));
    QVERIFY(!job.m_arrFolders[1]->m_bProcessSubfolders);
    QVERIFY(job.m_bCreateLog && job.m_bAutoExit && !job.m_bAutoRun && !job.m_bShowLog);
  }

  // Whatever the file looks like, opening and saving it without a change writes it back
  // byte for byte; a change rewrites its own line and keeps the rest.
  void unchangedFileIsWrittenBackByteForByte() {
    CScopedTempDir dir;
    const std::string strPath = dir.Sub("odd.txt");
    const std::string strOdd =
        "\xEF\xBB\xBF"
        "x=LOGFILE=/tmp/q.txt\nCOPYFROM=/h\xFF\xFE\nCREATELOG=true\nCOPYTO= /dst \r"
        "FILTER=;;\nCOPYTO=/d2";
    test::WriteFile(strPath, strOdd);
    CJobEditor editor(strPath);
    QVERIFY(editor.Open());
    editor.show();
    QVERIFY(!editor.IsTextMode());
    QVERIFY(!editor.IsModified());
    QTest::mouseClick(Control<QPushButton>(editor, "IDC_JOB_SAVE"), Qt::LeftButton);
    QVERIFY(m_arrBoxes.empty());
    QCOMPARE(test::ReadFile(strPath), strOdd);

    // Typed away and back: nothing changed.
    auto* pLog = Control<QLineEdit>(editor, "IDC_JOB_LOGFILE");
    Type(pLog, "/tmp/other.txt");
    QVERIFY(editor.IsModified());
    Type(pLog, "/tmp/q.txt");
    QVERIFY(!editor.IsModified());
    // A source that is no UTF-8 stays as it was, even though it shows otherwise.
    QVERIFY(editor.FormJob().arrPairs.at(0).strCopyFrom == "/h\xFF\xFE");

    Type(pLog, "/tmp/other.txt");
    QTest::mouseClick(Control<QPushButton>(editor, "IDC_JOB_SAVE"), Qt::LeftButton);
    QCOMPARE(test::ReadFile(strPath),
             "\xEF\xBB\xBF"
             "LOGFILE=/tmp/other.txt\nCOPYFROM=/h\xFF\xFE\nCREATELOG=true\nCOPYTO= /dst \r"
             "FILTER=;;\nCOPYTO=/d2");

    // Only the last line can hold a value that ends in "=": the form calls it an error,
    // yet the file saved unchanged is the file it was.
    const std::string strLastEquals = "COPYFROM=/s\r\nCOPYTO=/d=";
    test::WriteFile(strPath, strLastEquals);
    CJobEditor last(strPath);
    QVERIFY(last.Open());
    const SJobCheck equalsError{ECheckLevel::Error, 0, EJobField::CopyTo,
                                "a value cannot contain \"=\""};
    QVERIFY(std::find(last.Checks().begin(), last.Checks().end(), equalsError) !=
            last.Checks().end());
    QTest::mouseClick(Control<QPushButton>(last, "IDC_JOB_SAVE"), Qt::LeftButton);
    QVERIFY(m_arrBoxes.empty());
    QCOMPARE(test::ReadFile(strPath), strLastEquals);
  }

  // What the checks say as the user types, where they say it, and that only an error
  // (what the file cannot say) keeps the job from being saved.
  void checksAsYouType_data() {
    QTest::addColumn<QString>("strSource");
    QTest::addColumn<QString>("strDestination");
    QTest::addColumn<QString>("strFilter");
    QTest::addColumn<bool>("bInverse");
    QTest::addColumn<QString>("strLog");  // a log is written when not empty
    QTest::addColumn<int>("nLevel");      // of the one finding expected
    QTest::addColumn<int>("nField");
    QTest::addColumn<QString>("strText");
    const auto kWarning = int(ECheckLevel::Warning);
    const auto kHint = int(ECheckLevel::Hint);
    const auto kError = int(ECheckLevel::Error);
    QTest::newRow("a source that does not exist")
        << "nowhere"
        << "dst"
        << "*" << false << "" << kWarning << int(EJobField::CopyFrom)
        << "the folder does not exist";
    QTest::newRow("a destination that does not exist")
        << "src"
        << "gone"
        << "*" << false << "" << kWarning << int(EJobField::CopyTo)
        << "the folder does not exist (a run creates what is below it, not the folder itself)";
    QTest::newRow("a destination inside its source")
        << "src"
        << "src/sub"
        << "*" << false << "" << kWarning << int(EJobField::CopyTo)
        << "the destination lies inside its source (a run does not copy it into itself)";
    QTest::newRow("a filter that takes no file")
        << "src"
        << "dst"
        << "*.md" << false << "" << kHint << int(EJobField::Filter)
        << "the filter takes no file of the source";
    QTest::newRow("an inverse filter that leaves out every file")
        << "src"
        << "dst"
        << "*.txt" << true << "" << kHint << int(EJobField::Filter)
        << "the filter leaves out every file of the source";
    QTest::newRow("a log inside a source")
        << "src"
        << "dst"
        << "*" << false << "src/run.log" << kWarning << int(EJobField::LogFile)
        << "the log lies inside a source folder, so a run does not write it";
    QTest::newRow("an equals sign in a destination")
        << "src"
        << "a=b"
        << "*" << false << "" << kError << int(EJobField::CopyTo) << "a value cannot contain \"=\"";
    QTest::newRow("no source") << ""
                               << "dst"
                               << "*" << false << "" << kError << int(EJobField::CopyFrom)
                               << "a pair needs a source folder";
  }
  void checksAsYouType() {
    QFETCH(QString, strSource);
    QFETCH(QString, strDestination);
    QFETCH(QString, strFilter);
    QFETCH(bool, bInverse);
    QFETCH(QString, strLog);
    QFETCH(int, nLevel);
    QFETCH(int, nField);
    QFETCH(QString, strText);
    CScopedTempDir dir;
    for (const char* pszFolder : {"src", "src/sub", "dst"}) MakeFolder(dir.Sub(pszFolder));
    test::WriteFile(dir.Sub("src/a.txt"), "a");
    auto Full = [&dir](const QString& strName) {
      return strName.isEmpty() || strName.contains(QLatin1Char('='))
                 ? strName.toStdString()
                 : dir.Sub(strName.toStdString());
    };
    const std::string strPath = dir.Sub("job.txt");
    CJobEditor editor(strPath);
    QVERIFY(editor.Open());
    editor.show();
    Type(Field(editor, 0, COL_SOURCE), Full(strSource));
    Type(Field(editor, 0, COL_DESTINATION), Full(strDestination));
    Type(Field(editor, 0, COL_FILTER), strFilter.toStdString());
    if (bInverse) QTest::mouseClick(Box(editor, 0, COL_INVERSE), Qt::LeftButton);
    if (!strLog.isEmpty()) {
      QTest::mouseClick(Control<QCheckBox>(editor, "IDC_JOB_CREATELOG"), Qt::LeftButton);
      Type(Control<QLineEdit>(editor, "IDC_JOB_LOGFILE"), Full(strLog));
    }

    const SJobCheck expected{ECheckLevel(nLevel), nField == int(EJobField::LogFile) ? -1 : 0,
                             EJobField(nField), strText.toStdString()};
    QCOMPARE(editor.Checks(), std::vector<SJobCheck>{expected});
    const QString strListed = Control<QListWidget>(editor, "IDC_JOB_CHECKS")->item(0)->text();
    QVERIFY2(strListed.endsWith(QStringLiteral(": ") + strText), qPrintable(strListed));
    // The field it is about is tinted and says why when the mouse is on it.
    QLineEdit* pField = expected.eField == EJobField::LogFile
                            ? Control<QLineEdit>(editor, "IDC_JOB_LOGFILE")
                            : Field(editor, 0,
                                    expected.eField == EJobField::CopyFrom ? COL_SOURCE
                                    : expected.eField == EJobField::CopyTo ? COL_DESTINATION
                                                                           : COL_FILTER);
    QCOMPARE(pField->toolTip(), strText);
    const QColor colorBase = pField->palette().color(QPalette::Base);
    QCOMPARE(colorBase == QColor(255, 200, 200), expected.eLevel == ECheckLevel::Error);
    QCOMPARE(colorBase == QColor(255, 236, 179), expected.eLevel == ECheckLevel::Warning);

    CMessageBox::SetNextAnswer(EMsgAnswer::Ok);
    QTest::mouseClick(Control<QPushButton>(editor, "IDC_JOB_SAVE"), Qt::LeftButton);
    if (expected.eLevel == ECheckLevel::Error) {
      QCOMPARE(m_arrBoxes.size(), size_t(1));
      QVERIFY(m_arrBoxes[0].strText.endsWith(QStringLiteral("Pair 1, ") +
                                             (nField == int(EJobField::CopyTo)
                                                  ? QStringLiteral("destination: ")
                                                  : QStringLiteral("source: ")) +
                                             strText));
      QVERIFY(::access(strPath.c_str(), F_OK) != 0);
    } else {
      QVERIFY(m_arrBoxes.empty());
      QVERIFY(::access(strPath.c_str(), F_OK) == 0);
    }
  }

  // A file the loader refuses opens as text with the line and the reason, is never
  // rewritten by opening or closing it, and opens in the form once it is corrected.
  void refusedFileOpensAsText_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("nLine");
    QTest::addColumn<QString>("strReason");
    QTest::addColumn<QString>("strFixed");  // what line nLine becomes
    QTest::newRow("a key not in capitals")
        << QByteArray("COPYFROM=/src\r\nCOPYTO=/dst\r\nShowlog=TRUE\r\n") << 3
        << "line 3: key not in capitals: \"Showlog\""
        << "SHOWLOG=TRUE";
    QTest::newRow("a NUL byte") << QByteArray("COPYFROM=/src\nCOPYTO=/d\0st\n", 27) << 2
                                << "line 2: NUL byte in the line"
                                << "COPYTO=/dst";
  }
  void refusedFileOpensAsText() {
    QFETCH(QByteArray, bytes);
    QFETCH(int, nLine);
    QFETCH(QString, strReason);
    QFETCH(QString, strFixed);
    CScopedTempDir dir;
    const std::string strPath = dir.Sub("broken.txt");
    const std::string strBytes(bytes.constData(), size_t(bytes.size()));
    test::WriteFile(strPath, strBytes);
    {
      CJobEditor editor(strPath);
      QVERIFY(editor.Open());
      editor.show();
      QVERIFY(editor.IsTextMode());
      const QString strProblem = Control<QLabel>(editor, "IDC_JOB_TEXT_PROBLEM")->text();
      QVERIFY2(strProblem.contains(strReason), qPrintable(strProblem));
      auto* pText = Control<QPlainTextEdit>(editor, "IDC_JOB_TEXT");
      QCOMPARE(pText->extraSelections().size(), 1);
      QCOMPARE(pText->extraSelections()[0].cursor.blockNumber(), nLine - 1);
      QVERIFY(!Control<QPushButton>(editor, "IDC_JOB_TO_FORM")->isEnabled());
      QVERIFY(!editor.IsModified());
      editor.close();
      QVERIFY(m_arrBoxes.empty());
    }
    QCOMPARE(test::ReadFile(strPath), strBytes);

    CJobEditor editor(strPath);
    QVERIFY(editor.Open());
    editor.show();
    auto* pText = Control<QPlainTextEdit>(editor, "IDC_JOB_TEXT");
    QTextCursor cursor(pText->document()->findBlockByNumber(nLine - 1));
    cursor.select(QTextCursor::LineUnderCursor);
    pText->setTextCursor(cursor);
    pText->setFocus();
    QTest::keyClicks(pText, strFixed);
    QVERIFY(Control<QLabel>(editor, "IDC_JOB_TEXT_PROBLEM")
                ->text()
                .contains(QStringLiteral("in order")));
    QVERIFY(pText->extraSelections().isEmpty());
    QVERIFY(editor.IsModified());
    QTest::mouseClick(Control<QPushButton>(editor, "IDC_JOB_TO_FORM"), Qt::LeftButton);
    QVERIFY(!editor.IsTextMode());
    QCOMPARE(Field(editor, 0, COL_DESTINATION)->text(), QStringLiteral("/dst"));
    QVERIFY(editor.IsModified());  // the file on disk still has its error
    QTest::mouseClick(Control<QPushButton>(editor, "IDC_JOB_SAVE"), Qt::LeftButton);
    QVERIFY(m_arrBoxes.empty());
    std::string strExpected = strBytes;
    const std::string strEnd = strBytes.find('\r') != std::string::npos ? "\r\n" : "\n";
    std::vector<std::string> arrLines;
    for (size_t nStart = 0; nStart < strBytes.size();) {
      const size_t nEnd = strBytes.find(strEnd, nStart);
      QVERIFY(nEnd != std::string::npos);  // every line of these files has its end
      arrLines.push_back(strBytes.substr(nStart, nEnd - nStart));
      nStart = nEnd + strEnd.size();
    }
    arrLines[size_t(nLine - 1)] = strFixed.toStdString();
    strExpected.clear();
    for (const std::string& strLine : arrLines) strExpected += strLine + strEnd;
    QCOMPARE(test::ReadFile(strPath), strExpected);
    QVERIFY(!editor.IsModified());
  }

  // Saving over a file that changed on disk since it was read asks first; closing with
  // changes asks too, and No keeps the editor open.
  void asksBeforeLosingAnything() {
    CScopedTempDir dir;
    const std::string strPath = dir.Sub("job.txt");
    test::WriteFile(strPath, "COPYFROM=/s\r\nCOPYTO=/d\r\n");
    CJobEditor editor(strPath);
    QVERIFY(editor.Open());
    editor.show();
    Type(Field(editor, 0, COL_DESTINATION), "/e");
    test::WriteFile(strPath, "COPYFROM=/s\r\nCOPYTO=/other\r\n");

    CMessageBox::SetNextAnswer(EMsgAnswer::No);
    QTest::mouseClick(Control<QPushButton>(editor, "IDC_JOB_SAVE"), Qt::LeftButton);
    QCOMPARE(m_arrBoxes.size(), size_t(1));
    QVERIFY(m_arrBoxes[0].strText.endsWith(QStringLiteral(
        " has changed since it was opened. Replace it with what the editor shows?")));
    QCOMPARE(test::ReadFile(strPath), "COPYFROM=/s\r\nCOPYTO=/other\r\n");

    // Escape and the window frame's close each ask once.
    CMessageBox::SetNextAnswer(EMsgAnswer::No);
    QTest::keyClick(&editor, Qt::Key_Escape);
    QCOMPARE(m_arrBoxes.size(), size_t(2));
    QCOMPARE(m_arrBoxes[1].strText,
             QStringLiteral("The job has changes that are not saved. Close without saving them?"));
    QVERIFY(editor.isVisible());
    CMessageBox::SetNextAnswer(EMsgAnswer::No);
    QVERIFY(!editor.close());
    QCOMPARE(m_arrBoxes.size(), size_t(3));
    QVERIFY(editor.isVisible());

    CMessageBox::SetNextAnswer(EMsgAnswer::Yes);
    QTest::mouseClick(Control<QPushButton>(editor, "IDC_JOB_SAVE"), Qt::LeftButton);
    QCOMPARE(test::ReadFile(strPath), "COPYFROM=/s\r\nCOPYTO=/e\r\n");
    QTest::keyClick(&editor, Qt::Key_Escape);
    QCOMPARE(m_arrBoxes.size(), size_t(4));
    QVERIFY(!editor.isVisible());
  }

  // Started without its configuration file, the window says so as it always has, then
  // offers Create job: the job made there in the editor runs with RUN.
  void windowCreatesTheJobItCannotOpen() {
    CScopedTempDir dir;
    for (const char* pszFolder : {"notes", "usb", "backup"}) MakeFolder(dir.Sub(pszFolder));
    test::WriteFile(dir.Sub("notes/todo.txt"), "t");
    test::WriteFile(dir.Sub("notes/draft.tmp"), "d");
    CQuillmereDlg dlg;
    dlg.m_strCfgFile = dir.Sub("QuillmereCfg.txt");
    CMessageBox::SetNextAnswer(EMsgAnswer::Ok);
    dlg.OnInitDialog();
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    QCOMPARE(m_arrBoxes.size(), size_t(1));
    QCOMPARE(m_arrBoxes[0].strText, QStringLiteral("Can not open config file"));
    auto* pCreate = Control<QPushButton>(dlg, "IDC_CREATEJOB");
    QVERIFY(pCreate->isVisible());
    QCOMPARE(pCreate->text(), QStringLiteral("Create job"));
    QCOMPARE(pCreate->property("controlId").toInt(), int(IDC_CREATEJOB));
    QVERIFY(pCreate->geometry().left() > Control<QWidget>(dlg, "IDC_TESTMODE")->geometry().right());
    QVERIFY(pCreate->geometry().right() < Control<QWidget>(dlg, "IDC_CFGFILE")->geometry().right());

    CWhenEditorOpens whenOpen([&dir](CJobEditor& editor) {
      QCOMPARE(editor.Path(), dir.Sub("QuillmereCfg.txt"));
      Type(Field(editor, 0, COL_SOURCE), dir.Sub("notes"));
      Type(Field(editor, 0, COL_DESTINATION), dir.Sub("usb"));
      QTest::mouseClick(Control<QPushButton>(editor, "IDC_JOB_ADD"), Qt::LeftButton);
      Type(Field(editor, 1, COL_DESTINATION), dir.Sub("backup"));
      Type(Field(editor, 1, COL_FILTER), "*.tmp");
      QTest::mouseClick(Box(editor, 1, COL_INVERSE), Qt::LeftButton);
      QTest::mouseClick(Control<QPushButton>(editor, "IDC_JOB_SAVE"), Qt::LeftButton);
      QTest::mouseClick(Control<QPushButton>(editor, "IDC_JOB_CLOSE"), Qt::LeftButton);
    });
    QTest::mouseClick(pCreate, Qt::LeftButton);
    QVERIFY(whenOpen.Ran());
    QCOMPARE(m_arrBoxes.size(), size_t(1));
    QVERIFY(!pCreate->isVisible());

    QTest::mouseClick(Control<QPushButton>(dlg, "IDC_RUN"), Qt::LeftButton);
    QVERIFY(QTest::qWaitFor([&dlg] { return dlg.m_nPhase == PHASE_DONE && !dlg.m_bRunning; }));
    QCOMPARE(dlg.m_nErrors.load(), 0);
    QCOMPARE(test::FolderNames(dir.Sub("usb")),
             (std::vector<std::string>{"draft.tmp", "todo.txt"}));
    QCOMPARE(test::FolderNames(dir.Sub("backup")), (std::vector<std::string>{"todo.txt"}));
  }

  // Edit opens the job editor where it used to do nothing: on a file that is not there
  // yet, and when the desktop has no program for the file. A file the desktop opens goes
  // there as before.
  void editOpensTheEditorWhereNothingHappened() {
    CScopedTempDir dir;
    CQuillmereDlg dlg;
    dlg.m_strCfgFile = dir.Sub("job.txt");
    dlg.show();
    for (const bool bThere : {false, true}) {
      if (bThere) test::WriteFile(dlg.m_strCfgFile, "COPYFROM=/s\r\nCOPYTO=/d\r\n");
      m_bDesktopOpens = false;
      std::string strShown;
      CWhenEditorOpens whenOpen([&strShown](CJobEditor& editor) {
        strShown = editor.FormJob().arrPairs.at(0).strCopyTo;
        editor.reject();
      });
      QTest::mouseClick(Control<QPushButton>(dlg, "IDC_EDIT"), Qt::LeftButton);
      QVERIFY(whenOpen.Ran());
      QCOMPARE(strShown, std::string(bThere ? "/d" : ""));
      QCOMPARE(m_arrOpened.size(), size_t(bThere ? 1 : 0));
    }
    m_bDesktopOpens = true;
    QTest::mouseClick(Control<QPushButton>(dlg, "IDC_EDIT"), Qt::LeftButton);
    QCOMPARE(m_arrOpened.size(), size_t(2));
    QVERIFY(m_arrBoxes.empty());
  }

  // A job by name, and a new job without one, are saved in the job folder, which the
  // first save makes.
  void newJobsGoToTheJobFolder() {
    CScopedTempDir dir;
    MakeFolder(dir.Sub("src"));
    test::CScopedEnv xdg("XDG_CONFIG_HOME", dir.Sub("config").c_str());
    const std::string strJobs = dir.Sub("config/quillmere/");

    CJobEditor named(ResolveJobArgument("photos"));
    QCOMPARE(named.Path(), strJobs + "photos.txt");
    QVERIFY(named.Open());
    named.show();
    Type(Field(named, 0, COL_SOURCE), dir.Sub("src"));
    QTest::mouseClick(Control<QPushButton>(named, "IDC_JOB_SAVE"), Qt::LeftButton);
    QVERIFY(m_arrBoxes.empty());
    QCOMPARE(test::ReadFile(strJobs + "photos.txt"),
             "COPYFROM=" + dir.Sub("src") + "\r\nCOPYTO=\r\n");

    CJobEditor unnamed("");
    QVERIFY(unnamed.Open());
    unnamed.show();
    QVERIFY(unnamed.windowTitle().startsWith(QStringLiteral("New job")));
    Type(Field(unnamed, 0, COL_SOURCE), dir.Sub("src"));
    QString strOffered;
    CFileChooser::SetObserver(
        [&strOffered](const QString& strInitial) { strOffered = strInitial; });
    CFileChooser::SetNextResult(QString::fromStdString(strJobs + "notes.txt"));
    QTest::mouseClick(Control<QPushButton>(unnamed, "IDC_JOB_SAVE"), Qt::LeftButton);
    QCOMPARE(strOffered, QString::fromStdString(strJobs));
    QCOMPARE(unnamed.Path(), strJobs + "notes.txt");
    QVERIFY(unnamed.windowTitle().startsWith(QStringLiteral("notes.txt")));
    QCOMPARE(ListJobs(dir.Sub("config/quillmere")), (std::vector<std::string>{"notes", "photos"}));
  }

  // quillmere NAME runs the job NAME of the job folder, unless the working folder holds a
  // file of that name, which wins as it always did.
  void programRunsAJobByName() {
    CScopedTempDir dir;
    for (const char* pszFolder : {"here", "src", "byname", "local", "config", "config/quillmere"}) {
      MakeFolder(dir.Sub(pszFolder));
    }
    test::WriteFile(dir.Sub("src/a.txt"), "alpha");
    const std::string strAuto = "AUTORUN=TRUE\nAUTOEXIT=TRUE\nCOPYFROM=" + dir.Sub("src") + "\n";
    test::WriteFile(dir.Sub("config/quillmere/photos.txt"),
                    strAuto + "COPYTO=" + dir.Sub("byname") + "\n");
    auto Run = [&dir] {
      QProcess process;
      QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
      env.remove(QStringLiteral("QT_QPA_PLATFORM"));
      env.insert(QStringLiteral("XDG_CONFIG_HOME"), QString::fromStdString(dir.Sub("config")));
      env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                 QStringLiteral("unix:path=/nonexistent/quillmere-test-bus"));
      process.setProcessEnvironment(env);
      process.setWorkingDirectory(QString::fromStdString(dir.Sub("here")));
      process.start(
          QStringLiteral(QUILLMERE_APP_PATH),
          {QStringLiteral("-platform"), QStringLiteral("offscreen"), QStringLiteral("photos")});
      return process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit &&
             process.exitCode() == 0;
    };
    QVERIFY(Run());
    QCOMPARE(test::FolderNames(dir.Sub("byname")), std::vector<std::string>{"a.txt"});
    test::WriteFile(dir.Sub("here/photos"), strAuto + "COPYTO=" + dir.Sub("local") + "\n");
    QVERIFY(Run());
    QCOMPARE(test::FolderNames(dir.Sub("local")), std::vector<std::string>{"a.txt"});
  }

  // quillmere --edit [FILE] and --edit --choose, taken apart.
  void editRequest() {
    struct SRow {
      std::vector<std::string> arrArgs;
      bool bEdit;
      bool bChoose;
      std::string strFile;
    };
    const SRow kRows[] = {
        {{"--edit"}, true, false, ""},
        {{"--edit", "photos"}, true, false, "photos"},
        {{"--edit", "My", "jobs.txt"}, true, false, "My jobs.txt"},
        {{"--edit", "--choose"}, true, true, ""},
        {{"job.txt"}, false, false, ""},
        {{"job.txt", "--edit"}, false, false, ""},
        {{}, false, false, ""},
    };
    for (const SRow& row : kRows) {
      std::vector<std::string> arrCopies = row.arrArgs;
      std::string strProgram = "quillmere";
      std::vector<char*> argv = {strProgram.data()};
      for (std::string& str : arrCopies) argv.push_back(str.data());
      const SEditRequest request = EditRequest(int(argv.size()), argv.data());
      QCOMPARE(request.bEdit, row.bEdit);
      QCOMPARE(request.bChoose, row.bChoose);
      QCOMPARE(request.strFile, row.strFile);
    }
  }
};

}  // namespace
}  // namespace quillmere

QTEST_MAIN(quillmere::TestJobEditor)
#include "JobEditorTest.moc"
