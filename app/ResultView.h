#pragma once

#include <vector>

#include <QTableView>

namespace quillmere {

class CResultListModel;

// The results list under the status panel: a table over CResultListModel, rows
// selectable, Ctrl+C (or the context menu) copies the selected rows' text, and an
// ERROR row opens its folder on a double-click or from the context menu. GUI thread.
class CResultView final : public QTableView {
  Q_OBJECT

 public:
  // model must outlive the view.
  CResultView(CResultListModel& model, QWidget* pParent);

  // The selected rows, in list order.
  std::vector<int> SelectedRows() const;
  // Puts the selected rows' text on the clipboard (CResultListModel::RowsText).
  void CopySelection();
  // Asks for the folder of row nRow when it is an ERROR row; other rows ask nothing.
  void OpenFolderOf(int nRow);
  // Shows the reason column only while there is a reason to show.
  void Refresh();

 signals:
  // The user asked to see the folder of this ERROR row.
  void openFolderRequested(int nRow);

 protected:
  void keyPressEvent(QKeyEvent* pEvent) override;
  void contextMenuEvent(QContextMenuEvent* pEvent) override;

 private:
  CResultListModel& m_model;
};

}  // namespace quillmere
