/*
 * Edits one job file in a dialog with two stacked pages: a form with a table of folder pairs, run
 * options and a live list of findings, and a plain text page for a file that does not parse. Open
 * reads the file's bytes into m_doc and fills the form through ShowJob, or the text page through
 * ShowText. Each edit on the form runs OnChanged, which rebuilds the job from the widgets with
 * FormJob, checks it with m_checker and tints the fields. Save writes the job through m_doc and
 * WriteJobFile. m_strOnDisk holds the bytes last read or written, and changes and outside edits
 * are judged against it.
 */
#include "app/JobEditor.h"

#include <sys/stat.h>

#include <cerrno>

#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QStackedWidget>
#include <QStyle>
#include <QTableWidget>
#include <QTextBlock>
#include <QTextDocument>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/QuillmereDlg.h"
#include "config/JobName.h"
#include "engine/Path.h"
#include "engine/QuillmereJob.h"
#include "platform/qt/FileChooser.h"
#include "platform/qt/MessageBox.h"

namespace quillmere {

namespace {

// A field keeps the bytes it was filled with, so that a value that is no valid UTF-8
// goes back to the file as it came while the field shows what it was filled with.
constexpr char kBytesProperty[] = "quillmereBytes";
// Holds the field's text as SetField set it; FieldBytes compares against it to tell whether the
// user has typed since.
constexpr char kShownProperty[] = "quillmereShown";

// Background tints for fields with findings; the error tint also marks the bad line on the text
// page.
const QColor kErrorTint(255, 200, 200);
const QColor kWarningTint(255, 236, 179);

// Bytes that are not valid UTF-8 decode lossily, so the shown text alone can not give them back;
// both are therefore kept on the widget.
void SetField(QLineEdit* pEdit, const std::string& strBytes) {
  const QString strShown = QString::fromUtf8(strBytes.data(), static_cast<int>(strBytes.size()));
  pEdit->setProperty(kBytesProperty,
                     QByteArray(strBytes.data(), static_cast<int>(strBytes.size())));
  pEdit->setProperty(kShownProperty, strShown);
  pEdit->setText(strShown);
}

// The stored bytes come back only while the text is exactly what SetField showed, so typing a
// value back to what it was restores them too. After any other edit the text is encoded as a local
// file name.
std::string FieldBytes(const QLineEdit* pEdit) {
  if (pEdit->text() == pEdit->property(kShownProperty).toString()) {
    const QByteArray bytes = pEdit->property(kBytesProperty).toByteArray();
    return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
  }
  return QFile::encodeName(pEdit->text()).toStdString();
}

// For messages and the file label; the path goes through PrintablePath before it is decoded.
QString Shown(const std::string& strPath) {
  return QString::fromUtf8(PrintablePath(strPath).c_str());
}

// A cell of the table: a check box in the middle.
QWidget* MakeCheckCell(bool bChecked, const QString& strToolTip) {
  // The cell owns its layout and check box as children, so CellCheck can find the box with
  // findChild.
  auto* pCell = new QWidget;
  auto* pLayout = new QHBoxLayout(pCell);
  pLayout->setContentsMargins(0, 0, 0, 0);
  auto* pCheck = new QCheckBox(pCell);
  pCheck->setChecked(bChecked);
  pCheck->setToolTip(strToolTip);
  pLayout->addWidget(pCheck, 0, Qt::AlignCenter);
  return pCell;
}

// The empty string is reached only for a value outside the four named fields.
const char* FieldName(EJobField eField) {
  switch (eField) {
    case EJobField::CopyFrom:
      return "source";
    case EJobField::CopyTo:
      return "destination";
    case EJobField::Filter:
      return "filter";
    case EJobField::LogFile:
      return "log file";
  }
  return "";
}

// A finding as the list shows it: where, then what.
QString CheckText(const SJobCheck& check) {
  // Pair 0, CopyTo and "this is not a folder" give "Pair 1, destination: this is not a folder";
  // any finding with nPair below 0 is shown as the log file's.
  const QString strWhat = QString::fromUtf8(check.strText.c_str());
  if (check.nPair < 0) return QStringLiteral("Log file: ") + strWhat;
  return QStringLiteral("Pair %1, %2: ")
             .arg(check.nPair + 1)
             .arg(QLatin1String(FieldName(check.eField))) +
         strWhat;
}

void Tint(QLineEdit* pEdit, const std::vector<const SJobCheck*>& arrChecks) {
  // The palette starts from the application's each time, so a field whose findings are gone loses
  // its tint.
  QPalette palette = QApplication::palette(pEdit);
  QStringList arrTexts;
  bool bError = false;
  bool bWarning = false;
  for (const SJobCheck* pCheck : arrChecks) {
    arrTexts << QString::fromUtf8(pCheck->strText.c_str());
    bError = bError || pCheck->eLevel == ECheckLevel::Error;
    bWarning = bWarning || pCheck->eLevel == ECheckLevel::Warning;
  }
  // An error wins over a warning. Hints change only the tooltip, which lists each of the field's
  // findings on its own line and is empty when there are none.
  if (bError || bWarning) palette.setColor(QPalette::Base, bError ? kErrorTint : kWarningTint);
  pEdit->setPalette(palette);
  pEdit->setToolTip(arrTexts.join(QLatin1Char('\n')));
}

}  // namespace

// The form page is added first and the text page second; IsTextMode and the setCurrentIndex calls
// rely on indexes 0 and 1.
CJobEditor::CJobEditor(std::string strPath, QWidget* pParent)
    : QDialog(pParent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowCloseButtonHint | Qt::WindowMaximizeButtonHint),
      m_strPath(std::move(strPath)) {
  setObjectName(QStringLiteral("IDD_JOB_EDITOR"));
  setWindowIcon(LoadMainIcon());
  setSizeGripEnabled(true);

  auto* pLayout = new QVBoxLayout(this);
  m_pFile = new QLabel(this);
  m_pFile->setObjectName(QStringLiteral("IDC_JOB_FILE"));
  m_pFile->setTextFormat(Qt::PlainText);
  m_pFile->setTextInteractionFlags(Qt::TextSelectableByMouse);
  pLayout->addWidget(m_pFile);

  m_pPages = new QStackedWidget(this);
  m_pPages->addWidget(BuildForm());
  m_pPages->addWidget(BuildText());
  pLayout->addWidget(m_pPages, 1);

  auto* pButtons = new QHBoxLayout;
  pButtons->addStretch(1);
  m_pSave = new QPushButton(QStringLiteral("&Save"), this);
  m_pSave->setObjectName(QStringLiteral("IDC_JOB_SAVE"));
  m_pClose = new QPushButton(QStringLiteral("Close"), this);
  m_pClose->setObjectName(QStringLiteral("IDC_JOB_CLOSE"));
  // Enter in a field neither saves nor closes.
  for (QPushButton* pButton : {m_pSave, m_pClose}) {
    pButton->setAutoDefault(false);
    pButtons->addWidget(pButton);
  }
  pLayout->addLayout(pButtons);
  // Close goes through reject, so the question about unsaved changes guards the button as well as
  // the window frame.
  connect(m_pSave, &QPushButton::clicked, this, [this] { Save(); });
  connect(m_pClose, &QPushButton::clicked, this, [this] { reject(); });

  resize(920, 560);
  UpdateTitle();
}

CJobEditor::~CJobEditor() = default;

QWidget* CJobEditor::BuildForm() {
  auto* pPage = new QWidget;
  auto* pLayout = new QVBoxLayout(pPage);
  pLayout->setContentsMargins(0, 0, 0, 0);

  auto* pIntro = new QLabel(
      QStringLiteral("Folder pairs, run in this order. Each source folder is brought up to date in "
                     "its destination folder; nothing in a destination is deleted."),
      pPage);
  pIntro->setWordWrap(true);
  pLayout->addWidget(pIntro);

  // One row per pair; the fields live in cell widgets, and m_arrOrigins runs parallel to the rows.
  m_pPairs = new QTableWidget(0, COL_COUNT, pPage);
  m_pPairs->setObjectName(QStringLiteral("IDC_JOB_PAIRS"));
  m_pPairs->setHorizontalHeaderLabels(
      {QStringLiteral("Source folder"), QStringLiteral("Destination folder"),
       QStringLiteral("Filter"), QStringLiteral("Leave out"), QStringLiteral("Subfolders")});
  const QString arrHeaderTips[] = {
      QStringLiteral("COPYFROM: the folder whose files are copied"),
      QStringLiteral("COPYTO: the folder brought up to date; create it once yourself"),
      QStringLiteral("FILTER: file name patterns separated by \";\"; \"*\" is the only wildcard "
                     "and case matters"),
      QStringLiteral("INVERSEFILTER: the filter names the files to leave out"),
      QStringLiteral("PROCESSSUBFOLDERS: the folders below the source too"),
  };
  // arrHeaderTips is indexed by column, so it needs one entry for each of the COL_COUNT columns.
  for (int nColumn = 0; nColumn < COL_COUNT; ++nColumn) {
    m_pPairs->horizontalHeaderItem(nColumn)->setToolTip(arrHeaderTips[nColumn]);
  }
  m_pPairs->setSelectionBehavior(QAbstractItemView::SelectRows);
  m_pPairs->setSelectionMode(QAbstractItemView::SingleSelection);
  // Items are never edited; all input goes through the widgets set into the cells.
  m_pPairs->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // Tab goes from field to field of the rows, not from cell to cell of the table.
  m_pPairs->setTabKeyNavigation(false);
  m_pPairs->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  m_pPairs->verticalHeader()->setDefaultSectionSize(QLineEdit().sizeHint().height() + 6);
  QHeaderView* pHeader = m_pPairs->horizontalHeader();
  pHeader->setSectionResizeMode(COL_SOURCE, QHeaderView::Stretch);
  pHeader->setSectionResizeMode(COL_DESTINATION, QHeaderView::Stretch);
  pHeader->setSectionResizeMode(COL_FILTER, QHeaderView::Interactive);
  pHeader->resizeSection(COL_FILTER, 150);
  pHeader->setSectionResizeMode(COL_INVERSE, QHeaderView::ResizeToContents);
  pHeader->setSectionResizeMode(COL_SUBFOLDERS, QHeaderView::ResizeToContents);
  pLayout->addWidget(m_pPairs, 1);

  auto* pRowButtons = new QHBoxLayout;
  m_pAdd = new QPushButton(QStringLiteral("&Add pair"), pPage);
  m_pAdd->setObjectName(QStringLiteral("IDC_JOB_ADD"));
  m_pRemove = new QPushButton(QStringLiteral("&Remove pair"), pPage);
  m_pRemove->setObjectName(QStringLiteral("IDC_JOB_REMOVE"));
  for (QPushButton* pButton : {m_pAdd, m_pRemove}) {
    pButton->setAutoDefault(false);
    pRowButtons->addWidget(pButton);
  }
  pRowButtons->addStretch(1);
  pLayout->addLayout(pRowButtons);
  connect(m_pAdd, &QPushButton::clicked, this, [this] { OnAddPair(); });
  connect(m_pRemove, &QPushButton::clicked, this, [this] { OnRemovePair(); });

  auto* pRun = new QGroupBox(QStringLiteral("Run"), pPage);
  auto* pRunLayout = new QVBoxLayout(pRun);
  auto* pLogRow = new QHBoxLayout;
  m_pCreateLog = new QCheckBox(QStringLiteral("Write a log to"), pRun);
  m_pCreateLog->setObjectName(QStringLiteral("IDC_JOB_CREATELOG"));
  m_pLogFile = new QLineEdit(pRun);
  m_pLogFile->setObjectName(QStringLiteral("IDC_JOB_LOGFILE"));
  // Watched like the row fields, but RowOf gives -1 for it, so focus here selects no pair.
  m_pLogFile->installEventFilter(this);
  auto* pLogChoose = new QToolButton(pRun);
  pLogChoose->setObjectName(QStringLiteral("IDC_JOB_LOGFILE_CHOOSE"));
  pLogChoose->setText(QStringLiteral("..."));
  pLogChoose->setToolTip(QStringLiteral("Choose the log file"));
  pLogRow->addWidget(m_pCreateLog);
  pLogRow->addWidget(m_pLogFile, 1);
  pLogRow->addWidget(pLogChoose);
  pRunLayout->addLayout(pLogRow);
  m_pShowLog = new QCheckBox(QStringLiteral("Open the log when the run ends"), pRun);
  m_pShowLog->setObjectName(QStringLiteral("IDC_JOB_SHOWLOG"));
  m_pAutoRun = new QCheckBox(QStringLiteral("Start the run as soon as the window opens"), pRun);
  m_pAutoRun->setObjectName(QStringLiteral("IDC_JOB_AUTORUN"));
  m_pAutoExit = new QCheckBox(QStringLiteral("Close the window when the run ends"), pRun);
  m_pAutoExit->setObjectName(QStringLiteral("IDC_JOB_AUTOEXIT"));
  for (QCheckBox* pCheck : {m_pShowLog, m_pAutoRun, m_pAutoExit}) {
    pRunLayout->addWidget(pCheck, 0, Qt::AlignLeft);
  }
  pLayout->addWidget(pRun);
  connect(pLogChoose, &QToolButton::clicked, this, [this] { ChooseLog(); });
  // Typing in the log field or toggling any run option reruns the checks.
  connect(m_pLogFile, &QLineEdit::textChanged, this, [this] { OnChanged(); });
  for (QCheckBox* pCheck : {m_pCreateLog, m_pShowLog, m_pAutoRun, m_pAutoExit}) {
    connect(pCheck, &QCheckBox::toggled, this, [this] { OnChanged(); });
  }

  m_pChecks = new QListWidget(pPage);
  m_pChecks->setObjectName(QStringLiteral("IDC_JOB_CHECKS"));
  m_pChecks->setFocusPolicy(Qt::NoFocus);
  m_pChecks->setSelectionMode(QAbstractItemView::NoSelection);
  m_pChecks->setIconSize(QSize(16, 16));
  // The list keeps a fixed height of about five lines, whatever the number of findings.
  m_pChecks->setFixedHeight(m_pChecks->fontMetrics().height() * 5 + 8);
  pLayout->addWidget(m_pChecks);
  return pPage;
}

QWidget* CJobEditor::BuildText() {
  auto* pPage = new QWidget;
  auto* pLayout = new QVBoxLayout(pPage);
  pLayout->setContentsMargins(0, 0, 0, 0);
  // Says whether the text parses and, if not, why; OnTextChanged keeps it current.
  m_pTextProblem = new QLabel(pPage);
  m_pTextProblem->setObjectName(QStringLiteral("IDC_JOB_TEXT_PROBLEM"));
  m_pTextProblem->setTextFormat(Qt::PlainText);
  m_pTextProblem->setWordWrap(true);
  pLayout->addWidget(m_pTextProblem);
  m_pText = new QPlainTextEdit(pPage);
  m_pText->setObjectName(QStringLiteral("IDC_JOB_TEXT"));
  // A fixed-width font and no wrapping, so each line of the editor is one line of the file.
  m_pText->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  m_pText->setLineWrapMode(QPlainTextEdit::NoWrap);
  pLayout->addWidget(m_pText, 1);
  auto* pRow = new QHBoxLayout;
  m_pToForm = new QPushButton(QStringLiteral("Open in the form"), pPage);
  m_pToForm->setObjectName(QStringLiteral("IDC_JOB_TO_FORM"));
  m_pToForm->setAutoDefault(false);
  pRow->addWidget(m_pToForm);
  pRow->addStretch(1);
  pLayout->addLayout(pRow);
  connect(m_pText, &QPlainTextEdit::textChanged, this, [this] { OnTextChanged(); });
  connect(m_pToForm, &QPushButton::clicked, this, [this] { TextToForm(); });
  return pPage;
}

// Returns false only when a file that exists can not be read, after telling the user. A path not
// yet on disk opens as an empty new job with m_bExists still false. A file that reads but does not
// parse opens on the text page.
bool CJobEditor::Open() {
  SJob job;
  job.arrPairs.emplace_back();  // a new job starts with one pair to fill in
  // No path means a new job, which is named on its first save.
  if (m_strPath.empty()) {
    ShowJob(job);
    return true;
  }
  std::string strBytes;
  const SConfigResult result = ReadConfigFile(m_strPath, &strBytes);
  if (!result.Ok()) {
    struct stat st {};
    // Only a path that is plainly absent opens as a new job; any other failure, such as a lack of
    // permission, is reported.
    if (::stat(m_strPath.c_str(), &st) != 0 && errno == ENOENT) {
      ShowJob(job);
      return true;
    }
    CMessageBox::Show(parentWidget(),
                      {QCoreApplication::applicationName(),
                       QStringLiteral("Can not open ") + Shown(m_strPath) + QLatin1Char('\n') +
                           QString::fromUtf8(DescribeConfigError(result).c_str()),
                       EMsgIcon::Error, EMsgButtons::Ok});
    return false;
  }
  // Recorded before parsing, so the text page of a file that does not parse can still give back
  // its bytes unchanged.
  m_strOnDisk = strBytes;
  m_bExists = true;
  const SConfigResult parsed = m_doc.Read(strBytes);
  if (!parsed.Ok()) {
    ShowText(strBytes);
    return true;
  }
  ShowJob(m_doc.Job());
  return true;
}

void CJobEditor::ShowJob(const SJob& job) {
  // While m_bFilling is set, the textChanged and toggled signals fired during filling do not run
  // checks on a half-filled form; OnChanged runs once at the end instead.
  m_bFilling = true;
  m_pPairs->setRowCount(0);
  // setRowCount(0) destroys the row widgets, and the rows' origins are cleared with them.
  m_arrOrigins.clear();
  for (const SJobPair& pair : job.arrPairs) AddPairRow(pair, m_pPairs->rowCount());
  m_pCreateLog->setChecked(job.bCreateLog);
  SetField(m_pLogFile, job.strLogFile);
  m_pShowLog->setChecked(job.bShowLog);
  m_pAutoRun->setChecked(job.bAutoRun);
  m_pAutoExit->setChecked(job.bAutoExit);
  m_bFilling = false;
  // The form as filled; IsModified compares against this snapshot while the job has no file.
  m_jobShown = FormJob();
  m_pPages->setCurrentIndex(0);
  OnChanged();
  // Typing starts in the first pair's source.
  if (m_pPairs->rowCount() > 0) CellEdit(0, COL_SOURCE)->setFocus();
}

// Saves and restores m_bFilling, so it works inside ShowJob and on its own from OnAddPair;
// m_arrOrigins takes the pair's origin at the same index as the row.
void CJobEditor::AddPairRow(const SJobPair& pair, int nAt) {
  m_pPairs->insertRow(nAt);
  m_arrOrigins.insert(m_arrOrigins.begin() + nAt, pair.nOrigin);
  const bool bFilling = m_bFilling;
  m_bFilling = true;
  for (const int nColumn : {int(COL_SOURCE), int(COL_DESTINATION)}) {
    auto* pCell = new QWidget;
    auto* pLayout = new QHBoxLayout(pCell);
    pLayout->setContentsMargins(0, 0, 0, 0);
    pLayout->setSpacing(0);
    auto* pEdit = new QLineEdit(pCell);
    pEdit->setFrame(false);
    pEdit->setPlaceholderText(nColumn == COL_SOURCE ? QStringLiteral("source folder")
                                                    : QStringLiteral("destination folder"));
    SetField(pEdit, nColumn == COL_SOURCE ? pair.strCopyFrom : pair.strCopyTo);
    auto* pChoose = new QToolButton(pCell);
    pChoose->setText(QStringLiteral("..."));
    pChoose->setToolTip(QStringLiteral("Choose the folder"));
    pLayout->addWidget(pEdit, 1);
    pLayout->addWidget(pChoose);
    pEdit->installEventFilter(this);
    connect(pEdit, &QLineEdit::textChanged, this, [this] { OnChanged(); });
    // The cell is captured rather than its row, because rows shift as pairs are added and removed.
    connect(pChoose, &QToolButton::clicked, this, [this, pCell] { ChooseFolder(pCell); });
    m_pPairs->setCellWidget(nAt, nColumn, pCell);
  }
  auto* pFilter = new QLineEdit;
  pFilter->setFrame(false);
  SetField(pFilter, pair.strFilter);
  pFilter->installEventFilter(this);
  connect(pFilter, &QLineEdit::textChanged, this, [this] { OnChanged(); });
  m_pPairs->setCellWidget(nAt, COL_FILTER, pFilter);
  m_pPairs->setCellWidget(nAt, COL_INVERSE,
                          MakeCheckCell(pair.bInverseFilter,
                                        QStringLiteral("The filter names the files to leave out")));
  m_pPairs->setCellWidget(
      nAt, COL_SUBFOLDERS,
      MakeCheckCell(pair.bProcessSubfolders, QStringLiteral("The folders below the source too")));
  // The boxes are found through the cells made just above, and they report focus and changes like
  // the text fields.
  for (const int nColumn : {int(COL_INVERSE), int(COL_SUBFOLDERS)}) {
    QCheckBox* pCheck = CellCheck(nAt, nColumn);
    pCheck->installEventFilter(this);
    connect(pCheck, &QCheckBox::toggled, this, [this] { OnChanged(); });
  }
  m_bFilling = bFilling;
}

void CJobEditor::OnAddPair() {
  // With row 2 current, the new pair goes in at 3 and takes row 2's source; with no current row it
  // goes at the end.
  const int nCurrent = m_pPairs->currentRow();
  const int nAt = nCurrent >= 0 ? nCurrent + 1 : m_pPairs->rowCount();
  SJobPair pair;
  // A second pair most often copies the same source elsewhere.
  if (nAt > 0) pair.strCopyFrom = FieldBytes(CellEdit(nAt - 1, COL_SOURCE));
  AddPairRow(pair, nAt);
  m_pPairs->setCurrentCell(nAt, COL_DESTINATION);
  // Typing starts in the source when it is empty, and otherwise in the destination.
  CellEdit(nAt, pair.strCopyFrom.empty() ? COL_SOURCE : COL_DESTINATION)->setFocus();
  OnChanged();
}

void CJobEditor::OnRemovePair() {
  int nRow = m_pPairs->currentRow();
  // Without a current row the last pair is removed; with no rows at all nothing happens.
  if (nRow < 0) nRow = m_pPairs->rowCount() - 1;
  if (nRow < 0) return;
  m_pPairs->removeRow(nRow);
  m_arrOrigins.erase(m_arrOrigins.begin() + nRow);
  OnChanged();
}

void CJobEditor::ChooseFolder(QWidget* pCell) {
  // The cell's line edit is found with findChild; the chooser starts at the home folder when the
  // field is empty.
  auto* pEdit = pCell->findChild<QLineEdit*>();
  const QString strStart = pEdit->text().isEmpty() ? QDir::homePath() : pEdit->text();
  if (const std::optional<QString> strChosen = CFileChooser::GetExistingDirectory(this, strStart)) {
    pEdit->setText(*strChosen);
  }
}

void CJobEditor::ChooseLog() {
  const QString strStart = m_pLogFile->text();
  if (const std::optional<QString> strChosen =
          CFileChooser::GetSaveFileName(this, strStart, QStringLiteral("txt"))) {
    m_pLogFile->setText(*strChosen);
    // Choosing a log file also turns logging on.
    m_pCreateLog->setChecked(true);
  }
}

// Built fresh from the widgets on each call; each field's bytes come through FieldBytes, and each
// pair's nOrigin comes from m_arrOrigins.
SJob CJobEditor::FormJob() const {
  SJob job;
  for (int nRow = 0; nRow < m_pPairs->rowCount(); ++nRow) {
    SJobPair pair;
    pair.strCopyFrom = FieldBytes(CellEdit(nRow, COL_SOURCE));
    pair.strCopyTo = FieldBytes(CellEdit(nRow, COL_DESTINATION));
    pair.strFilter = FieldBytes(CellEdit(nRow, COL_FILTER));
    pair.bInverseFilter = CellCheck(nRow, COL_INVERSE)->isChecked();
    pair.bProcessSubfolders = CellCheck(nRow, COL_SUBFOLDERS)->isChecked();
    pair.nOrigin = m_arrOrigins[static_cast<size_t>(nRow)];
    job.arrPairs.push_back(std::move(pair));
  }
  job.bCreateLog = m_pCreateLog->isChecked();
  job.strLogFile = FieldBytes(m_pLogFile);
  job.bShowLog = m_pShowLog->isChecked();
  job.bAutoRun = m_pAutoRun->isChecked();
  job.bAutoExit = m_pAutoExit->isChecked();
  return job;
}

void CJobEditor::OnChanged() {
  if (m_bFilling) return;
  // The whole job is checked on each change; the checker's cached listings keep repeated checks of
  // the same sources from walking them again.
  m_arrChecks = m_checker.Check(FormJob());
  ShowChecks();
  m_pRemove->setEnabled(m_pPairs->rowCount() > 0);
  UpdateTitle();
}

void CJobEditor::ShowChecks() {
  m_pChecks->clear();
  // One list of findings per table cell, at row*COL_COUNT+column; findings about the log go to
  // arrLog instead.
  std::vector<std::vector<const SJobCheck*>> arrByCell(static_cast<size_t>(m_pPairs->rowCount()) *
                                                       COL_COUNT);
  std::vector<const SJobCheck*> arrLog;
  for (const SJobCheck& check : m_arrChecks) {
    const QStyle::StandardPixmap eIcon =
        check.eLevel == ECheckLevel::Error     ? QStyle::SP_MessageBoxCritical
        : check.eLevel == ECheckLevel::Warning ? QStyle::SP_MessageBoxWarning
                                               : QStyle::SP_MessageBoxInformation;
    m_pChecks->addItem(new QListWidgetItem(style()->standardIcon(eIcon), CheckText(check)));
    if (check.nPair < 0) {
      arrLog.push_back(&check);
      continue;
    }
    // Any field of a pair other than the source and the destination is shown in the filter column.
    const int nColumn = check.eField == EJobField::CopyFrom ? COL_SOURCE
                        : check.eField == EJobField::CopyTo ? COL_DESTINATION
                                                            : COL_FILTER;
    arrByCell[static_cast<size_t>(check.nPair) * COL_COUNT + nColumn].push_back(&check);
  }
  if (m_arrChecks.empty()) {
    auto* pItem = new QListWidgetItem(QStringLiteral("No problems found."));
    pItem->setForeground(palette().brush(QPalette::Disabled, QPalette::Text));
    m_pChecks->addItem(pItem);
  }
  // Each row's three fields are tinted, including those with no findings, which clears their old
  // tint and tooltip.
  for (int nRow = 0; nRow < m_pPairs->rowCount(); ++nRow) {
    for (const int nColumn : {int(COL_SOURCE), int(COL_DESTINATION), int(COL_FILTER)}) {
      Tint(CellEdit(nRow, nColumn), arrByCell[static_cast<size_t>(nRow) * COL_COUNT + nColumn]);
    }
  }
  Tint(m_pLogFile, arrLog);
}

bool CJobEditor::IsTextMode() const { return m_pPages->currentIndex() == 1; }

// In text mode the document's own modified flag decides. A job without a file compares the form
// with the snapshot taken by ShowJob. An existing file has the form written through m_doc and the
// bytes compared with those on disk, and a failed write counts as a change.
bool CJobEditor::IsModified() const {
  if (IsTextMode()) return m_pText->document()->isModified();
  if (!m_bExists) return !(FormJob() == m_jobShown);
  std::string strBytes;
  return !m_doc.Write(FormJob(), &strBytes) || strBytes != m_strOnDisk;
}

void CJobEditor::UpdateTitle() {
  const QString strName = m_strPath.empty()
                              ? QStringLiteral("New job")
                              : QFileInfo(QFile::decodeName(m_strPath.c_str())).fileName();
  // Qt replaces "[*]" with its modified marker according to setWindowModified.
  setWindowTitle(strName + QStringLiteral("[*] - Quillmere job"));
  setWindowModified(IsModified());
  if (m_strPath.empty()) {
    m_pFile->setText(QStringLiteral("New job: Save asks where to keep it."));
  } else {
    const QString strAbsolute = QFileInfo(QFile::decodeName(m_strPath.c_str())).absoluteFilePath();
    QString strShown = Shown(QFile::encodeName(strAbsolute).toStdString());
    // The home folder as people write it.
    const QString strHome = QDir::homePath() + QLatin1Char('/');
    // With the home folder /home/u, /home/u/jobs/a.txt shows as ~/jobs/a.txt.
    if (strHome.size() > 1 && strShown.startsWith(strHome)) {
      strShown = QStringLiteral("~/") + strShown.mid(strHome.size());
    }
    m_pFile->setText(QStringLiteral("Job file: ") + strShown +
                     (m_bExists ? QString() : QStringLiteral(" (new)")));
  }
}

void CJobEditor::ShowText(const std::string& strText) {
  std::string_view strBody = strText;
  // A leading byte order mark is left out of the editor and remembered for TextBytes.
  m_bByteOrderMark = strBody.substr(0, kByteOrderMark.size()) == kByteOrderMark;
  if (m_bByteOrderMark) strBody.remove_prefix(kByteOrderMark.size());
  const std::vector<SConfigLine> arrLines = SplitConfigLines(strBody);
  // Every line is written back with the first line's ending; a file whose first line has none gets
  // "\r\n".
  m_strTextEnd = !arrLines.empty() && !arrLines[0].strEnd.empty() ? std::string(arrLines[0].strEnd)
                                                                  : std::string("\r\n");
  // One line of the editor for each line of the file, whatever its line end; a NUL byte
  // shows as a sign that can be seen and typed over.
  QString strShown;
  for (size_t n = 0; n < arrLines.size(); ++n) {
    strShown +=
        QString::fromUtf8(arrLines[n].strText.data(), static_cast<int>(arrLines[n].strText.size()));
    if (!arrLines[n].strEnd.empty()) strShown += QLatin1Char('\n');
  }
  // U+2400 stands for a NUL byte in the editor.
  strShown.replace(QChar(0), QChar(0x2400));
  m_pText->setPlainText(strShown);
  // setPlainText marks the document as modified; clearing the flag lets TextBytes return
  // m_strOnDisk until the user types.
  m_pText->document()->setModified(false);
  m_pPages->setCurrentIndex(1);
  // The textChanged signal from setPlainText came while the form page could still be current, and
  // OnTextChanged ignores that case, so it runs here once on the text page.
  OnTextChanged();
}

std::string CJobEditor::TextBytes() const {
  // Unchanged, the text is the file: a NUL byte is shown as a sign, but it is still there.
  if (!m_pText->document()->isModified()) return m_strOnDisk;
  const QString strShown = m_pText->toPlainText();
  // "A=1\nB=2\n" splits into "A=1", "B=2" and an empty last line, so the rebuilt text ends with a
  // line ending after B=2 as well.
  std::string strBytes(m_bByteOrderMark ? kByteOrderMark : std::string_view());
  const QStringList arrLines = strShown.split(QLatin1Char('\n'));
  for (int n = 0; n < arrLines.size(); ++n) {
    if (n > 0) strBytes += m_strTextEnd;
    strBytes += arrLines[n].toUtf8().toStdString();
  }
  return strBytes;
}

void CJobEditor::OnTextChanged() {
  // Only the text page is parsed; changes made while the form shows do nothing here.
  if (!IsTextMode()) return;
  SConfig config;
  const SConfigResult result = ParseConfig(TextBytes(), &config);
  QList<QTextEdit::ExtraSelection> arrMarks;
  if (result.Ok()) {
    m_pTextProblem->setText(
        QStringLiteral("The text is in order now: save it, or open it in the form."));
  } else {
    m_pTextProblem->setText(
        QStringLiteral("The program cannot read this file as a job, so it is shown as text: ") +
        QString::fromUtf8(DescribeConfigError(result).c_str()) +
        QStringLiteral(". Correct it here and save; the form opens once the file is in order."));
    // nLine counts from 1, and 0 means there is no line to mark; block nLine-1 gets a full-width
    // tint.
    if (result.nLine > 0) {
      QTextEdit::ExtraSelection mark;
      mark.format.setBackground(kErrorTint);
      mark.format.setProperty(QTextFormat::FullWidthSelection, true);
      mark.cursor = QTextCursor(m_pText->document()->findBlockByNumber(result.nLine - 1));
      arrMarks.push_back(mark);
    }
  }
  m_pText->setExtraSelections(arrMarks);
  // The form can be opened only from text that parses.
  m_pToForm->setEnabled(result.Ok());
  UpdateTitle();
}

void CJobEditor::TextToForm() {
  const std::string strBytes = TextBytes();
  CJobDocument doc;
  // A fresh document replaces m_doc only when the text parses, so a failure leaves both the text
  // page and m_doc as they were.
  if (!doc.Read(strBytes).Ok()) return;
  m_doc = std::move(doc);
  ShowJob(m_doc.Job());
}

bool CJobEditor::Save() {
  // The text page saves through SaveText. The form refuses a job with error findings unless it
  // writes back exactly the bytes on disk.
  if (IsTextMode()) return SaveText();
  // Refreshes m_arrChecks, so the errors looked at below are those of the form as it is now.
  OnChanged();
  std::string strBytes;
  const bool bWritten = m_doc.Write(FormJob(), &strBytes);
  // A file saved without a change is written back as it was, whatever the checks say
  // about values it holds (a last line that ends in "=" may hold one).
  const bool bUnchanged = bWritten && m_bExists && strBytes == m_strOnDisk;
  QStringList arrErrors;
  for (const SJobCheck& check : m_arrChecks) {
    if (check.eLevel == ECheckLevel::Error && !bUnchanged) arrErrors << CheckText(check);
  }
  // A write that fails without any error finding gets the general message.
  if (!arrErrors.isEmpty() || !bWritten) {
    CMessageBox::Show(this, {QCoreApplication::applicationName(),
                             QStringLiteral("The job cannot be saved as it is:\n") +
                                 (arrErrors.isEmpty() ? QStringLiteral("a value cannot be written")
                                                      : arrErrors.join(QLatin1Char('\n'))),
                             EMsgIcon::Error, EMsgButtons::Ok});
    return false;
  }
  if (!WriteJobFile(strBytes)) return false;
  // m_doc takes in the text just written, so later writes and IsModified start from it.
  m_doc.Read(strBytes);
  // The rows are now the pairs of the text written, in their order.
  for (size_t n = 0; n < m_arrOrigins.size(); ++n) m_arrOrigins[n] = static_cast<int>(n);
  // The snapshot and the findings now match the saved form, which clears the modified mark.
  m_jobShown = FormJob();
  OnChanged();
  emit saved();
  return true;
}

bool CJobEditor::SaveText() {
  const std::string strBytes = TextBytes();
  SConfig config;
  const SConfigResult result = ParseConfig(strBytes, &config);
  // Saving text that has a parse error needs a Yes; any other answer keeps the text unsaved.
  if (!result.Ok() &&
      CMessageBox::Show(this, {QCoreApplication::applicationName(),
                               QStringLiteral("The text still has an error (") +
                                   QString::fromUtf8(DescribeConfigError(result).c_str()) +
                                   QStringLiteral("). Save it as it is?"),
                               EMsgIcon::Warning, EMsgButtons::YesNo}) != EMsgAnswer::Yes) {
    return false;
  }
  if (!WriteJobFile(strBytes)) return false;
  // Cleared after the write, which set m_strOnDisk to these bytes, so TextBytes now returns them
  // as they are.
  m_pText->document()->setModified(false);
  // Text that parses opens in the form; otherwise the text page stays, and its message and title
  // are refreshed.
  if (result.Ok()) {
    m_doc.Read(strBytes);
    ShowJob(m_doc.Job());
  } else {
    OnTextChanged();
  }
  emit saved();
  return true;
}

bool CJobEditor::WriteJobFile(const std::string& strBytes) {
  bool bAskedToReplace = false;
  // A new job's path comes from the save chooser, which starts in JobFolder; that folder is made
  // first, when it is named, so the chooser can open it.
  if (m_strPath.empty()) {
    const std::string strFolder = JobFolder();
    if (!strFolder.empty()) QDir().mkpath(QFile::decodeName(strFolder.c_str()));
    const std::optional<QString> strChosen = CFileChooser::GetSaveFileName(
        this, QFile::decodeName(strFolder.c_str()) + QLatin1Char('/'), QStringLiteral("txt"));
    if (!strChosen) return false;
    m_strPath = QFile::encodeName(*strChosen).toStdString();
    bAskedToReplace = true;  // the chooser asks before it names a file that is there
  }
  const QString strPath = QFile::decodeName(m_strPath.c_str());
  // Someone else may have changed the file since it was read: ask before replacing it.
  std::string strNow;
  const bool bThereNow = ReadConfigFile(m_strPath, &strNow).Ok();
  // Compares the file as it is now with what was last read or written. A job opened as new whose
  // file has since been created gives true against a false m_bExists, so the user is asked.
  if (!bAskedToReplace && (bThereNow != m_bExists || (bThereNow && strNow != m_strOnDisk))) {
    const EMsgAnswer eAnswer = CMessageBox::Show(
        this, {QCoreApplication::applicationName(),
               Shown(m_strPath) +
                   QStringLiteral(" has changed since it was opened. Replace it with what the "
                                  "editor shows?"),
               EMsgIcon::Warning, EMsgButtons::YesNo});
    if (eAnswer != EMsgAnswer::Yes) return false;
  }
  // The job folder of jobs by name is made on the first save into it.
  const QString strFolder = QFileInfo(strPath).absolutePath();
  // The folder must exist before the file can be written into it; it is made here only for a file
  // in the job folder.
  if (QFile::decodeName(JobFolder().c_str()) == strFolder) QDir().mkpath(strFolder);
  // Written beside the file and renamed over it, so the job is never half written.
  QSaveFile file(strPath);
  // A short write or a failed commit reports QSaveFile's error, and the old file stays as it was.
  if (!file.open(QIODevice::WriteOnly) ||
      file.write(strBytes.data(), static_cast<qint64>(strBytes.size())) !=
          static_cast<qint64>(strBytes.size()) ||
      !file.commit()) {
    CMessageBox::Show(this, {QCoreApplication::applicationName(),
                             QStringLiteral("Can not save ") + Shown(m_strPath) +
                                 QLatin1Char('\n') + file.errorString(),
                             EMsgIcon::Error, EMsgButtons::Ok});
    return false;
  }
  // From here on the written bytes count as the file's, both for IsModified and for the next check
  // for outside changes.
  m_strOnDisk = strBytes;
  m_bExists = true;
  UpdateTitle();
  return true;
}

bool CJobEditor::ConfirmDiscard() {
  // Nothing is asked when nothing has changed.
  if (!IsModified()) return true;
  return CMessageBox::Show(this, {QCoreApplication::applicationName(),
                                  QStringLiteral("The job has changes that are not saved. Close "
                                                 "without saving them?"),
                                  EMsgIcon::Question, EMsgButtons::YesNo}) == EMsgAnswer::Yes;
}

// The window frame's close comes here too (QDialog turns it into reject), and stays open
// when this returns without closing.
void CJobEditor::reject() {
  if (!ConfirmDiscard()) return;
  QDialog::reject();
}

bool CJobEditor::eventFilter(QObject* pWatched, QEvent* pEvent) {
  // A click or Tab into a row's field makes it the current pair, for Remove and Add.
  if (pEvent->type() == QEvent::FocusIn) {
    if (auto* pWidget = qobject_cast<QWidget*>(pWatched)) {
      const int nRow = RowOf(pWidget);
      if (nRow >= 0) m_pPairs->selectRow(nRow);
    }
  }
  // Returning the base class's result lets the focus event go on as usual.
  return QDialog::eventFilter(pWatched, pEvent);
}

// Matches the cell widget itself, as for the filter field, or a widget inside it, as for the
// source and destination fields and the check boxes. Any widget outside the table, such as the log
// field, gives -1.
int CJobEditor::RowOf(const QWidget* pCell) const {
  for (int nRow = 0; nRow < m_pPairs->rowCount(); ++nRow) {
    for (int nColumn = 0; nColumn < COL_COUNT; ++nColumn) {
      const QWidget* pWidget = m_pPairs->cellWidget(nRow, nColumn);
      if (pWidget && (pWidget == pCell || pWidget->isAncestorOf(pCell))) return nRow;
    }
  }
  return -1;
}

QLineEdit* CJobEditor::CellEdit(int nRow, int nColumn) const {
  QWidget* pCell = m_pPairs->cellWidget(nRow, nColumn);
  // The filter cell is the line edit itself; the source and destination cells hold their line edit
  // beside a choose button.
  if (auto* pEdit = qobject_cast<QLineEdit*>(pCell)) return pEdit;
  return pCell->findChild<QLineEdit*>();
}

QCheckBox* CJobEditor::CellCheck(int nRow, int nColumn) const {
  // Only the two check box columns hold a QCheckBox, so nColumn must be one of them.
  return m_pPairs->cellWidget(nRow, nColumn)->findChild<QCheckBox*>();
}

}  // namespace quillmere
