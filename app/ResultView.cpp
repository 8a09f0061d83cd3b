/*
 * Sets up a read-only table over the result model where whole rows are selected, and turns user
 * actions into model calls. Copying goes through SelectedRows and the model's RowsText to the
 * clipboard. Opening a folder goes through OpenFolderOf, which emits openFolderRequested only for
 * an ERROR row. Refresh, called once at construction, shows the reason column only while the store
 * has errors.
 */
#include "app/ResultView.h"

#include <algorithm>

#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMenu>

#include "app/ResultListModel.h"

namespace quillmere {

CResultView::CResultView(CResultListModel& model, QWidget* pParent)
    : QTableView(pParent), m_model(model) {
  setModel(&m_model);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setWordWrap(false);
  setShowGrid(false);
  setAlternatingRowColors(true);
  setCornerButtonEnabled(false);
  // The file name stays in sight; the whole path is in the tooltip and in a copy.
  setTextElideMode(Qt::ElideMiddle);
  // Rows of one height, so a million rows cost the view no measuring.
  verticalHeader()->hide();
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  // The row height is one line of the font plus 4 pixels.
  verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
  QHeaderView* pColumns = horizontalHeader();
  pColumns->setHighlightSections(false);
  pColumns->setSectionResizeMode(CResultListModel::kColKind, QHeaderView::Fixed);
  // The kind column is fixed at the width of "New folder" plus 16 pixels. The reason column starts
  // at the width of "No such file or directory" plus 16, and the user may resize it.
  pColumns->resizeSection(CResultListModel::kColKind,
                          fontMetrics().horizontalAdvance(QStringLiteral("New folder")) + 16);
  pColumns->setSectionResizeMode(CResultListModel::kColPath, QHeaderView::Stretch);
  pColumns->setSectionResizeMode(CResultListModel::kColReason, QHeaderView::Interactive);
  pColumns->resizeSection(
      CResultListModel::kColReason,
      fontMetrics().horizontalAdvance(QStringLiteral("No such file or directory")) + 16);
  connect(this, &QAbstractItemView::doubleClicked, this,
          [this](const QModelIndex& index) { OpenFolderOf(index.row()); });
  Refresh();
}

std::vector<int> CResultView::SelectedRows() const {
  std::vector<int> arrRows;
  if (!selectionModel()) return arrRows;
  // Ranges, not indexes: a selection of a million rows is a handful of ranges.
  for (const QItemSelectionRange& range : selectionModel()->selection()) {
    for (int nRow = range.top(); nRow <= range.bottom(); ++nRow) arrRows.push_back(nRow);
  }
  // Sorting and removing duplicates gives each row once, in list order, whatever order or overlap
  // the ranges have.
  std::sort(arrRows.begin(), arrRows.end());
  arrRows.erase(std::unique(arrRows.begin(), arrRows.end()), arrRows.end());
  return arrRows;
}

void CResultView::CopySelection() {
  const std::vector<int> arrRows = SelectedRows();
  if (arrRows.empty()) return;
  QGuiApplication::clipboard()->setText(m_model.RowsText(arrRows));
}

void CResultView::OpenFolderOf(int nRow) {
  // The row is checked against the model first, so a negative or stale index asks for nothing.
  if (nRow < 0 || nRow >= m_model.rowCount()) return;
  if (m_model.Row(nRow).eKind != EResultKind::Error) return;
  emit openFolderRequested(nRow);
}

void CResultView::Refresh() { setColumnHidden(CResultListModel::kColReason, !m_model.HasErrors()); }

void CResultView::keyPressEvent(QKeyEvent* pEvent) {
  // The comparison uses the platform's copy key binding rather than a fixed Ctrl+C. Accepting the
  // event keeps QTableView's own handling from running.
  if (pEvent == QKeySequence::Copy) {
    CopySelection();
    pEvent->accept();
    return;
  }
  QTableView::keyPressEvent(pEvent);
}

void CResultView::contextMenuEvent(QContextMenuEvent* pEvent) {
  // This is the row under the pointer, or -1 below the last row. Open acts on this row, while Copy
  // acts on the selection.
  const int nRow = rowAt(pEvent->pos().y());
  QMenu menu(this);
  QAction* pCopy = menu.addAction(QStringLiteral("Copy"));
  // The shortcut labels the menu entry. Pressing the copy key outside the menu goes through
  // keyPressEvent instead.
  pCopy->setShortcut(QKeySequence::Copy);
  pCopy->setEnabled(!SelectedRows().empty());
  QAction* pOpen = menu.addAction(QStringLiteral("Open Containing Folder"));
  pOpen->setEnabled(nRow >= 0 && m_model.Row(nRow).eKind == EResultKind::Error);
  // exec blocks until the menu closes. It returns null when the menu is dismissed, which matches
  // neither action.
  const QAction* pChosen = menu.exec(pEvent->globalPos());
  if (pChosen == pCopy) {
    CopySelection();
  } else if (pChosen == pOpen) {
    OpenFolderOf(nRow);
  }
}

}  // namespace quillmere
