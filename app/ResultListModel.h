#pragma once

#include <string>
#include <vector>

#include <QAbstractTableModel>
#include <QString>

#include "app/ResultStore.h"

namespace quillmere {

// The window's list of what a run reported, as a table over a CResultStore: one row
// per entry, in the log's order, with its kind, its full path (escaped as the log
// escapes it) and, for an ERROR entry, the system's text for the failure.
//
// GUI thread only. The rows the store gains while a run goes on appear at the next
// Refresh, so the views never see a row count the store has not reached.
class CResultListModel final : public QAbstractTableModel {
  Q_OBJECT

 public:
  enum EColumn : int { kColKind, kColPath, kColReason, kColumns };

  // store must outlive the model.
  explicit CResultListModel(CResultStore& store, QObject* pParent = nullptr);

  // Before a run starts: empties the list and the store (see CResultStore::Begin).
  void BeginRun(bool bListAll);
  // Takes in the rows the store has gained since the last call.
  void Refresh();

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int nRole = Qt::DisplayRole) const override;
  QVariant headerData(int nSection, Qt::Orientation eOrientation,
                      int nRole = Qt::DisplayRole) const override;

  // Whether the run has reported an ERROR entry.
  bool HasErrors() const { return m_store.Counts().nErrors > 0; }
  // The heading over the list: what the rows are, with their counts.
  QString HeadingText() const;
  // What Ctrl+C copies: the rows given, in list order whatever order they come in, one
  // line each: the path, and for an ERROR entry a tab and the reason.
  QString RowsText(std::vector<int> arrRows) const;
  // Row nRow as the store has it; its path is the raw one, to open its folder with.
  CResultStore::SRow Row(int nRow) const;

  // The text of a row's kind, path and reason as the list shows them.
  static QString KindText(EResultKind eKind);
  static QString PathText(const std::string& strPath);
  static QString ReasonText(int nCode);

 private:
  CResultStore& m_store;
  int m_nRows = 0;  // rows the views have been told of
};

// The folder that holds strPath: what comes before its last "/", "/" for an entry of
// the root, "." for a bare name.
std::string ContainingFolder(const std::string& strPath);

}  // namespace quillmere
