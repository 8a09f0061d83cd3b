/*
 * Presents the rows a run reported, held in a CResultStore, as a three-column table (kind, path,
 * reason) for a Qt view, and builds the heading and clipboard text around them. BeginRun clears
 * the store and the view together; Refresh then only appends the rows the store has gained since,
 * so the model's row count lags the store until it is called. data, RowsText and HeadingText read
 * the store each time they run, and this code caches no row. ContainingFolder gives the folder
 * part of a path.
 */
#include "app/ResultListModel.h"

#include <algorithm>
#include <limits>

#include <QColor>

#include "engine/Path.h"

namespace quillmere {

namespace {

// The summary's dark red, so an ERROR row reads as the panel's red summary does.
const QColor kErrorColour(160, 0, 0);

// The singular wording is used only for exactly one: Counted(1, "error", "errors") gives "1
// error", and Counted(0, ...) gives "0 errors".
QString Counted(std::size_t n, const char* pszOne, const char* pszMany) {
  return QString::number(n) + QLatin1Char(' ') + QLatin1String(n == 1 ? pszOne : pszMany);
}

}  // namespace

CResultListModel::CResultListModel(CResultStore& store, QObject* pParent)
    : QAbstractTableModel(pParent), m_store(store) {}

// The store is cleared between beginResetModel and endResetModel, so an attached view never reads
// rows that no longer exist.
void CResultListModel::BeginRun(bool bListAll) {
  beginResetModel();
  m_store.Begin(bListAll);
  m_nRows = 0;
  endResetModel();
}

void CResultListModel::Refresh() {
  // A view holds rows by int; the store's limits keep far below that.
  const int nRows =
      static_cast<int>(std::min<std::size_t>(m_store.Size(), std::numeric_limits<int>::max()));
  // Rows are only ever added, and nothing is signalled when the store has not grown. With m_nRows
  // at 10 and 25 rows in the store, rows 10 to 24 are inserted.
  if (nRows <= m_nRows) return;
  beginInsertRows(QModelIndex(), m_nRows, nRows - 1);
  m_nRows = nRows;
  endInsertRows();
}

int CResultListModel::rowCount(const QModelIndex& parent) const {
  // A flat table: only the invisible root has children.
  return parent.isValid() ? 0 : m_nRows;
}

int CResultListModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kColumns;
}

QString CResultListModel::KindText(EResultKind eKind) {
  switch (eKind) {
    case EResultKind::Error:
      return QStringLiteral("ERROR");
    case EResultKind::Folder:
      return QStringLiteral("New folder");
    case EResultKind::File:
      return QStringLiteral("Copy");
  }
  return QString();
}

QString CResultListModel::PathText(const std::string& strPath) {
  return QString::fromUtf8(PrintablePath(strPath));
}

QString CResultListModel::ReasonText(int nCode) {
  QString strText = QString::fromStdString(CSysError::FromCode(nCode).Text());
  // Trailing line breaks are cut from the system's message, so it fits one cell and one line of
  // copied text.
  while (strText.endsWith(QLatin1Char('\n')) || strText.endsWith(QLatin1Char('\r'))) {
    strText.chop(1);
  }
  return strText;
}

CResultStore::SRow CResultListModel::Row(int nRow) const {
  return m_store.Row(static_cast<std::size_t>(nRow));
}

QVariant CResultListModel::data(const QModelIndex& index, int nRole) const {
  // Rows past m_nRows may already be in the store but have not been announced to the view, so they
  // are not shown yet.
  if (!index.isValid() || index.row() >= m_nRows) return QVariant();
  if (nRole != Qt::DisplayRole && nRole != Qt::ToolTipRole && nRole != Qt::ForegroundRole) {
    return QVariant();
  }
  const CResultStore::SRow row = Row(index.row());
  if (nRole == Qt::ForegroundRole) {
    // Only the kind cell of an error row is coloured; every other cell keeps the view's default
    // colour.
    if (index.column() == kColKind && row.eKind == EResultKind::Error) return kErrorColour;
    return QVariant();
  }
  switch (index.column()) {
    case kColKind:
      // Kind has no tooltip, while the path serves as both text and tooltip; a reason exists only
      // for errors.
      return nRole == Qt::DisplayRole ? KindText(row.eKind) : QVariant();
    case kColPath:
      return PathText(row.strPath);
    case kColReason:
      return row.eKind == EResultKind::Error ? ReasonText(row.nCode) : QVariant();
    default:
      return QVariant();
  }
}

QVariant CResultListModel::headerData(int nSection, Qt::Orientation eOrientation, int nRole) const {
  if (eOrientation != Qt::Horizontal || nRole != Qt::DisplayRole) return QVariant();
  switch (nSection) {
    case kColKind:
      return QStringLiteral("Kind");
    case kColPath:
      return QStringLiteral("Path");
    case kColReason:
      return QStringLiteral("Reason");
    default:
      return QVariant();
  }
}

QString CResultListModel::HeadingText() const {
  const CResultStore::SCounts counts = m_store.Counts();
  QString strText;
  // Test Mode counts every planned action, while a real run counts only errors. With 2 folders, 1
  // file and no errors: "Test Mode: 2 folders would be created, 1 file would be copied".
  if (m_store.ListsAll()) {
    strText = QStringLiteral("Test Mode: ") +
              Counted(counts.nFolders, "folder would be created", "folders would be created") +
              QStringLiteral(", ") +
              Counted(counts.nFiles, "file would be copied", "files would be copied");
    if (counts.nErrors > 0)
      strText += QStringLiteral(", ") + Counted(counts.nErrors, "error", "errors");
  } else {
    strText = counts.nErrors == 0 ? QStringLiteral("No errors")
                                  : Counted(counts.nErrors, "error", "errors");
  }
  // When the store dropped rows, Size is the number it kept, so the heading says the list is
  // partial.
  if (counts.nNotKept > 0) {
    strText += QStringLiteral(" (the first ") + QString::number(m_store.Size()) +
               QStringLiteral(" are listed)");
  }
  if (counts.nErrors > 0) strText += QStringLiteral("; double-click an error to open its folder");
  return strText;
}

QString CResultListModel::RowsText(std::vector<int> arrRows) const {
  // Sorting, removing duplicates and dropping rows that are out of range or not yet announced puts
  // each row in the text once, in list order.
  std::sort(arrRows.begin(), arrRows.end());
  arrRows.erase(std::unique(arrRows.begin(), arrRows.end()), arrRows.end());
  std::erase_if(arrRows, [this](int nRow) { return nRow < 0 || nRow >= m_nRows; });
  QString strText;
  // Runs of neighbouring rows are read a chunk at a time, so a copy of a million rows
  // does not take the store's lock a million times.
  constexpr std::size_t kChunk = 4096;
  for (std::size_t i = 0; i < arrRows.size();) {
    std::size_t nEnd = i + 1;
    // A run of consecutive rows grows to at most kChunk rows. Rows 3, 4, 5 and 9 become two reads:
    // 3 to 6 (end exclusive) and 9 to 10.
    while (nEnd < arrRows.size() && nEnd - i < kChunk && arrRows[nEnd] == arrRows[nEnd - 1] + 1) {
      ++nEnd;
    }
    const auto nFirst = static_cast<std::size_t>(arrRows[i]);
    for (const CResultStore::SRow& row : m_store.Rows(nFirst, nFirst + (nEnd - i))) {
      strText += PathText(row.strPath);
      if (row.eKind == EResultKind::Error) strText += QLatin1Char('\t') + ReasonText(row.nCode);
      strText += QLatin1Char('\n');
    }
    i = nEnd;
  }
  return strText;
}

// Trailing slashes are trimmed first, so "a/b/" gives "a". A name with no slash gives ".", and
// "/x" gives "/". Slashes left before the name are trimmed too, so "a//b" gives "a".
std::string ContainingFolder(const std::string& strPath) {
  std::string strFolder = strPath;
  while (strFolder.size() > 1 && strFolder.back() == '/') strFolder.pop_back();
  const std::size_t nSlash = strFolder.rfind('/');
  if (nSlash == std::string::npos) return ".";
  if (nSlash == 0) return "/";
  strFolder.resize(nSlash);
  while (strFolder.size() > 1 && strFolder.back() == '/') strFolder.pop_back();
  return strFolder;
}

}  // namespace quillmere
