#pragma once

#include <string>
#include <vector>

#include <QDialog>

#include "app/JobChecks.h"
#include "config/JobDocument.h"

class QCheckBox;
class QEvent;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QTableWidget;

namespace quillmere {

// The columns of the job editor's table of folder pairs.
enum EPairColumn : int {
  COL_SOURCE = 0,
  COL_DESTINATION,
  COL_FILTER,
  COL_INVERSE,
  COL_SUBFOLDERS,
  COL_COUNT,
};

// The job editor: a job file's folder pairs and run options in a form, checked as the
// user types and written back with CJobDocument, so that a file saved without a change
// is the file it was, byte for byte. A file the loader refuses is shown as text with the
// line and the reason of its error, never rewritten by the form; it opens in the form
// once the text is in order. The form offers nothing the file cannot say. Its controls
// carry object names (IDC_JOB_...) for tests. GUI thread only.
class CJobEditor final : public QDialog {
  Q_OBJECT

 public:
  // strPath is the job file, which need not exist yet (relative to the working
  // folder); empty for a job not named yet, which Save asks a name for.
  explicit CJobEditor(std::string strPath, QWidget* pParent = nullptr);
  ~CJobEditor() override;

  // Reads the job file: a file that is not there is a new job with one empty pair. False,
  // after a message box has said why, when the file is there but cannot be read: the
  // editor is then not to be shown.
  bool Open();

  // Writes the job to the file (asking for a name first when it has none): the form's
  // job, unless an error of the checks keeps it from being written (a box lists them);
  // in text mode the text, after asking when it still has an error. Asks before
  // replacing a file that changed on disk since it was read. Returns whether the file
  // now holds what the editor shows.
  bool Save();

  // The job file; empty while a new job has no name.
  const std::string& Path() const { return m_strPath; }
  // Whether what the editor shows differs from the file.
  bool IsModified() const;
  // Whether the file is shown as text (the loader refuses it).
  bool IsTextMode() const;
  // The job as the form shows it.
  SJob FormJob() const;
  // What the checks found at the last change, in the order listed.
  const std::vector<SJobCheck>& Checks() const { return m_arrChecks; }

 signals:
  // The job was written to Path().
  void saved();

 public slots:
  // Close, Escape and the window frame's close: asks first when changes would be lost.
  void reject() override;

 protected:
  bool eventFilter(QObject* pWatched, QEvent* pEvent) override;

 private:
  QWidget* BuildForm();
  QWidget* BuildText();
  // Fills the form with job; a pair's nOrigin names its pair of m_doc.
  void ShowJob(const SJob& job);
  void AddPairRow(const SJobPair& pair, int nAt);
  void OnAddPair();
  void OnRemovePair();
  void ChooseFolder(QWidget* pCell);
  void ChooseLog();
  // The checks, the list of findings, the fields' tints and the title, after a change.
  void OnChanged();
  void ShowChecks();
  // Shows a file the loader refuses as text, with its error marked.
  void ShowText(const std::string& strText);
  void OnTextChanged();
  std::string TextBytes() const;
  void TextToForm();
  bool SaveText();
  // Writes strBytes over the file, asking for a name and before replacing a file that
  // changed on disk. On success the file is what the editor now holds.
  bool WriteJobFile(const std::string& strBytes);
  bool ConfirmDiscard();
  void UpdateTitle();
  int RowOf(const QWidget* pCell) const;
  QLineEdit* CellEdit(int nRow, int nColumn) const;
  QCheckBox* CellCheck(int nRow, int nColumn) const;

  std::string m_strPath;
  std::string m_strOnDisk;        // the file's bytes as read or last written
  bool m_bExists = false;         // the file was there when read or written
  CJobDocument m_doc;             // the text the form writes back over
  SJob m_jobShown;                // the form's job when it was filled or saved
  std::vector<int> m_arrOrigins;  // each row's pair of m_doc, or -1 for a new one
  CJobChecker m_checker;
  std::vector<SJobCheck> m_arrChecks;
  bool m_bFilling = false;  // the form is being filled: no checks for each field

  QLabel* m_pFile = nullptr;
  QStackedWidget* m_pPages = nullptr;
  QTableWidget* m_pPairs = nullptr;
  QPushButton* m_pAdd = nullptr;
  QPushButton* m_pRemove = nullptr;
  QCheckBox* m_pCreateLog = nullptr;
  QLineEdit* m_pLogFile = nullptr;
  QCheckBox* m_pShowLog = nullptr;
  QCheckBox* m_pAutoRun = nullptr;
  QCheckBox* m_pAutoExit = nullptr;
  QListWidget* m_pChecks = nullptr;
  QLabel* m_pTextProblem = nullptr;
  QPlainTextEdit* m_pText = nullptr;
  QPushButton* m_pToForm = nullptr;
  QPushButton* m_pSave = nullptr;
  QPushButton* m_pClose = nullptr;
  bool m_bByteOrderMark = false;      // the text shown started with one
  std::string m_strTextEnd = "\r\n";  // the line end the text is written with
};

}  // namespace quillmere
